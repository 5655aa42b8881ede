// Output of console programs as UTF-8. On Windows most console programs
// (cmd's own commands, dir, type, Python with a pipe, native tools) write
// text in the console's code page, GBK on a Chinese Windows, while others
// (Git's tools, node) write UTF-8. Each line is decided on its own: a line
// that is valid UTF-8 stays as it is, any other line is text in the code page
// and is converted. A line ends at a line feed, which is never part of a
// multi-byte character in either; output is held back until its line is
// complete, so a character split between two reads arrives whole.
//
// The conversion from the code page is given, so this logic is the same (and
// tested) on every system.
#ifndef BASE_PROCESS_CONSOLE_TEXT_H_
#define BASE_PROCESS_CONSOLE_TEXT_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace base::process {

class ConsoleTextDecoder {
 public:
  // Converts complete text in the code page to UTF-8.
  using Converter = std::function<std::string(std::string_view text)>;

  // A line longer than this is decided in pieces of about this size, cut
  // where no character is split (in the code page: after a blank or other
  // ASCII punctuation, when the piece has one), so one endless line neither
  // grows without bound nor holds back all output.
  static constexpr size_t kMaxLine = 64 * 1024;

  explicit ConsoleTextDecoder(Converter from_code_page, size_t max_line = kMaxLine)
      : from_code_page_(std::move(from_code_page)), max_line_(max_line) {}

  // The UTF-8 text of the lines `chunk` completes; the unfinished last line
  // waits for the next call.
  std::string Decode(std::string_view chunk);

  // The unfinished last line, decoded, at the end of the stream.
  std::string Finish();

 private:
  // Complete lines: as they are when valid UTF-8, else converted.
  std::string DecodeLines(std::string_view lines);
  // Decides a front piece of an overlong unfinished line and drops it from
  // pending_.
  std::string DecodeLongLinePiece();

  Converter from_code_page_;
  size_t max_line_;
  std::string pending_;
};

}  // namespace base::process

#endif  // BASE_PROCESS_CONSOLE_TEXT_H_
