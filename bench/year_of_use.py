#!/usr/bin/python3
"""A year of use against the first day: the real zendro-agent started on a
data folder filled as a year of use leaves it (bench/year_data.cpp, through
the program's own stores) and on the same signed-in folder without that data,
alternated, on a virtual display of its own against a loopback platform. What
the window shows is read back through the accessibility tree, as the
journeys read it. Per run:

  - start to the first painted page: the page's first text in the window;
  - start to the history list showing titles (the 2,600-message
    conversation's title; in the empty folder, the list's empty line), and
    that the list counts every stored conversation;
  - the same moments as the page tells them ("zk-frame" lines in the
    program's output): its first frame, its first screen and the list taken
    in, which no read of the window holds up;
  - the proportional set size of the program's process tree after 10 s,
    its anonymous part, and of that the program's own and its web
    process's;
  - a click on each of the three longest conversations until its last
    message is painted in the view, as the page measures it from the click
    (it writes the figures to the program's output, where they are read
    without a read of the window holding the page up), and then that the
    message is in the window as the accessibility tree shows it.

Prints the medians with their quartiles and the ratios of the medians as a
table, with the machine's load.

  bench/year_of_use.py [--opens [--against OTHER]] [PROGRAM [YEAR_DATA]]

--opens starts the program on the filled folder only and times the opens
alone: no empty folder, no idle wait and no memory figures. --against
alternates each start with one of OTHER (another build of the program) on
the same folder, and prints both.
The defaults are the benchmark build's (scripts/bench builds build/bench).
YEAR_OF_USE_RUNS sets the runs of each folder (5)."""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "clients", "agent", "desktop", "journeys"))
os.environ.setdefault("ZK_JOURNEY_WAIT", "120")
import desktop  # noqa: E402
import fakes  # noqa: E402

RUNS = int(os.environ.get("YEAR_OF_USE_RUNS", "5"))
IDLE_SECONDS = 10
EMPTY_LIST = "还没有对话"
# How many nodes from the end of the window's tree a read looks at.
LAST_NODES = 300


def tree_pss_kib(root):
    """The summed PSS of `root` and every process below it, and of that the
    anonymous part: the rest is shared libraries and files, whose share
    falls as other programs on the machine map the same ones. Also the
    anonymous part of `root` alone and of the web processes below it."""
    parent = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                parent[int(name)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
    keep, grew = {root}, True
    while grew:
        grew = False
        for pid, ppid in parent.items():
            if pid not in keep and ppid in keep:
                keep.add(pid)
                grew = True
    total, anon, own, web = 0, 0, 0, 0
    for pid in keep:
        try:
            with open("/proc/%d/comm" % pid) as f:
                name = f.read().strip()
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                    elif line.startswith("Pss_Anon:"):
                        kib = int(line.split()[1])
                        anon += kib
                        if pid == root:
                            own += kib
                        elif name.startswith("WebKitWebProces"):
                            web += kib
        except OSError:
            pass
    return total, anon, own, web


class Folder:
    """A home with a signed-in data folder, filled or not."""

    def __init__(self, name, platform, year_data=None):
        self.name = name
        self.home = tempfile.mkdtemp(prefix="zk-year-%s-" % name)
        self.data = os.path.join(self.home, ".zendro-agent")
        os.makedirs(self.data, mode=0o700)
        with open(os.path.join(self.data, "config.json"), "w") as f:
            json.dump({"server_url": platform.url, "auth_token": fakes.TOKEN,
                       "username": fakes.USERNAME, "email": "xm@example.com"}, f)
        self.longest = []
        if year_data:
            started = time.monotonic()
            made = subprocess.run([year_data], env=dict(self.env(), HOME=self.home),
                                  capture_output=True, text=True)
            if made.returncode != 0:
                raise RuntimeError("year_data failed: " + made.stderr)
            self.longest = [json.loads(line) for line in made.stdout.splitlines() if line]
            size = os.path.getsize(os.path.join(self.data, "history.db"))
            print("made a year of data in %.0f s (history.db %.1f MB)" % (
                time.monotonic() - started, size / 1e6), flush=True)

    def env(self, gateway=None):
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1",
        })
        # The page writes what it measures to the program's output.
        env["ZK_PAGE_CONSOLE"] = "1"
        if gateway is not None:
            env.update({"ZENDRO_GATEWAY_BASE_URL": gateway.url + "/v1",
                        "ZENDRO_GATEWAY_API_KEY": "sk-bench"})
        env.pop("NO_AT_BRIDGE", None)
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy"):
            env.pop(name, None)
        return env


def page_text_shown(app):
    """True once the page has put text of its own into the window. The walk
    stops at that text, so the read costs the same in both folders."""
    return app.first_node(
        where=lambda n: n.in_page and n.role != "document web" and n.label().strip()) is not None


def last_text_holds(app, fragment):
    """True when the page shows `fragment` among the last nodes of the
    window's tree, read from the end backwards: the newest message is near the
    end, so a read does not walk the rest of a long conversation."""
    root = app._app()
    if root is None:
        return False
    budget = [LAST_NODES]

    def walk(acc, in_page):
        budget[0] -= 1
        if budget[0] < 0:
            return False
        try:
            role = acc.get_role_name()
            if in_page and not acc.get_state_set().contains(desktop.Atspi.StateType.SHOWING):
                return False
            in_page = in_page or role == "document web"
            text = acc.get_text_iface() if hasattr(acc, "get_text_iface") else None
            if in_page and text is not None and fragment in (
                    desktop.Atspi.Text.get_text(text, 0, -1) or ""):
                return True
            for i in reversed(range(acc.get_child_count())):
                child = acc.get_child_at_index(i)
                if child is not None and walk(child, in_page):
                    return True
        except desktop.GONE:
            pass
        return False

    return walk(root, False)


OPEN_LINE = "zk-open "
FRAME_LINE = "zk-frame "


def page_lines(app, prefix):
    """What follows `prefix` on each line the page wrote to the program's
    output, in order."""
    found = []
    for path in (app.stdout_path, app.stderr_path):
        with open(path, "rb") as f:
            for line in f.read().decode("utf-8", "replace").splitlines():
                at = line.find(prefix)
                if at >= 0:
                    found.append(line[at + len(prefix):])
    return found


def page_open_figures(app, session):
    """The page's figures of its last open of `session`, or None: the line
    "zk-open {json}" the page writes to the program's output."""
    found = None
    for text in page_lines(app, OPEN_LINE):
        try:
            figures = json.loads(text)
        except ValueError:
            continue
        if figures.get("session") == session:
            found = figures
    return found


def page_frames(app, started_epoch):
    """Seconds from the start to each frame the page says it painted
    ("zk-frame first|screen|list <painted epoch ms> ..."): the page's own clock,
    which no read of the window holds up."""
    frames = {}
    for text in page_lines(app, FRAME_LINE):
        parts = text.split()
        if len(parts) >= 2 and parts[0] not in frames:
            try:
                frames[parts[0]] = float(parts[1]) / 1000.0 - started_epoch
            except ValueError:
                continue
    return frames


def one_run(program, folder, gateway, out_dir, opens_only=False):
    """Times one start of the program on `folder`; returns the figures."""
    figures = {}
    started = time.monotonic()
    started_epoch = time.time()
    app = desktop.Program(program, folder.env(gateway), out_dir, folder.name)
    try:
        desktop.wait_for("the first painted page", lambda: page_text_shown(app))
        figures["first page"] = time.monotonic() - started
        shown = folder.longest[0]["title"] if folder.longest else EMPTY_LIST
        desktop.wait_for("the history list", lambda: app.first_node(contains=shown))
        figures["history list"] = time.monotonic() - started
        for name, at in page_frames(app, started_epoch).items():
            figures["frame " + name] = at
        if folder.longest:
            count = app.find(role="push button", contains="历史")
            figures["listed"] = count.label() if count else "?"
        if not opens_only:
            time.sleep(max(0.0, IDLE_SECONDS - (time.monotonic() - started)))
            pss, anon, own, web = tree_pss_kib(app.proc.pid)
            figures["idle pss"], figures["idle anon"] = pss / 1024.0, anon / 1024.0
            figures["idle anon own"], figures["idle anon web"] = own / 1024.0, web / 1024.0
        else:
            # The page settled after its start, as a user's click meets it.
            time.sleep(2)
        for i, conversation in enumerate(folder.longest):
            app.click_on("the row of %r" % conversation["title"], role="push button",
                         contains=conversation["title"])
            n = conversation["messages"]
            # The page's own figures first: a read of the window meanwhile
            # would hold the page up, as the web process answers it on the
            # thread that builds the rows.
            page = desktop.wait_for("the page's figures of opening %r" % conversation["title"],
                                    lambda: page_open_figures(app, conversation["id"]))
            figures["open %d" % n] = page["total"] / 1000.0
            figures["paint %d" % n] = float(page["total"] - page["applied"])
            for part in ("switched", "host", "applied", "markdown", "markdownMs", "formulas", "formulasMs",
                         "frames", "typeset"):
                if part in page:
                    figures["%s %d" % (part, n)] = float(page[part])
            read = time.monotonic()
            desktop.wait_for("the last message of %r" % conversation["title"],
                             lambda: last_text_holds(app, conversation["last"]))
            figures["read %d" % n] = time.monotonic() - read
    finally:
        app.kill()
    return figures


def median(runs, key):
    values = [r[key] for r in runs if key in r]
    return statistics.median(values) if values else None


def quartiles(runs, key):
    """The first and third quartiles, or None with fewer than two runs."""
    values = [r[key] for r in runs if key in r]
    if len(values) < 2:
        return None
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def with_quartiles(runs, key):
    """The median with the quartiles after it, as "1.02 (0.98-1.10)"."""
    value, spread = median(runs, key), quartiles(runs, key)
    if value is None:
        return "-"
    return "%.2f" % value + ("" if spread is None else " (%.2f-%.2f)" % spread)


def main():
    args = sys.argv[1:]
    opens_only = "--opens" in args
    args = [a for a in args if a != "--opens"]
    against = None
    if "--against" in args:
        at = args.index("--against")
        against = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    program = os.path.abspath(args[0] if len(args) > 0 else
                              os.path.join(ROOT, "build/bench/clients/agent/desktop/zendro-agent"))
    year_data = os.path.abspath(args[1] if len(args) > 1 else
                                os.path.join(ROOT, "build/bench/bench/year_data"))
    for binary in (program, year_data):
        if not os.access(binary, os.X_OK):
            print("year_of_use: %s is missing (build zendro-agent and year_data)" % binary,
                  file=sys.stderr)
            return 1
    if not os.environ.get("ZK_YEAR_SESSION"):
        with desktop.virtual_display() as display:
            env = dict(os.environ, DISPLAY=display, ZK_YEAR_SESSION="1")
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            env.pop("XAUTHORITY", None)
            return subprocess.run(["dbus-run-session", "--", sys.executable,
                                   os.path.abspath(__file__), program, year_data] +
                                  (["--opens"] if opens_only else []) +
                                  (["--against", against] if against else []),
                                  env=env, preexec_fn=desktop.die_with_parent).returncode
    desktop.die_with_parent()
    out_dir = tempfile.mkdtemp(prefix="zk-year-out-")
    platform = fakes.Platform()
    gateway = fakes.Gateway("sk-bench")
    wm = desktop.start_window_manager(out_dir)
    desktop.enable_accessibility()
    folders = [Folder("year", platform, year_data)]
    # What is started in turn: a name, the program and its folder.
    starts = [("year", program, folders[0])]
    if not opens_only:
        folders.insert(0, Folder("empty", platform))
        starts.insert(0, ("empty", program, folders[0]))
    elif against:
        starts.append(("against", against, folders[0]))
    loads = [os.getloadavg()[0]]
    runs = {name: [] for name, _, _ in starts}
    try:
        # One start of each first, not counted: the web view's own storage
        # is made as on any start after the first.
        for name, binary, folder in starts:
            one_run(binary, folder, gateway, out_dir, opens_only)
        for i in range(RUNS):
            for name, binary, folder in starts:
                runs[name].append(one_run(binary, folder, gateway, out_dir, opens_only))
                loads.append(os.getloadavg()[0])
            print("run %d: %s" % (i + 1, "; ".join(
                "%s %s" % (name, ", ".join("%s %s" % (k, ("%.2f" % v) if isinstance(v, float)
                                                      else v)
                                           for k, v in runs[name][-1].items()))
                for name, _, _ in starts)), flush=True)
    except BaseException:
        desktop.screenshot(out_dir, "failed")
        print("year_of_use: failed; the screen and the program's output are in " + out_dir,
              file=sys.stderr)
        raise
    finally:
        platform.close()
        gateway.close()
        wm.terminate()
        wm.wait()
    empty, year = runs.get("empty", []), runs["year"]
    print("\nmedians of %d alternated runs; load average (1 min) %.1f-%.1f, median %.1f, on %d "
          "cores" % (RUNS, min(loads), max(loads), statistics.median(loads), os.cpu_count()))
    print("%-46s %24s %24s %8s" % ("", "empty: median (q1-q3)", "a year: median (q1-q3)",
                                    "ratio"))
    for key, label, unit in () if opens_only else (("first page", "start to first painted page", "s"),
                             ("frame first", "  the page's first frame, as it tells", "s"),
                             ("frame screen", "  its first screen (main view)", "s"),
                             ("history list", "start to the history list showing titles", "s"),
                             ("frame list", "  the list taken in, as the page tells", "s"),
                             ("idle pss", "PSS of the process tree after %d s" % IDLE_SECONDS,
                              "MiB"),
                             ("idle anon", "  of which anonymous", "MiB"),
                             ("idle anon own", "    the program's own", "MiB"),
                             ("idle anon web", "    its web process's", "MiB")):
        e, y = median(empty, key), median(year, key)
        print("%-46s %24s %24s %8s" % ("%s (%s)" % (label, unit), with_quartiles(empty, key),
                                        with_quartiles(year, key),
                                        "%.2fx" % (y / e) if e and y is not None else "-"))
    # The opens: median and quartiles of each program started on the year.
    shown = [name for name in runs if name != "empty"]
    print("%-46s" % "the opens" + "".join(" %22s" % ("%s: median (q1-q3)" % (
        "this" if name == "year" else "against")) for name in shown))
    for conversation in folders[-1].longest:
        n = conversation["messages"]
        for label, key, scale in (
                ("open %d messages: click to last painted (ms)" % n, "open", 1000),
                ("  the shown one taken down (ms after the click)", "switched", 1),
                ("  host answered (ms after the click)", "host", 1),
                ("  rows built (ms after the click)", "applied", 1),
                ("  rows built to last painted (ms)", "paint", 1),
                ("  of which Markdown (ms)", "markdownMs", 1),
                ("  messages whose Markdown was rendered", "markdown", 1),
                ("  formulas typeset", "formulas", 1),
                ("    in (ms, a part of the Markdown's)", "formulasMs", 1),
                ("  frames until the last one painted", "frames", 1),
                ("  formulas of the rows built typeset (ms)", "typeset", 1),
                ("  then found in the accessibility tree (ms)", "read", 1000)):
            cells = []
            for name in shown:
                value = median(runs[name], "%s %d" % (key, n))
                spread = quartiles(runs[name], "%s %d" % (key, n))
                cells.append("-" if value is None else "%.0f" % (scale * value) + (
                    "" if spread is None else " (%.0f-%.0f)" % (scale * spread[0],
                                                               scale * spread[1])))
            print("%-46s" % label + "".join(" %22s" % c for c in cells))
    listed = {r.get("listed") for r in year}
    print("the history list's heading in the filled folder: %s" % ", ".join(sorted(listed)))
    for folder in folders:
        shutil.rmtree(folder.home, ignore_errors=True)
    shutil.rmtree(out_dir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
