// Cuts a byte stream into lines, whatever the chunk boundaries of its reads.
//
// Two line-ending rules are offered: the event-stream rule (CR, LF or CR LF
// each end a line) and the plain rule of reading up to each LF (a CR before
// it stays part of the line, for the caller to trim). A line is handed over as
// a view that is valid only during the callback; a line that lies wholly in
// one fed chunk is not copied. Lines longer than the cap fail the splitter,
// so a broken peer cannot make it buffer without bound.
#ifndef BASE_SSE_LINE_SPLITTER_H_
#define BASE_SSE_LINE_SPLITTER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace base::sse {

inline constexpr size_t kDefaultMaxLineBytes = size_t{16} << 20;

enum class LineEnding {
  kAny,  // CR, LF or CR LF
  kLf,   // LF only
};

class LineSplitter {
 public:
  explicit LineSplitter(LineEnding ending = LineEnding::kAny,
                        size_t max_line_bytes = kDefaultMaxLineBytes)
      : ending_(ending), max_line_bytes_(max_line_bytes) {}

  // Calls `on_line(std::string_view line)` for every line completed by
  // `bytes`, without its terminator. The callback returns false to stop: the
  // rest of `bytes` is then dropped and the splitter should not be fed again.
  // Fails with kTooLarge once an unterminated line exceeds the cap.
  template <typename OnLine>
  Status Feed(std::string_view bytes, OnLine&& on_line);

  // The bytes of the unterminated last line (what a stream that ends without
  // a final line end leaves behind).
  std::string_view pending() const { return pending_; }
  void Reset() {
    pending_.clear();
    skip_lf_ = false;
  }

 private:
  Status TooLong() const;

  LineEnding ending_;
  size_t max_line_bytes_;
  std::string pending_;
  // The last fed byte was a CR that ended a line: a LF right after it belongs
  // to the same line end.
  bool skip_lf_ = false;
};

template <typename OnLine>
Status LineSplitter::Feed(std::string_view bytes, OnLine&& on_line) {
  size_t pos = 0;
  const size_t n = bytes.size();
  if (skip_lf_ && n > 0) {
    skip_lf_ = false;
    if (bytes[0] == '\n') pos = 1;
  }
  while (pos < n) {
    size_t end;
    if (ending_ == LineEnding::kLf) {
      end = bytes.find('\n', pos);
    } else {
      end = bytes.find_first_of("\r\n", pos);
    }
    if (end == std::string_view::npos) {
      if (pending_.size() + (n - pos) > max_line_bytes_) return TooLong();
      pending_.append(bytes.data() + pos, n - pos);
      return Ok();
    }
    std::string_view line = bytes.substr(pos, end - pos);
    bool more;
    if (pending_.empty()) {
      if (line.size() > max_line_bytes_) return TooLong();
      more = on_line(line);
    } else {
      if (pending_.size() + line.size() > max_line_bytes_) return TooLong();
      pending_.append(line);
      more = on_line(std::string_view(pending_));
      pending_.clear();
    }
    pos = end + 1;
    if (bytes[end] == '\r') {
      if (pos < n) {
        if (bytes[pos] == '\n') ++pos;
      } else {
        skip_lf_ = true;
      }
    }
    if (!more) return Ok();
  }
  return Ok();
}

}  // namespace base::sse

#endif  // BASE_SSE_LINE_SPLITTER_H_
