// Start at login: the window layer's manager of the entry that starts the
// program when the user logs in. The Linux form writes an XDG autostart entry
// (clients/agent/desktop/services/app/autostart); FakeAutostart records for tests.
#ifndef BASE_WINDOW_AUTOSTART_H_
#define BASE_WINDOW_AUTOSTART_H_

#include <string>

#include "base/error/error.h"

namespace base::window {

struct AutostartState {
  bool enabled = false;  // the system will start the program at the next login
  std::string location;  // where the manager keeps the entry
};

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual base::Result<AutostartState> Status() = 0;
  // Registers the running executable under the manager's default name, with
  // no arguments of the caller's (the entry itself marks its starts as ones
  // at login).
  virtual base::Status Enable() = 0;
  virtual base::Status Disable() = 0;
};

}  // namespace base::window

#endif  // BASE_WINDOW_AUTOSTART_H_
