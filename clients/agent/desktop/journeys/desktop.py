"""Drives the real program on the test's display the way a person does: the
mouse and keyboard through xdotool, and what the window shows read back
through the accessibility tree (the text a screen reader would speak, with
each element's place on the screen). Also the desktop around the program: a
virtual display, a window manager, a tray host and a notification daemon on
the test's session bus."""

import contextlib
import ctypes
import functools
import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# Every wait is for a state; the limit only ends a journey that never gets there.
LIMIT = float(os.environ.get("ZK_JOURNEY_WAIT", "60"))
HERE = os.path.dirname(os.path.abspath(__file__))

# A web page under a sanitizer build on a loaded machine may take seconds to
# answer one accessibility call; the library's default gives it 0.8 s and
# then reports "Did not receive a reply".
Atspi.set_timeout(15000, 30000)


# What reading a node that went away raises: the page's error, or a wrapper
# of a node the library could no longer build.
GONE = (GLib.Error, AttributeError, RuntimeError)


def wait_for(what, predicate, limit=LIMIT):
    end = time.monotonic() + limit
    last_error = None
    while True:
        try:
            got = predicate()
        except GONE as e:  # the tree changes under a walk
            got, last_error = None, e
        if got:
            return got
        if time.monotonic() >= end:
            raise AssertionError("waited %.0f s for %s, in vain" % (limit, what) +
                                 (" (last error: %s)" % last_error if last_error else ""))
        time.sleep(0.1)


def retried(what, action, tries=5):
    """Runs an accessibility call again when the page did not answer it."""
    for i in range(tries):
        try:
            return action()
        except GONE:
            if i == tries - 1:
                raise
            time.sleep(0.3)
    raise AssertionError(what)


def die_with_parent():
    """Run in a child before it starts: the child is killed when this
    process ends, also when a test runner kills it on a time-out."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


# ---- the desktop around the program ----

@contextlib.contextmanager
def virtual_display(size="1280x1024x24"):
    """An Xvfb of its own: the server picks a free display number, so runs
    side by side never race for one. Yields the DISPLAY value."""
    read_end, write_end = os.pipe()
    # Keys do not repeat: on a loaded machine the server may see a typed key
    # held long enough to repeat it.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
                               "-nolisten", "tcp", "-ardelay", "60000"], pass_fds=(write_end,),
                              preexec_fn=die_with_parent,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        raise RuntimeError("Xvfb did not start")
    try:
        yield ":" + number.decode()
    finally:
        server.terminate()
        server.wait()


def in_own_session(marker):
    """Runs this script again, with its arguments, on a display and a session
    bus of its own and returns that run's exit code; inside that run (the
    environment variable `marker` is set) returns None, and the run then ends
    with the session that runs it."""
    if os.environ.get(marker):
        die_with_parent()
        return None
    with virtual_display() as display:
        env = dict(os.environ, DISPLAY=display, **{marker: "1"})
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("XAUTHORITY", None)
        return subprocess.run(["dbus-run-session", "--", sys.executable,
                               os.path.abspath(sys.argv[0]), *sys.argv[1:]],
                              env=env, preexec_fn=die_with_parent).returncode


def _window_manager_ready():
    try:
        return "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
            timeout=10).stdout
    except subprocess.TimeoutExpired:  # the server is grabbed or busy; ask again
        return False


def start_window_manager(out_dir, tries=3):
    """Starts openbox and waits until it manages the screen. A window manager
    that exits or does not come up in its share of the limit is started
    again; what each try printed is kept in out_dir for reading a failure."""
    log_path = os.path.join(out_dir, "openbox.log")
    for attempt in range(1, tries + 1):
        with open(log_path, "ab") as log:
            log.write(b"--- try %d\n" % attempt)
            log.flush()
            wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=log, stderr=log,
                                  preexec_fn=die_with_parent)
        end = time.monotonic() + LIMIT / tries
        while wm.poll() is None and time.monotonic() < end:
            if _window_manager_ready():
                return wm
            time.sleep(0.1)
        state = "exited with %s" % wm.returncode if wm.poll() is not None else "never ready"
        wm.kill()
        wm.wait()
        with open(log_path, "ab") as log:
            log.write(b"--- try %d %s\n" % (attempt, state.encode()))
    with open(log_path, errors="replace") as log:
        raise AssertionError("the window manager did not start in %d tries; its output:\n%s" %
                             (tries, log.read()[-2000:]))


def enable_accessibility():
    """Web content is exposed only once assistive technology is on."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                    "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                    "org.a11y.Status", "IsEnabled", "<true>"],
                   check=True, stdout=subprocess.DEVNULL)


def _session_bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def _call(dest, path, iface, method, args=None, reply=None, timeout_ms=15000):
    result = _session_bus().call_sync(dest, path, iface, method, args,
                                      GLib.VariantType(reply) if reply else None,
                                      Gio.DBusCallFlags.NONE, timeout_ms, None)
    return result.unpack() if result is not None else None


def _has_owner(name):
    return _call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]


class Tray:
    """The panel's side of the tray: a stand-in host owns the watcher on the
    session bus (tray_host.py); this reads a registered item's menu and
    clicks it as the panel does when the user chooses an entry."""

    def __init__(self, out_dir):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "tray_host.py")],
                                     stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(out_dir, "tray_host.stderr"), "wb"),
                                     preexec_fn=die_with_parent)
        line = self.proc.stdout.readline()
        if line.strip() != b"ready":
            raise RuntimeError("the tray host did not start")

    def close(self):
        self.proc.terminate()
        self.proc.wait()

    def items(self):
        return _call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                     "org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                           "RegisteredStatusNotifierItems")), "(v)")[0]

    def item_of(self, pid, limit=LIMIT):
        """The registered item of process `pid` as (bus name, object path)."""

        def find():
            for item in self.items():
                name, path = item.split("/", 1)
                try:
                    owner = _call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                  GLib.Variant("(s)", (name,)), "(u)")[0]
                except GLib.Error:  # an earlier run's item, not yet dropped
                    continue
                if owner == pid:
                    return name, "/" + path
            return None

        return wait_for("the tray item of process %d" % pid, find, limit)

    def menu_labels(self, pid):
        return [label for _, label in self._entries(pid)[1]]

    def choose(self, pid, label):
        (name, menu), entries = self._entries(pid)
        ids = [i for i, text in entries if text == label]
        if not ids:
            raise AssertionError("no %r in the tray menu: %r" % (label, entries))
        _call(name, menu, "com.canonical.dbusmenu", "Event",
              GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), int(time.time()))))

    def _entries(self, pid):
        name, path = self.item_of(pid)
        menu = _call(name, path, "org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)")[0]
        # A panel tells the menu it is about to open, then reads it.
        _call(name, menu, "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)),
              "(b)")
        _, (_, _, children) = _call(name, menu, "com.canonical.dbusmenu", "GetLayout",
                                    GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        entries = [(child[0], child[1].get("label", "")) for child in children]
        return (name, menu), entries


class Notifications:
    """A notification daemon on the session bus (python-dbusmock's template)
    that records what it is asked to show."""

    NAME = "org.freedesktop.Notifications"
    PATH = "/org/freedesktop/Notifications"

    def __init__(self, out_dir):
        self.proc = subprocess.Popen(
            [sys.executable, "-m", "dbusmock", "--session", "--template", "notification_daemon"],
            stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(out_dir, "notifications.stderr"), "wb"),
            preexec_fn=die_with_parent)
        wait_for("the notification daemon", lambda: _has_owner(self.NAME))

    def close(self):
        self.proc.terminate()
        self.proc.wait()

    def click_last(self):
        """The user clicks the last notification shown: the daemon reports
        its default action, as a desktop's notification daemon does."""
        shown = _call(self.NAME, self.PATH, "org.freedesktop.DBus.Mock", "GetMethodCalls",
                      GLib.Variant("(s)", ("Notify",)), "(a(tav))")[0]
        # The template numbers notifications from 1 in the order they come.
        number = len(shown)
        _call(self.NAME, self.PATH, "org.freedesktop.DBus.Mock", "EmitSignal",
              GLib.Variant("(sssav)", (self.NAME, "ActionInvoked", "us", [
                  GLib.Variant("u", number), GLib.Variant("s", "default")])))

    def shown(self):
        """Each Notify call as (summary, body, hints)."""
        calls = _call(self.NAME, self.PATH, "org.freedesktop.DBus.Mock", "GetMethodCalls",
                      GLib.Variant("(s)", ("Notify",)), "(a(tav))")[0]
        out = []
        for _, args in calls:
            out.append((args[3], args[4], args[6]))
        return out


# ---- the program and its window ----

class Node:
    """One element of the window as read in one walk of the tree. `refind`,
    when set, finds the element again (a fresh Node or None): the page may
    draw it anew, and a reload or a restart replaces every node."""

    def __init__(self, acc, role, name, text, depth, editable, focused=False, placeholder="",
                 in_page=False):
        self.acc, self.role, self.name, self.text, self.depth = acc, role, name, text, depth
        self.in_page = in_page  # the page's document or within it
        self._editable = editable
        self._focused = focused
        self.placeholder = placeholder
        self.refind = None

    def label(self):
        return self.name or self.text

    def editable(self):
        return self._editable

    def focused(self):
        return self._focused

    def value(self):
        """What an input field holds: its text, unless that is the
        placeholder an empty field reads as."""
        return "" if self.placeholder and self.text == self.placeholder else self.text

    def __repr__(self):
        return "%s(%r, %r)" % (self.role, self.name, self.text[:60])


def _matches(node, role, name, contains, where):
    """Whether a node answers a query of find(): its role, its whole label,
    a part of its label, and a test of its own (each when given)."""
    if role and node.role != role:
        return False
    label = node.label()
    if name is not None and label.strip() != name:
        return False
    if contains is not None and contains not in label:
        return False
    return where is None or bool(where(node))


class _Launched:
    """A child that a desktop launcher spawned, with what the journeys use of
    subprocess.Popen."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        if self.returncode is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def wait(self, timeout=None):
        end = None if timeout is None else time.monotonic() + timeout
        while self.poll() is None:
            if end is not None and time.monotonic() >= end:
                raise subprocess.TimeoutExpired(str(self.pid), timeout)
            time.sleep(0.05)
        return self.returncode


class Program:
    """One run of the program, with its output in files of the test's folder."""

    def __init__(self, binary, env, out_dir, tag, args=()):
        self._name_output(out_dir, tag)
        self.proc = subprocess.Popen([binary, *args], env=env,
                                     stdout=open(self.stdout_path, "wb"),
                                     stderr=open(self.stderr_path, "wb"),
                                     start_new_session=True, preexec_fn=die_with_parent)

    @classmethod
    def from_entry(cls, entry, env, out_dir, tag):
        """Starts the program as a desktop session starts a desktop entry
        (the autostart entries at login): GIO's launcher reads the entry's
        Exec line and runs what it says, in `env`."""
        self = cls.__new__(cls)
        self._name_output(out_dir, tag)
        context = Gio.AppLaunchContext()
        for name in set(os.environ) - set(env):
            context.unsetenv(name)
        for name, value in env.items():
            context.setenv(name, value)
        pids = []
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err, \
                open(os.devnull, "rb") as none:
            launched = Gio.DesktopAppInfo.new_from_filename(entry).launch_uris_as_manager_with_fds(
                [], context, GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD,
                None, None, lambda _info, pid, *_: pids.append(pid), None,
                none.fileno(), out.fileno(), err.fileno())
        if not launched or len(pids) != 1:
            raise AssertionError("the desktop entry %s started %r" % (entry, pids))
        self.proc = _Launched(pids[0])
        return self

    def _name_output(self, out_dir, tag):
        self.out_dir = out_dir
        self.stdout_path = os.path.join(out_dir, tag + ".stdout")
        self.stderr_path = os.path.join(out_dir, tag + ".stderr")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait(self, limit):
        return self.proc.wait(timeout=limit)

    def kill(self):
        if self.proc.poll() is None:
            try:  # a session of its own, with its page's processes
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:  # a launcher's child leads no group
                os.kill(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    # ---- the window, read back through the accessibility tree ----

    def _app(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            try:
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_process_id() == self.proc.pid:
                    return app
            except GONE:  # an application that went away
                continue
        return None

    # How many walks of the tree the journeys made and how long they took,
    # and how often they met the window changing under them: walks done
    # again, nodes found again for a click, clicks again for the focus.
    walks = 0
    walk_seconds = 0.0
    walks_again = 0
    found_again = 0
    focus_again = 0

    @classmethod
    def counts(cls):
        return ("%d reads of the window, %.1f s in all; %d walked again, %d nodes found "
                "again, %d clicked again for the focus" % (
                    cls.walks, cls.walk_seconds, cls.walks_again, cls.found_again,
                    cls.focus_again))

    # A walk during which a node went away may have missed a part of the
    # window; it is walked again, up to this many times in all.
    WALKS_PER_READ = 3

    def nodes(self, scrolled_away=False):
        """Every visible node of the program's windows, in document order
        (with `scrolled_away`, also those of the page scrolled out of view):
        a walk that nothing went away from, when one of a few is."""
        for i in range(self.WALKS_PER_READ):
            Program.walks_again += i > 0
            started = time.monotonic()
            try:
                out, whole = self._walk(scrolled_away)
            finally:
                Program.walks += 1
                Program.walk_seconds += time.monotonic() - started
            if whole:
                break
        return out

    def _walk(self, scrolled_away):
        """The nodes, and whether the walk read every one of them."""
        whole = [True]
        out = list(self._visit(scrolled_away, whole))
        return out, whole[0]

    def first_node(self, role=None, name=None, contains=None, where=None):
        """The first visible node that matches, as find() matches, or None.
        The walk ends there: a read that waits for one node costs the same
        however much else the window shows. A walk that a node went away
        from is not read again; a wait reads once more anyway."""
        return next((n for n in self._visit(False, [True])
                     if _matches(n, role, name, contains, where)), None)

    def _visit(self, scrolled_away, whole):
        """Yields the nodes as it walks them; whole[0] turns False when one
        went away under the walk."""
        app = self._app()
        if app is None:  # not started yet, or ended: nothing to walk again
            return

        def walk(acc, depth, in_page=False):
            try:
                # A hidden window, and what the page hides, are not shown.
                # (The widgets between a window and its page never say they are.)
                role = acc.get_role_name()
                states = acc.get_state_set()
                if (depth == 1 or (in_page and not scrolled_away)) and not states.contains(
                        Atspi.StateType.SHOWING):
                    return
                in_page = in_page or role == "document web"
                name = acc.get_name() or ""
                text = ""
                t = acc.get_text_iface() if hasattr(acc, "get_text_iface") else None
                if t is not None:
                    text = Atspi.Text.get_text(t, 0, -1) or ""
                editable = states.contains(Atspi.StateType.EDITABLE)
                # An empty field reads as its placeholder.
                placeholder = ((acc.get_attributes() or {}).get("placeholder-text", "")
                               if editable else "")
                yield Node(acc, role, name, text, depth, editable,
                           states.contains(Atspi.StateType.FOCUSED), placeholder, in_page)
                for i in range(acc.get_child_count()):
                    child = acc.get_child_at_index(i)
                    if child is not None:
                        yield from walk(child, depth + 1, in_page)
            except GONE as e:
                whole[0] = False
                if os.environ.get("ZK_DEBUG_WALK"):
                    print("torn at depth %d: %r" % (depth, e), file=sys.stderr)

        yield from walk(app, 0)

    def text(self):
        """The window's text: every node's own text, one per line."""
        return "\n".join(n.text.replace("\ufffc", "") or n.name for n in self.nodes())

    def page_nodes(self):
        """The nodes of a read that reached the page, or None: a check that
        something is not shown holds only on such a read."""
        out = self.nodes()
        return out if any(n.role == "document web" for n in out) else None

    def find(self, role=None, name=None, contains=None, where=None):
        """The first node that matches, able to find itself again."""
        query = functools.partial(self._first, role, name, contains, where)
        node = query()
        if node is not None:
            node.refind = query
        return node

    def _first(self, role, name, contains, where):
        return next((n for n in self.nodes() if _matches(n, role, name, contains, where)), None)

    def wait_text(self, fragment, limit=LIMIT):
        return wait_for("%r in the window" % fragment, lambda: fragment in self.text(), limit)

    def wait_node(self, what, limit=LIMIT, **query):
        return wait_for(what, lambda: self.find(**query), limit)

    def wait_found(self, what, finder, limit=LIMIT):
        """Waits for finder() to return a node; the node finds itself again
        with finder (for nodes that find() with a query cannot name)."""
        node = wait_for(what, finder, limit)
        node.refind = finder
        return node

    # ---- the person's hands ----

    def click(self, node, limit=LIMIT):
        """Clicks the middle of a node once it is on the screen, and only if
        it is still there when the pointer arrives. A node gone stale (drawn
        anew by the page, or left behind by a reload or a restart) is found
        again through its `refind`; without one, it is read again until it
        answers."""
        held = [node]

        def attempt():
            n = held[0]
            if n is None:
                Program.found_again += 1
                n = held[0] = node.refind()
                if n is None:
                    return False
            spot = self._spot(n)
            if spot is None:
                if node.refind is not None:
                    held[0] = None
                return False
            xdotool("mousemove", "--sync", *spot)
            if self._spot(n) != spot:  # it moved, or went, as the pointer came
                return False
            xdotool("click", "1")
            return True

        wait_for("a click on %r" % (node,), attempt, limit)

    @staticmethod
    def _spot(node):
        """The middle of a node on the screen, or None when it is not shown
        there (gone, hidden or not laid out)."""
        try:
            states = node.acc.get_state_set()
            if states.contains(Atspi.StateType.DEFUNCT):
                return None
            ext = node.acc.get_extents(Atspi.CoordType.SCREEN)
        except GONE:
            return None
        # A widget not laid out yet says it is at the least integer.
        if ext.width <= 0 or ext.height <= 0 or ext.x < 0 or ext.y < 0:
            return None
        return str(ext.x + ext.width // 2), str(ext.y + ext.height // 2)

    def click_on(self, what, limit=LIMIT, **query):
        """Finds a node and clicks it; a node that went away before the
        click (the page drew it anew) is looked up again."""
        self.click(self.wait_node(what, limit, **query), limit)

    def focus(self, node, limit=LIMIT):
        """Clicks an input field until it holds the keyboard focus, so that
        what is typed next goes into it (a click may land before the window
        manager gave the window the focus). Returns the field as read then."""
        end = time.monotonic() + limit
        while True:
            self.click(node, limit)
            try:
                return wait_for("the keyboard focus in %r" % (node,),
                                lambda: self._focused(node), min(limit, 10))
            except AssertionError:
                if time.monotonic() >= end:
                    raise
                Program.focus_again += 1

    @staticmethod
    def _focused(node):
        if node.refind is None:
            return node if node.acc.get_state_set().contains(Atspi.StateType.FOCUSED) else None
        fresh = node.refind()
        return fresh if fresh is not None and fresh.focused() else None

    def type(self, text):
        xdotool("type", "--delay", "15", text)

    def key(self, *keys):
        xdotool("key", *keys)

    def resize(self, width, height):
        """Gives the main window this size, as a person drags its corner;
        returns the page's box on the screen as (x, y, width, height), read
        back from the page once it has that size."""
        window = wait_for("the main window", lambda: self.window_ids())[0]
        subprocess.run(["wmctrl", "-i", "-r", window, "-b",
                        "remove,maximized_vert,maximized_horz"], check=True)
        xdotool("windowsize", "--sync", window, str(width), str(height))
        return wait_for("the page at %dx%d" % (width, height), lambda: (
            lambda page: page if page and page[2:] == (width, height) else None)(self.page_box()))

    def page_box(self):
        page = self.find(role="document web")
        return box(page) if page is not None else None

    def window_ids(self, visible=True):
        args = ["search"] + (["--onlyvisible"] if visible else []) + ["--pid", str(self.proc.pid)]
        r = subprocess.run(["xdotool", *args], capture_output=True, text=True)
        return [w for w in r.stdout.split() if w]


def box(node):
    """A node's place on the screen as (x, y, width, height)."""
    ext = retried("the place of %r" % node, lambda: node.acc.get_extents(Atspi.CoordType.SCREEN))
    return ext.x, ext.y, ext.width, ext.height


def inside(inner, outer):
    """Whether box `inner` lies wholly within box `outer` (and is not empty)."""
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return w > 0 and h > 0 and x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


_CLIPBOARD_OWNER = """
import sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.stdin.read(), -1)
print("held", flush=True)
Gtk.main()
"""


class Clipboard:
    """Text on the display's clipboard, held by a small program of its own as
    the program the user copied from holds it, until closed (for pasting
    more than typing could give)."""

    def __init__(self, text):
        env = dict(os.environ, NO_AT_BRIDGE="1")
        self.proc = subprocess.Popen([sys.executable, "-c", _CLIPBOARD_OWNER], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, preexec_fn=die_with_parent)
        self.proc.stdin.write(text)
        self.proc.stdin.close()
        if self.proc.stdout.readline().strip() != "held":
            raise AssertionError("the clipboard's owner never held the text")

    def close(self):
        self.proc.kill()
        self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def dump_tree(program, path):
    """The window's accessibility tree as text, for reading a failure."""
    try:
        lines = ["%s%s" % ("  " * n.depth, n) for n in program.nodes()]
    except GONE as e:
        lines = ["(tree unreadable: %s)" % e]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def xdotool(*args):
    # xdotool reads the text it types through the locale: in the C locale it
    # drops every character that is not ASCII. The person's keyboard does not
    # depend on the program's locale, so it always types in UTF-8.
    subprocess.run(["xdotool", *args], check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))


def screenshot(out_dir, name):
    subprocess.run(["import", "-window", "root", os.path.join(out_dir, name + ".png")],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def window_image(window):
    """The window's pixels as the X server shows them: (width, height, rows),
    each row its RGB bytes."""
    data = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                          capture_output=True, check=True).stdout
    # A binary PPM: "P6", width, height and the largest value, each after
    # white space, then one white space character and the pixels.
    fields, pos = [], 2
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[pos:end]))
        pos = end
    width, height, _ = fields
    pixels = data[pos + 1:]
    return width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]
