// The C runtime's time zone (TZ, in its POSIX form such as "CST-8") set for
// one scope and put back when it ends, on every system.
#ifndef BASE_TESTING_SCOPED_TIME_ZONE_H_
#define BASE_TESTING_SCOPED_TIME_ZONE_H_

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace base::testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    Set(tz);
  }
  ~ScopedTimeZone() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // A null zone clears TZ.
  static void Set(const char* tz) {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s("TZ", tz != nullptr ? tz : "");
    _tzset();
#else
    if (tz != nullptr) {
      setenv("TZ", tz, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }

  std::optional<std::string> old_;
};

}  // namespace base::testing

#endif  // BASE_TESTING_SCOPED_TIME_ZONE_H_
