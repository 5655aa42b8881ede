"""Drives the real program on the test's display the way a person does: the
mouse and keyboard through xdotool, and what the window shows read back
through the accessibility tree (the text a screen reader would speak, with
each element's place on the screen)."""

import os
import signal
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Every wait is for a state; the limit only ends a journey that never gets there.
LIMIT = float(os.environ.get("ZK_JOURNEY_WAIT", "40"))


def wait_for(what, predicate, limit=LIMIT):
    end = time.monotonic() + limit
    last = None
    while time.monotonic() < end:
        try:
            last = predicate()
        except Exception as e:  # the tree changes under a walk
            last = None
            err = e
        if last:
            return last
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def enable_accessibility():
    """Web content is exposed only once assistive technology is on."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                    "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                    "org.a11y.Status", "IsEnabled", "<true>"],
                   check=True, stdout=subprocess.DEVNULL)


class Node:
    def __init__(self, acc, role, name, text, depth):
        self.acc, self.role, self.name, self.text, self.depth = acc, role, name, text, depth

    def label(self):
        return self.name or self.text

    def __repr__(self):
        return "%s(%r, %r)" % (self.role, self.name, self.text[:60])


class Program:
    """One run of the program, with its output in files of the test's folder."""

    def __init__(self, binary, env, out_dir, tag, args=()):
        self.out_dir = out_dir
        self.stdout_path = os.path.join(out_dir, tag + ".stdout")
        self.stderr_path = os.path.join(out_dir, tag + ".stderr")
        self.proc = subprocess.Popen([binary, *args], env=env,
                                     stdout=open(self.stdout_path, "wb"),
                                     stderr=open(self.stderr_path, "wb"),
                                     start_new_session=True)

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait(self, limit):
        return self.proc.wait(timeout=limit)

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    # ---- the window, read back through the accessibility tree ----

    def _app(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == self.proc.pid:
                return app
        return None

    def nodes(self):
        """Every visible node of the program's windows, in document order."""
        out = []
        app = self._app()
        if app is None:
            return out

        def walk(acc, depth, in_page=False):
            try:
                # A hidden window, and what the page hides, are not shown.
                # (The widgets between a window and its page never say they are.)
                role = acc.get_role_name()
                if (depth == 1 or in_page) and not acc.get_state_set().contains(
                        Atspi.StateType.SHOWING):
                    return
                in_page = in_page or role == "document web"
                name = acc.get_name() or ""
                text = ""
                t = acc.get_text_iface() if hasattr(acc, "get_text_iface") else None
                if t is not None:
                    text = Atspi.Text.get_text(t, 0, -1) or ""
                out.append(Node(acc, role, name, text, depth))
                for i in range(acc.get_child_count()):
                    child = acc.get_child_at_index(i)
                    if child is not None:
                        walk(child, depth + 1, in_page)
            except gi.repository.GLib.Error:
                pass

        walk(app, 0)
        return out

    def text(self):
        """The window's text: every node's own text, one per line."""
        return "\n".join(n.text.replace("\ufffc", "") or n.name for n in self.nodes())

    def find(self, role=None, name=None, contains=None):
        for n in self.nodes():
            if role and n.role != role:
                continue
            label = n.label()
            if name is not None and label.strip() != name:
                continue
            if contains is not None and contains not in label:
                continue
            return n
        return None

    def wait_text(self, fragment, limit=LIMIT):
        return wait_for("%r in the window" % fragment, lambda: fragment in self.text(), limit)

    def wait_node(self, what, limit=LIMIT, **query):
        return wait_for(what, lambda: self.find(**query), limit)

    # ---- the person's hands ----

    def click(self, node):
        ext = node.acc.get_extents(Atspi.CoordType.SCREEN)
        x, y = ext.x + ext.width // 2, ext.y + ext.height // 2
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("click", "1")

    def type(self, text):
        xdotool("type", "--delay", "15", text)

    def key(self, *keys):
        xdotool("key", *keys)

    def window_ids(self, visible=True):
        args = ["search"] + (["--onlyvisible"] if visible else []) + ["--pid", str(self.proc.pid)]
        r = subprocess.run(["xdotool", *args], capture_output=True, text=True)
        return [w for w in r.stdout.split() if w]


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def screenshot(out_dir, name):
    subprocess.run(["import", "-window", "root", os.path.join(out_dir, name + ".png")],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
