#include "engine/tools/file/clean_path.h"

namespace engine::tools {

#ifdef _WIN32
bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
// "C:" when the path begins with a drive letter and a colon.
size_t VolumeNameLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return 2;
  }
  return 0;
}
#else
bool IsPathSeparator(char c) { return c == '/'; }
size_t VolumeNameLength(std::string_view) { return 0; }
#endif

std::string CleanPath(std::string_view original) {
  const size_t volume_len = VolumeNameLength(original);
  const std::string volume(original.substr(0, volume_len));
  std::string_view path = original.substr(volume_len);
  if (path.empty()) return volume.empty() ? "." : volume + ".";

  const bool rooted = IsPathSeparator(path[0]);
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  // out[0, dotdot) cannot be backed over by "..": the root, or leading "..".
  size_t dotdot = 0;
  if (rooted) {
    out.push_back(kPathSeparator);
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (IsPathSeparator(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || IsPathSeparator(path[r + 1]))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' &&
               (r + 2 == n || IsPathSeparator(path[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != kPathSeparator) --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back(kPathSeparator);
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(kPathSeparator);
      for (; r < n && !IsPathSeparator(path[r]); ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) out = ".";
  return volume + out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return CleanPath(name);
  std::string joined(dir);
  joined.push_back(kPathSeparator);
  joined.append(name);
  return CleanPath(joined);
}

}  // namespace engine::tools
