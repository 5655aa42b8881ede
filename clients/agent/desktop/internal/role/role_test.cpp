/*
 * Checks how slugs become roles and which skills each role is denied, through tables of inputs and
 * expected results. It covers policy.h too, because DeniesSkill is declared on Role but depends on
 * the deny lists.
 */
#include "clients/agent/desktop/internal/role/role.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/agent/desktop/internal/role/policy.h"

namespace desktop::role {
namespace {

// The last row starts with a no-break space (bytes C2 A0), so trimming must reach beyond ASCII.
// Its literal is split because `\xA0ad` would otherwise be read as one long hex escape. "super
// admin" and "teachers" show that only whole slugs match.
TEST(RoleTest, NormalizeTrimsAndFoldsCase) {
  struct Case {
    const char* slug;
    const char* want;
  } cases[] = {
      {" Administrator ", "admin"},
      {"SUPER_ADMIN", "admin"},
      {"admin", "admin"},
      {"\tTeacher\n", "teacher"},
      {"guest", "student"},
      {"", "student"},
      {"super admin", "student"},
      {"teachers", "student"},
      {"\xC2\xA0"
       "admin",
       "admin"},
  };
  for (const Case& c : cases) EXPECT_EQ(Normalize(c.slug).text(), c.want) << c.slug;
}

// Administrator slugs stand both last and first in these lists, so position must not matter. An
// empty list and one of blank slugs both end as student.
TEST(RoleTest, FromSlugsAdministratorWinsThenTeacher) {
  struct Case {
    std::vector<std::string> slugs;
    Role want;
  } cases[] = {
      {{"teacher", "  Super_Admin "}, kAdmin}, {{"TEACHER", "student"}, kTeacher},
      {{"student", "editor"}, kStudent},       {{}, kStudent},
      {{"administrator", "teacher"}, kAdmin},  {{"", " "}, kStudent},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromSlugs(c.slugs), c.want) << ::testing::PrintToString(c.slugs);
  }
}

// Role("Admin") is not valid although Normalize would accept that text: Valid and String do no
// folding, so the result is "student" and not "admin".
TEST(RoleTest, ValidAndStringAreExact) {
  EXPECT_TRUE(kStudent.Valid());
  EXPECT_TRUE(kTeacher.Valid());
  EXPECT_TRUE(kAdmin.Valid());
  EXPECT_FALSE(Role("Admin").Valid());
  EXPECT_EQ(Role("Admin").String(), "student");
  EXPECT_FALSE(Role(" admin").Valid());
  EXPECT_FALSE(Role().Valid());
  EXPECT_EQ(Role().String(), "student");
  EXPECT_EQ(kTeacher.String(), "teacher");
}

// The skill name is trimmed but not folded, while the role's text is both trimmed and folded;
// hence "QUESTION-AUTHORING" is allowed to a student and Role(" Teacher ") is treated as a
// teacher.
TEST(RoleTest, SkillPolicyByRole) {
  struct Case {
    Role role;
    const char* skill;
    bool denied;
  } cases[] = {
      {kStudent, "question-authoring", true},
      {kStudent, "  question-authoring\t", true},
      {kStudent, "QUESTION-AUTHORING", false},
      {kStudent, "", false},
      {kStudent, "   ", false},
      {kStudent, "teacher-application-review", true},
      {kStudent, "past-paper-workflow", true},
      {kStudent, "syllabus-structure", true},
      {kStudent, "pastpaper-figures", true},
      {kStudent, "docx", false},
      {kTeacher, "teacher-application-review", true},
      {kTeacher, "question-authoring", false},
      {kAdmin, "teacher-application-review", false},
      {Role("super_admin"), "teacher-application-review", false},
      {Role(" Teacher "), "question-authoring", false},
      {Role("guest"), "question-authoring", true},
      {Role(""), "pastpaper-figures", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.role.DeniesSkill(c.skill), c.denied)
        << "role \"" << c.role.text() << "\" skill \"" << c.skill << "\"";
  }
  // Fixes the length of the student list, so adding or removing a denied skill means changing this
  // number too.
  EXPECT_EQ(DeniedSkills(kStudent).size(), 5u);
  EXPECT_EQ(DeniedSkills(kAdmin).size(), 0u);
}

}  // namespace
}  // namespace desktop::role
