#include "engine/shell/cmd_batch.h"

#include <fmt/core.h>

#include <array>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>

#include "base/crypto/random.h"
#include "base/fs/io.h"
#include "base/fs/utf8_path.h"
#include "base/fs/written_file.h"

namespace engine::shell {
namespace {

// Calls `each` with every line of `text` (split at line feeds, a CR before
// the feed dropped) and its number from 1; stops at the first error.
template <typename Each>
base::Status ForEachLine(std::string_view text, Each each) {
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t feed = text.find('\n', start);
    std::string_view line =
        text.substr(start, feed == std::string_view::npos ? feed : feed - start);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (base::Status done = each(line, number); !done) return done;
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return base::Ok();
}

constexpr std::string_view kLinesLabel = "zk-cmd-lines";

}  // namespace

std::string_view WithoutTrailingLineEnds(std::string_view command) {
  size_t end = command.find_last_not_of("\r\n");
  return command.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

bool IsSeveralLines(std::string_view command) {
  return WithoutTrailingLineEnds(command).find('\n') != std::string_view::npos;
}

base::Result<std::string> CmdBatchBytes(std::string_view command, const LineEncoder& encode,
                                        std::string_view code_page_name) {
  // "call" returns at the end of the lines, at "goto :eof" and at "exit /b",
  // each leaving its ERRORLEVEL for the exit.
  std::string out =
      fmt::format("@echo off\r\ncall :{0}\r\nexit %errorlevel%\r\n:{0}\r\n", kLinesLabel);
  base::Status encoded = ForEachLine(
      WithoutTrailingLineEnds(command), [&](std::string_view line, int number) -> base::Status {
        std::optional<std::string> bytes = encode(line);
        if (!bytes) {
          return base::Fail(
              fmt::format("line {} holds characters that {} cannot hold", number, code_page_name),
              base::ErrorKind::kInvalidArgument);
        }
        out.append(*bytes).append("\r\n");
        return base::Ok();
      });
  if (!encoded) return base::Fail(encoded.error());
  return out;
}

base::Result<std::string> CmdRunLine(std::string_view path) {
  const size_t percent = path.find('%');
  const bool pair =
      percent != std::string_view::npos && path.find('%', percent + 1) != std::string_view::npos;
  if (pair || path.find('"') != std::string_view::npos) {
    return base::Fail(fmt::format("the temporary folder's path {} holds two % or a \", which cmd "
                                  "would change on its command line",
                                  path),
                      base::ErrorKind::kInvalidArgument);
  }
  return fmt::format("\"{}\"", path);
}

base::Result<CmdBatchFile> CmdBatchFile::Create(std::string_view bytes,
                                                const std::filesystem::path& folder) {
  std::filesystem::path dir = folder;
  if (dir.empty()) {
    std::error_code ec;
    dir = std::filesystem::temp_directory_path(ec);
    if (ec) return base::Fail("find the temporary folder: " + ec.message(), base::ErrorKind::kIo);
  }
  // A name in use (by chance, or placed there to be run) is never opened:
  // another is drawn.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<uint8_t, 8> random{};
    if (base::Status drawn = base::crypto::SystemRandom(std::span<uint8_t>(random)); !drawn) {
      return base::Fail(drawn.error());
    }
    uint64_t unique = 0;
    for (uint8_t byte : random) unique = unique << 8 | byte;
    std::filesystem::path path =
        dir / base::fs::PathFromUtf8(fmt::format("zk-cmd-{:016x}.cmd", unique));
    base::Result<base::fs::ScopedFd> fd =
        base::fs::OpenForWriting(path, {.how = base::fs::CreateMode::kNew, .mode = 0600});
    if (!fd) {
      if (fd.error().Is(base::ErrorKind::kAlreadyExists)) continue;
      return base::Fail(fd.error());
    }
    CmdBatchFile file(path);
    if (base::Status written = base::fs::WriteAll(fd->get(), bytes); !written) {
      return base::Fail(written.error());
    }
    if (base::Status closed = base::fs::CloseWritten(std::move(*fd), path); !closed) {
      return base::Fail(closed.error());
    }
    return file;
  }
  return base::Fail("no unused name for a batch file in " + base::fs::Utf8FromPath(dir),
                    base::ErrorKind::kAlreadyExists);
}

CmdBatchFile::CmdBatchFile(CmdBatchFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

CmdBatchFile& CmdBatchFile::operator=(CmdBatchFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

CmdBatchFile::~CmdBatchFile() { Remove(); }

void CmdBatchFile::Remove() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  path_.clear();
}

base::Result<CmdBatch> PrepareCmdBatch(std::string_view command,
                                       const std::vector<std::string>& shell_args,
                                       const std::filesystem::path& folder) {
  const std::string code_page = ConsoleCodePageName();
  base::Result<std::string> bytes = CmdBatchBytes(command, ConsoleLineEncoder(), code_page);
  if (!bytes) {
    return base::Fail(fmt::format("cmd reads a command of several lines as a batch file, in the "
                                  "console's {}, and its {}. Run that line as a command of its "
                                  "own, or join the lines with & on one line: a command of one "
                                  "line reaches cmd unchanged",
                                  code_page, bytes.error().message()),
                      base::ErrorKind::kInvalidArgument);
  }
  base::Result<CmdBatchFile> file = CmdBatchFile::Create(*bytes, folder);
  if (!file) {
    return base::Fail("write the command's batch file: " + file.error().message(),
                      file.error().kind());
  }
  base::Result<std::string> run = CmdRunLine(base::fs::Utf8FromPath(file->path()));
  if (!run) {
    return base::Fail("run the command's batch file: " + run.error().message(),
                      base::ErrorKind::kInvalidArgument);
  }
  std::vector<std::string> args = {"/D"};
  args.insert(args.end(), shell_args.begin(), shell_args.end());
  args.push_back(std::move(*run));
  return CmdBatch{std::move(*file), std::move(args)};
}

}  // namespace engine::shell
