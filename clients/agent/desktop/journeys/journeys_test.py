"""A user's journeys through the real desktop program: the build's own
zendro-agent (real hub, stores and page) on the test's display with a window
manager, on the test's private session bus, with a throwaway home, a loopback
platform and a loopback model gateway. The journeys run in order and share
the home, as one person's use of the program does.

  journeys_test.py PROGRAM OUTPUT_FOLDER

Screenshots of a failing journey and the program's output go to OUTPUT_FOLDER."""

import functools
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import fakes  # noqa: E402
from desktop import wait_for  # noqa: E402

PROGRAM = ""
OUT = ""
GATEWAY_KEY = "sk-gw-SECRET-88e1b0"
EDITABLE = desktop.Atspi.StateType.EDITABLE


def journey(test):
    """Keeps a screenshot of the screen when the journey fails."""

    @functools.wraps(test)
    def run(self):
        try:
            test(self)
        except BaseException:
            desktop.screenshot(OUT, test.__name__)
            raise

    return run


class Journeys(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="zk-journeys-")
        cls.data = os.path.join(cls.home, ".zendro-agent")
        os.makedirs(cls.data, mode=0o700)
        cls.platform = fakes.Platform()
        cls.gateway = fakes.Gateway()
        # The platform's address is the settings file's, as an installer or
        # an administrator would write it.
        with open(os.path.join(cls.data, "config.json"), "w") as f:
            json.dump({"server_url": cls.platform.url}, f)
        cls.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        wait_for("the window manager", lambda: subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
            text=True).stdout.find("window id") >= 0)
        desktop.enable_accessibility()
        cls.runs = 0
        cls.app = None

    @classmethod
    def tearDownClass(cls):
        # What the fakes received, for reading a failure.
        for fake, name in ((cls.platform, "platform"), (cls.gateway, "gateway")):
            with open(os.path.join(OUT, name + "_requests.txt"), "w") as f:
                for r in fake.seen():
                    f.write("%s %s\n%s\n\n" % (r.method, r.path,
                                                  r.body.decode("utf-8", "replace")))
        if cls.app:
            cls.app.kill()
        cls.wm.terminate()
        cls.wm.wait()
        cls.platform.close()
        cls.gateway.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    @classmethod
    def env(cls, bus=True):
        env = dict(os.environ)
        env.update({
            "HOME": cls.home,
            "XDG_CONFIG_HOME": os.path.join(cls.home, ".config"),
            "XDG_DATA_HOME": os.path.join(cls.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(cls.home, ".cache"),
            "ZENDRO_GATEWAY_BASE_URL": cls.gateway.url + "/v1",
            "ZENDRO_GATEWAY_API_KEY": GATEWAY_KEY,
            # The program ends with _exit, past its teardown, on purpose.
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1",
            "no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1",
        })
        env.pop("NO_AT_BRIDGE", None)
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy"):
            env.pop(name, None)
        if not bus:
            # A bus address that leads nowhere: no session bus, and none
            # started on the display's behalf either.
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(cls.home, "no-bus")
        return env

    @classmethod
    def start(cls, tag=None, bus=True):
        cls.runs += 1
        # A journey that failed may leave its program running; the next
        # journey starts from a closed program.
        if tag in ("first", "restart", "nobus-first") and cls.app is not None:
            cls.app.kill()
        return desktop.Program(PROGRAM, cls.env(bus), OUT, tag or "run%d" % cls.runs)

    def main_window_up(self):
        app = self.__class__.app
        return app.wait_node("the main view", name="＋ 新建对话")

    def composer(self):
        def find():
            editable = [n for n in self.app.nodes() if n.acc.get_state_set().contains(EDITABLE)]
            for n in editable:
                if "输入消息" in n.name:
                    return n
            return editable[-1] if editable else None

        return wait_for("the composer", find)

    def shown(self, fragment):
        """A node that shows `fragment`, not an input field holding it."""
        for n in self.app.nodes():
            if fragment in n.label() and not n.acc.get_state_set().contains(EDITABLE):
                return n
        return None

    def wait_shown(self, fragment, limit=desktop.LIMIT):
        return wait_for("%r shown in the window" % fragment, lambda: self.shown(fragment), limit)

    def fields(self):
        return [n for n in self.app.nodes() if n.acc.get_state_set().contains(EDITABLE)]

    def fill(self, index, value):
        """Types `value` into the index'th input field and checks it landed
        there, as a person looks at what they typed (a field drawn anew while
        the page settles loses what went into the old one)."""
        for _ in range(3):
            self.app.click(self.fields()[index])
            self.app.key("ctrl+a", "BackSpace")
            self.app.type(value)
            try:
                wait_for("the typed text", lambda: len(self.fields()[index].text) == len(value)
                         and (self.fields()[index].role == "password text"
                              or self.fields()[index].text == value), limit=5)
                return
            except AssertionError:
                continue
        self.fail("typing into field %d never held %r" % (index, value))

    def sidebar_toggle(self, word):
        """The sidebar's button that opens one of its lists ("▸ 历史 3")."""
        return wait_for("the sidebar's %s toggle" % word, lambda: next(
            (n for n in self.app.nodes() if n.role == "push button" and word in n.label()
             and n.label().strip()[:1] in ("▸", "▾")), None))

    def send(self, message):
        self.app.click(self.composer())
        self.app.type(message)
        self.app.key("shift+Return")

    def quit_from_tray(self):
        """Chooses 退出 in the tray icon's menu, as the panel does on a click."""
        name = "org.kde.StatusNotifierItem-%d-1" % self.app.proc.pid
        layout = subprocess.run(
            ["gdbus", "call", "--session", "--dest", name, "--object-path", "/MenuBar",
             "--method", "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"],
            capture_output=True, text=True, check=True).stdout
        # "(uint32 0, (0, {...}, [<(5, {'label': <'退出'>, ...}, [])>]))"
        marker = "{'label': <'退出'>"
        at = layout.find(marker)
        self.assertGreaterEqual(at, 0, "no 退出 in the tray menu: " + layout)
        item = int(layout[:at].rsplit("(", 1)[1].rstrip(", "))
        subprocess.run(
            ["gdbus", "call", "--session", "--dest", name, "--object-path", "/MenuBar",
             "--method", "com.canonical.dbusmenu.Event", str(item), "clicked", "<''>", "0"],
            check=True, stdout=subprocess.DEVNULL)

    def assert_stores_closed(self):
        for wal in glob.glob(os.path.join(self.data, "**", "*.db-wal"), recursive=True):
            self.assertEqual(os.path.getsize(wal), 0, wal + " holds changes never merged")

    # ---- the journeys, in the order a person meets them ----

    @journey
    def test_1_sign_in_refused_then_accepted(self):
        cls = self.__class__
        cls.app = self.start("first")
        app = cls.app
        wait_for("the sign-in form", lambda: len(self.fields()) >= 2)
        self.wait_shown("未登录")  # the page has asked whether anyone is signed in
        self.fill(0, fakes.USERNAME)
        self.fill(1, "wrong-pass-3")
        app.key("Return")
        self.wait_shown(fakes.REFUSAL)
        with open(os.path.join(self.data, "config.json"), "rb") as f:
            self.assertNotIn(b"token", f.read().lower(), "a refused sign-in stored something")

        self.fill(1, fakes.PASSWORD)
        app.key("Return")
        self.main_window_up()
        # A new user's empty history says so once it has loaded; the page
        # shows no untranslated word and no emoji (they draw as empty boxes
        # without a colour-emoji font).
        with self.subTest(screen="the empty history"):
            wait_for("the history's empty state", lambda: not self.shown("读取中…"), limit=15)
        with self.subTest(screen="words and icons"):
            shown = [n.label() for n in app.nodes()]
            self.assertNotIn("ready", [t.strip() for t in shown])
            emoji = [t for t in shown if any(0x1F300 <= ord(c) <= 0x1FAFF for c in t)]
            self.assertEqual(emoji, [])
        profile = self.platform.seen(lambda r: r.path == "/api/v1/user")
        self.assertTrue(profile, "the platform was never asked for the user")
        self.assertEqual(profile[-1].headers.get("Authorization"), "Bearer " + fakes.TOKEN)
        # The account shows in the settings.
        app.click(app.wait_node("the settings button", contains="设置", role="push button"))
        app.click(app.wait_node("the account tab", name="账户", role="push button"))
        self.wait_shown(fakes.USERNAME)
        app.click(app.wait_node("the settings' close button", name="关闭", role="push button"))
        wait_for("the settings closed", lambda: not self.shown(fakes.USERNAME))

    @journey
    def test_2_new_conversation_streams_with_tool_cards(self):
        app = self.app
        turn = self.gateway.script("journey-A", fakes.Turn([
            fakes.calls(("ls", {"path": "."}), (fakes.Platform.TOOL, {})),
            fakes.text("First part of the answer", ", second part **done-A**.", hold=True),
        ]))
        def tool_calls():
            return [r for r in self.platform.seen(lambda r: r.path.startswith("/api/mcp"))
                    if (r.json() or {}).get("method") == "tools/call"]

        self.addCleanup(turn.release.set)  # a failed check leaves no turn running
        app.click(self.main_window_up())
        self.send("journey-A please list my files")
        wait_for("the answer's first piece", turn.held.is_set)
        self.wait_shown("First part of the answer")
        self.assertIsNone(self.shown("done-A"), "text shown before the model sent it")
        # While the answer streams: the user's row and the first step's tool
        # cards are on the screen (checked apart so that the rest still runs).
        for what, fragment in (("the user's row", "journey-A please list my files"),
                               ("the local tool's card", "ls"),
                               ("the platform tool's card", fakes.Platform.TOOL)):
            with self.subTest(live=what):
                self.wait_shown(fragment, limit=10)
        turn.release.set()
        self.wait_shown("done-A")
        self.assertTrue(tool_calls(), "the platform tool never reached the platform")
        # The model's second request carries both tools' results.
        second = self.gateway.agent_requests()[-1].json()
        roles = [m.get("role") for m in second["messages"]]
        self.assertEqual(roles.count("tool"), 2, roles)
        self.assertIn(fakes.Platform.TOOL_RESULT, json.dumps(second["messages"]))
        self.assertEqual(self.gateway.agent_requests()[-1].headers.get("Authorization"),
                         "Bearer " + GATEWAY_KEY)
        # The history list holds the conversation once the turn ends.
        with self.subTest(live="the history list"):
            wait_for("the conversation in the history list", lambda: any(
                n.role == "push button" and "journey-A" in n.label() for n in app.nodes()),
                limit=15)
            self.assertIsNone(self.shown("读取中…"))

    @journey
    def test_3_stop_keeps_the_partial_answer(self):
        app = self.app
        turn = self.gateway.script("journey-B", fakes.Turn([
            fakes.text("Partial-B so far", " never-shown-B", hold=True)]))
        self.addCleanup(turn.release.set)
        self.send("journey-B tell me a long story")
        wait_for("the held answer", turn.held.is_set)
        self.wait_shown("Partial-B so far")
        app.click(app.wait_node("the stop button", role="push button",
                                name="停止（中断当前任务）"))
        wait_for("the model's stream closed by the stop", turn.aborted.is_set)
        app.wait_node("the send button back", role="push button", name="发送")
        self.assertIsNotNone(self.shown("Partial-B so far"), "the partial answer went away")
        self.assertIsNone(self.shown("never-shown-B"))
        turn.release.set()
        self.gateway.script("journey-C", fakes.Turn([fakes.text("Next turn works-C")]))
        self.send("journey-C and now")
        self.wait_shown("Next turn works-C")

    @journey
    def test_3b_memory_reaches_the_next_conversation(self):
        app = self.app
        self.gateway.script("journey-M", fakes.Turn([
            fakes.calls(("memory_note", {"text": "User likes oolong-tea-M best",
                                         "category": "preference"})),
            fakes.text("Noted-M")]))
        self.send("journey-M remember that I like oolong-tea-M best")
        self.wait_shown("Noted-M")
        tool_reply = [m for m in self.gateway.agent_requests()[-1].json()["messages"]
                      if m.get("role") == "tool"]
        self.assertTrue(tool_reply, "the memory tool never answered")
        app.click(self.main_window_up())
        self.gateway.script("journey-N", fakes.Turn([fakes.text("Answer-N")]))
        self.send("journey-N which tea do I like, oolong-tea-M?")
        self.wait_shown("Answer-N")
        request = self.gateway.agent_requests()[-1].json()
        earlier = json.dumps([m for m in request["messages"] if m.get("role") == "user"][:-1])
        self.assertNotIn("journey-M", earlier, "the new conversation is not new")
        self.assertIn("User likes oolong-tea-M best", json.dumps(request["messages"]),
                      "the stored memory did not reach the next conversation's request")

    @journey
    def test_3c_a_note_made_by_a_tool_opens(self):
        app = self.app
        self.gateway.script("journey-E", fakes.Turn([
            fakes.calls(("note_create", {"title": "Note-E mitosis", "syllabus_id": 3,
                                         "chapter_id": 5,
                                         "content": "# Mitosis-E\n\nprophase-E comes first."})),
            fakes.text("Filed-E", hold=True)]))
        self.addCleanup(self.gateway.scripts["journey-E"].release.set)
        self.send("journey-E file a note on mitosis")
        wait_for("the answer's first piece", lambda: self.gateway.scripts["journey-E"].held.is_set())
        with self.subTest(live="the note's card and its open button"):
            self.wait_shown("Note-E mitosis", limit=10)
            app.wait_node("the open-note button", limit=10, role="push button", name="打开笔记")
        self.gateway.scripts["journey-E"].release.set()
        self.wait_shown("Filed-E")
        # The sidebar's notes list holds it, filed under the platform's chapter.
        app.click(self.sidebar_toggle("笔记"))
        row = app.wait_node("the note in the sidebar", role="push button",
                            contains="Note-E mitosis")
        self.assertIsNotNone(self.shown("Chapter-E"))
        app.click(row)
        self.wait_shown("prophase-E comes first.")
        app.key("Escape")
        app.click(self.sidebar_toggle("历史"))

    @journey
    def test_4_second_launch_close_to_tray_and_quit(self):
        app = self.app
        wait_for("the main window", lambda: app.window_ids())
        window = app.window_ids()[0]
        subprocess.run(["wmctrl", "-i", "-c", window], check=True)
        wait_for("the window hidden", lambda: not app.window_ids())
        self.assertIsNone(app.proc.poll(), "closing the window ended the program")

        second = self.start("second")
        self.assertEqual(second.wait(60), 0, second.stderr())
        self.assertNotIn("did not unregister", second.stderr())
        wait_for("the first window raised", lambda: app.window_ids())

        self.quit_from_tray()
        started = time.monotonic()
        app.wait(30)
        self.assertLess(time.monotonic() - started, 5.0, "quitting took 5 s or more")
        self.assert_stores_closed()

    @journey
    def test_5_restart_shows_the_history(self):
        cls = self.__class__
        cls.app = self.start("restart")
        app = cls.app
        self.main_window_up()
        row = wait_for("the conversation in the history list", lambda: next(
            (n for n in app.nodes() if n.role == "push button" and "journey-A" in n.label()),
            None))
        app.click(row)
        for fragment in ("journey-A please list my files", "done-A", "ls", fakes.Platform.TOOL,
                         "Partial-B so far", "journey-C and now", "Next turn works-C"):
            self.wait_shown(fragment)
        self.gateway.script("journey-D", fakes.Turn([fakes.text("Remembered-D")]))
        self.send("journey-D what did I ask first")
        self.wait_shown("Remembered-D")
        sent = json.dumps(self.gateway.agent_requests()[-1].json()["messages"])
        self.assertIn("journey-A please list my files", sent, "the model lost the earlier turns")
        self.quit_from_tray()
        app.wait(30)
        self.assert_stores_closed()

    def test_6_no_secret_in_history_logs_or_stderr(self):
        places = [os.path.join(self.data, "history.db")]
        places += glob.glob(os.path.join(self.data, "**", "*.log"), recursive=True)
        places += glob.glob(os.path.join(OUT, "*.stderr"))
        self.assertTrue(os.path.exists(places[0]))
        for path in places:
            with open(path, "rb") as f:
                content = f.read()
            for secret in (fakes.TOKEN, fakes.PASSWORD, GATEWAY_KEY):
                self.assertNotIn(secret.encode(), content, "%s holds a secret" % path)

    @journey
    def test_7_without_a_session_bus_the_second_copy_exits(self):
        first = self.start("nobus-first", bus=False)
        try:
            wait_for("the first copy's window", lambda: first.window_ids())
            second = self.start("nobus-second", bus=False)
            try:
                code = second.wait(60)
            except subprocess.TimeoutExpired:
                second.kill()
                self.fail("the second copy ran on as a second instance")
            self.assertEqual(code, 0, second.stderr())
            self.assertIn("already running", second.stderr())
            self.assertIsNone(first.proc.poll(), "the first copy ended")
        finally:
            first.kill()


if __name__ == "__main__":
    PROGRAM, OUT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]], failfast=False)
