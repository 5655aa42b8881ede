#include "clients/agent/desktop/internal/deps/search_path.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/process/environment.h"
#include "base/text/trim.h"

namespace desktop::deps {
namespace {

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = s.find(sep, start);
    parts.emplace_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string_view AfterMarker(std::string_view line, std::string_view marker) {
  size_t at = line.find(marker);
  if (at == std::string_view::npos) return {};
  return line.substr(at + marker.size());
}

}  // namespace

std::string ParseRegQueryValue(std::string_view output) {
  for (const std::string& line : Split(output, '\n')) {
    std::string_view value;
    if (line.find("REG_SZ") != std::string::npos) {
      value = AfterMarker(line, "REG_SZ");
    } else if (line.find("REG_EXPAND_SZ") != std::string::npos) {
      value = AfterMarker(line, "REG_EXPAND_SZ");
    } else {
      continue;
    }
    value = base::text::TrimSpace(value);
    if (!value.empty()) return std::string(value);
  }
  return {};
}

std::string ExpandEnvReferences(std::string_view value, const GetEnvFunc& getenv) {
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    size_t open = value.find('%', i);
    if (open == std::string_view::npos) break;
    size_t close = value.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(value.substr(i, open - i));
    if (close == open + 1) {  // "%%": no name; the second '%' may open one
      out.push_back('%');
      i = open + 1;
      continue;
    }
    std::string name(value.substr(open + 1, close - open - 1));
    if (auto v = getenv(name)) {
      out.append(*v);
    } else {
      out.append(value.substr(open, close - open + 1));
    }
    i = close + 1;
  }
  out.append(value.substr(std::min(i, value.size())));
  return out;
}

std::string NormalizeDir(std::string_view dir) {
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.remove_suffix(1);
  std::string out(dir);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> MergeSearchPath(const std::vector<std::string>& registry_entries,
                                           std::string_view current) {
  std::set<std::string> seen;
  for (const std::string& entry : Split(current, ';')) {
    if (!entry.empty()) seen.insert(NormalizeDir(entry));
  }
  std::string added;
  for (const std::string& entry : registry_entries) {
    if (entry.empty()) continue;
    if (!seen.insert(NormalizeDir(entry)).second) continue;
    if (!added.empty()) added.push_back(';');
    added.append(entry);
  }
  if (added.empty()) return std::nullopt;
  if (!current.empty()) {
    added.push_back(';');
    added.append(current);
  }
  return added;
}

std::string RegExe(const GetEnvFunc& getenv,
                   const std::function<bool(const std::string&)>& is_file) {
  if (auto root = getenv("SystemRoot"); root && !root->empty()) {
    std::string base = *root;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    std::string path = base + "\\System32\\reg.exe";
    if (is_file(path)) return path;
  }
  return "reg";
}

std::vector<std::string> RegistryPathRefresher::QueryPath(std::string_view key) {
  std::string reg = RegExe(options_.getenv, options_.is_file);
  CommandOutput out =
      options_.runner->Run(base::Context::Background(),
                           {reg, "query", std::string(key), "/v", "Path"}, options_.query_timeout);
  if (out.failure) return {};
  std::string value = ParseRegQueryValue(out.output);
  if (value.empty()) return {};
  return Split(ExpandEnvReferences(value, options_.getenv), ';');
}

void RegistryPathRefresher::Refresh() {
  std::lock_guard lock(mu_);
  std::vector<std::string> entries = QueryPath(kUserEnvironmentKey);
  std::vector<std::string> machine = QueryPath(kMachineEnvironmentKey);
  entries.insert(entries.end(), machine.begin(), machine.end());
  if (entries.empty()) return;
  std::string current = options_.getenv("PATH").value_or("");
  if (auto merged = MergeSearchPath(entries, current)) options_.setenv("PATH", *merged);
}

std::unique_ptr<PathRefresher> MakeSystemPathRefresher(CommandRunner* runner) {
#ifdef _WIN32
  return std::make_unique<RegistryPathRefresher>(RegistryPathRefresher::Options{
      .runner = runner,
      .getenv = [](const std::string& name) { return base::process::GetEnv(name); },
      .setenv = [](const std::string& name,
                   const std::string& value) { base::process::SetEnv(name, value); },
      .is_file =
          [](const std::string& path) {
            std::error_code ec;
            return std::filesystem::is_regular_file(path, ec);
          },
  });
#else
  (void)runner;
  return std::make_unique<NoopPathRefresher>();
#endif
}

}  // namespace desktop::deps
