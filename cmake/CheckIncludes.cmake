# Refuses an include that steps past the floors' include directories: a
# relative one ("../cli/x.h", found beside the including file) or one that
# climbs out of a floor ("link/../cli/x.h", <link/../cli/x.h>), in quotes or
# in angle brackets alike. Run at every build, so that an edit is checked as
# well as a new file.
#
# Usage: cmake -DSOURCE_ROOT=DIR -DFOLDERS="src/core;src/cli;..." -P CheckIncludes.cmake
foreach(folder ${FOLDERS})
  file(GLOB sources ${SOURCE_ROOT}/${folder}/*.cpp ${SOURCE_ROOT}/${folder}/*.h)
  foreach(source ${sources})
    file(STRINGS ${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*(\"([^\"]*/)?|<([^>]*/)?)\\.")
    if(climbing)
      message(FATAL_ERROR "${source}: include headers as \"floor/name.h\", not by a relative path or with \"..\": ${climbing}")
    endif()
  endforeach()
endforeach()
