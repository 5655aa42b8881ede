// Warning lines of the data-folder migration. Each line starts with
// "warning: "; a warning given with a key is printed at most once per Warnings
// object however often the migration runs (the process keeps one object).
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_WARNINGS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_WARNINGS_H_

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace desktop::paths::internal {

class Warnings {
 public:
  using Sink = std::function<void(std::string_view line)>;
  explicit Warnings(Sink sink) : sink_(std::move(sink)) {}

  // Prints "warning: " and `text`.
  void Print(std::string_view text) const;
  // Prints like Print only the first time `key` is given.
  void Once(std::string key, std::string_view text);

 private:
  Sink sink_;
  std::mutex mu_;  // guards printed_
  std::set<std::string> printed_;
};

}  // namespace desktop::paths::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_WARNINGS_H_
