// Path handling of the file tools beyond cleaning (clean_path.h): making a
// path absolute against the working directory, the name and extension of its
// last element, and the home folder. Nothing here touches the disk except
// AbsPath, which asks for the working directory.
#ifndef ENGINE_TOOLS_FILE_FILE_PATH_H_
#define ENGINE_TOOLS_FILE_FILE_PATH_H_

#include <string>
#include <string_view>

#include "base/error/error.h"
#include "engine/tools/file/clean_path.h"

namespace engine::tools {

// `path` joined to the working directory when relative, then cleaned. Fails
// only when the working directory cannot be found.
base::Result<std::string> AbsPath(std::string_view path);

// The last element of `path` (drive prefix aside) after trailing separators
// are removed; "." for an empty path and the separator for a path of
// separators only.
std::string BaseName(std::string_view path);

// Everything but the last element, cleaned, with the drive prefix kept: "."
// when there is no separator.
std::string DirName(std::string_view path);

// The text from the last "." of the last element to the end ("" when that
// element has no dot).
std::string Extension(std::string_view path);

// The user's home folder: $HOME, else the account's entry (on Windows
// %USERPROFILE%). Fails when none names one.
base::Result<std::string> UserHomeDir();

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_FILE_FILE_PATH_H_
