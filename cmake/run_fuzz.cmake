# Runs one fuzz target for SECONDS on a working copy of its seed corpus.
file(MAKE_DIRECTORY ${WORK})
# An undefined-behaviour report aborts, so libFuzzer keeps the input that
# caused it as a crash file.
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1:abort_on_error=1")
# A finding is kept beside the working corpus, as WORK-crash-<hash>. The
# per-input time limit catches hangs; it leaves room for the slowest seeds on
# a loaded machine (a deeply nested page takes seconds of sanitized CPU).
# libFuzzer stops once more than -max_total_time whole seconds have passed
# since the process started, so a limit of N runs for N+1 seconds: N-1 gives
# the run its SECONDS (0 would mean no limit).
math(EXPR limit "${SECONDS} - 1")
if(limit LESS 1)
  set(limit 1)
endif()
set(args -max_total_time=${limit} -use_value_profile=1 -timeout=25 -rss_limit_mb=2048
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
