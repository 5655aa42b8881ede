// Reading one JSON text token by token without building a Value, for the
// decoders of small, known, frequent texts (the events of a streamed reply),
// where a document per text costs more than the rest of the work.
//
// Every call consumes what it names or fails, and after a failure the cursor
// stays failed. It fails on anything that is not JSON, and also on some JSON
// that Parse accepts but repairs or refuses later (an escaped lone
// surrogate, invalid UTF-8 in a string, nesting deeper than kMaxCursorDepth):
// a decoder that finds the cursor failed hands the text to Parse, which
// decides. Whatever the cursor reads without failing, Parse reads the same.
//
//   Cursor c(text);
//   std::string_view key;
//   if (c.BeginObject())
//     while (c.NextMember(&key)) key == "id" ? c.ReadString(&id) : c.Skip();
//   if (!c.Finish()) ... fall back to Parse ...
#ifndef BASE_JSON_CURSOR_H_
#define BASE_JSON_CURSOR_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base::json {

inline constexpr size_t kMaxCursorDepth = 64;

class Cursor {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject, kInvalid };

  explicit Cursor(std::string_view text) : text_(text) {}

  bool ok() const { return ok_; }
  // The kind of the next value (white space skipped); kInvalid when none can
  // start here. Consumes nothing.
  Kind Peek();

  // Consumes a null when one comes next; false (and nothing consumed) for
  // any other value.
  bool SkipNull();
  // Consumes "{". Then NextMember gives each key in turn, the cursor before
  // its value (which the caller must read or Skip), and false after "}".
  bool BeginObject();
  // `key` stays valid until the next call on the cursor.
  bool NextMember(std::string_view* key);
  // Consumes "[". Then NextElement is true before each element (which the
  // caller must read or Skip) and false after "]".
  bool BeginArray();
  bool NextElement();

  // The decoded string.
  bool ReadString(std::string* out);
  // The text of a number token, as written.
  bool ReadNumberText(std::string_view* out);
  // A number written as an integer (no fraction, no exponent) that fits.
  bool ReadInt64(int64_t* out);
  // A number narrowed to a float as Value::GetFloat reads it; fails when it
  // does not fit a float.
  bool ReadFloat(float* out);
  bool ReadBool(bool* out);
  // One whole value of any kind, checked.
  bool Skip();
  // True when the text ends after white space and no call has failed.
  bool Finish();

  // Reads the object that comes next by the rules of typed_read.h, for the
  // members named in `names` (at most 32): `read(i)` reads the value of the
  // member named names[i] and returns false on a wrong type; a null value
  // counts as absent and is not handed over; other members are skipped.
  // Fails when one of the names comes twice, or when a key equals one of
  // them only without regard to case: Parse's rules decide those.
  template <typename Read>
  bool ReadMembers(std::span<const std::string_view> names, Read&& read) {
    if (names.size() > 32 || !BeginObject()) return Fail();
    uint32_t seen = 0;
    std::string_view key;
    while (NextMember(&key)) {
      const int i = NameIndex(key, names, &seen);
      if (i == kOtherMember) {
        if (!Skip()) return false;
        continue;
      }
      if (i < 0) return Fail();
      if (SkipNull()) continue;
      if (!read(static_cast<size_t>(i))) return Fail();
    }
    return ok_;
  }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }
  void SkipSpace();
  bool Expect(char c);
  bool ReadLiteral(std::string_view word);
  // Decodes the string at pos_ into `out` (appended).
  bool DecodeString(std::string* out);
  bool SkipValue(size_t depth);
  static constexpr int kOtherMember = -1;
  static constexpr int kUndecided = -2;
  // The index of `key` in `names` (marked in *seen), kOtherMember for a key
  // not among them, kUndecided for a repeated name or one in another case.
  static int NameIndex(std::string_view key, std::span<const std::string_view> names,
                       uint32_t* seen);

  std::string_view text_;
  size_t pos_ = 0;
  bool ok_ = true;
  // Per open object or array: whether an element has been read. Bit i is
  // level i; the depth is capped at kMaxCursorDepth.
  uint64_t started_ = 0;
  size_t depth_ = 0;
  std::string key_;
};

}  // namespace base::json

#endif  // BASE_JSON_CURSOR_H_
