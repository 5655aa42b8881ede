// The test runtime's own exports, beside the runtime's entry point: the
// tests play the page and the browser through them and read back what the
// window layer asked of the runtime. Call them on the interface thread.
//
// Journal lines (UTF-8), in the order the calls came:
//   environment type=<runtime type> data=<user-data folder>
//   controller            a view was asked for a window
//   background A R G B    the view's default background colour
//   setting <Name> <0|1>
//   script <text>         a script for every new document
//   filter <uri> <context>
//   navigate <uri>        the layer navigated the view
//   execute <script>
//   allowed <uri> / cancelled <uri>         a navigation the page started
//   new-window <uri> handled=<0|1>
//   response <status> <reason>|<headers, lines joined with "|">|<body>
//   close
// The runtime fails on purpose when ZK_STAND_IN_FAIL is "entry",
// "environment" or "controller".
#ifndef BASE_WINDOW_WIN_TESTING_STAND_IN_RUNTIME_H_
#define BASE_WINDOW_WIN_TESTING_STAND_IN_RUNTIME_H_

#include <windows.h>

extern "C" {
// Copies the journal into `out` (NUL-terminated, cut at `size`) and returns
// its full length.
typedef int(__cdecl* StandInJournalFn)(char* out, int size);
// The page posts `text` from a document at `source`.
typedef void(__cdecl* StandInPostMessageFn)(const wchar_t* source, const wchar_t* text);
// The page starts a navigation (a link the user clicked when `user`).
typedef void(__cdecl* StandInNavigateFn)(const wchar_t* uri, BOOL user);
// The page asks for a new window.
typedef void(__cdecl* StandInNewWindowFn)(const wchar_t* uri);
// The page requests a resource.
typedef void(__cdecl* StandInRequestFn)(const wchar_t* uri);
// A process of the view ends.
typedef void(__cdecl* StandInProcessFailedFn)(int kind);
}

#endif  // BASE_WINDOW_WIN_TESTING_STAND_IN_RUNTIME_H_
