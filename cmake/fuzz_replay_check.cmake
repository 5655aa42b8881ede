# Replays a fuzz target's seed corpus in three fresh processes and fails when
# the coverage they report differs: the counts must depend on the inputs
# alone, not on where the process was loaded or what ran before an input.
set(seen "")
foreach(round 1 2 3)
  execute_process(COMMAND ${FUZZER} -runs=0 ${SEEDS}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "replay ${round} of ${FUZZER} failed with ${rc}:\n${err}")
  endif()
  # "#6 INITED cov: 1880 ft: 3123 corp: 5/178b ..."
  if(NOT err MATCHES "INITED (cov: [0-9]+ ft: [0-9]+)")
    message(FATAL_ERROR "replay ${round} of ${FUZZER} printed no coverage:\n${err}")
  endif()
  set(counts ${CMAKE_MATCH_1})
  message("replay ${round}: ${counts}")
  if(seen AND NOT counts STREQUAL seen)
    message(FATAL_ERROR "replays disagree: ${seen} then ${counts}")
  endif()
  set(seen ${counts})
endforeach()
