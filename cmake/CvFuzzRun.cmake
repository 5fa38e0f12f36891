# The short run of one fuzz target, as a CTest test: a fixed number of
# executions with a fixed seed, starting from the seed corpus alone (new
# inputs go to a work folder emptied first, never into the sources), so the
# run is the same every time.
#   cmake -DTARGET=<exe> -DSEEDS=<dir> -DWORK=<dir> -DARTIFACTS=<dir> -DRUNS=<n> -P CvFuzzRun.cmake
foreach(var TARGET SEEDS WORK ARTIFACTS RUNS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CvFuzzRun.cmake: ${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK} ${ARTIFACTS})
execute_process(
  COMMAND ${TARGET} -runs=${RUNS} -seed=1 -print_final_stats=1 -artifact_prefix=${ARTIFACTS}/ ${WORK} ${SEEDS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TARGET} failed (${status}); the input that did it is in ${ARTIFACTS}")
endif()
