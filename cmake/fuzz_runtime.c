/* The coverage side of the libFuzzer runtime for a g++ build.
 *
 * g++ has no -fsanitize=fuzzer. Under -fsanitize-coverage=trace-pc it calls
 * __sanitizer_cov_trace_pc at the start of every basic block, and libFuzzer's
 * own handler of that hook only prints that it is deprecated (the build links
 * a copy of the runtime where that handler is weak, so this one is used).
 * Here each call marks the edge from the previous block to this one in a
 * table of 8-bit counters, indexed by a hash of the two blocks' addresses.
 * libFuzzer reads the table as it reads clang's inline counters: it is
 * registered, with a table of made-up "PCs" of the same length, at start-up.
 * The edges found are what its log shows as "cov:".
 *
 * The numbers must not change from one process to the next, or every fork
 * job counts different edges and a corpus keeps inputs that add nothing: a
 * block is hashed by its offset from the executable's load address (all the
 * covered code is linked into the executable, which moves as a whole under
 * address randomisation), and the previous block is forgotten before each
 * input (the link wraps LLVMFuzzerTestOneInput, see zk_fuzz). */
#include <stddef.h>
#include <stdint.h>

enum { kLogCounters = 16, kCounters = 1 << kLogCounters };

static uint8_t counters[kCounters] __attribute__((aligned(4096)));
/* (pc, flags) pairs; a flag of 0 marks no block as a function entry. */
static uintptr_t pcs[2 * kCounters];
static __thread uintptr_t previous;

/* Where the linker put the start of the executable, at run time. */
extern const char __executable_start[];

void __sanitizer_cov_8bit_counters_init(uint8_t* begin, uint8_t* end);
void __sanitizer_cov_pcs_init(const uintptr_t* begin, const uintptr_t* end);
int __real_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

__attribute__((no_sanitize_coverage, no_sanitize_address, no_sanitize_undefined)) void
__sanitizer_cov_trace_pc(void) {
  /* Fibonacci hashing of the return address, which is unique per block. */
  uintptr_t offset = (uintptr_t)__builtin_return_address(0) - (uintptr_t)__executable_start;
  uintptr_t block = (offset * UINT64_C(0x9E3779B97F4A7C15)) >> (64 - kLogCounters);
  uint8_t* counter = &counters[block ^ previous];
  /* Saturating: a count that wraps to 0 would read as an edge never taken. */
  if (*counter != 255) ++*counter;
  /* Shifted, so that A->B and B->A, and A->A and B->B, count apart. */
  previous = block >> 1;
}

/* Each input starts from no previous block, so the edges it counts do not
 * depend on where the input before it ended. */
__attribute__((no_sanitize_coverage)) int __wrap_LLVMFuzzerTestOneInput(const uint8_t* data,
                                                                        size_t size) {
  previous = 0;
  return __real_LLVMFuzzerTestOneInput(data, size);
}

__attribute__((constructor, no_sanitize_coverage)) static void RegisterCounters(void) {
  for (size_t i = 0; i < kCounters; ++i) pcs[2 * i] = i + 1;
  __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
  __sanitizer_cov_pcs_init(pcs, pcs + 2 * kCounters);
}

/* g++ emits hooks for floating-point comparisons under
 * -fsanitize-coverage=trace-cmp that this libFuzzer runtime does not define;
 * they carry no useful feedback, so they do nothing. */
void __sanitizer_cov_trace_cmpf(float a, float b) {
  (void)a;
  (void)b;
}
void __sanitizer_cov_trace_cmpd(double a, double b) {
  (void)a;
  (void)b;
}
