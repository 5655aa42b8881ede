#include "base/testing/damaged_file.h"

#include <fstream>
#include <string>

namespace base::testing {

bool DamageFile(const std::filesystem::path& file, std::streamoff offset, std::streamsize size) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  if (!f.is_open()) return false;
  f.seekp(offset);
  const std::string garbage(static_cast<size_t>(size), '\x5a');
  f.write(garbage.data(), size);
  return f.good();
}

}  // namespace base::testing
