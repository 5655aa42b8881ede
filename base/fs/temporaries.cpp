#include "base/fs/temporaries.h"

#include "base/fs/temporary_name_match.h"

namespace base::fs {
namespace {

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool MatchesTemporaryName(std::string_view file, const TemporaryName& name) {
  if (file.size() != name.prefix.size() + name.unique_length + name.suffix.size()) return false;
  if (!file.starts_with(name.prefix) || !file.ends_with(name.suffix)) return false;
  std::string_view unique = file.substr(name.prefix.size(), name.unique_length);
  for (char c : unique) {
    if (!IsAlnum(c)) return false;
  }
  return true;
}

TemporaryName AtomicWriteTemporary(const std::filesystem::path& target) {
  return TemporaryName{"." + target.filename().string() + ".tmp-", "", 6};
}

}  // namespace base::fs
