#include "base/process/console_text.h"

#include <algorithm>

#include "base/text/utf8.h"

namespace base::process {
namespace {

// Whether `tail` (at most three bytes) is the start of a UTF-8 character
// whose remaining bytes have not arrived yet.
bool IsUnfinishedCharacter(std::string_view tail) {
  if (tail.empty()) return false;
  const auto lead = static_cast<unsigned char>(tail[0]);
  size_t need = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
  }
  if (tail.size() >= need) return false;
  for (char c : tail.substr(1)) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) return false;
  }
  return true;
}

// The length of the longest prefix of `s` that is valid UTF-8.
size_t ValidPrefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    base::text::DecodedRune r = base::text::DecodeRune(s.substr(i));
    if (r.rune == base::text::kRuneError && r.size == 1) break;
    i += r.size;
  }
  return i;
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string ConsoleTextDecoder::Decode(std::string_view chunk) {
  pending_.append(chunk);
  std::string out;
  const size_t last_feed = pending_.rfind('\n');
  if (last_feed != std::string::npos) {
    out = DecodeLines(std::string_view(pending_).substr(0, last_feed + 1));
    pending_.erase(0, last_feed + 1);
  }
  while (pending_.size() >= max_line_) out += DecodeLongLinePiece();
  return out;
}

std::string ConsoleTextDecoder::Finish() {
  std::string out = DecodeLines(pending_);
  pending_.clear();
  return out;
}

std::string ConsoleTextDecoder::DecodeLines(std::string_view lines) {
  // Most output is ASCII or UTF-8 throughout.
  if (!code_page_mode_ && base::text::IsValidUtf8(lines)) return std::string(lines);
  std::string out;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    end = end == std::string_view::npos ? lines.size() : end + 1;
    out += DecodeText(lines.substr(start, end - start));
    start = end;
  }
  return out;
}

std::string ConsoleTextDecoder::DecodeText(std::string_view text) {
  if (!base::text::IsValidUtf8(text)) {
    code_page_mode_ = true;
    return code_page_.to_utf8(text).utf8;
  }
  if (!code_page_mode_ || IsAscii(text)) return std::string(text);
  ConsoleCodePage::Text converted = code_page_.to_utf8(text);
  if (converted.valid) return std::move(converted.utf8);
  code_page_mode_ = false;
  return std::string(text);
}

std::string ConsoleTextDecoder::DecodeLongLinePiece() {
  std::string_view line = pending_;
  const size_t utf8_end = ValidPrefix(line);
  const bool utf8_so_far =
      utf8_end == line.size() || (utf8_end > 0 && IsUnfinishedCharacter(line.substr(utf8_end)));
  // The piece is decided as a line is, and cut between two characters of the
  // encoding it is read in: a character the read split waits for its rest.
  if (!utf8_so_far || code_page_mode_) {
    const size_t end = CodePageBoundary(line);
    ConsoleCodePage::Text converted = code_page_.to_utf8(line.substr(0, end));
    if (!utf8_so_far || converted.valid) {
      code_page_mode_ = true;
      pending_.erase(0, end);
      return std::move(converted.utf8);
    }
    code_page_mode_ = false;
  }
  std::string out(line.substr(0, utf8_end));
  pending_.erase(0, utf8_end);
  return out;
}

size_t ConsoleTextDecoder::CodePageBoundary(std::string_view text) const {
  size_t i = 0;
  while (i < text.size()) {
    const size_t size = code_page_.is_lead_byte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + size > text.size()) break;
    i += size;
  }
  // A lone lead byte as the whole text (a limit of one byte) still goes.
  return i == 0 ? text.size() : i;
}

}  // namespace base::process
