# Fails when a C++ source of the project is not as clang-format 14 formats
# it with the project's .clang-format, naming the files. Tables that read
# better by hand stand between "// clang-format off" and "// clang-format on".
#
# Usage: cmake -DSOURCE_ROOT=DIR -DCLANG_FORMAT=PATH -P CheckFormat.cmake
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format-14 is not installed: bash scripts/test.sh installs it")
endif()
file(GLOB_RECURSE sources RELATIVE ${SOURCE_ROOT}
     ${SOURCE_ROOT}/src/*.cpp ${SOURCE_ROOT}/src/*.h ${SOURCE_ROOT}/sim/*.cpp ${SOURCE_ROOT}/sim/*.h
     ${SOURCE_ROOT}/tests/*.cpp ${SOURCE_ROOT}/tests/*.h ${SOURCE_ROOT}/bench/*.cpp ${SOURCE_ROOT}/tools/*.cpp)
list(FILTER sources EXCLUDE REGEX "^tests/data/")
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
                WORKING_DIRECTORY ${SOURCE_ROOT} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE complaints)
if(NOT result EQUAL 0)
  string(REGEX MATCHALL "[^\n]*: error: code should be clang-formatted" lines "${complaints}")
  set(unformatted)
  foreach(line ${lines})
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error: code should be clang-formatted" "" file "${line}")
    list(APPEND unformatted ${file})
  endforeach()
  list(REMOVE_DUPLICATES unformatted)
  list(JOIN unformatted "\n  " listed)
  message(FATAL_ERROR "not formatted as .clang-format says (clang-format-14 -i FILE):\n  ${listed}")
endif()
