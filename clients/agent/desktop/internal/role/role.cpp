/*
 * Maps free-form slugs to the three roles. Normalize and FromSlugs both go through Classify, so
 * one slug and a list are read by the same rules, while Valid and String look at the held text as
 * it is, without trimming or folding.
 */
#include "clients/agent/desktop/internal/role/role.h"

#include <string>

#include "base/text/ascii.h"
#include "base/text/trim.h"

namespace desktop::role {
namespace {

enum class Kind { kStudent, kTeacher, kAdmin };

Kind Classify(std::string_view slug) {
  // ASCII lower-casing is enough: full Unicode lower-casing turns no other
  // character into a letter of the slugs compared here.
  std::string s = base::text::ToLowerAscii(base::text::TrimSpace(slug));
  if (s == "admin" || s == "super_admin" || s == "administrator") return Kind::kAdmin;
  if (s == "teacher") return Kind::kTeacher;
  return Kind::kStudent;
}

}  // namespace

bool Role::Valid() const { return text_ == "student" || text_ == "teacher" || text_ == "admin"; }

std::string Role::String() const { return Valid() ? text_ : kStudent.text(); }

// Returns one of the three constants, so the result is Valid whatever the slug was.
Role Normalize(std::string_view slug) {
  switch (Classify(slug)) {
    case Kind::kAdmin:
      return kAdmin;
    case Kind::kTeacher:
      return kTeacher;
    case Kind::kStudent:
      break;
  }
  return kStudent;
}

Role FromSlugs(std::span<const std::string> slugs) {
  bool teacher = false;
  for (const std::string& slug : slugs) {
    Kind kind = Classify(slug);
    // An administrator slug settles the answer at once, but a teacher slug is only remembered,
    // since a later one may outrank it: "teacher" followed by "super_admin" gives admin.
    if (kind == Kind::kAdmin) return kAdmin;
    if (kind == Kind::kTeacher) teacher = true;
  }
  return teacher ? kTeacher : kStudent;
}

}  // namespace desktop::role
