/*
 * Chooses a deny list by normalized role and looks a trimmed skill name up in it.
 */
#include "clients/agent/desktop/internal/role/policy.h"

#include <algorithm>
#include <array>

#include "base/text/trim.h"

namespace desktop::role {
namespace {

constexpr std::array<std::string_view, 5> kStudentDenied = {
    "teacher-application-review", "question-authoring", "past-paper-workflow",
    "syllabus-structure",         "pastpaper-figures",
};
constexpr std::array<std::string_view, 1> kTeacherDenied = {"teacher-application-review"};

}  // namespace

// The spans point into the static arrays above, so they stay valid after the call.
std::span<const std::string_view> DeniedSkills(const Role& role) {
  // Normalizing lets a stored "super_admin" get the empty list of kAdmin; text that is not
  // recognized falls through to the student list, the longest.
  Role normal = Normalize(role.text());
  if (normal == kAdmin) return {};
  if (normal == kTeacher) return kTeacherDenied;
  return kStudentDenied;
}

bool Role::DeniesSkill(std::string_view skill_name) const {
  std::string_view name = base::text::TrimSpace(skill_name);
  if (name.empty()) return false;
  std::span<const std::string_view> denied = DeniedSkills(*this);
  return std::find(denied.begin(), denied.end(), name) != denied.end();
}

}  // namespace desktop::role
