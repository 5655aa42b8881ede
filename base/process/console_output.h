// Text this program writes to its standard output or error. A Windows console
// shows bytes in its code page (936 on a Chinese system, 437 on an English
// one), never as UTF-8, so text bound for a console goes to it as UTF-16
// through WriteConsoleW and reads right whatever the code page; a file or a
// pipe gets the UTF-8 bytes as they are, as on every other system.
#ifndef BASE_PROCESS_CONSOLE_OUTPUT_H_
#define BASE_PROCESS_CONSOLE_OUTPUT_H_

#include <cstdio>
#include <string_view>

namespace base::process {

// Whether `stream` is a Windows console (the system takes console modes for
// its handle); false for files, pipes and everywhere else.
bool IsConsole(std::FILE* stream);

// Writes the UTF-8 `text` to `stream`: as characters to a console (after
// what the stream already holds), as bytes otherwise. False when the write
// failed.
bool WriteOutput(std::FILE* stream, std::string_view text);

}  // namespace base::process

#endif  // BASE_PROCESS_CONSOLE_OUTPUT_H_
