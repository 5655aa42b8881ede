# Runs one fuzz target for SECONDS on a working copy of its seed corpus.
file(MAKE_DIRECTORY ${WORK})
# An undefined-behaviour report aborts, so libFuzzer keeps the input that
# caused it as a crash file.
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1:abort_on_error=1")
# A finding is kept beside the working corpus, as WORK-crash-<hash>. The
# per-input time limit catches hangs; it leaves room for the slowest seeds on
# a loaded machine (a deeply nested page takes seconds of sanitized CPU).
set(args -max_total_time=${SECONDS} -use_value_profile=1 -timeout=25 -rss_limit_mb=2048
  -print_final_stats=0 -artifact_prefix=${WORK}- ${WORK})
if(SEEDS AND EXISTS ${SEEDS})
  list(APPEND args ${SEEDS})
endif()
execute_process(COMMAND ${FUZZER} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message("${out}")
  message("${err}")
  message(FATAL_ERROR "fuzzer ${FUZZER} failed with ${rc}")
endif()
