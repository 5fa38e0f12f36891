# Script mode, run after a GoogleTest program is linked: lists its cases and writes one CTest
# entry per suite (`<program>/<suite>`, running `--gtest_filter=<suite>.*`). A process per case
# spent most of the suite's time starting sanitized programs; a process per program would leave
# the largest one running alone at the end. Suites keep each entry short and still run side by side.
#
#   cmake -D PROGRAM=<path> -D NAME=<target> -D WORKDIR=<dir> -D OUT=<file> -P CvGTestSuites.cmake

set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${NAME} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

set(content "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends in a dot, before an optional comment
  # ("TypedSuite/0.  # TypeParam = int"); its cases are indented below it.
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      continue()
    endif()
    string(APPEND content
           "add_test([=[${NAME}/${suite}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${suite}.*]=] --gtest_brief=1)\n"
           "set_tests_properties([=[${NAME}/${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKDIR}]=]"
           " ENVIRONMENT ASAN_OPTIONS=detect_leaks=1 LABELS unit)\n")
  endif()
endforeach()
if(content STREQUAL "")
  message(FATAL_ERROR "${NAME} lists no test suite:\n${listing}")
endif()
file(WRITE "${OUT}.tmp" "${content}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
