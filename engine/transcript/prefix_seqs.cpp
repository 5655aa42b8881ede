/*
 * Converts seq lists to JSON text and back; the decoder checks the shape of the text and then
 * every item.
 */
#include "engine/transcript/prefix_seqs.h"

#include "base/json/reader.h"
#include "base/json/writer.h"

namespace engine::transcript {

std::string EncodePrefixSeqs(std::span<const int64_t> seqs) {
  base::json::Array items;
  items.reserve(seqs.size());
  for (int64_t seq : seqs) items.push_back(base::json::Value(seq));
  return base::json::Write(base::json::Value(std::move(items)));
}

base::Result<std::vector<int64_t>> DecodePrefixSeqs(std::string_view text) {
  ASSIGN_OR_RETURN(base::json::Value value, base::json::Parse(text));
  std::vector<int64_t> seqs;
  // Null has to be handled before the array check, which would reject it.
  if (value.is_null()) return seqs;
  auto not_seqs = [] {
    return base::Fail(base::Error("not a JSON array of integers", base::ErrorKind::kParse));
  };
  if (!value.is_array()) return not_seqs();
  for (const base::json::Value& item : value.AsArray()) {
    std::optional<int64_t> seq = item.GetInt64();
    // One bad item, as in [1.5], fails the whole text; no partial list is returned.
    if (!seq) return not_seqs();
    seqs.push_back(*seq);
  }
  return seqs;
}

}  // namespace engine::transcript
