# Settings every target of our own gets: warnings as errors, and the sanitizers
# in the debug preset (in the fuzz preset: the sanitizers and libFuzzer's
# coverage instrumentation). Third-party code (SQLite, BLAKE3) is built apart, without
# either, so it compiles once and at full speed.

set(CV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
    -Wimplicit-fallthrough -Werror
    # g++ 12 reports std::string copies inlined at -O3 as overlapping memcpy
    # (a known false positive of that release). clang has no such option.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
# No vptr check: our instrumented copies of libstdc++'s inline functions (shared_ptr's
# release) are also called by JavaScriptCore, whose objects carry no RTTI, and the check
# then reports objects it cannot know as wrong.
set(CV_SANITIZERS -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

# The fuzz build: every library a target links carries the coverage hooks
# (fuzzer-no-link) and the same sanitizers; optimised a little for speed,
# assertions kept.
set(CV_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

function(cv_target_defaults target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${CV_WARNINGS}>)
  if(CV_FUZZ)
    target_compile_options(${target} PRIVATE ${CV_FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link -O1 -g)
    target_link_options(${target} PRIVATE ${CV_FUZZ_SANITIZERS})
  elseif(CV_SANITIZE)
    target_compile_options(${target} PRIVATE ${CV_SANITIZERS})
    target_link_options(${target} PRIVATE ${CV_SANITIZERS})
  endif()
endfunction()

# Test and benchmark programs keep line tables only in a debug build (-g1): a failure still points
# at its file and line, and the bulk of the debug build, GoogleTest's templates in every test file,
# compiles about a fifth faster. The code under test keeps its full debug information.
function(cv_test_program_defaults target)
  cv_target_defaults(${target})
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-g1>)
endfunction()

# cv_library(name SOURCES ...): a static library with public headers in include/.
function(cv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  cv_target_defaults(${name})
endfunction()

# cv_test(name SOURCES ... DEPS ...): one GoogleTest program, each of its suites a CTest entry
# (see CvGTestSuites.cmake), listed again whenever the program is linked.
set(CV_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CvGTestSuites.cmake)
function(cv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  cv_test_program_defaults(${name})
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D NAME=${name}
            -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -D OUT=${suites} -P ${CV_GTEST_SUITES_SCRIPT}
    VERBATIM)
  # Until the program is built there is nothing to list: one entry that fails saying so.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
       "if(EXISTS [=[${suites}]=])\n  include([=[${suites}]=])\nelse()\n"
       "  add_test([=[${name}_NOT_BUILT]=] [=[${name}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# cv_bench(name SOURCES ... DEPS ...): one Google Benchmark program. With the tests, each runs
# once with every benchmark at its shortest, fixed counts included (CTest `bench_smoke.<name>`,
# see bench/smoke.hpp): its figures mean nothing in a sanitizer build, but a benchmark that no
# longer starts is seen at once.
function(cv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  cv_test_program_defaults(${name})
  if(CV_BUILD_TESTS)
    add_test(NAME bench_smoke.${name} COMMAND ${name} --benchmark_min_time=0)
    set_tests_properties(bench_smoke.${name} PROPERTIES TIMEOUT 300 ENVIRONMENT CV_BENCH_SMOKE=1 LABELS bench COST 30)
  endif()
endfunction()

# cv_embed_file(<out-var> FILE <path> SYMBOL <c++ name>): a source file holding the file's
# bytes as `extern const std::span<const std::uint8_t> <name>`; add ${out-var} to a target's
# sources. The file is read again whenever it changes.
function(cv_embed_file out_var)
  cmake_parse_arguments(ARG "" "FILE;SYMBOL" "" ${ARGN})
  get_filename_component(path ${ARG_FILE} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(READ ${path} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
         bytes "${bytes}")
  string(REPLACE "::" ";" parts ${ARG_SYMBOL})
  list(POP_BACK parts name)
  list(JOIN parts "::" ns)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp)
  file(WRITE ${out}.tmp "#include <cstdint>\n#include <span>\n\nnamespace ${ns} {\n\nnamespace {\nconst std::uint8_t kBytes[] = {\n${bytes}\n};\n}  // namespace\n\nextern const std::span<const std::uint8_t> ${name};\nconst std::span<const std::uint8_t> ${name}(kBytes);\n\n}  // namespace ${ns}\n")
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
