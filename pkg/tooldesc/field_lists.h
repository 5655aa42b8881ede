// Field names shared by several platform tools: the user fields that account
// and administrator tools accept, and the question fields of the question bank.
#ifndef PKG_TOOLDESC_FIELD_LISTS_H_
#define PKG_TOOLDESC_FIELD_LISTS_H_

#include <string>
#include <vector>

namespace tooldesc {

// The 31 user field names, in their fixed order.
const std::vector<std::string>& UserFields();

// "Available fields: " followed by UserFields joined with ", ".
const std::string& UserFieldsDesc();

// The ten question field names a `fields` argument may ask for, in order.
const std::vector<std::string>& QuestionFields();

}  // namespace tooldesc

#endif  // PKG_TOOLDESC_FIELD_LISTS_H_
