// The legacy PowerPoint reader: runs of printable text found in the raw bytes,
// as UTF-16 or as single bytes, whichever the bytes look like.
#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "base/text/unicode.h"
#include "base/text/utf8.h"
#include "engine/docparse/readers.h"

namespace engine::docparse::internal {
namespace {

constexpr size_t kMinRun = 4;

bool IsPrintableUnit(char16_t u) {
  if (u < 32 || u == 0xFEFF || u == 0xFFFE) return false;
  // Letters, marks, numbers, punctuation, symbols and the ASCII space.
  return base::text::IsPrint(u);
}

bool IsLetterOrDigit(char32_t c) { return base::text::IsLetter(c) || base::text::IsDigit(c); }

// Collects runs and writes those of at least kMinRun characters with a letter
// or a digit, each on a line of its own. The run is kept as UTF-8 so that a
// long run costs no more than its text.
class RunWriter {
 public:
  void Add(char32_t c) {
    base::text::AppendRune(run_, c);
    ++count_;
    meaningful_ = meaningful_ || IsLetterOrDigit(c);
  }
  void End() {
    if (count_ >= kMinRun && meaningful_) {
      out_ += run_;
      out_.push_back('\n');
    }
    run_.clear();
    count_ = 0;
    meaningful_ = false;
  }
  std::string& out() { return out_; }

 private:
  std::string run_;
  size_t count_ = 0;
  bool meaningful_ = false;
  std::string out_;
};

bool LooksLikeUtf16(std::string_view data) {
  size_t pairs = data.size() / 2;
  size_t ascii = 0;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    auto lo = static_cast<unsigned char>(data[i]);
    if (lo >= 32 && lo <= 126 && data[i + 1] == 0) ++ascii;
  }
  return pairs > 16 && ascii * 4 > pairs;
}

}  // namespace

std::string BestEffortText(std::string_view data) {
  RunWriter runs;
  if (LooksLikeUtf16(data)) {
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
      auto u = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                     (static_cast<unsigned char>(data[i + 1]) << 8));
      if (IsPrintableUnit(u)) {
        runs.Add(u);
      } else {
        runs.End();
      }
    }
  } else {
    for (char ch : data) {
      auto c = static_cast<unsigned char>(ch);
      if (c >= 32 && c <= 126) {
        runs.Add(c);
      } else {
        runs.End();
      }
    }
  }
  runs.End();
  return std::string(base::text::TrimSpace(runs.out()));
}

}  // namespace engine::docparse::internal
