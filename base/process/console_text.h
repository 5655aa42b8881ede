// Output of console programs as UTF-8. On Windows console programs write
// text in the console's code page (GBK on a Chinese Windows), in the ANSI code
// page, or in UTF-8 (Git's tools, node, and every program that follows a
// console set to UTF-8), and several of them may write to one stream.
//
// Text is decided line by line. A line that is not valid UTF-8 is text in the
// code page. A line that is valid UTF-8 but not valid in the code page is
// UTF-8. A line valid in both (short Chinese names in GBK often are: "录取" is
// also the UTF-8 of "¼ȡ") is read in the encoding of the stream's last line
// that was valid in only one of them; a stream starts in UTF-8, or in the
// code page when its writer is known to write in it. So once a
// stream has shown text in the code page, it is read in the code page until
// it shows text that the code page cannot hold.
//
// A line ends at a line feed, which is never part of a multi-byte character
// in either; output is held back until its line is complete, so a character
// split between two reads arrives whole. An overlong line is decided in
// pieces, each cut between two characters of the encoding it is read in.
//
// The code page's conversion is given, so this logic is the same (and
// tested) on every system.
#ifndef BASE_PROCESS_CONSOLE_TEXT_H_
#define BASE_PROCESS_CONSOLE_TEXT_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace base::process {

// A console code page as the decoder needs it.
struct ConsoleCodePage {
  struct Text {
    std::string utf8;
    // False when some bytes form no character of the code page (they are
    // replaced in `utf8`).
    bool valid = true;
  };
  // Converts complete text in the code page to UTF-8.
  std::function<Text(std::string_view text)> to_utf8;
  // True when `b` starts a two-byte character (double-byte code pages).
  std::function<bool(unsigned char b)> is_lead_byte;
};

#ifdef _WIN32
// A Windows code page through the system's own tables.
ConsoleCodePage SystemCodePage(unsigned code_page);
#endif

class ConsoleTextDecoder {
 public:
  // A line longer than this is decided in pieces of about this size, so one
  // endless line neither grows without bound nor holds back all output.
  static constexpr size_t kMaxLine = 64 * 1024;

  // `starts_in_code_page`: text valid in both encodings is read in the code
  // page until a line shows UTF-8, for a stream whose writer is known to
  // write in the code page (cmd's own commands in a console left in it).
  explicit ConsoleTextDecoder(ConsoleCodePage code_page, size_t max_line = kMaxLine,
                              bool starts_in_code_page = false)
      : code_page_(std::move(code_page)),
        max_line_(max_line),
        code_page_mode_(starts_in_code_page) {}

  // The UTF-8 text of the lines `chunk` completes; the unfinished last line
  // waits for the next call.
  std::string Decode(std::string_view chunk);

  // The unfinished last line, decoded, at the end of the stream.
  std::string Finish();

 private:
  // Complete lines, each decided on its own.
  std::string DecodeLines(std::string_view lines);
  // One line, or one piece of an overlong line, starting at a character.
  std::string DecodeText(std::string_view text);
  // Decides a front piece of an overlong unfinished line and drops it from
  // pending_.
  std::string DecodeLongLinePiece();
  // The end of the longest front of `text` that holds only whole characters
  // of the code page.
  size_t CodePageBoundary(std::string_view text) const;

  ConsoleCodePage code_page_;
  size_t max_line_;
  std::string pending_;
  // Whether text valid in both encodings is read in the code page: the last
  // text valid in only one of them was in the code page.
  bool code_page_mode_ = false;
};

}  // namespace base::process

#endif  // BASE_PROCESS_CONSOLE_TEXT_H_
