// The forty catalogue-record tools: list, get, create, edit and delete for
// each of the platform's catalogue record types (organisations,
// qualifications, syllabuses, chapters, exam nodes, paper series, paper codes
// and past papers), every one a POST through one shared platform client.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_CRUD_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_CRUD_TOOLS_H_

#include <string>
#include <vector>

#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// What the desktop adds to a catalogue entity family.
struct CrudFamily {
  std::string prefix;      // the family word, as in tooldesc::CRUDFamily
  std::string label;       // the family's name in result sentences
  std::string field_desc;  // "Available fields: ..." — the fields a caller may ask for
  struct Paths {
    std::string list, by_id, create, edit, del;
  } paths;
  bool create_wants_id = false;  // a create reply must carry the new id
};

// The eight families in catalogue order.
const std::vector<CrudFamily>& CrudFamilies();

// The forty tools by name (prefix + "_list", "_get", "_create", "_edit",
// "_delete"), each with its catalogue entry's description and schema, inside
// the schema guard, sharing one client over `creds`.
ToolMap NewCRUDTools(CredentialsFunc creds, QuestionClientOptions options = {});

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_CRUD_TOOLS_H_
