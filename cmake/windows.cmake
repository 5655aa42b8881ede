# The package folders of the Windows cross-build: those whose libraries all
# have a Windows form here (cmake/deps_windows.cmake). Crypto goes through
# Windows' own CNG. The packages that need SQLite, libcurl, expat, RE2 or
# libzip join when scripts/windows-libs has built them (ZK_WINDOWS_LIBS). The
# rest need GTK/WebKit or WebView2, or POSIX calls without a Windows form yet;
# docs/windows.md says what that leaves out.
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
  list(APPEND ZK_PACKAGE_DIRS base/html)
endif()
# Folder creation, descriptor reads, the arena and the console answer have
# Windows forms.
list(APPEND ZK_PACKAGE_DIRS base/memory engine/tools/interaction engine/prompts)
if(ZK_WINDOWS_LIBS)
  list(APPEND ZK_PACKAGE_DIRS engine/config engine/cli)
endif()
list(APPEND ZK_PACKAGE_DIRS base/charset)
if(ZK_WINDOWS_LIBS)
  list(APPEND ZK_PACKAGE_DIRS engine/skills clients/agent/desktop/internal/memory retrieval/storage
    retrieval/retriever retrieval/embedder retrieval/rag)
endif()
# Document parsing (every format: poppler from scripts/windows-libs, legacy
# Office through Windows' structured storage), the knowledge base and the
# services that do not touch the window.
if(ZK_WINDOWS_LIBS)
  list(APPEND ZK_PACKAGE_DIRS engine/docparse engine/docparse/testing clients/agent/desktop/internal/paths
    clients/agent/desktop/services/bridge clients/agent/desktop/internal/knowledge
    clients/agent/desktop/internal/tools/knowledge)
endif()
# The loop needs the skills; the file and search tools read documents through
# engine/docparse, so they join once it is in this build (this block stays
# after every other list).
if("engine/skills" IN_LIST ZK_PACKAGE_DIRS)
  list(APPEND ZK_PACKAGE_DIRS engine/loop)
endif()
if("engine/docparse" IN_LIST ZK_PACKAGE_DIRS)
  list(APPEND ZK_PACKAGE_DIRS engine/tools/file engine/tools/search)
endif()
# So do the web search, the page fetcher and the web tools; the MCP client's
# tool results reach the file tools (after the block above).
if(ZK_WINDOWS_LIBS AND "engine/docparse" IN_LIST ZK_PACKAGE_DIRS)
  list(APPEND ZK_PACKAGE_DIRS engine/websearch engine/tools/web)
endif()
if(ZK_WINDOWS_LIBS AND "engine/tools/file" IN_LIST ZK_PACKAGE_DIRS)
  list(APPEND ZK_PACKAGE_DIRS clients/agent/desktop/internal/tools
    clients/agent/desktop/internal/tools/mcp)
endif()
# The user's stores: chat history and the packages it shares with the page,
# the memory engine, and the agent's tools over them (after the agent tools'
# own block above).
if(ZK_WINDOWS_LIBS)
  list(APPEND ZK_PACKAGE_DIRS clients/agent/desktop/pkg/uid clients/agent/desktop/pkg/types
    clients/agent/desktop/pkg/attach clients/agent/desktop/internal/chat
    clients/agent/desktop/internal/memory/engine clients/agent/desktop/internal/memory/extraction
    clients/agent/desktop/internal/note clients/agent/desktop/internal/vocab)
endif()
if("clients/agent/desktop/internal/tools" IN_LIST ZK_PACKAGE_DIRS)
  list(APPEND ZK_PACKAGE_DIRS clients/agent/desktop/internal/tools/memory)
endif()
# The agent's setup and tools: its settings file, the account, the platform's
# API and tools, the skills, the external tools, the release notes and the
# agent's prompts; the engine's default tools and its facade (after the
# tools block above).
if(ZK_WINDOWS_LIBS AND "clients/agent/desktop/internal/tools" IN_LIST ZK_PACKAGE_DIRS)
  list(APPEND ZK_PACKAGE_DIRS clients/agent/desktop/internal/config clients/agent/desktop/internal/role
    clients/agent/desktop/internal/auth clients/agent/desktop/internal/platformapi
    clients/agent/desktop/internal/tools/platform clients/agent/desktop/internal/skills
    clients/agent/desktop/internal/deps clients/agent/desktop/internal/releases
    clients/agent/desktop/internal/agent/prompts engine/tools/defaults engine/facade)
  # The session agent needs the memory engine and the shared message types.
  if("clients/agent/desktop/internal/memory/engine" IN_LIST ZK_PACKAGE_DIRS)
    list(APPEND ZK_PACKAGE_DIRS clients/agent/desktop/internal/agent)
  endif()
endif()
# The note and vocabulary tools ask the platform for chapter names and
# learning records, so they join once the platform's tools are in this build
# (this block stays after the one that adds them).
if("clients/agent/desktop/internal/tools/platform" IN_LIST ZK_PACKAGE_DIRS)
  list(APPEND ZK_PACKAGE_DIRS clients/agent/desktop/internal/tools/note
    clients/agent/desktop/internal/tools/vocab)
endif()
# The application services: the self-update (its helper swaps the running
# program's file from a copy of its own), start at login through the
# registry's Run key, and the services that do not touch the window.
if(ZK_WINDOWS_LIBS)
  list(APPEND ZK_PACKAGE_DIRS clients/agent/desktop/services/app/update base/window
    clients/agent/desktop/services/app/autostart clients/agent/desktop/services/app/appmenu)
endif()
# The page's services: chat, what the user keeps, the account, the settings,
# the study features, the program's own plumbing and the desktop shell over
# the window interfaces, and the hub that holds them (after the agent's and
# the self-update's blocks above).
if(ZK_WINDOWS_LIBS AND "clients/agent/desktop/internal/agent" IN_LIST ZK_PACKAGE_DIRS)
  list(APPEND ZK_PACKAGE_DIRS clients/agent/desktop/services/chat
    clients/agent/desktop/services/knowledge clients/agent/desktop/services/account
    clients/agent/desktop/services/settings clients/agent/desktop/services/app
    clients/agent/desktop/services/study clients/agent/desktop/services/app/shell
    clients/agent/desktop/services/hub)
endif()
# The Win32 shell pieces of the window layer (tray, balloon notifications,
# one instance, file dialogs, the browser) need no library from
# scripts/windows-libs.
list(APPEND ZK_PACKAGE_DIRS base/window base/window/win)
# The program itself: its page and its process entry over the window layer's
# Windows form (after the hub's block above).
if("clients/agent/desktop/services/hub" IN_LIST ZK_PACKAGE_DIRS)
  list(APPEND ZK_PACKAGE_DIRS clients/agent/desktop/frontend clients/agent/desktop)
endif()
# The crash driver over the stores it kills and checks (after the page's
# services above, which its study store needs).
if("clients/agent/desktop/services/study" IN_LIST ZK_PACKAGE_DIRS)
  list(APPEND ZK_PACKAGE_DIRS clients/agent/desktop/crashloop)
endif()

# The packages whose tests run a second time under Wine with a Chinese locale
# (test NAME.cp936, label cp936), where the system's ANSI and OEM code page is
# 936 as on a Chinese Windows: what depends on the code page (command output,
# file names, console text) is tested under it beside the UTF-8 run.
set(ZK_CP936_PACKAGES)
# PDFs whose CJK fonts are not embedded: read with data folders named in
# Chinese, and imported into the knowledge base.
list(APPEND ZK_CP936_PACKAGES engine/docparse clients/agent/desktop/internal/knowledge)
# Self-update hands paths in the user's folder to its helper on a command line.
list(APPEND ZK_CP936_PACKAGES clients/agent/desktop/services/app/update)
# Names beyond ASCII in paths: the search path, the working directory and the
# data folder, and attachments named in Chinese.
list(APPEND ZK_CP936_PACKAGES base/process clients/agent/desktop/internal/paths
  clients/agent/desktop/services/chat)
# Command output in the console's code page.
list(APPEND ZK_CP936_PACKAGES engine/shell)
# Start at login: a Run value and Windows' own mark of it for a program in a
# folder named in Chinese.
list(APPEND ZK_CP936_PACKAGES clients/agent/desktop/services/app/autostart)

# Every Windows build compiles with the release's flags, the tests' build
# (scripts/test-windows) as much as the stamped release (scripts/release-build
# --windows): the release build then takes each object the tests' build made
# from ccache instead of compiling the program again, and the tests run the
# code as it ships. -O2 and not CMake's -O3, which costs much compile time for
# a program that waits on its user and the network. Set here rather than in
# the toolchain file, which also builds scripts/windows-libs at its own -O1.
# The test files themselves ship nowhere and compile at -O1: at -O2 they took
# a fifth more CPU (a cold build's test units 1,262 against 1,048 s).
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Windows builds" FORCE)
endforeach()
set(ZK_TEST_COMPILE_OPTIONS -O1)
