// The three kinds of user the desktop knows, and how an account's role slugs
// turn into one of them.
//
// A Role is a text value of its own (not a chat message's role). Only
// "student", "teacher" and "admin" are valid, but any text can be held, for
// example a slug stored by an older version; String() and the skill policy
// treat every other text as a student.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_ROLE_ROLE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_ROLE_ROLE_H_

#include <span>
#include <string>
#include <string_view>

namespace desktop::role {

class Role {
 public:
  Role() = default;
  explicit Role(std::string text) : text_(std::move(text)) {}

  // True only for the exact texts "student", "teacher" and "admin".
  bool Valid() const;
  // The text when valid, else "student".
  std::string String() const;
  // True when this role may not use the named skill (see policy.h).
  bool DeniesSkill(std::string_view skill_name) const;

  const std::string& text() const { return text_; }
  bool operator==(const Role&) const = default;

 private:
  std::string text_;
};

inline const Role kStudent{"student"};
inline const Role kTeacher{"teacher"};
inline const Role kAdmin{"admin"};

// "admin" for an administrator slug ("admin", "super_admin", "administrator"),
// "teacher" for "teacher", "student" for anything else; the slug is trimmed
// and lower-cased first.
Role Normalize(std::string_view slug);

// The primary role of an account: any administrator slug wins wherever it
// stands, then any teacher slug; else student (also for no slugs).
Role FromSlugs(std::span<const std::string> slugs);

}  // namespace desktop::role

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_ROLE_ROLE_H_
