// Notes: creates, rewrites and deletes notes whose title and body carry the
// same token and version, so that a note mixing two writes shows.
#include <fmt/core.h>

#include <cstdio>
#include <map>
#include <set>
#include <system_error>

#include "base/fs/utf8_path.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/crashloop/acks.h"
#include "clients/agent/desktop/crashloop/modes.h"
#include "clients/agent/desktop/internal/note/service.h"

namespace desktop::crashloop {
namespace {

namespace stdfs = std::filesystem;

std::string Title(uint64_t token, int version) { return fmt::format("{}-v{}", token, version); }
std::string Content(std::string_view title) {
  return std::string(base::text::TrimSpace(Filler(title, 16 * 1024)));
}

// The version a whole note holds; fails when title and body differ.
base::Result<int> WholeVersion(const note::Body& body) {
  unsigned long long token = 0;
  int version = 0;
  const std::string& title = body.note.title;
  if (std::sscanf(title.c_str(), "%llu-v%d", &token, &version) != 2 ||
      body.content != Content(title)) {
    return base::Fail(fmt::format("note {} is not whole: title {:?} with another write's body",
                                  body.note.id, title));
  }
  return version;
}

struct Known {
  uint64_t token = 0;
  int version = 0;
};

// What the repair's mark claims of the folder as the kill left it: every
// note folder without an update marker holds its two files and nothing else.
base::Status CheckWholeMark(const stdfs::path& dir) {
  std::error_code ec;
  if (!stdfs::exists(dir / note::kWholeMarkName, ec)) return base::Ok();
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string id = it->path().filename().string();
    if (!it->is_directory() || !note::IsValidNoteId(id)) continue;
    if (stdfs::exists(dir / (note::kUpdatingPrefix + id), ec)) continue;
    std::set<std::string> names;
    for (stdfs::directory_iterator f(it->path(), ec), end; !ec && f != end; f.increment(ec)) {
      names.insert(f->path().filename().string());
    }
    if (names != std::set<std::string>{note::kMetaFileName, note::kBodyFileName}) {
      return base::Fail(
          fmt::format("marked whole, but note {} holds {} entries unannounced", id, names.size()));
    }
  }
  if (ec) return base::Fail("list notes: " + ec.message());
  return base::Ok();
}

}  // namespace

base::Status RunNotes(const stdfs::path& /*data*/, std::mt19937_64& rng) {
  ASSIGN_OR_RETURN(std::shared_ptr<note::Service> notes, note::NewService());
  std::map<std::string, Known> known;
  ASSIGN_OR_RETURN(std::vector<note::Note> listed, notes->List());
  for (const note::Note& n : listed) {
    ASSIGN_OR_RETURN(note::Body body, notes->Get(n.id));
    ASSIGN_OR_RETURN(int version, WholeVersion(body));
    known[n.id] = Known{std::stoull(body.note.title), version};
  }
  while (true) {
    const uint64_t dice = rng() % 10;
    if (known.size() < 3 || dice < 3) {
      note::Body body;
      const uint64_t token = rng() % 1'000'000'000;
      body.note.title = Title(token, 1);
      body.note.syllabus_id = 1;
      body.note.chapter_id = 1;
      body.content = Content(body.note.title);
      ASSIGN_OR_RETURN(note::Body made, notes->Create(body));
      known[made.note.id] = Known{token, 1};
      Ack(fmt::format("create {} {}", made.note.id, token));
      continue;
    }
    auto it = known.begin();
    std::advance(it, static_cast<long>(rng() % known.size()));
    if (dice < 9) {
      const std::string title = Title(it->second.token, it->second.version + 1);
      // An update the kill cuts short after its commit lands unacknowledged,
      // and the next run goes on from there: only these lines tell the
      // checker which versions were written.
      Intend(fmt::format("update {} {}", it->first, it->second.version + 1));
      RETURN_IF_ERROR(notes->Update(it->first, title, Content(title)));
      ++it->second.version;
      Ack(fmt::format("update {} {}", it->first, it->second.version));
    } else {
      Intend("delete " + it->first);
      RETURN_IF_ERROR(notes->Delete(it->first));
      Ack(fmt::format("delete {}", it->first));
      known.erase(it);
    }
  }
}

base::Status VerifyNotes(const stdfs::path& data, const AckLines& acks) {
  RETURN_IF_ERROR(CheckWholeMark(data / note::kNotesFolderName), "as the kill left it");
  // Opening the store is what clears what cut-short writes left.
  ASSIGN_OR_RETURN(std::shared_ptr<note::Service> notes, note::NewService());
  std::map<std::string, int> acked;  // id -> version; -1 once deleted
  // id -> the newest version written since the last acknowledgement: updates
  // the kill cut short after their commit, one per run at most.
  std::map<std::string, int> attempted;
  std::set<std::string> deleting;  // a delete the kill cut short
  for (const std::vector<std::string>& line : acks) {
    if (line[0] == "try") {
      if (line.size() == 3 && line[1] == "delete") deleting.insert(line[2]);
      if (line.size() == 4 && line[1] == "update") attempted[line[2]] = std::stoi(line[3]);
      continue;
    }
    deleting.erase(line[1]);
    attempted.erase(line[1]);
    if (line[0] == "create") acked[line[1]] = 1;
    if (line[0] == "update") acked[line[1]] = std::stoi(line[2]);
    if (line[0] == "delete") acked[line[1]] = -1;
  }
  for (const auto& [id, version] : acked) {
    base::Result<note::Body> body = notes->Get(id);
    if (version < 0) {
      if (body) return base::Fail(fmt::format("deleted note {} is back", id));
      continue;
    }
    if (!body && deleting.contains(id)) continue;
    if (!body)
      return base::Fail(fmt::format("acknowledged note {} lost: {}", id, body.error().message()));
    ASSIGN_OR_RETURN(int stored, WholeVersion(*body));
    // Writes after the last acknowledgement may have landed.
    const auto tried = attempted.find(id);
    if (stored < version || stored > (tried == attempted.end() ? version : tried->second)) {
      return base::Fail(
          fmt::format("note {} holds version {}, acknowledged {}", id, stored, version));
    }
  }
  ASSIGN_OR_RETURN(std::vector<note::Note> listed, notes->List());
  for (const note::Note& n : listed) {
    ASSIGN_OR_RETURN(note::Body body, notes->Get(n.id));
    RETURN_IF_ERROR(WholeVersion(body));
  }
  // Every folder is a listed note holding its two files and nothing else;
  // beside them only the repair's mark, and no update left announced.
  const stdfs::path dir = data / note::kNotesFolderName;
  size_t folders = 0;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it.depth() == 0 && it->is_directory()) {
      ++folders;
      continue;
    }
    if (it.depth() == 0 && name == note::kWholeMarkName) continue;
    if (it.depth() == 1 && (name == note::kMetaFileName || name == note::kBodyFileName)) continue;
    return base::Fail("leftover in the notes folder: " + base::fs::Utf8FromPath(it->path()));
  }
  if (folders != listed.size()) {
    return base::Fail(fmt::format("{} note folders for {} notes", folders, listed.size()));
  }
  return base::Ok();
}

}  // namespace desktop::crashloop
