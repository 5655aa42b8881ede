#include "base/window/gtk/sni_tray.h"

#include <fmt/core.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

namespace base::window {

namespace {

constexpr char kItemXml[] = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

}  // namespace

struct SniTray::Impl {
  GDBusConnection* connection = nullptr;
  std::string id;
  RunOnUi run_on_ui;
  guint registration = 0;
  guint name_id = 0;
  guint watcher_watch = 0;
  DbusmenuServer* server = nullptr;
  DbusmenuMenuitem* root = nullptr;

  std::mutex mu;  // guards the fields below
  std::string tooltip;
  std::vector<unsigned char> pixmap;  // ARGB32, network byte order
  int pixmap_w = 0, pixmap_h = 0;
  std::vector<MenuEntry> entries;
  std::vector<DbusmenuMenuitem*> items;  // one per entry
  std::function<void()> click;
  bool warned = false;

  void Emit(const char* signal) {
    if (connection)
      g_dbus_connection_emit_signal(connection, nullptr, kTrayItemPath,
                                    "org.kde.StatusNotifierItem", signal, nullptr, nullptr);
  }

  void RegisterWithWatcher() {
    g_dbus_connection_call(
        connection, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
        g_variant_new("(s)", g_dbus_connection_get_unique_name(connection)), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* self = static_cast<Impl*>(data);
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
          if (reply) g_variant_unref(reply);
          if (error) {
            std::lock_guard lock(self->mu);
            if (!self->warned) {
              self->warned = true;
              fmt::print(stderr, "tray: no tray host on the session bus ({})\n", error->message);
            }
            g_error_free(error);
          }
        },
        this);
  }

  static GVariant* GetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError**, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string n = name;
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id" || n == "Title") return g_variant_new_string(self->id.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "IconName")
      return g_variant_new_string(self->pixmap.empty() ? "application-x-executable" : "");
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "Menu") return g_variant_new_object_path(kTrayMenuPath);
    std::lock_guard lock(self->mu);
    GVariantBuilder icons;
    g_variant_builder_init(&icons, G_VARIANT_TYPE("a(iiay)"));
    if (!self->pixmap.empty()) {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, self->pixmap.data(),
                                                  self->pixmap.size(), 1);
      g_variant_builder_add(&icons, "(ii@ay)", self->pixmap_w, self->pixmap_h, bytes);
    }
    if (n == "IconPixmap") return g_variant_builder_end(&icons);
    if (n == "ToolTip") {
      GVariant* empty = g_variant_builder_end(&icons);
      GVariantBuilder none;
      g_variant_builder_init(&none, G_VARIANT_TYPE("a(iiay)"));
      g_variant_unref(g_variant_ref_sink(empty));
      return g_variant_new("(sa(iiay)ss)", "", &none, self->tooltip.c_str(), "");
    }
    g_variant_unref(g_variant_ref_sink(g_variant_builder_end(&icons)));
    return nullptr;
  }

  static void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::string(method) == "Activate") {
      std::function<void()> hook;
      {
        std::lock_guard lock(self->mu);
        hook = self->click;
      }
      if (hook) hook();
    }
  }

  void Refresh() {
    std::vector<std::pair<size_t, std::function<bool()>>> refreshers;
    {
      std::lock_guard lock(mu);
      for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].refresh_checked) refreshers.emplace_back(i, entries[i].refresh_checked);
    }
    for (auto& [i, f] : refreshers) SetCheckedOnUi(i, f());
  }

  void SetCheckedOnUi(size_t index, bool checked) {
    DbusmenuMenuitem* item = nullptr;
    {
      std::lock_guard lock(mu);
      if (index >= entries.size()) return;
      entries[index].checked = checked;
      item = items[index];
    }
    if (item)
      dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                         checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                 : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  }
};

SniTray::SniTray(GDBusConnection* connection, std::string id, RunOnUi run_on_ui)
    : impl_(std::make_unique<Impl>()) {
  impl_->connection = connection;
  impl_->id = std::move(id);
  impl_->run_on_ui = std::move(run_on_ui);
  bus_name_ = fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid());
  impl_->server = dbusmenu_server_new(kTrayMenuPath);
  impl_->root = dbusmenu_menuitem_new();
  dbusmenu_server_set_root(impl_->server, impl_->root);
  // The check marks follow outside state: read again whenever the menu opens.
  g_signal_connect(impl_->root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW,
                   G_CALLBACK(+[](DbusmenuMenuitem*, gpointer data) -> gboolean {
                     static_cast<Impl*>(data)->Refresh();
                     return FALSE;
                   }),
                   impl_.get());
  if (!connection) return;
  static const GDBusInterfaceVTable vtable = {Impl::Call, Impl::GetProperty, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  GError* error = nullptr;
  impl_->registration = g_dbus_connection_register_object(
      connection, kTrayItemPath, node->interfaces[0], &vtable, impl_.get(), nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!impl_->registration) {
    fmt::print(stderr, "tray: {}\n", error ? error->message : "cannot serve the tray item");
    if (error) g_error_free(error);
    return;
  }
  impl_->name_id =
      g_bus_own_name_on_connection(connection, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   nullptr, nullptr, nullptr, nullptr);
  // A tray host that appears later (or restarts) is told about the item again.
  impl_->watcher_watch = g_bus_watch_name_on_connection(
      connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        static_cast<Impl*>(data)->RegisterWithWatcher();
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::lock_guard lock(self->mu);
        if (!self->warned) {
          self->warned = true;
          fmt::print(stderr, "tray: no tray host on the session bus; going on without one\n");
        }
      },
      impl_.get(), nullptr);
}

SniTray::~SniTray() {
  if (impl_->watcher_watch) g_bus_unwatch_name(impl_->watcher_watch);
  if (impl_->name_id) g_bus_unown_name(impl_->name_id);
  if (impl_->registration)
    g_dbus_connection_unregister_object(impl_->connection, impl_->registration);
  if (impl_->root) g_object_unref(impl_->root);
  if (impl_->server) g_object_unref(impl_->server);
}

void SniTray::SetIcon(std::string_view png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                    nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* full = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (full) {
    GdkPixbuf* icon = gdk_pixbuf_scale_simple(full, 64, 64, GDK_INTERP_BILINEAR);
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(icon) ? g_object_ref(icon)
                                                     : gdk_pixbuf_add_alpha(icon, FALSE, 0, 0, 0);
    int w = gdk_pixbuf_get_width(rgba), h = gdk_pixbuf_get_height(rgba);
    int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_get_pixels(rgba);
    std::vector<unsigned char> argb;
    argb.reserve(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const guchar* p = pixels + y * stride + x * 4;
        argb.insert(argb.end(), {p[3], p[0], p[1], p[2]});
      }
    {
      std::lock_guard lock(impl_->mu);
      impl_->pixmap = std::move(argb);
      impl_->pixmap_w = w;
      impl_->pixmap_h = h;
    }
    g_object_unref(rgba);
    g_object_unref(icon);
    impl_->run_on_ui([&] { impl_->Emit("NewIcon"); });
  }
  g_object_unref(loader);
}

void SniTray::SetTooltip(std::string_view text) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->tooltip = std::string(text);
  }
  impl_->run_on_ui([&] { impl_->Emit("NewToolTip"); });
}

void SniTray::SetMenu(std::vector<MenuEntry> entries) {
  impl_->run_on_ui([&] {
    for (DbusmenuMenuitem* old : impl_->items) dbusmenu_menuitem_child_delete(impl_->root, old);
    std::vector<DbusmenuMenuitem*> items;
    for (size_t i = 0; i < entries.size(); ++i) {
      const MenuEntry& e = entries[i];
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      if (e.kind == MenuEntry::Kind::kSeparator) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      } else {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, e.label.c_str());
      }
      if (e.kind == MenuEntry::Kind::kCheckbox) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                       DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           e.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                     : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      }
      g_object_set_data(G_OBJECT(item), "zk-index", GSIZE_TO_POINTER(i));
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(+[](DbusmenuMenuitem* it, guint, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         size_t index =
                             GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(it), "zk-index"));
                         std::function<void()> handler;
                         bool flip = false;
                         bool now = false;
                         {
                           std::lock_guard lock(self->mu);
                           if (index >= self->entries.size()) return;
                           flip = self->entries[index].kind == MenuEntry::Kind::kCheckbox;
                           now = !self->entries[index].checked;
                           handler = self->entries[index].on_click;
                         }
                         if (flip) self->SetCheckedOnUi(index, now);
                         if (handler) handler();
                       }),
                       impl_.get());
      dbusmenu_menuitem_child_append(impl_->root, item);
      items.push_back(item);
      g_object_unref(item);  // the root holds it
    }
    std::lock_guard lock(impl_->mu);
    impl_->entries = std::move(entries);
    impl_->items = std::move(items);
  });
}

bool SniTray::Checked(size_t index) {
  std::lock_guard lock(impl_->mu);
  return index < impl_->entries.size() && impl_->entries[index].checked;
}

void SniTray::SetChecked(size_t index, bool checked) {
  impl_->run_on_ui([&] { impl_->SetCheckedOnUi(index, checked); });
}

void SniTray::OnClick(std::function<void()> hook) {
  std::lock_guard lock(impl_->mu);
  impl_->click = std::move(hook);
}

}  // namespace base::window
