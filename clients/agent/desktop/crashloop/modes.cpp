/*
 * Holds the table that ties each store's name to its writer and checker, and the helpers those
 * share. Filler makes text that can be rebuilt from its seed, which lets a checker compare
 * contents without keeping them. The two checks look at what a kill left on disk: stray
 * temporaries and the soundness of a SQLite file.
 */
#include "clients/agent/desktop/crashloop/modes.h"

#include <fmt/core.h>

#include <memory>
#include <system_error>

#include "base/fs/utf8_path.h"
#include "base/sqlite/database.h"
#include "base/sqlite/statement.h"

namespace desktop::crashloop {

namespace stdfs = std::filesystem;

std::span<const Mode> Modes() {
  // Static, because the returned span only points at the table.
  static constexpr Mode kModes[] = {
      {"history", RunHistory, VerifyHistory},
      {"settings", RunSettings, VerifySettings},
      {"providers", RunProviders, VerifyProviders},
      {"facts", RunFacts, VerifyFacts},
      {"episodes", RunEpisodes, VerifyEpisodes},
      {"notes", RunNotes, VerifyNotes},
      {"knowledge", RunKnowledge, VerifyKnowledge},
      {"vocab", RunVocab, VerifyVocab},
      {"study", RunStudy, VerifyStudy},
  };
  return kModes;
}

// Appends whole repeats, so the result can run past `bytes` by up to the seed's length, which the
// reserve covers: "ab" and 4 give "ab ab ", 6 bytes.
std::string Filler(std::string_view seed, size_t bytes) {
  std::string out;
  out.reserve(bytes + seed.size());
  while (out.size() < bytes) {
    out += seed;
    out += ' ';
  }
  return out;
}

namespace {

// A pragma that answers "ok", or nothing, when all is well.
base::Status ExpectClean(base::sqlite::Connection& conn, base::sqlite::Sql pragma) {
  ASSIGN_OR_RETURN(base::sqlite::Statement stmt, conn.Prepare(pragma));
  ASSIGN_OR_RETURN(bool row, stmt.Step());
  // The foreign-key check returns a row only for a violation, with the table's name first.
  if (row && stmt.Text(0) != "ok")
    return base::Fail(fmt::format("{}: {}", pragma.text(), stmt.Text(0)));
  return base::Ok();
}

}  // namespace

base::Status CheckNoTemporaries(const stdfs::path& data) {
  std::error_code ec;
  for (const stdfs::directory_entry& entry : stdfs::directory_iterator(data, ec)) {
    if (entry.path().filename().string().find(".tmp") != std::string::npos) {
      return base::Fail("leftover temporary: " + base::fs::Utf8FromPath(entry.path()));
    }
  }
  // A folder that can't be opened yields an empty loop, so without this it would pass as having no
  // leftovers.
  if (ec) return base::Fail("list " + base::fs::Utf8FromPath(data) + ": " + ec.message());
  return base::Ok();
}

base::Status CheckSqliteIntegrity(const stdfs::path& path) {
  ASSIGN_OR_RETURN(std::unique_ptr<base::sqlite::Database> db, base::sqlite::Database::Open(path));
  auto conn = db->Lock();
  RETURN_IF_ERROR(ExpectClean(*conn, "PRAGMA integrity_check"));
  return ExpectClean(*conn, "PRAGMA foreign_key_check");
}

}  // namespace desktop::crashloop
