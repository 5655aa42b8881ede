#include "base/fs/temporaries.h"

#include <random>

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

std::string UniqueNamePart() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
  std::string out;
  for (int i = 0; i < 6; ++i) out += kChars[pick(gen)];
  return out;
}

TemporaryName AtomicWriteTemporary(const std::filesystem::path& target) {
  return TemporaryName{"." + target.filename().string() + ".tmp-", "", 6};
}

}  // namespace base::fs
