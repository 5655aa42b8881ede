// The page fetcher's types and helpers. Client::Fetch reads up to three
// addresses at once through the guarded HTTP client and turns each into text
// (Markdown for HTML, plain text for PDF, office documents and text types);
// the full texts go into the store under one "f_" id, the reply carries an
// excerpt of each.
#ifndef ENGINE_WEBSEARCH_FETCH_H_
#define ENGINE_WEBSEARCH_FETCH_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "engine/websearch/store.h"

namespace engine::websearch {

inline constexpr int kMaxFetchURLs = 3;
inline constexpr size_t kMaxFetchBodyBytes = 5 << 20;
inline constexpr int64_t kMaxStoredRunes = 200'000;
inline constexpr char kStoredTextMarker[] =
    "\n\n[truncated: the page is longer than the storage cap]";
inline constexpr int kPDFTitleRunes = 120;
inline constexpr size_t kHTMLSniffBytes = 512;
inline constexpr int kFetchHintPageSize = 6000;
inline constexpr char kFetchUserAgent[] = "orvane/1.0 (+web fetch)";
inline constexpr char kFetchAccept[] =
    "text/html,application/xhtml+xml,application/pdf,text/plain;q=0.9,*/*;q=0.5";

struct URLSummary {
  std::string url;
  std::string title;
  std::string mime_type;
  int status = 0;
  std::string via;
  int64_t chars = 0;
  std::string excerpt;
  std::string error;
};

struct FetchResponse {
  std::string response_id;
  std::vector<URLSummary> urls;
  std::string hint;
};

// "responseId", "urls" (each: "url", "title", "mimeType", "status", "via"
// when set, "chars", "excerpt" when set, "error" always), "hint".
base::json::Value ToJson(const FetchResponse& response);

// The single address, then the list, trimmed; blanks and exact repeats
// dropped. Fails when none is left or more than three are.
base::Result<std::vector<std::string>> NormalizeFetchURLs(std::string_view url,
                                                          const std::vector<std::string>& urls);
// "readable" or "raw" (trimmed, any case; "" is "readable").
base::Result<std::string> NormalizeFetchMode(std::string_view mode);

// A failed request in words for the model; the guard's refusal unchanged.
std::string DescribeFetchError(const base::Error& error);

// The standard reason phrase of an HTTP status; "" for an unknown code.
std::string_view StatusText(int status);

// The text trimmed and cut to 200,000 code points with the marker.
std::string CapStoredText(std::string_view text);
// The first non-blank line, trimmed, cut to 120 code points.
std::string FirstPDFTitle(std::string_view text);
// The type names HTML, or an empty or text type whose first 512 body bytes
// hold "<html", "<!doctype" or "<body".
bool IsHTML(std::string_view content_type, std::string_view body);
// The extension of the address's path (".pdf"), kept only when it is a dot
// and 1 to 10 ASCII letters or digits; ".bin" otherwise.
std::string TempExtension(std::string_view url_path);

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_FETCH_H_
