// Memory records in: a fact, an episode (as JSON) and the stored forms of a
// time and of a procedure's examples, all read from the same bytes. Reading
// never crashes, and what was read is written and read again to the same
// record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "clients/agent/desktop/internal/memory/episode.h"
#include "clients/agent/desktop/internal/memory/fact.h"
#include "clients/agent/desktop/internal/memory/procedure.h"
#include "clients/agent/desktop/internal/memory/time_form.h"

namespace {

using desktop::memory::Episode;
using desktop::memory::Fact;

[[noreturn]] void Fault(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// Written out as an export file holds it and read back.
base::Result<base::json::Value> Reread(const base::json::Value& value) {
  return base::json::Parse(base::json::Write(value));
}

void CheckFact(const base::json::Value& json, std::string_view text) {
  auto fact = desktop::memory::FactFromJson(json);
  if (!fact) return;
  auto written = Reread(desktop::memory::FactToJson(*fact));
  if (!written) Fault("a fact written out is no JSON", text);
  auto again = desktop::memory::FactFromJson(*written);
  if (!again || !(*again == *fact)) Fault("a fact changes when written again", text);
}

// Metadata compares by its stored text: writing sorts its members.
void CheckEpisode(const base::json::Value& json, std::string_view text) {
  auto episode = desktop::memory::EpisodeFromJson(json);
  if (!episode) return;
  auto written = Reread(desktop::memory::EpisodeToJson(*episode));
  if (!written) Fault("an episode written out is no JSON", text);
  auto again = desktop::memory::EpisodeFromJson(*written);
  if (!again) Fault("an episode written out cannot be read again", text);
  Episode a = *episode, b = *again;
  if (desktop::memory::MetadataText(a.metadata) != desktop::memory::MetadataText(b.metadata)) {
    Fault("an episode's metadata changes when written again", text);
  }
  a.metadata = b.metadata = std::nullopt;
  if (!(a == b)) Fault("an episode changes when written again", text);
}

void CheckTimes(std::string_view text) {
  if (auto stored = desktop::memory::ParseStoredTime(text)) {
    auto again = desktop::memory::ParseStoredTime(desktop::memory::FormatStoredTime(*stored));
    if (!again || *again != *stored) Fault("a stored time changes when written again", text);
  }
  if (auto json = desktop::memory::ParseJsonTime(text)) {
    auto again = desktop::memory::ParseJsonTime(desktop::memory::FormatJsonTime(*json));
    if (!again || *again != *json) Fault("a JSON time changes when written again", text);
  }
}

void CheckFewShots(std::string_view text) {
  auto examples = desktop::memory::DecodeFewShots(text);
  if (desktop::memory::DecodeFewShots(desktop::memory::EncodeFewShots(examples)) != examples) {
    Fault("a procedure's examples change when written again", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto json = base::json::Parse(text)) {
    CheckFact(*json, text);
    CheckEpisode(*json, text);
  }
  CheckTimes(text);
  CheckFewShots(text);
  return 0;
}
