// What the test process holds right now, read from /proc/self: its open file
// descriptors and its threads. Tests that check a long-lived program gives
// back what it no longer uses compare these before and after.
#ifndef BASE_TESTING_PROCESS_COUNTS_H_
#define BASE_TESTING_PROCESS_COUNTS_H_

#include <cstddef>

namespace base::testing {

size_t OpenDescriptors();
size_t Threads();

}  // namespace base::testing

#endif  // BASE_TESTING_PROCESS_COUNTS_H_
