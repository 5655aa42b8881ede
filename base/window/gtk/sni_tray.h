// The tray icon of the Linux form: a StatusNotifierItem served over the
// session bus (Activate is a click on the icon) with its menu served through
// libdbusmenu-glib. Without a tray host on the bus the item still exists; the
// missing host is logged once.
#ifndef BASE_WINDOW_GTK_SNI_TRAY_H_
#define BASE_WINDOW_GTK_SNI_TRAY_H_

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/window/window.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace base::window {

inline constexpr char kTrayItemPath[] = "/StatusNotifierItem";
inline constexpr char kTrayMenuPath[] = "/MenuBar";

class SniTray : public Tray {
 public:
  using RunOnUi = std::function<void(const std::function<void()>&)>;
  // `connection` is the application's session-bus connection (may be null:
  // no tray then). Everything GDBus does happens on the interface thread.
  SniTray(GDBusConnection* connection, std::string id, RunOnUi run_on_ui);
  ~SniTray() override;

  void SetIcon(std::string_view png) override;
  void SetTooltip(std::string_view text) override;
  void SetMenu(std::vector<MenuEntry> entries) override;
  bool Checked(size_t index) override;
  void SetChecked(size_t index, bool checked) override;
  void OnClick(std::function<void()> hook) override;

  // The bus name the item is served under.
  const std::string& bus_name() const { return bus_name_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::string bus_name_;
};

}  // namespace base::window

#endif  // BASE_WINDOW_GTK_SNI_TRAY_H_
