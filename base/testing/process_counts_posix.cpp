#include <filesystem>
#include <system_error>

#include "base/testing/process_counts.h"

namespace base::testing {
namespace {

size_t EntriesIn(const char* folder) {
  size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    ++n;
  }
  return n;
}

}  // namespace

size_t OpenDescriptors() { return EntriesIn("/proc/self/fd"); }

size_t Threads() { return EntriesIn("/proc/self/task"); }

}  // namespace base::testing
