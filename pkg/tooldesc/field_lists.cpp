/*
 * Provides the shared field names as lists built once and handed out by reference. Each function
 * holds its value in a local static, created on the first call and kept until the program ends, so
 * callers can hold the reference without copying. The user description is derived from the user
 * list, so the two cannot drift apart.
 */
#include "pkg/tooldesc/field_lists.h"

#include <fmt/format.h>

namespace tooldesc {

// A local static is initialised on first use, and thread-safely, so code running during another
// file's static initialisation can call this without depending on the order of files.
const std::vector<std::string>& UserFields() {
  // clang-format off
  static const std::vector<std::string> kFields = {
      "id", "createdAt", "updatedAt", "username", "email", "nickname", "realname", "engname",
      "sex", "mobile", "avatar", "status", "isActive", "inviteUserId", "inviteBalance",
      "inviteUserExpiredAt", "isPasswordSet", "isUsernameSet", "registerIp", "registerArea",
      "lastLoginId", "classes", "finalPerformMark", "finalActivityMark", "adminRoleId",
      "teacherRoleId", "userRoleId", "roles", "teacherApplyStatus", "teacherApplicationId",
      "vipExpireAt"};
  // clang-format on
  return kFields;
}

const std::string& UserFieldsDesc() {
  // fmt::join only refers to the vector, which is fine here because UserFields returns a static
  // and the text is formatted within this same statement. The result begins "Available fields: id,
  // createdAt, updatedAt" and follows the list order.
  static const std::string kDesc =
      "Available fields: " + fmt::format("{}", fmt::join(UserFields(), ", "));
  return kDesc;
}

// Unlike the user fields, this list has no ready-made description here, so a text naming these
// fields has to be built or updated separately.
const std::vector<std::string>& QuestionFields() {
  static const std::vector<std::string> kFields = {
      "id",         "difficult", "status",    "syllabusId", "pastPaperId", "indexInPastPaper",
      "totalScore", "syllabus",  "pastPaper", "items"};
  return kFields;
}

}  // namespace tooldesc
