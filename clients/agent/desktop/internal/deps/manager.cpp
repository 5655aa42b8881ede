#include "clients/agent/desktop/internal/deps/manager.h"

#include <fmt/core.h>

#include "base/crypto/sha256.h"
#include "base/fs/utf8_path.h"
#include "base/process/look_path.h"
#include "clients/agent/desktop/internal/deps/private_file.h"

namespace desktop::deps {
namespace {

std::string JoinWords(const std::vector<std::string>& words, std::string_view sep) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out.append(sep);
    out.append(w);
  }
  return out;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

base::json::Value ToJson(const Status& status) {
  base::json::Value v = base::json::Value::MakeObject({
      {"id", status.id},
      {"name", status.name},
      {"description", status.description},
      {"installed", status.installed},
  });
  if (!status.version.empty()) v["version"] = status.version;
  if (!status.hint.empty()) v["hint"] = status.hint;
  if (!status.requires_id.empty()) v["requires"] = status.requires_id;
  v["methods"] = status.methods;
  return v;
}

base::json::Value ToJson(const InstallResult& result) {
  base::json::Value v = base::json::Value::MakeObject({
      {"success", result.success},
      {"installed", result.installed},
  });
  if (!result.method.empty()) v["method"] = result.method;
  v["output"] = result.output;
  return v;
}

std::string TruncateLog(std::string log) {
  if (log.size() <= kMaxLogBytes) return log;
  size_t start = log.size() - kMaxLogBytes;
  while (start < log.size() && IsContinuation(log[start])) ++start;
  return std::string(kLogTruncatedLine) + log.substr(start);
}

std::string MethodLabels(const Dependency& dep, std::string_view os) {
  std::vector<std::string> labels;
  for (const InstallMethod& m : dep.methods) {
    if (m.os.empty() || m.os == os) labels.push_back(m.label);
  }
  return labels.empty() ? "手动" : JoinWords(labels, " / ");
}

Manager::Manager() : Manager(Options{}) {}

Manager::Manager(Options options) : options_(std::move(options)) {
  if (!options_.runner) options_.runner = std::make_shared<ProcessRunner>();
  if (!options_.look_path) {
    options_.look_path = [](std::string_view name) { return base::process::LookPath(name); };
  }
  if (!options_.path_refresher) {
    options_.path_refresher = MakeSystemPathRefresher(options_.runner.get());
  }
  if (!options_.fetcher) options_.fetcher = std::make_shared<HttpsScriptFetcher>();
}

void Manager::RefreshPath() { options_.path_refresher->Refresh(); }

Detection Manager::DetectOne(const Dependency& dep) {
  return Detect(dep, options_.look_path, *options_.runner, options_.probe_timeout);
}

bool Manager::Applies(const InstallMethod& method) const {
  return method.os.empty() || method.os == options_.os;
}

std::vector<Status> Manager::List() {
  RefreshPath();
  std::vector<Status> out;
  for (const Dependency& dep : options_.table) {
    Detection d = DetectOne(dep);
    out.push_back({
        .id = dep.id,
        .name = dep.name,
        .description = dep.description,
        .installed = d.installed,
        .version = d.version,
        .hint = dep.hint,
        .requires_id = dep.requires_id,
        .methods = MethodLabels(dep, options_.os),
    });
  }
  return out;
}

std::optional<std::string> Manager::RunScript(const base::Context& ctx, const Dependency& dep,
                                              const InstallMethod& method, std::string& log) {
  const ScriptSource& script = *method.script;
  log += fmt::format("── {} ──\n$ {} {}  # {}（校验 SHA-256 后运行）\n", method.label,
                     JoinWords(method.command, " "), script.file_name, script.url);
  std::string want = script.pinned_sha256;
  if (auto it = options_.script_sha256.find(dep.id);
      it != options_.script_sha256.end() && !it->second.empty()) {
    want = it->second;
  }
  if (want.empty()) {
    return fmt::format("no SHA-256 is pinned for {}; the script was not run", script.url);
  }
  base::Result<std::string> body = options_.fetcher->Fetch(ctx, script.url);
  if (!body) return body.error().message();
  base::crypto::Sha256Digest got = base::crypto::Sha256Of(*body);
  if (!base::crypto::DigestMatchesHex(got, want)) {
    return fmt::format("SHA-256 mismatch for {}: got {}, want {}; the script was not run",
                       script.url, base::crypto::ToHex(got), want);
  }
  base::Result<PrivateFile> file = PrivateFile::Create(options_.temp_dir, script.file_name, *body);
  if (!file) return file.error().message();
  std::vector<std::string> command = method.command;
  command.push_back(base::fs::Utf8FromPath(file->path()));
  CommandOutput out = options_.runner->Run(ctx, command, options_.install_timeout);
  log += out.output;
  return out.failure;
}

std::optional<std::string> Manager::RunMethod(const base::Context& ctx, const Dependency& dep,
                                              const InstallMethod& method, std::string& log) {
  if (method.script) return RunScript(ctx, dep, method, log);
  log += fmt::format("── {} ──\n$ {}\n", method.label, JoinWords(method.command, " "));
  CommandOutput out = options_.runner->Run(ctx, method.command, options_.install_timeout);
  log += out.output;
  return out.failure;
}

base::Result<InstallResult> Manager::Install(const base::Context& ctx, std::string_view id) {
  const Dependency* dep = FindDependency(options_.table, id);
  if (dep == nullptr) {
    return base::Fail(fmt::format("unknown dependency: {}", id), base::ErrorKind::kNotFound);
  }

  RefreshPath();
  if (DetectOne(*dep).installed) {
    return InstallResult{
        .success = true, .installed = true, .method = "已安装", .output = "已安装，无需重复安装。"};
  }

  std::string log;
  std::string last_label;
  bool tried = false;
  for (const InstallMethod& method : dep->methods) {
    if (!Applies(method)) continue;
    tried = true;
    last_label = method.label;
    if (auto failure = RunMethod(ctx, *dep, method, log)) {
      log += fmt::format("\n(exit: {})\n", *failure);
    }
    RefreshPath();
    Detection after = DetectOne(*dep);
    if (after.installed) {
      log += fmt::format("\n✓ {} 安装成功", dep->name);
      if (!after.version.empty()) log += "（" + after.version + "）";
      return InstallResult{.success = true,
                           .installed = true,
                           .method = last_label,
                           .output = TruncateLog(std::move(log))};
    }
    log += "\n✗ 安装后仍未检测到，尝试下一方式…\n";
  }
  if (tried) {
    log += fmt::format("\n所有安装方式均未成功。\n{}\n", dep->hint);
  } else {
    log += fmt::format("\n当前系统没有可用的自动安装方式。\n{}\n", dep->hint);
  }
  return InstallResult{.success = false,
                       .installed = false,
                       .method = last_label,
                       .output = TruncateLog(std::move(log))};
}

Manager& DefaultManager() {
  static Manager manager;
  return manager;
}

}  // namespace desktop::deps
