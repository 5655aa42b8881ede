# A dropped Status or Result is an error, not a warning.
set(ZK_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  -Werror=unused-result)

if(ZK_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
elseif(ZK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(ZK_SANITIZE)
  message(FATAL_ERROR "unknown ZK_SANITIZE=${ZK_SANITIZE}")
endif()

if(ZK_FUZZ)
  # g++ has no -fsanitize=fuzzer: fuzz targets link clang's libFuzzer runtime
  # and feed it comparison coverage (-fsanitize-coverage=trace-cmp).
  file(GLOB fuzzer_runtimes /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  list(SORT fuzzer_runtimes)
  set(ZK_LIBFUZZER "")
  if(fuzzer_runtimes)
    list(GET fuzzer_runtimes -1 ZK_LIBFUZZER)
  endif()
  if(NOT ZK_LIBFUZZER)
    message(FATAL_ERROR "libFuzzer runtime not found (install libclang-rt-14-dev)")
  endif()
  # Every object is instrumented, so the fuzzers see comparisons inside the
  # libraries they drive. Only the fuzz targets can link in such a build
  # (target zk_fuzzers); tests are built in a build of their own.
  add_compile_options(-fsanitize-coverage=trace-cmp)
endif()
