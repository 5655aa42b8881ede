// The agent's note tools over the notes store: note_create files a new
// Markdown note under a platform chapter, note_edit replaces a note's body
// (and optionally its title), note_delete removes one.
//
// note_create asks the platform for the chapter's real names, so the sidebar
// shows them whatever the model wrote; a failed lookup is silent and the
// model's names (or "#<chapter id>") are kept. The results of creating and
// editing are compact JSON from which the page draws a note card. The tools
// hold no per-call state; any number of calls may run at once.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_NOTE_NOTE_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_NOTE_NOTE_TOOLS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/note/service.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/tool.h"

namespace desktop::tools::note {

inline constexpr char kNoteCreate[] = "note_create";
inline constexpr char kNoteEdit[] = "note_edit";
inline constexpr char kNoteDelete[] = "note_delete";

// What the platform says of a chapter.
struct ChapterInfo {
  uint64_t syllabus_id = 0;
  std::string syllabus_name;
  std::string chapter_name;  // as the platform wrote it, not trimmed
};

// The chapter's names, or nullopt when the platform did not give them (any
// failure included; nothing is reported).
using ChapterResolver =
    std::function<std::optional<ChapterInfo>(const base::Context& ctx, uint64_t chapter_id)>;

// Posts {"id": chapter id} to "/v1/chapter/byId"; found when the reply's
// data holds a non-blank `name` (and reads as {name, syllabus {id, name}}).
ChapterResolver NewChapterResolver(std::shared_ptr<const QuestionClient> client);

class NoteCreateTool : public BaseTool {
 public:
  NoteCreateTool(std::shared_ptr<::desktop::note::Service> svc, ChapterResolver resolve);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<::desktop::note::Service> svc_;
  ChapterResolver resolve_;
};

class NoteEditTool : public BaseTool {
 public:
  explicit NoteEditTool(std::shared_ptr<::desktop::note::Service> svc);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<::desktop::note::Service> svc_;
};

class NoteDeleteTool : public BaseTool {
 public:
  explicit NoteDeleteTool(std::shared_ptr<::desktop::note::Service> svc);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<::desktop::note::Service> svc_;
};

// The note card of a created ("created") or edited ("updated") note:
// compact JSON, keys in byte order, with `chars` the content's code points.
std::string NoteResult(std::string_view action, const ::desktop::note::Body& body);

// "note_create", "note_edit" and "note_delete" over `svc`, with one platform
// REST client over `creds` (30-second time-out unless `options` says
// otherwise) behind the chapter lookup.
std::map<std::string, std::shared_ptr<Tool>> NewNoteTools(
    std::shared_ptr<::desktop::note::Service> svc, CredentialsFunc creds,
    QuestionClientOptions options = {});

}  // namespace desktop::tools::note

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_NOTE_NOTE_TOOLS_H_
