// Builds a reader's text from pieces, putting one space between two pieces
// that would otherwise run together (a word split over two runs of a Word
// document comes out as its two halves with a space between them).
#ifndef ENGINE_DOCPARSE_TEXT_WRITER_H_
#define ENGINE_DOCPARSE_TEXT_WRITER_H_

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace engine::docparse::internal {

class TextWriter {
 public:
  // Text past `max_bytes` is dropped and overflowed() turns true, so that a
  // document that references one long string a million times stays bounded.
  explicit TextWriter(size_t max_bytes = std::numeric_limits<size_t>::max())
      : max_bytes_(max_bytes) {}

  // Appends `piece`, first a space when the last byte is none of space, line
  // feed and tab and the piece does not begin with a space. Empty: no change.
  void Write(std::string_view piece);
  // Appends a line feed unless the last byte already is one.
  void LineBreak();
  // Appends a tab unless the last byte already is one.
  void Tab();

  bool overflowed() const { return overflowed_; }
  const std::string& text() const { return text_; }
  std::string Take() { return std::move(text_); }

 private:
  void Append(std::string_view bytes);

  std::string text_;
  size_t max_bytes_;
  bool overflowed_ = false;
};

}  // namespace engine::docparse::internal

#endif  // ENGINE_DOCPARSE_TEXT_WRITER_H_
