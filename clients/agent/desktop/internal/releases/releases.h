// The program's release notes: "releases.json", built into the executable and
// shown on the page's About tab in the interface language. Each build carries
// the history up to itself.
//
// The document is {"releases": [{"version", "date", "changes": [{"zh",
// "en"}]}]}, newest release first; a top-level "_comment" is for its
// maintainers and not read. It is parsed once, on the first call of All.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_RELEASES_RELEASES_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_RELEASES_RELEASES_H_

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"

namespace desktop::releases {

// One change in both interface languages.
struct Change {
  std::string zh;
  std::string en;

  bool operator==(const Change&) const = default;
};

struct Release {
  std::string version;  // "v" and three dot-separated numbers
  std::string date;     // YYYY-MM-DD
  std::vector<Change> changes;

  bool operator==(const Release&) const = default;
};

struct History {
  std::vector<Release> releases;  // newest first, in the document's order

  bool operator==(const History&) const = default;
};

// Decodes a release document. Fails with "releases.json: <decoder's error>".
base::Result<History> Parse(std::string_view document);

// The JSON the page receives: {"releases": [...]} with the keys above.
base::json::Value ToJson(const History& history);

// A history loaded once: the first All runs the loader, and every call
// (concurrent first calls included) returns that same result.
class Catalog {
 public:
  using Loader = std::function<base::Result<History>()>;
  explicit Catalog(Loader loader) : loader_(std::move(loader)) {}
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  const base::Result<History>& All();

 private:
  Loader loader_;
  std::once_flag once_;
  std::optional<base::Result<History>> result_;  // set once under once_
};

// The embedded document's history: parsed on the first call; the same object
// (or the same error) on every call.
const base::Result<History>& All();

// The embedded "releases.json" itself.
std::string_view EmbeddedDocument();

}  // namespace desktop::releases

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_RELEASES_RELEASES_H_
