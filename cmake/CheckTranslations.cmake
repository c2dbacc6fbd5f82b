# Fails when a translation file is not what lupdate makes of the sources (a
# text of the code missing, or one the code no longer has), or when it holds
# a text not yet translated, naming them.
#
# Usage: cmake -DSOURCE_ROOT=DIR -DLUPDATE=PATH -DWORK_DIR=DIR -P CheckTranslations.cmake
if(NOT LUPDATE)
  message(FATAL_ERROR "Qt 6's lupdate is missing (Debian: qt6-l10n-tools)")
endif()
file(GLOB translations ${SOURCE_ROOT}/translations/ferrowick_*.ts)
if(NOT translations)
  message(FATAL_ERROR "no translations in ${SOURCE_ROOT}/translations")
endif()
file(MAKE_DIRECTORY ${WORK_DIR})
set(problems)
foreach(ts ${translations})
  get_filename_component(name ${ts} NAME)
  set(copy ${WORK_DIR}/${name})
  file(COPY_FILE ${ts} ${copy})
  # The command the README's developer notes give.
  execute_process(COMMAND ${LUPDATE} -silent -locations none -no-obsolete src -ts ${copy}
                  WORKING_DIRECTORY ${SOURCE_ROOT} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${name}: ${errors}")
  endif()
  file(READ ${ts} kept)
  file(READ ${copy} updated)
  if(NOT kept STREQUAL updated)
    list(APPEND problems "translations/${name} is behind the sources: run lupdate -locations none -no-obsolete src -ts translations/${name}")
  endif()
  string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\"" unfinished "${updated}")
  foreach(entry ${unfinished})
    string(REGEX REPLACE "<source>([^<]*)</source>.*" "\\1" text "${entry}")
    list(APPEND problems "translations/${name} does not translate \"${text}\"")
  endforeach()
endforeach()
if(problems)
  list(JOIN problems "\n  " listed)
  message(FATAL_ERROR "translations:\n  ${listed}")
endif()
