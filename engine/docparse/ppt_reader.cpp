// The legacy PowerPoint reader. The text of slides and notes sits in text
// atoms of the "PowerPoint Document" stream; those are read first. Files
// whose records cannot be walked fall back to a scrape of printable runs.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "base/text/utf8.h"
#include "engine/docparse/compound_file.h"
#include "engine/docparse/little_endian.h"
#include "engine/docparse/readers.h"

namespace engine::docparse::internal {
namespace {

constexpr uint16_t kMainMaster = 0x03F8;     // master slides: placeholder prompts only
constexpr uint16_t kTextCharsAtom = 0x0FA0;  // UTF-16LE
constexpr uint16_t kTextBytesAtom = 0x0FA8;  // Latin-1
constexpr int kMaxRecordDepth = 32;

class AtomText {
 public:
  explicit AtomText(size_t max_bytes) : max_bytes_(max_bytes) {}

  void Walk(std::string_view records, int depth) {
    size_t pos = 0;
    while (pos + 8 <= records.size() && out_.size() < max_bytes_) {
      uint16_t ver_instance = *U16(records, pos);
      uint16_t type = *U16(records, pos + 2);
      uint32_t len = *U32(records, pos + 4);
      size_t body = pos + 8;
      size_t n = std::min<size_t>(len, records.size() - body);
      std::string_view data = records.substr(body, n);
      if ((ver_instance & 0x000F) == 0x000F) {
        if (type != kMainMaster && depth < kMaxRecordDepth) Walk(data, depth + 1);
      } else if (type == kTextCharsAtom || type == kTextBytesAtom) {
        Add(data, type == kTextCharsAtom);
      }
      pos = body + n;
    }
  }

  std::string Take() { return std::move(out_); }

 private:
  void Add(std::string_view data, bool wide) {
    std::string text;
    char16_t high = 0;
    size_t step = wide ? 2 : 1;
    for (size_t i = 0; i + step <= data.size(); i += step) {
      char16_t u = wide ? *U16(data, i) : static_cast<unsigned char>(data[i]);
      if (high != 0 && u >= 0xDC00 && u <= 0xDFFF) {
        base::text::AppendRune(
            text, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
        high = 0;
        continue;
      }
      high = 0;
      if (u == 0x0D || u == 0x0B) {
        text.push_back('\n');
      } else if (u == 0x09) {
        text.push_back('\t');
      } else if (u >= 0xD800 && u <= 0xDBFF) {
        high = u;
      } else if (u >= 0x20 && !(u >= 0xDC00 && u <= 0xDFFF)) {
        base::text::AppendRune(text, u);
      }
    }
    std::string trimmed(base::text::TrimSpace(text));
    // Field placeholders ("*" for the slide number) carry no words.
    bool words = std::any_of(trimmed.begin(), trimmed.end(), [](char c) {
      auto b = static_cast<unsigned char>(c);
      return b >= 0x80 || std::isalnum(b);
    });
    if (!words) return;
    // The same text often sits both in the slide list and in the slide's drawing.
    if (trimmed.empty() || !seen_.insert(trimmed).second) return;
    out_ += trimmed;
    out_ += '\n';
  }

  size_t max_bytes_;
  std::string out_;
  std::set<std::string> seen_;
};

}  // namespace

std::string PowerPointAtomText(std::string_view data, Budget& budget) {
  auto cfb = CompoundFile::Open(data);
  if (!cfb) return {};
  auto stream = cfb->ReadStream("PowerPoint Document", budget);
  if (!stream || !*stream) return {};
  AtomText atoms(budget.max_text());
  atoms.Walk(**stream, 0);
  return std::string(base::text::TrimSpace(atoms.Take()));
}

base::Result<std::string> ExtractPPT(std::string_view ext, std::string_view data, Budget& budget) {
  // The slides' text atoms when the records can be walked; a scrape of
  // printable runs otherwise.
  std::string text = PowerPointAtomText(data, budget);
  if (text.empty()) text = BestEffortText(data);
  if (text.empty()) {
    return base::Fail(NoText(fmt::format("legacy PowerPoint ({}) yielded no readable text", ext)));
  }
  if (text.size() > budget.max_text()) return base::Fail(budget.TextTooLarge());
  return text;
}

}  // namespace engine::docparse::internal
