// The built desktop page, embedded into the program: the files the shell's
// web view loads ("index.html", its script modules, style sheets and fonts,
// and the developer harness "gate.html").
#ifndef CLIENTS_AGENT_DESKTOP_FRONTEND_PAGE_FILES_H_
#define CLIENTS_AGENT_DESKTOP_FRONTEND_PAGE_FILES_H_

#include <string_view>

#include "base/embed/embed.h"

namespace desktop::frontend {

// Every file of the built page, by path relative to the page's root.
base::embed::FileSet EmbeddedPage();

// The file a request path names: a leading "/" is dropped and the root is
// "index.html". Paths that climb out of the root are not served. nullptr when
// there is no such file.
const base::embed::File* PageFile(std::string_view request_path);

// The Content-Type to serve a page file with, by its extension;
// "application/octet-stream" for any other.
std::string_view PageMimeType(std::string_view path);

}  // namespace desktop::frontend

#endif  // CLIENTS_AGENT_DESKTOP_FRONTEND_PAGE_FILES_H_
