# Coverage-guided fuzz targets (libFuzzer), built only by the `fuzz` preset
# (clang 14, CV_FUZZ=ON). Every target gets
#   - a CTest test `fuzz.<name>`: a short, repeatable run (CV_FUZZ_RUNS
#     executions, fixed seed) from a fresh copy of nothing but its seed corpus;
#   - a custom target `fuzz-long-<name>`, collected by `fuzz-long`: a run of
#     CV_FUZZ_SECONDS seconds that keeps what it finds in
#     <build>/fuzz-corpus/<name>.
# Inputs that fail land in <build>/fuzz-artifacts/<name>/.
#
#   cv_fuzz_target(<name> SOURCES <files> DEPS <targets> CORPUS <seed dir>)
#
# Outside the fuzz build the function does nothing, so directories may call
# it unconditionally.

set(CV_FUZZ_RUNS 20000 CACHE STRING "Executions of each fuzz target in its short run (part of the tests)")
set(CV_FUZZ_SECONDS 300 CACHE STRING "Seconds of each fuzz target in its long run (make fuzz)")
set(CV_FUZZ_RUNNER ${CMAKE_CURRENT_LIST_DIR}/CvFuzzRun.cmake)

if(CV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzz build needs clang (libFuzzer); use the `fuzz` preset")
  endif()
  # What the build preset builds: the targets and, through them, only the
  # libraries they link.
  add_custom_target(cv_fuzz_targets)
  add_custom_target(fuzz-long)
endif()

function(cv_fuzz_target name)
  if(NOT CV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_CORPUS)
    message(FATAL_ERROR "cv_fuzz_target(${name}): SOURCES and CORPUS are required")
  endif()
  get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "cv_fuzz_target(${name}): no seed corpus at ${corpus}")
  endif()

  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  cv_target_defaults(${name})
  # The libraries are instrumented with fuzzer-no-link; the target itself
  # brings libFuzzer's main.
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(cv_fuzz_targets ${name})

  set(artifacts ${CMAKE_BINARY_DIR}/fuzz-artifacts/${name})
  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_COMMAND} -DTARGET=$<TARGET_FILE:${name}> -DSEEDS=${corpus}
                   -DWORK=${CMAKE_BINARY_DIR}/fuzz-work/${name} -DARTIFACTS=${artifacts}
                   -DRUNS=${CV_FUZZ_RUNS} -P ${CV_FUZZ_RUNNER})

  set(kept ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  add_custom_target(fuzz-long-${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kept} ${artifacts}
    COMMAND $<TARGET_FILE:${name}> -max_total_time=${CV_FUZZ_SECONDS} -print_final_stats=1
            -artifact_prefix=${artifacts}/ ${kept} ${corpus}
    DEPENDS ${name}
    USES_TERMINAL
    COMMENT "Fuzzing ${name} for ${CV_FUZZ_SECONDS} s")
  add_dependencies(fuzz-long fuzz-long-${name})
endfunction()
