# Run by cpack once the files are staged and before the package is made
# (CPACK_PRE_BUILD_SCRIPTS). The Debian package must depend on the libraries
# the program links (Qt, the C++ runtime), which CPack works out with
# dpkg-shlibdeps. When dpkg-shlibdeps is missing, or answers nothing, CPack
# goes on with only the dependencies named by hand, and the package would
# not start on a machine without Qt. So the same question is asked here
# first, strictly, and the package is refused when it has no answer.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
  message(FATAL_ERROR "The Debian package is not made: cpack named no folder of staged files.")
endif()

# CPack looks for both tools by these names too. A program is one that may
# be run, not merely read.
cmake_policy(SET CMP0109 NEW)
find_program(FERROWICK_FILE_EXECUTABLE file)
find_program(FERROWICK_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
set(missing)
if(NOT FERROWICK_FILE_EXECUTABLE)
  list(APPEND missing "file (Debian package file)")
endif()
if(NOT FERROWICK_SHLIBDEPS_EXECUTABLE)
  list(APPEND missing "dpkg-shlibdeps (Debian package dpkg-dev)")
endif()
if(missing)
  list(JOIN missing " and " missing_text)
  message(FATAL_ERROR
    "The Debian package is not made: without ${missing_text} its "
    "dependencies on the libraries the program links cannot be worked out. "
    "Install what is missing with: sudo apt install file dpkg-dev")
endif()

# The staged programs: every ELF file.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(programs)
foreach(path IN LISTS staged)
  if(NOT IS_SYMLINK "${path}")
    file(READ "${path}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND programs "${path}")
    endif()
  endif()
endforeach()
if(NOT programs)
  return()
endif()

# dpkg-shlibdeps wants a debian/control in its working directory. Unlike
# CPack, this asks without --ignore-missing-info: a library that no
# installed package provides (a Qt of one's own, say) is an error too.
set(work "${CPACK_TEMPORARY_DIRECTORY}-dependencies")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/debian")
file(TOUCH "${work}/debian/control")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C "${FERROWICK_SHLIBDEPS_EXECUTABLE}" -O ${programs}
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${work}")
string(REGEX MATCH "shlibs:Depends=([^\n]*)" depends "${output}")
set(depends "${CMAKE_MATCH_1}")
if(NOT result EQUAL 0 OR depends STREQUAL "")
  message(FATAL_ERROR
    "The Debian package is not made: ${FERROWICK_SHLIBDEPS_EXECUTABLE} could not work out the "
    "libraries the program depends on (exit status ${result}, dependencies: \"${depends}\").\n"
    "${errors}")
endif()
message(STATUS "Libraries the package depends on: ${depends}")
