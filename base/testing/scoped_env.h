// Environment variables set or cleared for one scope, and put back as they
// were when it ends. On Windows both the C runtime's copy (getenv) and the
// system's (GetEnvironmentVariable, GetTempPath) change.
#ifndef BASE_TESTING_SCOPED_ENV_H_
#define BASE_TESTING_SCOPED_ENV_H_

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base::testing {

// The variable that names the temporary folder: TMPDIR, or TMP on Windows.
extern const char* const kTempFolderVariable;
// The variable that names the user's home folder: HOME, or USERPROFILE on
// Windows.
extern const char* const kHomeFolderVariable;

class ScopedEnv {
 public:
  // A null value clears the variable.
  ScopedEnv(std::initializer_list<std::pair<std::string, const char*>> vars);
  ScopedEnv(std::string name, const char* value) : ScopedEnv({{std::move(name), value}}) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace base::testing

#endif  // BASE_TESTING_SCOPED_ENV_H_
