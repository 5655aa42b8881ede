// Catalogue-record entity families: each platform catalogue record type
// (organisations, qualifications, syllabuses, chapters, exam nodes, paper
// series, paper codes, past papers) is described once and yields five
// generated entries: list, get, create, edit and delete.
#ifndef PKG_TOOLDESC_CRUD_FAMILY_H_
#define PKG_TOOLDESC_CRUD_FAMILY_H_

#include <string>
#include <vector>

#include "pkg/tooldesc/tool.h"

namespace tooldesc {

struct CRUDFamily {
  std::string prefix;  // the family word and the start of its tool names
  std::string list_desc;
  std::string get_desc;
  std::string create_desc;
  std::string edit_desc;
  std::string delete_desc;
  std::string fields_desc;  // the `fields` property of the list and get schemas
  std::string get_id_desc;
  std::string delete_id_desc;
  bool list_paging = false;  // whether the list schema carries pageIndex and pageSize
  std::vector<Prop> list_props;
  std::vector<std::string> list_required;
  std::vector<Prop> create_props;
  std::vector<std::string> create_required;
  std::vector<Prop> edit_props;
  std::vector<std::string> edit_required;

  // The five entries: prefix + "_list", "_get", "_create", "_edit", "_delete".
  std::vector<Tool> CRUDTools() const;
};

// The eight families in catalogue order; a new list on every call.
std::vector<CRUDFamily> CRUDFamilies();

// Catalogue group 1: the five entries of every family, family by family (40).
std::vector<Tool> AllCRUDTools();

}  // namespace tooldesc

#endif  // PKG_TOOLDESC_CRUD_FAMILY_H_
