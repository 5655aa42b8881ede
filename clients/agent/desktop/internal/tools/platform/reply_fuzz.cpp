// Reply bodies of the education platform in, what the tools read from their
// `data` out. The first two bytes are a page index and size (signed) for the
// class roster's page cut; the rest is the body. Reading never crashes, a
// record or list is objects, and every tool result is JSON holding what the
// reply held.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/reader.h"
#include "base/text/utf8.h"
#include "clients/agent/desktop/internal/platformapi/envelope.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/class_results.h"
#include "clients/agent/desktop/internal/tools/platform/record_reply.h"
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"

namespace {

[[noreturn]] void Fault(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

base::json::Value ResultObject(const std::string& result, std::string_view data) {
  auto value = base::json::Parse(result);
  if (!value || !value->is_object()) Fault("a tool result that is no JSON object", data);
  return *std::move(value);
}

void CheckRecords(std::string_view data) {
  if (auto record = desktop::tools::DecodeRecord(data)) {
    if (!record->is_object() && !record->is_null()) Fault("a record that is no object", data);
  }
  if (auto reply = desktop::tools::DecodeListReply(data)) {
    for (const base::json::Value& item : reply->list) {
      if (!item.is_object() && !item.is_null()) Fault("a listed record that is no object", data);
    }
  }
  desktop::tools::DecodeIDReply(data).IgnoreError();
}

// Text that is not UTF-8 comes out repaired, so only valid text must come
// back exactly.
void CheckPretty(std::string_view data) {
  auto pretty = desktop::tools::PrettyUnescaped(data);
  if (!pretty) return;
  auto written = base::json::Parse(*pretty);
  if (!written) Fault("a tool result that is no JSON", data);
  auto read = desktop::tools::DecodeJSON(data);
  if (read && base::text::IsValidUtf8(data) && !(*written == *read)) {
    Fault("a tool result that does not hold what the reply held", data);
  }
}

void CheckClassResults(std::string_view data, int8_t page_index, int8_t page_size) {
  const std::vector<std::string> defaults = {"id", "name"};
  if (auto list = desktop::tools::internal::FilteredList(
          data, {}, defaults, desktop::tools::internal::RowPage{page_index, page_size})) {
    const base::json::Value object = ResultObject(*list, data);
    const base::json::Value* rows = object.Find("list");
    if (rows == nullptr || !rows->is_array()) Fault("a filtered list without its list", data);
    if (page_size > 0 && rows->AsArray().size() > static_cast<size_t>(page_size)) {
      Fault("a page longer than its size", data);
    }
  }
  if (auto applied = desktop::tools::internal::ApplicationResult(data)) {
    ResultObject(*applied, data);
  }
  const base::json::Value decision =
      ResultObject(desktop::tools::internal::DecisionResult(data, "approved", 7), data);
  const base::json::Value* id = decision.Find("requestId");
  if (id == nullptr || id->GetUint64().value_or(0) == 0) Fault("a decision without its id", data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto page_index = static_cast<int8_t>(data[0]);
  const auto page_size = static_cast<int8_t>(data[1]);
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  auto envelope = desktop::platformapi::DecodeEnvelope(body);
  if (!envelope || envelope->data.empty()) return 0;
  desktop::platformapi::ParseData(*envelope).IgnoreError();
  CheckRecords(envelope->data);
  CheckPretty(envelope->data);
  CheckClassResults(envelope->data, page_index, page_size);
  return 0;
}
