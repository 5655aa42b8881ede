// A command of several lines for cmd, run as a batch file. cmd's command line
// is one line (/C runs it up to its first line feed), and joining lines into
// one does not keep their meaning: an "if" takes the rest of its line,
// labels have nothing to name, a lone "(" holds the next line, and %VAR% is
// expanded once for the whole line. So such a command is written to a
// temporary .cmd file, which cmd reads line by line as the user wrote it.
//
// The lines run as a subroutine of the file, after which "exit" ends cmd
// with the ERRORLEVEL they left (or cmd ends earlier at their own "exit"):
// what cmd returns for a batch file it was given otherwise depends on how it
// was started and differs between Windows and Wine, while "exit N" sets the
// process's exit code wherever it runs.
//
// The file lives in the user's own temporary folder under a name nobody can
// foresee, made only when nothing is at that name (so no file another account
// placed is ever run), and is removed when the run is over, whatever ended
// it. cmd reads each line of a batch file in the console's code page of that
// moment, so the file is written in it; a line that code page cannot hold is
// an error that says so, not a changed command.
#ifndef ENGINE_SHELL_CMD_BATCH_H_
#define ENGINE_SHELL_CMD_BATCH_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"

namespace engine::shell {

// Whether `command` needs a batch file: it has a line feed before its last
// line's end. Line ends after the last line ("dir\r\n") do not count.
bool IsSeveralLines(std::string_view command);

// `command` without the line ends after its last line: the one line cmd is
// given as it is.
std::string_view WithoutTrailingLineEnds(std::string_view command);

// Text of one line in the batch file's code page, or nullopt when the code
// page cannot hold it exactly.
using LineEncoder = std::function<std::optional<std::string>(std::string_view utf8_line)>;

// The batch file's bytes: "@echo off" (cmd would otherwise show each line
// before running it), the call of the lines and the exit with their
// ERRORLEVEL, then every line of `command` as written, through `encode`, each
// ended by CR LF. A line `encode` refuses fails with kInvalidArgument naming
// the line of `command` (counted from 1, blank lines included) and
// `code_page_name`.
base::Result<std::string> CmdBatchBytes(std::string_view command, const LineEncoder& encode,
                                        std::string_view code_page_name);

// The text after /S /C that runs the batch file at `path`: the path in
// quotes (cmd drops the outer pair /S adds and runs the file; inside quotes
// "&", "^", "(" and blanks are plain text). cmd replaces %NAME% on its
// command line, inside quotes too, when NAME is a variable (a lone "%"
// stays), so a path with two "%" fails (kInvalidArgument), as does one with
// "\"", which cannot be quoted. ("!" would change only where the registry
// turns delayed expansion on for every cmd, which changes a .bat started by
// its path just as much.)
base::Result<std::string> CmdRunLine(std::string_view path);

// The console code page of a hidden console (the one cmd gets from the
// runner) as a LineEncoder, and its name for messages ("code page 936").
LineEncoder ConsoleLineEncoder();
std::string ConsoleCodePageName();

// A batch file made by CmdBatchFile::Create, removed when the object goes.
class CmdBatchFile {
 public:
  // Writes `bytes` to a new file "zk-cmd-<16 random hex digits>.cmd" in
  // `folder` (the system's temporary folder when empty), made only where
  // nothing was (a name in use is passed over for another).
  static base::Result<CmdBatchFile> Create(std::string_view bytes,
                                           const std::filesystem::path& folder = {});

  CmdBatchFile(CmdBatchFile&& other) noexcept;
  CmdBatchFile& operator=(CmdBatchFile&& other) noexcept;
  CmdBatchFile(const CmdBatchFile&) = delete;
  CmdBatchFile& operator=(const CmdBatchFile&) = delete;
  ~CmdBatchFile();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit CmdBatchFile(std::filesystem::path path) : path_(std::move(path)) {}
  void Remove();

  std::filesystem::path path_;
};

// A command of several lines ready for cmd: its file and the arguments that
// run it in place of the shell's own.
struct CmdBatch {
  CmdBatchFile file;
  std::vector<std::string> args;
};

// Writes `command` as a batch file in the console's code page (in `folder`,
// the system's temporary folder when empty) and gives the arguments for cmd:
// "/D" (no AutoRun commands from the registry run first, so none changes the
// code page the file is read in or the folder it runs in), `shell_args`
// ("/S /C"), then the quoted path. Fails with a message for the model when a
// line cannot be written in the code page or the file cannot be made.
base::Result<CmdBatch> PrepareCmdBatch(std::string_view command,
                                       const std::vector<std::string>& shell_args,
                                       const std::filesystem::path& folder = {});

}  // namespace engine::shell

#endif  // ENGINE_SHELL_CMD_BATCH_H_
