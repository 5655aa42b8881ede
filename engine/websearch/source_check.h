// The source check: gathers evidence for a claim (sources found by web
// search with a quality class from their host, quoted passages with offsets
// and hashes, and the checks a reader should perform) without ever deciding
// whether the claim is true. Client::SourceCheck runs it.
#ifndef ENGINE_WEBSEARCH_SOURCE_CHECK_H_
#define ENGINE_WEBSEARCH_SOURCE_CHECK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "engine/websearch/evidence.h"

namespace engine::websearch {

inline constexpr int kMaxCheckQueries = 8;
inline constexpr int kMaxCheckSources = 20;
inline constexpr int kCheckFetches = 3;

struct SourceCheckRequest {
  std::string claim;
  std::vector<std::string> queries;
  int64_t num_results = 0;
  std::optional<bool> fetch_content;  // absent counts as true
  std::string recency_filter;
  std::vector<std::string> domain_filter;
};

struct ResearchSource {
  int rank = 0;
  std::string url;
  std::string title;
  std::string domain;
  std::string quality;
  bool fetched = false;
  std::string snippet;
  std::string snippet_origin = "provider_summary";
  std::string error;
};

struct Artifact {
  std::string claim;
  std::string status;
  std::string rationale;
  std::vector<std::string> providers;
  std::vector<ResearchSource> sources;
  std::vector<ResearchPassage> passages;
  int64_t total_passages = 0;
  int64_t omitted_sources = 0;
  bool truncated = false;
  std::vector<std::string> checks;
  std::string response_id;
  std::string hint;
};

base::json::Value ToJson(const ResearchSource& source);
base::json::Value ToJson(const Artifact& artifact);

struct SourceClass {
  std::string quality;
  std::vector<std::string> hosts;
};
// The classes in the order they are tried; "unknown" is every other host.
const std::vector<SourceClass>& SourceClasses();

// Whether `entry` names the host: equal, or the host ends in "." + entry; an
// entry beginning with "." is a suffix (equal without the dot, or ending in it).
bool HostMatches(std::string_view host, std::string_view entry);
// The quality class of an address's host (lower case, "www." dropped; a port
// stays part of the host, so such an address is "unknown").
std::string ClassifySource(std::string_view address);

// The checks of an artifact, in order.
std::vector<std::string> CheckList(std::string_view claim, const Artifact& artifact);

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_SOURCE_CHECK_H_
