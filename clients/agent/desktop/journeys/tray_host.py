"""A stand-in tray host for the test's session bus: it serves the
StatusNotifierWatcher that a panel's tray provides, so a program's tray item
registers as it would on a desktop, and prints "ready" once it owns the name.
The journeys then use the item the way the panel does: they read its menu over
dbusmenu and click an entry (see Tray in desktop.py).

  tray_host.py   (runs until killed)"""

import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""


class Watcher:
    def __init__(self, bus):
        self.bus = bus
        self.items = []  # "bus-name/object/path", in order of registration
        self.watches = {}

    def call(self, bus, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # An item names either its bus name (the object at the usual
            # path) or its object path (on the caller's connection).
            if service.startswith("/"):
                name, obj = sender, service
            else:
                name, obj = service, "/StatusNotifierItem"
            item = name + obj
            if item not in self.items:
                self.items.append(item)
                self.watches[item] = Gio.bus_watch_name_on_connection(
                    bus, name, Gio.BusNameWatcherFlags.NONE, None,
                    lambda *_a, item=item: self.drop(item))
                bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER,
                                "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
        invocation.return_value(None)

    def drop(self, item):
        if item in self.items:
            self.items.remove(item)
            Gio.bus_unwatch_name(self.watches.pop(item))
            self.bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER,
                                 "StatusNotifierItemUnregistered", GLib.Variant("(s)", (item,)))

    def get(self, bus, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    watcher = Watcher(bus)
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], watcher.call, watcher.get,
                        None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("tray host: cannot own " + WATCHER, file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
