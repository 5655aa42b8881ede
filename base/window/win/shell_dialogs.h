// The system's file dialogs and browser on Windows. The dialogs are modal
// (they run their own message loop on the calling thread, which must be the
// interface thread, a single-threaded COM apartment) and return when the
// user is done.
#ifndef BASE_WINDOW_WIN_SHELL_DIALOGS_H_
#define BASE_WINDOW_WIN_SHELL_DIALOGS_H_

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/window/bridge_protocol.h"

namespace base::window {

// One entry of a file dialog's type list: a shown name and the patterns
// joined with ";" ("*.png;*.jpg").
struct FileType {
  std::wstring name;
  std::wstring spec;
};

// The page's filters as the dialog's type list. A filter without patterns is
// left out; one without a name shows its patterns.
std::vector<FileType> FileTypes(const std::vector<FileFilter>& filters);

// The open dialog for a page's dialog request: files or folders, one or
// several, with the page's filters. An empty list when the user cancelled.
base::Result<std::vector<std::string>> AskOpenPaths(HWND owner, const PageRequest& request);

// The save dialog for a file the page made, starting with the name it
// suggests, titled in the interface language ("zh…" or else English);
// nullopt when the user cancelled.
base::Result<std::optional<std::filesystem::path>> AskSavePath(HWND owner,
                                                               std::string_view suggested_name,
                                                               std::string_view language);

// `url` as handed to the shell: bytes an address may not hold as they stand
// (blanks, quotes, control characters, non-ASCII) percent-encoded, so the
// address stays one argument of the browser's command line.
std::string ShellAddress(std::string_view url);

// Opens an http or https address in the user's browser; refuses anything else.
base::Status OpenInBrowser(std::string_view url);

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_SHELL_DIALOGS_H_
