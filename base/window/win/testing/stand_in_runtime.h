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
//   focus <reason>        the view was given the keyboard (MoveFocus)
//   result <script>       a script's result went back to the layer
//   key <vk> handled=<0|1>  a key the tests pressed, and whether the layer
//                         kept the view from acting on it
// The runtime fails on purpose when ZK_STAND_IN_FAIL is "entry",
// "environment" or "controller", and never answers the environment's or the
// view's request when it is "environment-silent" or "controller-silent".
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
// A process of the view ends, or the page does not respond (a
// COREWEBVIEW2_PROCESS_FAILED_KIND).
typedef void(__cdecl* StandInProcessFailedFn)(int kind);
// A key event (a COREWEBVIEW2_KEY_EVENT_KIND) reaches the view, with Alt
// held or not.
typedef void(__cdecl* StandInPressKeyFn)(int kind, UINT key, BOOL alt);
// The page runs a long script (TRUE): the results of scripts it is given
// wait until it is done (FALSE).
typedef void(__cdecl* StandInBusyFn)(BOOL busy);
}

#endif  // BASE_WINDOW_WIN_TESTING_STAND_IN_RUNTIME_H_
