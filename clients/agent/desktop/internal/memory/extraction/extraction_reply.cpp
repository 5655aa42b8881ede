/*
 * Turns the model's JSON text into a MemoryExtraction and a separate list of fact changes. Facts
 * are decoded first and handed out through the caller's vector, then the episode goes into the
 * result, whose own fact list is left for the caller to fill. Each failure passes through one
 * wrapper that adds the shared prefix.
 */
#include "clients/agent/desktop/internal/memory/extraction/extraction_reply.h"

#include <utility>

#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "clients/agent/desktop/internal/memory/episode.h"
#include "clients/agent/desktop/internal/memory/json_fields.h"

namespace desktop::memory {
namespace {

using base::Error;
using base::Fail;
using base::Result;
using base::json::Value;

Result<std::vector<DecodedChange>> DecodeChanges(const Value& root) {
  std::vector<DecodedChange> out;
  const Value* facts = base::json::Member(root, "facts");
  if (facts == nullptr || facts->is_null()) return out;
  if (!facts->is_array()) {
    return Fail(Error("facts: expected an array", base::ErrorKind::kParse));
  }
  for (const Value& item : facts->AsArray()) {
    DecodedChange d;
    // An item that fails to decode fails the whole reply, because nothing is handed out until the
    // loop ends.
    ASSIGN_OR_RETURN(d.change, FactChangeFromJson(item));
    if (const Value* fact = base::json::Member(item, "fact"); fact != nullptr) {
      // This is a number of days, not a date, so it stays beside the change until the caller adds
      // it to the current time.
      RETURN_IF_ERROR(internal::ReadInt(*fact, "expires_in_days", &d.expires_in_days));
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

Result<MemoryExtraction> DecodeExtractionReply(std::string_view text,
                                               std::vector<DecodedChange>* changes) {
  auto wrap = [](Error e) { return Fail(Error::Wrap("parse extraction", std::move(e))); };
  auto root = base::json::Parse(text);
  if (!root) return wrap(std::move(root.error()));
  MemoryExtraction out;
  // This return leaves changes untouched, so the caller should pass in an empty vector.
  if (root->is_null()) return out;
  if (!root->is_object()) {
    return wrap(Error("expected a JSON object", base::ErrorKind::kParse));
  }
  auto decoded = DecodeChanges(*root);
  if (!decoded) return wrap(std::move(decoded.error()));
  *changes = std::move(*decoded);
  if (const Value* episode = base::json::Member(*root, "episode");
      episode != nullptr && !episode->is_null()) {
    auto e = EpisodeFromJson(*episode);
    if (!e) return wrap(std::move(e.error()));
    out.episode = std::move(*e);
  }
  return out;
}

}  // namespace desktop::memory
