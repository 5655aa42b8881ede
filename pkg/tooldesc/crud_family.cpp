/*
 * Turns the family records into tool entries. AllCRUDTools walks the records from CRUDFamilies,
 * and CRUDTools expands each one into five tools, pairing a name built from the prefix with a
 * description and a JSON schema. The list, get and delete schemas are assembled by helpers that
 * add the shared properties, while create and edit pass the record's own property and required
 * lists straight to PropsJSON. Nothing is cached, so each call builds the entries again.
 */
#include "pkg/tooldesc/crud_family.h"

#include <optional>

#include "pkg/tooldesc/props_json.h"

namespace tooldesc {
namespace {

// The default is stated only in the description text; no default value is set on the property
// here. The same holds for the page size below.
const Prop kListPageIndex{"pageIndex", "number", "Page index (default: 1)"};
const Prop kListPageSize{"pageSize", "number", "Page size (default: 20)"};

// Puts paging first, then the family's own filters, then the fields selector. For chapter this
// gives pageIndex, pageSize, syllabusId, parentId, fields, with syllabusId required.
std::string ListSchema(const CRUDFamily& f) {
  std::vector<Prop> props;
  // Must come before the insert below, because this assignment replaces the whole vector and would
  // drop filters already added.
  if (f.list_paging) props = {kListPageIndex, kListPageSize};
  props.insert(props.end(), f.list_props.begin(), f.list_props.end());
  props.push_back(FieldsProp(f.fields_desc));
  // Stays unset when the family requires nothing, so PropsJSON is told that there is no required
  // list rather than being handed an empty one.
  std::optional<std::vector<std::string>> required;
  if (!f.list_required.empty()) required = f.list_required;
  return PropsJSON(props, required);
}

// Only id is required; the fields selector stays optional and uses the same fields_desc text as
// the list schema, so one edit to that text changes both tools.
std::string GetSchema(const CRUDFamily& f) {
  return PropsJSON({{"id", "number", f.get_id_desc}, FieldsProp(f.fields_desc)},
                   std::vector<std::string>{"id"});
}

// Takes its id text from delete_id_desc, separate from get_id_desc, so rewording one leaves the
// other as it was.
std::string DeleteSchema(const CRUDFamily& f) {
  return PropsJSON({{"id", "number", f.delete_id_desc}}, std::vector<std::string>{"id"});
}

}  // namespace

// The prefix is joined to fixed suffixes, so exam_node becomes exam_node_list, exam_node_get and
// so on; changing a prefix renames all five tools. Texts elsewhere mention some of these names,
// such as paper_code_list in the past_paper create description and chapter_list in
// homework_create, and they do not follow a rename by themselves.
std::vector<Tool> CRUDFamily::CRUDTools() const {
  return {
      {prefix + "_list", list_desc, ListSchema(*this)},
      {prefix + "_get", get_desc, GetSchema(*this)},
      {prefix + "_create", create_desc, PropsJSON(create_props, create_required)},
      {prefix + "_edit", edit_desc, PropsJSON(edit_props, edit_required)},
      {prefix + "_delete", delete_desc, DeleteSchema(*this)},
  };
}

// Keeps family order outside and operation order inside: eight families of five tools give 40
// entries. Counting from 0, an entry sits at 5 * family + operation, so qualification_get (family
// 1, operation 1) is at index 6. Inserting a family in the middle shifts every later entry by
// five.
std::vector<Tool> AllCRUDTools() {
  std::vector<Tool> all;
  // The loop keeps the returned temporary vector alive until it ends, so the family reference
  // stays valid throughout.
  for (const CRUDFamily& family : CRUDFamilies()) {
    // CRUDTools returns a fresh vector that nobody reads after this loop, so its tools can be
    // moved out instead of copied. The reference has to be non-const, or std::move would fall back
    // to copying.
    for (Tool& tool : family.CRUDTools()) all.push_back(std::move(tool));
  }
  return all;
}

}  // namespace tooldesc
