/*
 * Every write goes through one bounded append; the first piece that does not fit is dropped whole,
 * and so is everything after it.
 */
#include "engine/docparse/text_writer.h"

namespace engine::docparse::internal {

void TextWriter::Append(std::string_view bytes) {
  if (overflowed_) return;
  // Subtracting cannot wrap, since the stored text never exceeds the limit.
  if (bytes.size() > max_bytes_ - text_.size()) {
    overflowed_ = true;
    return;
  }
  text_.append(bytes);
}

void TextWriter::Write(std::string_view piece) {
  if (piece.empty()) return;
  if (!text_.empty()) {
    char last = text_.back();
    if (last != ' ' && last != '\n' && last != '\t' && piece.front() != ' ') Append(" ");
  }
  Append(piece);
}

void TextWriter::LineBreak() {
  if (text_.empty() || text_.back() != '\n') Append("\n");
}

void TextWriter::Tab() {
  if (text_.empty() || text_.back() != '\t') Append("\t");
}

}  // namespace engine::docparse::internal
