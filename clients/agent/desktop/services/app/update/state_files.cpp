#include "clients/agent/desktop/services/app/update/state_files.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/fs/atomic_write.h"
#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/text/rfc3339.h"
#include "clients/agent/desktop/services/app/update/json_string.h"

namespace desktop::update {

using internal::StringAt;

namespace {

std::optional<base::json::Value> ReadJson(const std::filesystem::path& path) {
  base::Result<base::fs::ScopedFd> in = base::fs::OpenForReading(path);
  if (!in.has_value()) return std::nullopt;
  base::Result<std::string> text = base::fs::ReadAll(in->get());
  if (!text.has_value()) return std::nullopt;
  auto v = base::json::Parse(*text);
  if (!v.has_value() || !v->is_object()) return std::nullopt;
  return std::move(v).value();
}

}  // namespace

base::Status WriteJsonFile(const std::filesystem::path& path, const base::json::Value& value) {
  return base::fs::WriteFileAtomic(path, base::json::Write(value, base::json::kIndented), 0644);
}

UpdateState LoadUpdateState(const std::filesystem::path& path) {
  UpdateState state;
  std::optional<base::json::Value> v = ReadJson(path);
  if (!v) return state;
  state.channel = StringAt(*v, "channel");
  if (const base::json::Value* n = v->Find("lastCheck"))
    state.last_check = n->GetInt64().value_or(0);
  state.skipped_version = StringAt(*v, "skippedVersion");
  if (const base::json::Value* m = v->Find("manifest"); m && m->is_object()) {
    state.manifest = UpdateManifest::FromJson(*m);
  }
  return state;
}

void SaveUpdateState(const std::filesystem::path& path, const UpdateState& state) {
  base::json::Value v = base::json::Value::MakeObject({{"channel", state.channel},
                                                       {"lastCheck", state.last_check},
                                                       {"skippedVersion", state.skipped_version}});
  if (state.manifest) v["manifest"] = state.manifest->ToJson();
  if (base::Status st = WriteJsonFile(path, v); !st.has_value()) {
    std::fprintf(stderr, "update: cannot persist state: %s\n", st.error().message().c_str());
  }
}

base::json::Value UpdateApplyResult::ToJson() const {
  base::json::Value v = base::json::Value::MakeObject(
      {{"status", status}, {"from", from}, {"to", to}, {"target", target}});
  if (!backup.empty()) v["backup"] = backup;
  if (!error.empty()) v["error"] = error;
  v["at"] = at;
  v["current"] = current;
  if (!note.empty()) v["note"] = note;
  return v;
}

void WriteUpdateApplyStatus(const std::filesystem::path& path, UpdateApplyResult record) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return;
  if (record.at.empty()) {
    record.at = base::text::FormatRfc3339Utc(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
  }
  // Intentionally unreported: the helper goes on with the swap whatever
  // happens to its status file. Windows refuses to replace a file while a
  // reader (the page, a test) has it open: such a reader is waited out for
  // a moment.
  const base::json::Value json = record.ToJson();
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (WriteJsonFile(path, json).has_value()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<UpdateApplyResult> ReadUpdateApplyStatus(const std::filesystem::path& path) {
  std::optional<base::json::Value> v = ReadJson(path);
  if (!v) return std::nullopt;
  UpdateApplyResult r;
  r.status = StringAt(*v, "status");
  r.from = StringAt(*v, "from");
  r.to = StringAt(*v, "to");
  r.target = StringAt(*v, "target");
  r.backup = StringAt(*v, "backup");
  r.error = StringAt(*v, "error");
  r.at = StringAt(*v, "at");
  r.current = StringAt(*v, "current");
  r.note = StringAt(*v, "note");
  return r;
}

}  // namespace desktop::update
