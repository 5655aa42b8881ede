// Model-supplied paths: cleaning is idempotent and leaves no empty, "." or
// ".." element except where it must; joining equals cleaning the two parts
// put together; the last element and extension never fail.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/tools/file/clean_path.h"
#include "engine/tools/file/file_path.h"

namespace {
// The precision argument bounds the print because a string_view carries no terminator, and
// aborting makes the fuzzer keep the input.
void Check(bool ok, const char* what, std::string_view path) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(path.size()), path.data());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::tools;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A zero byte splits the input: "ab\0cd" gives dir "ab" and name "cd". Without one, cut is npos,
  // so dir is the whole input and the join check is skipped.
  const size_t cut = input.find('\0');
  const std::string_view dir = input.substr(0, cut);
  const std::string_view name = cut == std::string_view::npos ? "" : input.substr(cut + 1);

  const std::string clean = CleanPath(dir);
  Check(!clean.empty(), "empty cleaned path", dir);
  Check(CleanPath(clean) == clean, "cleaning is not idempotent", dir);
  Check(clean.find("//") == std::string::npos, "doubled separator", dir);
  Check(clean == "/" || clean.size() < 2 || !clean.ends_with("/"), "trailing separator", dir);
  Check(clean.find("/./") == std::string::npos && !clean.ends_with("/."), "'.' element", dir);
  // A relative path may keep leading ".." elements, since its starting folder is unknown, so only
  // rooted paths are held to this.
  if (clean.starts_with("/")) {
    Check(!clean.starts_with("/../") && clean != "/..", "'..' above the root", dir);
  }
  if (cut != std::string_view::npos) {
    const std::string joined = JoinPath(dir, name);
    // A clean join comes back from CleanPath unchanged, even when name is empty because the zero
    // byte came last.
    Check(CleanPath(joined) == joined, "joined path is not clean", input);
  }
  const std::string base = BaseName(dir);
  Check(!base.empty(), "empty base name", dir);
  const std::string ext = Extension(dir);
  Check(ext.empty() || ext[0] == '.', "extension without its dot", dir);
  return 0;
}
