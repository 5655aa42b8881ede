#include "base/window/win/shell_dialogs.h"

#include <fmt/core.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <memory>

#include "base/process/win_text.h"
#include "base/window/win/com.h"
#include "base/window/window.h"

namespace base::window {

namespace {

using base::process::ToUtf8;
using base::process::ToWide;

std::string HresultText(const char* what, HRESULT hr) {
  return fmt::format("{}: {} (0x{:08X})", what,
                     base::process::SystemErrorText(static_cast<DWORD>(hr)),
                     static_cast<uint32_t>(hr));
}

template <typename T>
base::Result<ComPtr<T>> MakeDialog(const CLSID& cls) {
  T* dialog = nullptr;
  HRESULT hr = CoCreateInstance(cls, nullptr, CLSCTX_INPROC_SERVER, __uuidof(T),
                                reinterpret_cast<void**>(&dialog));
  if (FAILED(hr)) return base::Fail(HresultText("file dialog", hr));
  return ComPtr<T>::Adopt(dialog);
}

base::Result<std::string> ItemPath(IShellItem* item) {
  wchar_t* path = nullptr;
  HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (FAILED(hr)) return base::Fail(HresultText("file dialog: chosen path", hr));
  std::string utf8 = ToUtf8(path);
  CoTaskMemFree(path);
  return utf8;
}

// Shows the dialog; false when the user cancelled.
base::Result<bool> Show(IFileDialog* dialog, HWND owner) {
  HRESULT hr = dialog->Show(owner);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return false;
  if (FAILED(hr)) return base::Fail(HresultText("file dialog", hr));
  return true;
}

// Bytes that may not stand in an address as they are. The browser's command
// line takes the address in quotes: a quote or blank of the page's making
// must not end that argument and start another.
bool NeedsEscape(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
         c == '`' || c == '{' || c == '|' || c == '}';
}

}  // namespace

std::vector<FileType> FileTypes(const std::vector<FileFilter>& filters) {
  std::vector<FileType> types;
  for (const FileFilter& filter : filters) {
    std::wstring spec;
    for (const std::string& pattern : filter.patterns) {
      if (pattern.empty()) continue;
      if (!spec.empty()) spec += L';';
      spec += ToWide(pattern);
    }
    if (spec.empty()) continue;
    types.push_back({filter.name.empty() ? spec : ToWide(filter.name), spec});
  }
  return types;
}

std::string ShellAddress(std::string_view url) {
  std::string out;
  for (char ch : url) {
    auto c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c)) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += ch;
    }
  }
  return out;
}

base::Result<std::vector<std::string>> AskOpenPaths(HWND owner, const PageRequest& request) {
  ASSIGN_OR_RETURN(ComPtr<IFileOpenDialog> dialog,
                   MakeDialog<IFileOpenDialog>(CLSID_FileOpenDialog));
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  options |= request.directories ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  if (request.multiple) options |= FOS_ALLOWMULTISELECT;
  dialog->SetOptions(options);
  if (!request.title.empty()) dialog->SetTitle(ToWide(request.title).c_str());
  std::vector<FileType> types = FileTypes(request.filters);
  if (!request.directories && !types.empty()) {
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const FileType& type : types) specs.push_back({type.name.c_str(), type.spec.c_str()});
    dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  }
  ASSIGN_OR_RETURN(bool chosen, Show(dialog.get(), owner));
  std::vector<std::string> paths;
  if (!chosen) return paths;
  IShellItemArray* raw = nullptr;
  HRESULT hr = dialog->GetResults(&raw);
  if (FAILED(hr)) return base::Fail(HresultText("file dialog: chosen items", hr));
  auto items = ComPtr<IShellItemArray>::Adopt(raw);
  DWORD count = 0;
  items->GetCount(&count);
  for (DWORD i = 0; i < count; ++i) {
    IShellItem* item = nullptr;
    if (FAILED(items->GetItemAt(i, &item))) continue;
    auto held = ComPtr<IShellItem>::Adopt(item);
    ASSIGN_OR_RETURN(std::string path, ItemPath(item));
    paths.push_back(std::move(path));
  }
  return paths;
}

base::Result<std::optional<std::filesystem::path>> AskSavePath(HWND owner,
                                                               std::string_view suggested_name,
                                                               std::string_view language) {
  ASSIGN_OR_RETURN(ComPtr<IFileSaveDialog> dialog,
                   MakeDialog<IFileSaveDialog>(CLSID_FileSaveDialog));
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_OVERWRITEPROMPT);
  dialog->SetTitle(language.starts_with("zh") ? L"保存" : L"Save");
  std::wstring name = ToWide(suggested_name);
  if (!name.empty()) {
    dialog->SetFileName(name.c_str());
    // A name typed without an extension keeps the suggested one.
    // check-paths: wide text
    std::wstring extension = std::filesystem::path(name).extension().wstring();
    if (extension.size() > 1) dialog->SetDefaultExtension(extension.c_str() + 1);
  }
  ASSIGN_OR_RETURN(bool chosen, Show(dialog.get(), owner));
  if (!chosen) return std::nullopt;
  IShellItem* raw = nullptr;
  HRESULT hr = dialog->GetResult(&raw);
  if (FAILED(hr)) return base::Fail(HresultText("save dialog: chosen item", hr));
  auto item = ComPtr<IShellItem>::Adopt(raw);
  ASSIGN_OR_RETURN(std::string path, ItemPath(item.get()));
  return std::filesystem::path(ToWide(path));
}

base::Status OpenInBrowser(std::string_view url) {
  if (!IsBrowserAddress(url)) return base::Fail("only http and https addresses can be opened");
  std::wstring address = ToWide(ShellAddress(url));
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32)
    return base::Fail(fmt::format("open in browser: the system refused the address ({})", result));
  return base::Ok();
}

}  // namespace base::window
