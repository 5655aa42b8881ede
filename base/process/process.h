// Running a child process to completion with bounded output capture.
//
// Run starts the program in a process group of its own (a job on Windows),
// with standard input empty and standard output and error read into bounded
// buffers, and waits for it. When the context ends first, the whole group is
// killed at once (the child, its children and theirs), so a time-out leaves
// nothing behind. Once the program has exited (or was killed), output pipes
// that other processes still hold open are waited for at most `wait_delay`
// and then closed.
//
// Children get ChildEnvironment() unless `env` says otherwise, so secrets in
// the program's environment do not reach them.
#ifndef BASE_PROCESS_PROCESS_H_
#define BASE_PROCESS_PROCESS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/process/environment.h"
#include "base/process/output_buffer.h"

namespace base::process {

struct Options {
  // A path, or a name looked up on the search path of the child's environment.
  std::string program;
  std::vector<std::string> args;
  // Working folder; empty for the current one.
  std::string dir;
  // The child's whole environment; empty for ChildEnvironment().
  std::optional<Environment> env;
  // Standard error goes into the standard output buffer, interleaved as written.
  bool merge_output = false;
  OutputLimit output_limit;
  std::chrono::steady_clock::duration wait_delay = std::chrono::seconds(3);
  // Windows: start without a console window (hidden, CREATE_NO_WINDOW).
  // Ignored elsewhere.
  bool hide_window = false;
  // Windows: the last argument goes on the command line inside one pair of
  // quotes as it stands, not quoted for the C runtime, for a program that
  // reads the rest of its line itself ("cmd /S /C command"). Ignored elsewhere.
  bool verbatim_last_arg = false;
  // Windows: the output is text of console programs: each line is read as
  // UTF-8 or converted from the console's code page (see
  // ConsoleTextDecoder), and on_stdout gets whole lines. Ignored elsewhere,
  // where the bytes are kept as they come.
  bool console_text = false;
  // With console_text: the program is known to write in the console's code
  // page, so text that is valid UTF-8 too is read in the code page until a
  // line shows otherwise.
  bool console_text_in_code_page = false;
  // When set, standard output is handed to it chunk by chunk as it arrives,
  // instead of being kept in stdout_buffer, so a reader can act on a stream
  // while the program runs. Calls come one at a time from a thread of Run.
  // To stop the program early, cancel the context given to Run from inside
  // the callback; the group is then killed as for any cancellation.
  std::function<void(std::string_view chunk)> on_stdout;
};

struct Completion {
  // The exit code when the program exited by itself; -1 when the system
  // reports none (killed by a signal) and on Windows when its job was ended
  // on cancellation.
  int exit_code = -1;
  // The signal that ended the program, 0 when it exited (POSIX only).
  int term_signal = 0;
  OutputBuffer stdout_buffer;
  OutputBuffer stderr_buffer;
  // The context's error when it ended before the program did (the group was
  // then killed).
  std::optional<Error> context_error;
  // Output pipes were still held open `wait_delay` after the program ended
  // and were closed; output written after that is lost.
  bool io_incomplete = false;
  std::chrono::steady_clock::duration elapsed{};

  bool Success() const { return exit_code == 0 && !context_error && !io_incomplete; }
};

// Fails only when the program could not be started (not found, not
// executable, the folder is missing) or the context had already ended;
// everything that happens after the start is in the Completion.
Result<Completion> Run(const Context& ctx, const Options& options);

// The arguments main was given after the program's name, as UTF-8. Windows
// hands argv over in the ANSI code page, where names outside it change:
// there they are read again from the wide command line the program got.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace base::process

#endif  // BASE_PROCESS_PROCESS_H_
