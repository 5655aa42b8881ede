// The parts of a document's path that the dispatch and its messages use.
// Both "/" and "\" separate folders on every platform.
#ifndef ENGINE_DOCPARSE_FILE_NAME_H_
#define ENGINE_DOCPARSE_FILE_NAME_H_

#include <string_view>

namespace engine::docparse::internal {

// The text from the last "." to the end, unless a "/" or "\" follows the dot.
std::string_view Extension(std::string_view path);

// The extension when there is one, else the last element of the path.
std::string_view BaseOrExt(std::string_view path);

}  // namespace engine::docparse::internal

#endif  // ENGINE_DOCPARSE_FILE_NAME_H_
