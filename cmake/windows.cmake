# The package folders of the Windows cross-build: those whose libraries all
# have a Windows form here (cmake/deps_windows.cmake). Crypto goes through
# Windows' own CNG. The packages that need SQLite, libcurl, expat, RE2 or
# libzip join when scripts/windows-libs has built them (ZK_WINDOWS_LIBS). The
# rest need poppler, libgsf, gumbo, GTK/WebKit or WebView2, or POSIX
# calls without a Windows form yet; the README lists what that leaves out.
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
  base/crypto
  base/sse
  base/uuid
  base/testing
  engine/types
  engine/tools
  engine/shell
  engine/tools/command
  clients/agent/desktop/services/app/update/detached)
if(ZK_WINDOWS_LIBS)
  list(APPEND ZK_PACKAGE_DIRS base/sqlite base/http
    engine/provider engine/provider/toolargs engine/provider/transport engine/provider/openai
    engine/provider/anthropic engine/provider/testing engine/provider/defaults engine/catalog
    engine/transcript engine/compact base/embed pkg/apipath pkg/snapshot pkg/tooldesc pkg/fsrs)
endif()
# Folder creation, descriptor reads, the arena and the console answer have
# Windows forms.
list(APPEND ZK_PACKAGE_DIRS base/memory engine/tools/interaction engine/prompts)
list(APPEND ZK_PACKAGE_DIRS base/charset)
if(ZK_WINDOWS_LIBS)
  list(APPEND ZK_PACKAGE_DIRS clients/agent/desktop/internal/memory retrieval/storage
    retrieval/retriever retrieval/embedder retrieval/rag)
endif()
# Document parsing (without PDF and legacy Office), the knowledge base and the
# services that do not touch the window.
if(ZK_WINDOWS_LIBS)
  list(APPEND ZK_PACKAGE_DIRS engine/docparse engine/docparse/testing clients/agent/desktop/internal/paths
    clients/agent/desktop/services/bridge clients/agent/desktop/internal/knowledge
    clients/agent/desktop/internal/tools/knowledge)
endif()
