#include "engine/docparse/file_name.h"

namespace engine::docparse::internal {

std::string_view Extension(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (path.find_first_of("/\\", dot) != std::string_view::npos) return {};
  return path.substr(dot);
}

std::string_view BaseOrExt(std::string_view path) {
  std::string_view ext = Extension(path);
  if (!ext.empty()) return ext;
  size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

}  // namespace engine::docparse::internal
