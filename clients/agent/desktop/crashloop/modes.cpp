#include "clients/agent/desktop/crashloop/modes.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <memory>
#include <system_error>

#include "base/sqlite/database.h"
#include "base/sqlite/statement.h"

namespace desktop::crashloop {

namespace stdfs = std::filesystem;

std::span<const Mode> Modes() {
  static constexpr Mode kModes[] = {
      {"history", RunHistory, VerifyHistory}, {"settings", RunSettings, VerifySettings},
      {"facts", RunFacts, VerifyFacts},       {"episodes", RunEpisodes, VerifyEpisodes},
      {"notes", RunNotes, VerifyNotes},       {"knowledge", RunKnowledge, VerifyKnowledge},
      {"vocab", RunVocab, VerifyVocab},       {"study", RunStudy, VerifyStudy},
  };
  return kModes;
}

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
  if (row && stmt.Text(0) != "ok")
    return base::Fail(fmt::format("{}: {}", pragma.text(), stmt.Text(0)));
  return base::Ok();
}

}  // namespace

base::Status CheckSqliteIntegrity(const stdfs::path& path) {
  ASSIGN_OR_RETURN(std::unique_ptr<base::sqlite::Database> db, base::sqlite::Database::Open(path));
  auto conn = db->Lock();
  RETURN_IF_ERROR(ExpectClean(*conn, "PRAGMA integrity_check"));
  return ExpectClean(*conn, "PRAGMA foreign_key_check");
}

base::Status CheckOwnerOnly(const stdfs::path& data) {
  struct stat st {};
  if (::stat(data.c_str(), &st) != 0) return base::Fail("stat " + data.string());
  if ((st.st_mode & 07777) != 0700) {
    return base::Fail(fmt::format("data folder has mode {:o}, want 700", st.st_mode & 07777));
  }
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & 07777) != 0600) {
      return base::Fail(
          fmt::format("{} has mode {:o}, want 600", it->path().string(), st.st_mode & 07777));
    }
  }
  if (ec) return base::Fail("walk " + data.string() + ": " + ec.message());
  return base::Ok();
}

}  // namespace desktop::crashloop
