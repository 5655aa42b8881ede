#include "base/process/console_text.h"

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
  if (base::text::IsValidUtf8(lines)) return std::string(lines);
  std::string out;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    end = end == std::string_view::npos ? lines.size() : end + 1;
    std::string_view line = lines.substr(start, end - start);
    if (base::text::IsValidUtf8(line)) {
      out.append(line);
    } else {
      out.append(from_code_page_(line));
    }
    start = end;
  }
  return out;
}

std::string ConsoleTextDecoder::DecodeLongLinePiece() {
  std::string_view line = pending_;
  size_t cut = ValidPrefix(line);
  std::string out;
  if (cut == line.size() || (cut > 0 && IsUnfinishedCharacter(line.substr(cut)))) {
    // UTF-8 so far: all of it, less a character still arriving.
    out = std::string(line.substr(0, cut));
  } else {
    // No byte below '0' is part of a multi-byte character in any code page
    // a console uses (their second bytes start at 0x40, GB18030's four-byte
    // forms use digits), so a cut after one splits nothing.
    cut = line.size();
    for (size_t i = line.size(); i > 0; --i) {
      if (static_cast<unsigned char>(line[i - 1]) < 0x30) {
        cut = i;
        break;
      }
    }
    out = from_code_page_(line.substr(0, cut));
  }
  pending_.erase(0, cut);
  return out;
}

}  // namespace base::process
