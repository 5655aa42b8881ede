# The package folders of the Windows cross-build: those whose libraries all
# have a Windows form here (cmake/deps_windows.cmake). The rest need libcurl,
# SQLite, OpenSSL, ICU, RE2, libzip, poppler, GTK/WebKit or WebView2, which
# have no mingw-w64 build in Debian; the README lists what that leaves out.
# A package's tests are built when every package they link is listed too.
set(ZK_PACKAGE_DIRS
  base/error
  base/context
  base/sync
  base/text
  base/fs
  base/process
  base/json
  base/log
  base/testing
  engine/types
  engine/tools
  engine/shell
  engine/tools/command
  clients/agent/desktop/services/app/update/detached)
