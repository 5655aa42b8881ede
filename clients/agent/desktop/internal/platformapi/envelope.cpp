/*
 * Turns a reply body into an Envelope by parsing it whole first, which rejects malformed JSON, and
 * then walking its members as spans of the same text. `code` and `message` are parsed from their
 * spans during that walk, while `data` is copied unparsed and becomes a value when ParseData is
 * called. HttpMessage then words a refusal from the decoded envelope and the status its caller
 * got.
 */
#include "clients/agent/desktop/internal/platformapi/envelope.h"

#include <fmt/core.h>

#include "base/json/reader.h"
#include "base/json/scan.h"
#include "base/text/ascii.h"
#include "base/text/trim.h"

namespace desktop::platformapi {

base::Result<Envelope> DecodeEnvelope(std::string_view body, const EnvelopeTexts& texts) {
  ASSIGN_OR_RETURN(base::json::Value root, base::json::Parse(body));
  Envelope envelope;
  if (root.is_null()) return envelope;
  if (!root.is_object()) return base::Fail(std::string(texts.not_object), base::ErrorKind::kParse);
  // The members are walked in the reply's own text so that `data` keeps its
  // bytes and a repeated key ends as its last occurrence.
  for (const base::json::MemberSpan& member : base::json::ObjectMembers(body)) {
    ASSIGN_OR_RETURN(base::json::Value key, base::json::Parse(member.key));
    const std::string& name = key.AsString();
    if (base::text::EqualFoldAscii(name, "data")) {
      envelope.data = std::string(member.value);
      continue;
    }
    const bool is_code = base::text::EqualFoldAscii(name, "code");
    if (!is_code && !base::text::EqualFoldAscii(name, "message")) continue;
    ASSIGN_OR_RETURN(base::json::Value value, base::json::Parse(member.value));
    // Tested before the type checks below, which would otherwise refuse null as neither an integer
    // nor a string.
    if (value.is_null()) continue;
    if (is_code) {
      std::optional<int64_t> code = value.GetInt64();
      if (!code) return base::Fail(std::string(texts.code), base::ErrorKind::kParse);
      envelope.code = *code;
    } else {
      if (!value.is_string())
        return base::Fail(std::string(texts.message), base::ErrorKind::kParse);
      envelope.message = value.AsString();
    }
  }
  return envelope;
}

base::Result<std::optional<base::json::Value>> ParseData(const Envelope& envelope) {
  if (envelope.data.empty()) return std::optional<base::json::Value>();
  ASSIGN_OR_RETURN(base::json::Value data, base::json::Parse(envelope.data));
  return std::optional<base::json::Value>(std::move(data));
}

std::string HttpMessage(const Envelope& envelope, int http_status) {
  std::string_view message = base::text::TrimSpace(envelope.message);
  if (message.empty()) return fmt::format("HTTP {}", http_status);
  return std::string(message);
}

}  // namespace desktop::platformapi
