# A dropped Status or Result is an error, not a warning.
set(ZK_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  -Werror=unused-result)

if(ZK_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' data for each checked operation holds pointers: over two
  # million in a program that links most packages. A position-independent
  # program has the loader relocate every one of them at each start, half a
  # CPU-second before main; the tests start such programs hundreds of times
  # (the kill loop, child processes, fuzz runs). At a fixed address they need
  # no relocating. The objects stay as they are; only the link differs.
  add_link_options(-no-pie)
elseif(ZK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(ZK_SANITIZE)
  message(FATAL_ERROR "unknown ZK_SANITIZE=${ZK_SANITIZE}")
endif()

if(ZK_FUZZ)
  # g++ has no -fsanitize=fuzzer: fuzz targets link clang's libFuzzer runtime.
  file(GLOB fuzzer_runtimes /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  list(SORT fuzzer_runtimes)
  set(fuzzer_runtime "")
  if(fuzzer_runtimes)
    list(GET fuzzer_runtimes -1 fuzzer_runtime)
  endif()
  if(NOT fuzzer_runtime)
    message(FATAL_ERROR "libFuzzer runtime not found (install libclang-rt-14-dev)")
  endif()
  # The runtime's own handler of the trace-pc hook does not count coverage;
  # a copy with that handler weak lets cmake/fuzz_runtime.c supply the one
  # that does.
  set(ZK_LIBFUZZER ${PROJECT_BINARY_DIR}/libzk_fuzzer.a)
  if(NOT EXISTS ${ZK_LIBFUZZER} OR ${fuzzer_runtime} IS_NEWER_THAN ${ZK_LIBFUZZER})
    execute_process(
      COMMAND ${CMAKE_OBJCOPY} --weaken-symbol=__sanitizer_cov_trace_pc ${fuzzer_runtime}
              ${ZK_LIBFUZZER}
      RESULT_VARIABLE objcopy_rc)
    if(NOT objcopy_rc EQUAL 0)
      message(FATAL_ERROR "could not copy ${fuzzer_runtime} to ${ZK_LIBFUZZER}")
    endif()
  endif()
  # Edge coverage (trace-pc, counted by cmake/fuzz_runtime.c) and comparison
  # operands (trace-cmp). Only the sources a fuzz target names under COVER are
  # compiled with them, into the target itself (see zk_fuzz): the libraries
  # stay the ones the tests use, so the fuzz targets cost the build little.
  # They are optimised lightly whatever the build's level, for the speed of
  # the runs; scripts/test, whose runs last a few seconds and mostly replay
  # the corpora, compiles them at -O0 (about a fifth less compile time).
  set(ZK_FUZZ_COVER_OPT "-O1" CACHE STRING "Optimisation of the sources the fuzz targets cover")
  set(ZK_FUZZ_COVERAGE -fsanitize-coverage=trace-pc,trace-cmp ${ZK_FUZZ_COVER_OPT})
endif()
