"""A user's journeys through the real desktop program: the build's own
zendro-agent (real hub, stores and page) on a virtual display of its own with
a window manager, on a private session bus with a stand-in tray host and
notification daemon, with a throwaway home, a loopback platform and a
loopback model gateway.

The journeys come in groups that run side by side, each with its own display,
bus, home and fakes. Within a group they run in order and share the home, as
one person's use of the program does.

  journeys_test.py PROGRAM OUTPUT_FOLDER GROUP [JOURNEY...]

The program runs with no locale set (the C locale, as on a machine where
nobody chose one), whatever the caller's, or in the locale that
ZK_JOURNEYS_LOCALE names (zh_CN.UTF-8: a Chinese desktop, where GTK's own
dialogs speak Chinese).

GROUP names a class below (Core, Study, Coach, Mishaps, Dialogs, Selection,
Kept). Screenshots of a failing journey (and, where a journey keeps them, of
every screen it passes through), the program's output and what the fakes
received go to OUTPUT_FOLDER."""

import functools
import glob
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import documents  # noqa: E402
import fakes  # noqa: E402
from desktop import wait_for  # noqa: E402

PROGRAM = ""
OUT = ""
LOCALE = os.environ.get("ZK_JOURNEYS_LOCALE", "")
GATEWAY_KEY = "sk-gw-SECRET-88e1b0"
CUSTOM_KEY = "sk-own-SECRET-5d2e7a"
LIMIT = desktop.LIMIT


def journey(test):
    """Keeps a screenshot of the screen and the window's accessibility tree
    when the journey fails; says how long one that passed took."""

    @functools.wraps(test)
    def run(self):
        started = time.monotonic()
        try:
            test(self)
            print("%s took %.1f s" % (test.__name__, time.monotonic() - started), file=sys.stderr)
        except BaseException:
            desktop.screenshot(OUT, test.__name__)
            if self.app is not None:
                desktop.dump_tree(self.app, os.path.join(OUT, test.__name__ + ".tree.txt"))
            print("%s failed: the screen and the window's tree are in %s/%s.*" % (
                test.__name__, OUT, test.__name__), file=sys.stderr)
            raise

    return run


class Journeys(unittest.TestCase):
    """What every group shares: the desktop, the fakes and the person's
    ways of using the window."""

    # Where the program keeps its data: the home's name. None of the
    # program's names may depend on the locale.
    home_prefix = "zk-journeys-"

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix=cls.home_prefix)
        cls.data = os.path.join(cls.home, ".zendro-agent")
        os.makedirs(cls.data, mode=0o700)
        cls.platform = fakes.Platform()
        cls.gateway = fakes.Gateway(GATEWAY_KEY)
        # The platform's address is the settings file's, as an installer or
        # an administrator would write it.
        with open(os.path.join(cls.data, "config.json"), "w") as f:
            json.dump({"server_url": cls.platform.url}, f)
        cls.wm = desktop.start_window_manager(OUT)
        desktop.enable_accessibility()
        cls.tray = desktop.Tray(OUT)
        cls.notifications = desktop.Notifications(OUT)
        cls.runs = 0
        cls.app = None
        cls.typed_again = 0

    @classmethod
    def tearDownClass(cls):
        print("%s: %s, %d typed again" % (cls.__name__, desktop.Program.counts(), cls.typed_again),
              file=sys.stderr)
        if cls.app:
            cls.app.kill()
        # What the fakes received, for reading a failure.
        for fake, name in cls.fakes():
            with open(os.path.join(OUT, name + "_requests.txt"), "w") as f:
                for r in fake.seen():
                    f.write("%s %s\n%s\n\n" % (r.method, r.path,
                                                  r.body.decode("utf-8", "replace")))
            fake.close()
        cls.notifications.close()
        cls.tray.close()
        cls.wm.terminate()
        cls.wm.wait()
        shutil.rmtree(cls.home, ignore_errors=True)

    @classmethod
    def fakes(cls):
        return [(cls.platform, "platform"), (cls.gateway, "gateway")]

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
        for name in [n for n in env if n in ("LANG", "LANGUAGE") or n.startswith("LC_")]:
            env.pop(name)
        if LOCALE:
            env["LANG"] = LOCALE
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy"):
            env.pop(name, None)
        if not bus:
            # A bus address that leads nowhere: no session bus, and none
            # started on the display's behalf either.
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(cls.home, "no-bus")
        return env

    @classmethod
    def start(cls, tag, bus=True, replace=True):
        """Starts the program; a journey that failed may have left one
        running, and the next journey starts from a closed program."""
        cls.runs += 1
        if replace and cls.app is not None:
            cls.app.kill()
        program = desktop.Program(PROGRAM, cls.env(bus), OUT, tag)
        if replace:
            cls.app = program
        return program

    # ---- what the window shows ----

    def main_window_up(self):
        return self.app.wait_node("the main view", name="＋ 新建对话")

    def fields(self):
        return [n for n in self.app.nodes() if n.editable()]

    def shown(self, fragment):
        """A node that shows `fragment`, not an input field holding it."""
        return self._showing(self.app.nodes(), fragment)

    @staticmethod
    def _showing(nodes, fragment):
        return next((n for n in nodes if fragment in n.label() and not n.editable()), None)

    def not_shown(self, fragment):
        """Whether a read of the window that reached the page finds
        `fragment` nowhere (a read that missed the page proves nothing)."""
        nodes = self.app.page_nodes()
        return nodes is not None and self._showing(nodes, fragment) is None

    def times_shown(self, fragment):
        return len([n for n in self.app.nodes() if fragment in n.label() and not n.editable()])

    def wait_shown(self, fragment, limit=LIMIT):
        return wait_for("%r shown in the window" % fragment, lambda: self.shown(fragment), limit)

    def wait_gone(self, fragment, limit=LIMIT):
        wait_for("%r gone from the window" % fragment, lambda: self.not_shown(fragment), limit)

    def button(self, what, limit=LIMIT, **query):
        return self.app.wait_node(what, limit, role="push button", **query)

    def press(self, what, limit=LIMIT, **query):
        self.app.click_on(what, limit, role="push button", **query)

    # ---- the person's hands ----

    def composer(self):
        return self.app.wait_found("the composer", self.composer_now)

    def composer_now(self):
        editable = self.fields()
        for n in editable:
            if "输入消息" in n.name:
                return n
        return editable[-1] if editable else None

    def fill(self, index, value, fields=None):
        """Types `value` into the index'th input field and checks it landed
        there, as a person looks at what they typed (a field drawn anew while
        the page settles loses what went into the old one)."""
        fields = fields or self.fields

        def field():
            shown = fields()
            return shown[index] if len(shown) > index else None

        self.type_into("input field %d" % index, field, value)

    def send(self, message):
        """Types a message into the composer, checks it reads as typed, and
        sends it."""
        self.type_into("the composer", self.composer_now, message)
        self.app.key("shift+Return")

    def type_into(self, what, field, value):
        """Types `value` into the field that field() finds, once it has the
        keyboard focus and is empty, and checks that the field then holds
        `value` and nothing else."""
        for attempt in range(3):
            type(self).typed_again += attempt > 0
            self.app.focus(self.app.wait_found(what, field))
            self.app.key("ctrl+a", "BackSpace")
            if not self.holds(field, ""):
                continue
            self.app.type(value)
            if self.holds(field, value):
                return
        self.fail("typing into %s never held %r" % (what, value))

    def holds(self, field, value, limit=20):
        """Whether the field comes to hold `value`. Keys reach a busy page
        late, so this waits while what arrived is the start of `value`, and
        says no once anything else is there (a password field shows only how
        many characters it holds)."""

        def state():
            f = field()
            if f is None:
                return None
            held = f.value()
            if f.role == "password text":
                arrived, done = len(held) <= len(value), len(held) == len(value)
            else:
                arrived, done = value.startswith(held), held == value
            if done:
                return "held"
            return None if arrived or not value else "other"

        try:
            return wait_for("%r in the field" % value, state, limit) == "held"
        except AssertionError:
            return False

    def open_list(self, word):
        """Opens one of the sidebar's lists ("▸ 历史 3") unless it is open."""
        toggle = self.app.wait_node("the sidebar's %s toggle" % word, role="push button",
                                    contains=word,
                                    where=lambda n: n.label().strip()[:1] in ("▸", "▾"))
        if toggle.label().strip().startswith("▸"):
            self.app.click(toggle)
            wait_for("the %s list open" % word, lambda: any(
                n.role == "push button" and word in n.label() and n.label().strip()[:1] == "▾"
                for n in self.app.nodes()))

    def history_row(self, fragment, limit=LIMIT):
        """The history list's row of a conversation, the list opened first."""
        self.open_list("历史")
        return self.app.wait_node("%r in the history list" % fragment, limit, role="push button",
                                  contains=fragment,
                                  where=lambda n: n.label().strip()[:1] not in ("▸", "▾"))

    def new_conversation(self):
        self.app.click(self.main_window_up())

    def sign_in(self, tag="first"):
        """A first start and sign-in with the right password."""
        self.start(tag)
        wait_for("the sign-in form", lambda: len(self.fields()) >= 2)
        self.wait_shown("未登录")
        self.fill(0, fakes.USERNAME)
        self.fill(1, fakes.PASSWORD)
        self.app.key("Return")
        self.main_window_up()

    def quit_from_tray(self, app):
        """Chooses 退出 in the tray icon's menu and waits for the end."""
        self.assertIn("退出", self.tray.menu_labels(app.proc.pid))
        self.tray.choose(app.proc.pid, "退出")
        started = time.monotonic()
        try:
            app.wait(30)
        except subprocess.TimeoutExpired:
            self.fail("the program still runs 30 s after 退出")
        took = time.monotonic() - started
        print("quitting took %.1f s" % took, file=sys.stderr)
        return took

    def assert_stores_closed(self):
        unmerged = [os.path.relpath(wal, self.data) for wal in glob.glob(
            os.path.join(self.data, "**", "*-wal"), recursive=True) if os.path.getsize(wal) > 0]
        self.assertEqual(unmerged, [], "write-ahead files hold changes never merged")

    def run_turn(self, key, steps, message, answer):
        """Sends `message` in the displayed conversation, the model answering
        with `steps`; waits for `answer` on the screen."""
        turn = self.gateway.script(key, fakes.Turn(steps))
        self.addCleanup(turn.release.set)  # a failed check leaves no turn running
        self.send(message)
        self.wait_shown(answer)
        return turn


class Core(Journeys):
    """Sign-in, a conversation with tool cards, stopping, a minimised window
    started again, the tray, a restart with the history, secrets, and a start
    without a session bus."""

    @journey
    def test_1_sign_in_refused_then_accepted(self):
        app = self.start("first")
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
        # The start-up's outcome is a status, which a screen reader reads out
        # when it changes.
        app.wait_node("the start-up status", role="status bar", contains="就绪")
        # A new user's empty history says so once it has loaded; the page
        # shows no untranslated word and no emoji (they draw as empty boxes
        # without a colour-emoji font).
        with self.subTest(screen="the empty history"):
            self.open_list("历史")
            self.wait_shown("还没有对话")
        with self.subTest(screen="words and icons"):
            shown = [n.label() for n in app.nodes()]
            self.assertNotIn("ready", [t.strip() for t in shown])
            emoji = [t for t in shown if any(0x1F300 <= ord(c) <= 0x1FAFF for c in t)]
            self.assertEqual(emoji, [])
        profile = self.platform.wait_seen("the platform asked for the user",
                                          lambda r: r.path == "/api/v1/user", LIMIT)
        self.assertEqual(profile[-1].headers.get("Authorization"), "Bearer " + fakes.TOKEN)
        # The account shows in the settings.
        self.press("the settings button", contains="设置")
        self.press("the account tab", name="账户")
        self.wait_shown(fakes.USERNAME)
        self.press("the settings' close button", name="关闭")
        self.wait_gone(fakes.USERNAME)

    @journey
    def test_2_new_conversation_streams_with_tool_cards(self):
        # The tool endpoint offered the platform tool at sign-in.
        self.platform.wait_seen("the tool endpoint's list", lambda r: r.path.startswith(
            "/api/mcp") and (r.json() or {}).get("method") == "tools/list", LIMIT)
        turn = self.gateway.script("journey-A", fakes.Turn([
            fakes.calls(("ls", {"path": "."}), (fakes.Platform.TOOL, {})),
            fakes.text("First part of the answer", ", second part **done-A**.", hold=True),
        ]))
        self.addCleanup(turn.release.set)
        self.new_conversation()
        self.send("journey-A please list my files")
        wait_for("the answer's first piece", turn.held.is_set)
        self.wait_shown("First part of the answer")
        self.assertTrue(self.not_shown("done-A"), "text shown before the model sent it")
        # While the answer streams: the user's row and the first step's tool
        # cards are on the screen (checked apart so that the rest still runs).
        for what, fragment in (("the user's row", "journey-A please list my files"),
                               ("the local tool's card", "ls"),
                               ("the platform tool's card", fakes.Platform.TOOL)):
            with self.subTest(live=what):
                self.wait_shown(fragment)
        turn.release.set()
        self.wait_shown("done-A")
        # The platform tool acts over the platform's REST API with the
        # user's sign-in.
        rest = self.platform.seen(lambda r: r.path == fakes.Platform.TOOL_PATH)
        self.assertTrue(rest, "the platform tool never reached the platform")
        self.assertEqual(rest[-1].headers.get("Authorization"), "Bearer " + fakes.TOKEN)
        # The model's second request carries both tools' results.
        second = self.gateway.wait_turn_request("journey-A", 1, LIMIT)
        results = fakes.tool_results(second.json())
        self.assertEqual(len(results), 2, results)
        self.assertIn(fakes.Platform.TOOL_RESULT, results[1])
        self.assertEqual(second.headers.get("Authorization"), "Bearer " + GATEWAY_KEY)
        # The history list holds the conversation once the turn ends.
        with self.subTest(live="the history list"):
            self.history_row("journey-A")
            self.assertIsNone(self.shown("读取中…"))

    @journey
    def test_3_stop_keeps_the_partial_answer(self):
        turn = self.gateway.script("journey-B", fakes.Turn([
            fakes.text("Partial-B so far", " never-shown-B", hold=True)]))
        self.addCleanup(turn.release.set)
        self.send("journey-B tell me a long story")
        wait_for("the held answer", turn.held.is_set)
        self.wait_shown("Partial-B so far")
        self.press("the stop button", name="停止（中断当前任务）")
        wait_for("the model's stream closed by the stop", turn.aborted.is_set)
        self.button("the send button back", name="发送")
        self.assertEqual(self.times_shown("Partial-B so far"), 1,
                         "the partial answer went away or shows twice")
        self.assertTrue(self.not_shown("never-shown-B"))
        turn.release.set()
        self.run_turn("journey-C", [fakes.text("Next turn works-C")], "journey-C and now",
                      "Next turn works-C")

    @journey
    def test_3a_an_answer_cut_off_and_asked_again_shows_once(self):
        # The gateway goes away after the first piece; the program asks
        # again and the whole answer comes, the cut-off piece not kept.
        self.run_turn("journey-R", [fakes.text("Cut-R so far", cut=True),
                                    fakes.text("Cut-R so far, and whole-R.")],
                      "journey-R once more", "and whole-R.")
        self.button("the send button back", name="发送")
        self.assertEqual(self.app.text().count("Cut-R so far"), 1, "the cut-off piece shows too")

    @journey
    def test_3b_minimised_and_started_again_it_keeps_the_conversation_and_the_draft(self):
        app = self.app
        self.wait_shown("and whole-R.")  # the conversation of the journeys before
        draft = "draft-M half a question about"
        self.type_into("the composer", self.composer_now, draft)
        window = wait_for("the main window", lambda: app.window_ids())[0]
        desktop.xdotool("windowminimize", "--sync", window)
        wait_for("the window minimised", lambda: not app.window_ids())

        second = self.start("second-minimised", replace=False)
        self.assertEqual(second.wait(LIMIT), 0, second.stderr())
        back = wait_for("a window shown again", lambda: app.window_ids())
        self.assertEqual(back, [window], "another window came up in place of the minimised one")
        self.assertNotIn("building a replacement", app.stderr())
        self.wait_shown("and whole-R.")
        self.assertTrue(self.holds(self.composer_now, draft), "the draft is gone")
        desktop.screenshot(OUT, "core_minimised_and_back")

    @journey
    def test_4_second_launch_close_to_tray_and_quit(self):
        app = self.app
        window = wait_for("the main window", lambda: app.window_ids())[0]
        subprocess.run(["wmctrl", "-i", "-c", window], check=True)
        wait_for("the window hidden", lambda: not app.window_ids())
        self.assertIsNone(app.proc.poll(), "closing the window ended the program")

        second = self.start("second", replace=False)
        self.assertEqual(second.wait(LIMIT), 0, second.stderr())
        self.assertNotIn("did not unregister", second.stderr())
        wait_for("the first window raised", lambda: app.window_ids())

        took = self.quit_from_tray(app)
        self.assertLess(took, 5.0, "quitting took 5 s or more")
        self.assert_stores_closed()

    @journey
    def test_5_restart_shows_the_history(self):
        app = self.start("restart")
        self.main_window_up()
        app.click(self.history_row("journey-A"))
        for fragment in ("journey-A please list my files", "done-A", "ls", fakes.Platform.TOOL,
                         "Partial-B so far", "journey-C and now", "Next turn works-C"):
            self.wait_shown(fragment)
        self.assertEqual(self.times_shown("Partial-B so far"), 1)
        self.run_turn("journey-D", [fakes.text("Remembered-D")], "journey-D what did I ask first",
                      "Remembered-D")
        sent = json.dumps(self.gateway.wait_turn_request("journey-D", 0, LIMIT).json()["messages"],
                          ensure_ascii=False)
        for earlier in ("journey-A please list my files", "done-A", "journey-C and now",
                        "Next turn works-C"):
            self.assertIn(earlier, sent, "the model lost the earlier turns")
        self.quit_from_tray(app)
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
        wait_for("the first copy's window", lambda: first.window_ids())
        second = self.start("nobus-second", bus=False, replace=False)
        try:
            code = second.wait(LIMIT)
        except subprocess.TimeoutExpired:
            second.kill()
            self.fail("the second copy ran on as a second instance")
        self.assertEqual(code, 0, second.stderr())
        self.assertIn("already running", second.stderr())
        self.assertIsNone(first.proc.poll(), "the first copy ended")


class Study(Journeys):
    """Memory, notes, vocabulary, the knowledge base and a file named in
    Chinese, in one signed-in run, by a person whose name is not ASCII (also
    on a machine with no locale set)."""

    home_prefix = "zk-journeys-李雷 Zoë-"

    @journey
    def test_0_sign_in(self):
        self.sign_in()

    @journey
    def test_1_memory_reaches_the_next_conversation(self):
        self.run_turn("journey-M", [
            # A profile fact: those come with every turn, task-level ones only
            # when the model searches for them.
            fakes.calls(("memory_note", {"text": "User likes oolong-tea-M best",
                                         "category": "user_profile"})),
            fakes.text("Noted-M")], "journey-M remember that I like oolong-tea-M best", "Noted-M")
        reply = fakes.tool_results(self.gateway.wait_turn_request("journey-M", 1, LIMIT).json())
        self.assertTrue(reply and "oolong-tea-M" in reply[0], "the memory tool never answered")
        self.new_conversation()
        self.wait_gone("Noted-M")
        self.run_turn("journey-N", [fakes.text("Answer-N")],
                      "journey-N which tea do I like, oolong-tea-M?", "Answer-N")
        messages = self.gateway.wait_turn_request("journey-N", 0, LIMIT).json()["messages"]
        earlier = json.dumps([m for m in messages if m.get("role") == "user"][:-1])
        self.assertNotIn("journey-M", earlier, "the new conversation is not new")
        recalled = [m["content"] for m in messages if m.get("role") == "system"
                    and str(m.get("content")).startswith("# Relevant Memories")]
        self.assertTrue(recalled, "the next conversation's request has no recalled memories")
        self.assertIn("User likes oolong-tea-M best", recalled[0])

    @journey
    def test_2_a_note_made_by_a_tool_opens(self):
        app = self.app
        self.new_conversation()
        turn = self.gateway.script("journey-E", fakes.Turn([
            fakes.calls(("note_create", {"title": "Note-E mitosis", "syllabus_id": 3,
                                         "chapter_id": 5,
                                         "content": "# Mitosis-E\n\nprophase-E comes first."})),
            fakes.text("Filed-E", hold=True)]))
        self.addCleanup(turn.release.set)
        self.send("journey-E file a note on mitosis")
        wait_for("the answer's first piece", turn.held.is_set)
        with self.subTest(live="the note's card and its open button"):
            self.wait_shown("Note-E mitosis")
            self.button("the open-note button", name="打开笔记")
        turn.release.set()
        self.wait_shown("Filed-E")
        # The sidebar's notes list holds it, filed under the platform's chapter.
        self.open_list("笔记")
        self.app.click_on("the note in the sidebar", role="push button",
                          contains="Note-E mitosis", where=lambda n: n.depth > 0 and
                          not n.label().startswith("打开"))
        self.wait_shown("Chapter-E")
        self.wait_shown("prophase-E comes first.")
        app.key("Escape")

    @journey
    def test_3_vocabulary_built_checked_and_graded(self):
        words = [{"word": "mitosis", "meaning": "division of one cell nucleus"},
                 {"word": "osmosis", "meaning": "water passing a membrane"}]

        def check_start(body):
            built = json.loads(fakes.tool_results(body)[-1])
            return fakes.calls(("vocabulary_check_start", {"setId": built["setId"],
                                                           "mode": "spell", "limit": 2}))

        self.new_conversation()
        self.run_turn("journey-V", [
            fakes.calls(("vocabulary_build", {"title": "Cell words-V", "lang": "en",
                                              "words": words})),
            check_start,
            fakes.text("Check ready-V")], "journey-V make me a word check", "Check ready-V")
        results = fakes.tool_results(self.gateway.wait_turn_request("journey-V", 2, LIMIT).json())
        built = json.loads(results[0])
        self.assertEqual((built["added"], built["total"]), (2, 2), results[0])

        # The check's card opens the answer sheet: one word a page, spelt
        # from its meaning.
        self.press("the check's start button", name="开始答题")
        answers = {"division of one cell nucleus": "mitosis", "water passing a membrane": "osmoses"}
        for page in range(2):
            meaning = wait_for("a question of the sheet", lambda: next(
                (m for m in answers if self.shown(m)), None))
            self.type_into("the answer box", lambda: next(
                (n for n in self.fields() if "输入消息" not in n.name), None), answers.pop(meaning))
            if page == 0:
                self.press("the next question", name="下一题")
        submission = "我已完成这套词测"
        self.gateway.script(submission, fakes.Turn([
            lambda body: fakes.calls(("vocabulary_check_submit", fakes.last_json_block(
                fakes.Gateway.last_user(body)))),
            fakes.text("Graded-V")]))
        self.press("the sheet's submit button", name="提交答案")
        self.wait_shown("Graded-V")
        request = self.gateway.wait_turn_request(submission, 1, LIMIT).json()
        graded = json.loads(fakes.tool_results(request)[-1])
        self.assertEqual((graded.get("correctCount"), graded.get("maxScore")), (1, 2), graded)
        # The graded card shows what was right and what was wrong.
        self.wait_shown("osmoses")

    @journey
    def test_4_knowledge_base_answers_with_citations(self):
        folder = os.path.join(self.home, "materials")
        os.makedirs(folder)
        pdf = documents.write_pdf(os.path.join(folder, "cells-K.pdf"),
                                  ["Ribosomes build proteins from amino acids.",
                                   "The ribosome-K fact: ribosomes read messenger RNA."])
        docx = documents.write_docx(os.path.join(folder, "membranes-K.docx"),
                                    ["Membranes control what enters the cell.",
                                     "The ribosome-K membrane note: rough reticulum holds "
                                     "ribosomes."])
        self.press("the knowledge base button", contains="知识库")
        self.wait_shown("暂无文档")
        for path in (pdf, docx):
            self.press("the upload button", name="上传文档")
            self.choose_file(path)
            self.wait_shown(os.path.basename(path))
        for name in (pdf, docx):
            wait_for("%s indexed" % name, lambda name=name: self.kb_status(
                os.path.basename(name)) == "已索引", limit=90)
        desktop.screenshot(OUT, "study_knowledge_base_indexed")
        self.press("back to the chat", contains="返回聊天")
        self.new_conversation()

        def answer(body):
            refs = fakes.tool_results(body)[-1]
            cited = [n for n in ("cells-K.pdf", "membranes-K.docx") if n in refs]
            return fakes.text("Per your notes-K: " + " and ".join(cited))

        self.run_turn("journey-K", [
            fakes.calls(("query_knowledge_base", {"query": "ribosome-K"})), answer],
            "journey-K what do my notes say about ribosome-K?", "Per your notes-K")
        refs = fakes.tool_results(self.gateway.wait_turn_request("journey-K", 1, LIMIT).json())[-1]
        self.assertIn("## References (from your knowledge base)", refs)
        self.assertIn("cells-K.pdf", refs)
        self.assertIn("membranes-K.docx", refs)
        self.wait_shown("cells-K.pdf and membranes-K.docx")

    @journey
    def test_5_a_file_named_in_chinese_is_attached_under_its_name(self):
        folder = os.path.join(self.home, "homework-W")
        os.makedirs(folder)
        name = "物理作业.txt"
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write("第一题-W: a ball falls for two seconds.\n")
        # A second file, so the dialog cannot complete the folder's name to
        # the one file in it.
        with open(os.path.join(folder, "answers-W.txt"), "w") as f:
            f.write("not attached\n")
        self.new_conversation()
        self.press("the attach button", contains="添加文件")
        # The folder is typed and opened, then the file picked from its list:
        # xdotool cannot type the name.
        self.choose_file(folder + os.sep, open_it=False)
        self.app.key("Return")
        self.app.click_on("the file in the dialog", role="table cell", name=name)
        self.open_in_dialog()
        self.button("the file's chip in the composer", name="×")
        self.run_turn("journey-W", [fakes.text("Read your homework-W")],
                      "journey-W check my homework", "Read your homework-W")
        staged = glob.glob(os.path.join(self.data, "attachments", "*", name))
        self.assertEqual(len(staged), 1, "the staged file is not called %s" % name)
        # The conversation opened again from the history names the file as
        # it is called on disk.
        self.new_conversation()
        self.app.click(self.history_row("journey-W"))
        self.wait_shown("[file: %s]" % staged[0])
        sent = fakes.Gateway.last_user(self.gateway.wait_turn_request("journey-W", 0, LIMIT).json())
        self.assertIn("[file: %s]" % staged[0], sent)
        self.assertIn("第一题-W", sent)

    def kb_status(self, name):
        row = self.app.find(role="push button", contains=name)
        return row.label().replace(name, "").strip() if row else None

    def choose_file(self, path, open_it=True):
        """Picks `path` in the open-file dialog: its location typed, then Open
        (unless open_it is false)."""
        app = self.app
        wait_for("the file dialog", lambda: app.find(role="file chooser"))

        def location():
            return app.find(role="text", where=lambda n: n.editable() and "/" not in n.text)

        def asked():
            # The keys reach the dialog once the window manager has given it
            # the focus.
            found = location()
            if found is not None and found.focused():
                return found
            app.key("ctrl+l")
            return None

        wait_for("the location field", asked)
        # A file in the home is typed from "~": xdotool loses characters that
        # are not ASCII when it types several in a row, and a home's name
        # may hold them.
        home = self.home + os.sep
        typed = "~/" + path[len(home):] if path.startswith(home) else path
        app.type(typed)
        wait_for("the typed location", lambda: app.find(role="text", contains=typed))
        if open_it:
            self.open_in_dialog()

    def open_in_dialog(self):
        """Presses the file dialog's Open button and waits for the dialog to
        close. The dialog is GTK's own, so it speaks the program's locale:
        a button still in English in a Chinese run means the locale never
        reached the program."""
        label = "打开" if LOCALE.startswith("zh_") else "Open"
        self.app.click_on("the dialog's %s button" % label, role="push button",
                          where=lambda n: without_access_key(n.label()) == label)
        wait_for("the file dialog closed", lambda: not self.app.find(role="file chooser"))


def without_access_key(label):
    """A GTK button's label as a person reads it, without the key that
    presses it: English marks a letter of the word ("_Open"), Chinese adds the
    key after the word ("打开(_O)", read as "打开(O)")."""
    return re.sub(r"\(_?[A-Z]\)$", "", label).replace("_", "").strip()


class Coach(Journeys):
    """The study coach's nudge while the window is hidden, the model
    settings, and a start at login that prepares the day in the tray."""

    @journey
    def test_1_nudge_notifies_while_hidden_and_its_answer_reaches_the_platform(self):
        self.platform.nudge_due.set()
        self.sign_in()
        app = self.app
        window = wait_for("the main window", lambda: app.window_ids())[0]
        subprocess.run(["wmctrl", "-i", "-c", window], check=True)
        wait_for("the window hidden", lambda: not app.window_ids())
        # The coach asks the platform about a minute after sign-in.
        self.platform.wait_seen("the coach's probe",
                                lambda r: r.path == "/api/v1/nudge/probe", 150)
        shown = wait_for("the nudge's notification", lambda: [
            n for n in self.notifications.shown() if n[0] == fakes.Platform.NUDGE_HEADLINE])
        self.assertIn("细胞分裂", shown[0][1])
        self.assertFalse(app.window_ids(), "the window came back by itself")
        # A click on the notification opens the coach's conversation.
        self.notifications.click_last()
        wait_for("the window shown", lambda: app.window_ids())
        self.wait_shown(fakes.Platform.NUDGE_SPOKEN)
        self.press("the nudge card's later button", name="晚点")
        answers = self.platform.wait_seen("the nudge's answer", lambda r: r.path.startswith(
            "/api/v1/nudge/respond"), LIMIT)
        self.assertEqual(answers[0].json(), {"nudgeId": fakes.Platform.NUDGE_ID,
                                             "response": "snoozed"})

    @journey
    def test_2_settings_add_a_provider_and_the_next_turn_goes_to_it(self):
        if self.app is None or self.app.proc.poll() is not None:
            self.sign_in()
        own = fakes.Gateway(CUSTOM_KEY)
        self.addCleanup(own.close)
        self.new_conversation()
        self.press("the settings button", contains="设置")
        self.press("the chat tab", name="对话")
        self.wait_shown("新增自定义 Provider")
        # Each field is named by its label (and shows its value after it).
        for label, value in (("API Key", CUSTOM_KEY), ("Model", "own-model-S"),
                             ("Base URL", own.url + "/v1"), ("名称（唯一", "own-gw")):
            self.reveal("the %s field" % label, lambda label=label: self.field(label))
            self.fill(0, value, fields=lambda label=label: [self.field(label)])
        self.reveal("the add button", lambda: self.app.find(role="push button",
                                                             name="添加并保存"))
        self.press("the add button", name="添加并保存")
        self.reveal("the note that the provider was added",
                    lambda: self.shown("已添加并生效"))
        self.assertNotIn(CUSTOM_KEY, self.app.text())
        self.press("the settings' close button", name="关闭")
        self.wait_gone("新增自定义 Provider")
        # The composer's model button names the new provider's model.
        self.button("the model button on the new model", contains="own-model-S")

        self.gateway_turn(own, "journey-S", "Own gateway answers-S")
        request = own.wait_turn_request("journey-S", 0, LIMIT)
        self.assertEqual(request.headers.get("Authorization"), "Bearer " + CUSTOM_KEY)
        self.assertEqual(request.json().get("model"), "own-model-S")
        self.assertFalse(self.gateway.turn_requests("journey-S"))

        # The composer's model menu switches back to the built-in model.
        self.press("the model menu", contains="own-model-S")
        self.app.click_on("the built-in model", contains="llm-ultra",
                          where=lambda n: n.role in ("menu item", "push button")
                          and "▾" not in n.label())
        self.button("the model menu switched", contains="llm-ultra")
        self.gateway_turn(self.gateway, "journey-T", "Built-in answers-T")
        self.assertFalse(own.turn_requests("journey-T"))
        # The key is kept in the provider settings only: not in the page's
        # storage, the history, the logs or the program's output.
        holding = []
        paths = [os.path.join(d, f) for d, _, files in os.walk(self.home) for f in files]
        for path in paths + glob.glob(os.path.join(OUT, "*.std*")):
            if not os.path.isfile(path):  # sockets and the like
                continue
            with open(path, "rb") as f:
                if CUSTOM_KEY.encode() in f.read():
                    holding.append(os.path.relpath(path, self.data))
        self.assertEqual(holding, ["models.json"])

    def field(self, label):
        return next((n for n in self.fields() if n.name.startswith(label)), None)

    def reveal(self, what, find, up=False):
        """Scrolls the open dialog (down, or up) until `find` sees what it
        looks for, as a person scrolls to a field out of view."""

        def scrolled():
            found = find()
            if found:
                return found
            dialog = self.app.find(role="dialog")
            if dialog is not None:
                ext = dialog.acc.get_extents(desktop.Atspi.CoordType.SCREEN)
                desktop.xdotool("mousemove", "--sync", str(ext.x + ext.width // 2),
                                str(ext.y + ext.height // 2))
                desktop.xdotool("click", "--repeat", "3", "4" if up else "5")
            return None

        return wait_for(what, scrolled)

    def gateway_turn(self, gateway, key, answer):
        gateway.script(key, fakes.Turn([fakes.text(answer)]))
        self.send(key + " hello")
        self.wait_shown(answer)


    @journey
    def test_3_started_at_login_it_prepares_the_day_in_the_tray(self):
        if self.app is None or self.app.proc.poll() is not None:
            self.sign_in()
        self.quit_from_tray(self.app)
        # The login entry as an earlier version wrote it: the program alone,
        # which opened the window at every login.
        entry = os.path.join(self.home, ".config", "autostart", "zendro-agent.desktop")
        os.makedirs(os.path.dirname(entry), exist_ok=True)
        with open(entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nVersion=1.0\nName=ZENDRO Agent\n%s\n"
                    "Terminal=false\nX-GNOME-Autostart-enabled=true\n" %
                    exec_line(os.path.realpath(PROGRAM)))
        # The user starts the new version: it brings the entry up to date.
        app = self.start("upgraded")
        self.main_window_up()
        with open(entry) as f:
            self.assertIn(" --autostart\n", f.read())
        self.quit_from_tray(app)

        # The next login: the session starts what the entry says.
        before = len(self.platform.seen())
        app = type(self).app = desktop.Program.from_entry(entry, self.env(), OUT, "at-login")
        self.tray.item_of(app.proc.pid)
        # Out of sight, the page signs in and the coach starts its day: it
        # asks the platform about a minute later.
        self.platform.wait("the coach's probe after the login", lambda rs: [
            r for r in rs[before:] if r.path == "/api/v1/nudge/probe"], 150)
        desktop.screenshot(OUT, "coach_at_login")
        self.assertEqual(app.window_ids(), [], "a start at login showed the window")

        # The tray's open entry shows it, signed in.
        self.tray.choose(app.proc.pid, "打开 Zendro")
        wait_for("the window shown", lambda: app.window_ids())
        self.main_window_up()
        desktop.screenshot(OUT, "coach_opened_from_the_tray")
        # Closed again, a start by the user shows it.
        subprocess.run(["wmctrl", "-i", "-c", app.window_ids()[0]], check=True)
        wait_for("the window hidden", lambda: not app.window_ids())
        second = self.start("after-login", replace=False)
        self.assertEqual(second.wait(LIMIT), 0, second.stderr())
        wait_for("the window shown again", lambda: app.window_ids())
        self.assertNotIn("building a replacement", app.stderr())

        # Switched off in the tray, the entry goes.
        self.tray.choose(app.proc.pid, "开机自动启动")
        wait_for("the login entry removed", lambda: not os.path.exists(entry))
        self.quit_from_tray(app)


def exec_line(executable):
    """The Exec line of a desktop entry that starts `executable` alone:
    quoted, with quotes, backticks, dollars and backslashes escaped, then
    backslashes escaped again at string level, and "%" doubled."""
    quoted = "".join("\\" + c if c in '"`$\\' else c for c in executable)
    return 'Exec="%s"' % quoted.replace("\\", "\\\\").replace("%", "%%")


class Mishaps(Journeys):
    """What the user sees when things go wrong: a model that fails before its
    first word, messages sent and stopped in quick succession, a platform
    tool that fails."""

    @journey
    def test_0_sign_in(self):
        self.sign_in()

    @journey
    def test_1_a_model_that_fails_twice_then_answers(self):
        turn = self.gateway.script("journey-F", fakes.Turn([
            fakes.failure(500), fakes.failure(500), fakes.text("Recovered-F", gated=True)]))
        self.addCleanup(turn.release.set)
        self.new_conversation()
        self.send("journey-F are you there")
        # The third request waits at the gateway, so the retry line stays.
        self.wait_shown("正在自动重试（第 2 次）")
        self.assertTrue(self.rows_shown("journey-F are you there"), "the message is not shown")
        turn.release.set()
        self.wait_shown("Recovered-F")
        self.wait_gone("正在自动重试")
        self.assertEqual(len(self.gateway.turn_requests("journey-F")), 3)

    @journey
    def test_2_a_model_that_always_fails(self):
        self.gateway.script("journey-G", fakes.Turn([fakes.failure(500)] * 40))
        self.new_conversation()
        self.send("journey-G hello again")
        self.wait_shown("正在自动重试")
        # One request is tried five times, about 15 s, before the round fails.
        self.wait_shown("这一轮失败了")
        self.wait_shown("gateway trouble-500")
        self.assertTrue(self.rows_shown("journey-G hello again"), "the message is not shown")
        wait_for("the message stored once", lambda: self.stored_user_messages().count(
            "journey-G hello again") == 1, limit=15)
        with self.subTest(live="the history list"):
            self.history_row("journey-G")

    @journey
    def test_3_send_and_stop_at_once_thrice_then_send_twice(self):
        keys = ["journey-Q%d" % i for i in range(1, 6)]
        for key in keys[:3]:
            turn = self.gateway.script(key, fakes.Turn([fakes.text("Never-" + key, hold=True)]))
            self.addCleanup(turn.release.set)
        for key in keys[3:]:
            self.gateway.script(key, fakes.Turn([fakes.text("Answer-" + key)]))
        self.new_conversation()
        for key in keys[:3]:
            self.send(key + " stop")
            self.app.key("Escape")
            # The model holds each answer open: only the stop ends the run
            # (before the model is asked, or by closing its stream).
            wait_for("%s shown as sent" % key, lambda key=key: self.rows_shown(key + " stop"))
            self.button("the send button back after the stop", name="发送")
        self.send(keys[3] + " go")
        self.send(keys[4] + " go")
        self.wait_shown("Answer-" + keys[3])
        self.button("the send button back", name="发送")
        composer = self.composer().text
        for key in keys:
            message = key + (" stop" if key in keys[:3] else " go")
            if self.rows_shown(message):
                wait_for("%r stored once" % message, lambda message=message:
                         self.stored_user_messages().count(message) == 1, limit=15)
            else:
                self.assertIn(message, composer, "neither sent nor given back")
        for key in keys[:4]:
            self.assertTrue(self.rows_shown(key), "%s was not shown as sent" % key)

    @journey
    def test_4_a_platform_tool_that_fails(self):
        self.platform.failing.add(fakes.Platform.TOOL_PATH)
        self.addCleanup(self.platform.failing.discard, fakes.Platform.TOOL_PATH)
        self.new_conversation()
        self.run_turn("journey-P", [fakes.calls((fakes.Platform.TOOL, {})),
                                    fakes.text("Tool trouble-P")],
                      "journey-P show my goals", "Tool trouble-P")
        self.wait_shown("失败：")
        # Opened again from the history, the call still reads as failed.
        self.app.click(self.history_row("journey-F"))
        self.wait_shown("Recovered-F")
        self.app.click(self.history_row("journey-P"))
        self.wait_shown("Tool trouble-P")
        self.wait_shown("失败：")

    def rows_shown(self, fragment):
        """How many nodes show `fragment` outside buttons (the history list)
        and the composer: the transcript's rows and the title above them."""
        return len([n for n in self.app.nodes() if fragment in n.label()
                    and not n.editable() and n.role != "push button"])

    def stored_user_messages(self):
        """The user's messages in the history file, oldest first."""
        con = sqlite3.connect(os.path.join(self.data, "history.db"), timeout=10)
        try:
            return [r[0] for r in con.execute(
                "SELECT content FROM messages WHERE role = 'user' ORDER BY id")]
        finally:
            con.close()


class Dialogs(Journeys):
    """The settings, the knowledge base and the model menu in a small window,
    and the tools the settings list against those the model receives."""

    SMALL = (900, 600)
    # Each tab and a text at its top that shows once its content is there.
    TABS = (("通用", "外观"), ("对话", "对话模型"), ("学习", "主动提醒"), ("能力", "启用"),
            ("账户", "重新检查身份"), ("数据", "记忆与隐私"), ("关于", "检查更新"))

    @journey
    def test_0_sign_in(self):
        self.sign_in()

    @journey
    def test_1_every_dialog_fits_a_small_window(self):
        window = self.app.resize(*self.SMALL)
        # The picture of the main view once the history is read: on a busy
        # machine it may still be loading here.
        self.wait_gone("读取中…")
        # Signed in a moment ago: the model button names the built-in model.
        self.button("the model button", name="llm-ultra ▾")
        self.snap("main")
        for close in ("关闭", "×"):
            self.press("the settings button", contains="设置")
            for tab, shows in self.TABS:
                self.press("the %s tab" % tab, name=tab)
                self.wait_shown(shows)
                self.wait_gone("读取中…")
                head, foot = self.settings_close_buttons()
                for what, node in (("×", head), ("关闭", foot)):
                    self.assert_inside(what + " on the " + tab + " tab", node, window)
                self.snap("settings-%s-%s" % (tab, "foot" if close == "关闭" else "head"))
            head, foot = self.settings_close_buttons()
            self.app.click(foot if close == "关闭" else head)
            self.wait_gone(self.TABS[-1][1])
            wait_for("the settings closed", lambda: not self.app.find(role="dialog"))
            self.snap("settings-closed-by-" + ("foot" if close == "关闭" else "head"))

        self.press("the knowledge base button", contains="知识库")
        back = self.button("the knowledge base's back button", contains="返回聊天")
        self.assert_inside("the knowledge base's back button", back, window)
        self.assert_inside("the upload button", self.button("the upload button", name="上传文档"),
                           window)
        self.snap("knowledge-base")
        self.app.click(back)
        self.main_window_up()

        self.press("the model menu", contains="llm-ultra")
        item = wait_for("the menu's model", lambda: self.app.find(
            contains="llm-ultra", where=lambda n: n.role in ("menu item", "push button")
            and "▾" not in n.label()))
        self.assert_inside("the model menu's entry", item, window)
        self.snap("model-menu")
        self.app.key("Escape")
        wait_for("the model menu closed", lambda: not self.app.find(
            contains="llm-ultra", where=lambda n: n.role == "menu item"))
        self.snap("model-menu-closed")

    @journey
    def test_2_the_tools_tab_lists_what_the_model_receives(self):
        self.back_to_chat()
        self.new_conversation()
        self.run_turn("journey-U", [fakes.calls(("ls", {"path": "."})), fakes.text("Listed-U")],
                      "journey-U list my files", "Listed-U")
        sent = self.tool_names(self.gateway.wait_turn_request("journey-U", 1, LIMIT))
        self.assertIn("ls", sent)
        self.assertIn(fakes.Platform.TOOL, sent)

        self.press("the settings button", contains="设置")
        self.press("the capabilities tab", name="能力")
        chip = self.wait_shown("%d / %d 启用" % (len(sent), len(sent)))
        self.assertTrue(chip)
        self.snap("tools-tab")
        show_all = self.app.find(role="push button", name="显示全部")
        if show_all is not None:
            self.app.click(show_all)
        # The list is longer than the dialog: the rows scrolled out of view
        # are read too.
        listed = wait_for("every tool's switch", lambda: (
            lambda names: names if len(names) >= len(sent) else None)(self.switches()))
        self.assertEqual(sorted(listed), sorted(sent))
        self.snap("tools-all")

        off = "grep"
        self.assertIn(off, sent)
        self.reveal_switch(off)
        self.app.click(self.switch(off))
        wait_for("the switch off", lambda: not self.switch_on(off))
        # The switches wait while the change is under way.
        wait_for("the change taken", lambda: self.switch(off).acc.get_state_set().contains(
            desktop.Atspi.StateType.ENABLED))
        self.assertFalse(self.switch_on(off), "the host refused the change")
        self.snap("tools-one-off")
        self.app.click(self.settings_close_buttons()[1])
        wait_for("the settings closed", lambda: not self.app.find(role="dialog"))

        self.run_turn("journey-W", [fakes.text("Answered-W")], "journey-W and now", "Answered-W")
        after = self.tool_names(self.gateway.wait_turn_request("journey-W", 0, LIMIT))
        self.assertNotIn(off, after)
        self.assertEqual(sorted(after), sorted(n for n in sent if n != off))

    # ---- helpers ----

    def back_to_chat(self):
        """Closes what a failed journey may have left open over the chat."""
        if self.app.find(role="dialog") is not None:
            self.app.key("Escape")
        back = self.app.find(role="push button", contains="返回聊天")
        if back is not None:
            self.app.click(back)
        self.main_window_up()

    def snap(self, name):
        desktop.screenshot(OUT, "%s-%s" % (type(self).__name__, name))

    def assert_inside(self, what, node, window):
        place = desktop.box(node)
        self.assertTrue(desktop.inside(place, window),
                        "%s at %r is not inside the window at %r" % (what, place, window))

    def settings_close_buttons(self):
        """The settings' × in its head and "关闭" in its foot, top first."""
        def find():
            dialog = self.app.find(role="dialog")
            if dialog is None:
                return None
            frame = desktop.box(dialog)
            found = [n for n in self.app.nodes() if n.role == "push button"
                     and n.name.strip() == "关闭" and desktop.inside(desktop.box(n), frame)]
            return found if len(found) == 2 else None

        head, foot = sorted(wait_for("the settings' two close buttons", find),
                            key=lambda n: desktop.box(n)[1])
        return head, foot

    @staticmethod
    def tool_names(request):
        return [t["function"]["name"] for t in request.json().get("tools", [])]

    def switches(self):
        return [n.name for n in self.app.nodes(scrolled_away=True)
                if n.role in ("toggle button", "check box", "switch") and n.name]

    def switch(self, name):
        return self.app.find(where=lambda n: n.role in ("toggle button", "check box", "switch")
                             and n.name == name)

    def switch_on(self, name):
        node = self.switch(name)
        states = node.acc.get_state_set()
        return states.contains(desktop.Atspi.StateType.CHECKED) or states.contains(
            desktop.Atspi.StateType.PRESSED)

    def scroll_settings(self):
        frame = desktop.box(self.app.find(role="dialog"))
        desktop.xdotool("mousemove", "--sync", str(frame[0] + frame[2] // 2),
                        str(frame[1] + frame[3] // 2))
        desktop.xdotool("click", "--repeat", "3", "5")

    def reveal_switch(self, name):
        """Scrolls the settings down until the switch is on the screen."""
        frame = desktop.box(self.app.find(role="dialog"))

        def shown():
            node = self.switch(name)
            if node is not None and desktop.inside(desktop.box(node), frame):
                return node
            self.scroll_settings()
            return None

        return wait_for("the %s switch in view" % name, shown)


class Selection(Journeys):
    """A passage of an answer selected with a pointer drag: the bar beside
    it, a follow-up about it that leaves the conversation as it was, and its
    translation; the model menu over the composer."""

    ANSWER = "Mitosis splits one nucleus into two identical nuclei-Q."
    WORDS = "identical nuclei-Q."
    TRANSLATION = "两个相同的细胞核-T"

    @journey
    def test_0_sign_in_and_an_answer(self):
        # The platform holds its tool list: the start after sign-in waits
        # behind it, and the agent's stack with it.
        self.platform.tools_open.clear()
        self.addCleanup(self.platform.tools_open.set)
        self.sign_in()
        self.platform.wait_seen("the tool list asked for", lambda r: r.path.startswith(
            "/api/mcp") and (r.json() or {}).get("method") == "tools/list", LIMIT)
        # A message sent meanwhile waits for the stack, and says so.
        turn = self.gateway.script("journey-Q", fakes.Turn([fakes.text(self.ANSWER)]))
        self.addCleanup(turn.release.set)
        self.send("journey-Q what does mitosis do?")
        self.wait_shown("模型启动中，就绪后发出")
        self.wait_shown("journey-Q what does mitosis do?")
        # The knowledge base opened at once waits for its store too.
        self.press("the knowledge base", contains="知识库")
        self.wait_shown("知识库启动中…")
        self.snap("selection_0_waiting")
        self.assertEqual(self.gateway.turn_requests("journey-Q"), [],
                         "the message went out before the model was there")

        self.platform.tools_open.set()
        self.wait_shown("暂无文档，点击右上角上传")
        self.assertTrue(self.not_shown("加载失败"), "the knowledge base failed to load")
        self.press("back to the chat", contains="返回聊天")
        self.wait_shown(self.ANSWER)
        # The model button names the built-in provider's model, and its
        # tooltip the provider with it.
        button = self.button("the model button", name="llm-ultra ▾")
        self.assertIn("vorn · llm-ultra", button.acc.get_description())
        self.snap("selection_0_answer")

    @journey
    def test_1_a_dragged_passage_is_followed_up_and_the_conversation_stays(self):
        history = self.history_count()
        line = self.drag_over_words()
        self.assertEqual(self.selected_texts(), [self.WORDS])
        # The bar sits beside the passage's line, its labels on that line.
        bar = self.button("the bar's follow-up button", contains="追问")
        translate = self.button("the bar's translate button", name="译")
        box = self.extents(bar)
        self.assertGreaterEqual(box.x, line.x + line.width + 14 - 2)
        self.assertLess(box.x, line.x + line.width + 14 + 142)
        self.assertLess(abs((box.y + box.height / 2) - (line.y + line.height / 2)), line.height)
        self.assertLess(abs(self.extents(translate).x - box.x), 142)
        self.snap("selection_1_bar")

        self.app.click(bar)
        self.wait_shown("临时 · 不保存")
        quote = self.app.find(contains=self.WORDS, where=lambda n: n.label() != self.ANSWER
                              and n.role != "push button")
        self.assertIsNotNone(quote, "the follow-up window does not show the passage")
        self.snap("selection_2_followup_open")
        turn = self.gateway.script("journey-F", fakes.Turn([fakes.text("Follow-up answer-F")]))
        self.addCleanup(turn.release.set)
        self.fill(0, "journey-F why two?", fields=lambda: [
            f for f in self.fields() if "追问这段内容" in f.name])
        self.app.key("shift+Return")
        self.wait_shown("Follow-up answer-F")
        system = [m["content"] for m in self.gateway.wait_turn_request(
            "journey-F", 0, LIMIT).json()["messages"] if m.get("role") == "system"]
        self.assertTrue(system and self.WORDS in system[0],
                        "the follow-up's model never saw the passage")
        self.snap("selection_3_followup_answered")

        self.app.key("Escape")
        self.wait_gone("临时 · 不保存")
        self.wait_gone("Follow-up answer-F")
        self.assertTrue(self.shown(self.ANSWER), "the conversation lost its answer")
        self.assertIsNone(self.shown("journey-F"), "the follow-up reached the conversation")
        self.assertEqual(self.history_count(), history)
        self.snap("selection_4_followup_closed")

    @journey
    def test_2_a_dragged_passage_is_translated_by_the_gateway(self):
        self.gateway.answer(self.WORDS, json.dumps(
            {"source": "en", "target": "zh", "translation": self.TRANSLATION}, ensure_ascii=False))
        self.drag_over_words()
        self.press("the bar's translate button", name="译")
        self.wait_shown(self.TRANSLATION)
        # The passage alone is the request's text (a title request may hold
        # the whole answer).
        asked = self.gateway.plain_requests(self.WORDS)
        self.assertIn(self.WORDS, [fakes.Gateway.last_user(r.json()) for r in asked])
        self.snap("selection_5_translation")
        self.app.key("Escape")
        self.wait_gone(self.TRANSLATION)

    @journey
    def test_3_the_open_model_menu_leaves_the_window_edge_alone(self):
        # A small window, where what pops up below the composer's buttons
        # hangs over the window's bottom edge.
        window = wait_for("the main window", lambda: self.app.window_ids())[0]
        # The menu is placed for the size the page has when it opens: the
        # page has to have taken the window's new size first.
        self.app.resize(900, 600)
        is_menu_button = lambda n: n.label().strip().endswith("▾")  # noqa: E731
        self.press("the model menu", where=is_menu_button)
        self.wait_shown("更多模型设置…")
        # The pointer rests on the button, as a hand does after a click: the
        # button offers no tooltip while its menu is open.
        button = self.button("the model button", where=is_menu_button)
        box = self.extents(button)
        for dx in (4, 8):
            desktop.xdotool("mousemove", "--sync", str(box.x + dx), str(box.y + box.height // 2))
        self.assertEqual(button.acc.get_description(), "")
        time.sleep(1.5)  # a tooltip would have come by now
        self.snap("selection_6_model_menu")
        _, height, rows = desktop.window_image(window)
        for y in range(height - 16, height):
            self.assertEqual(self.black_runs(rows[y]), [], "black at row %d of %d" % (y, height))
        self.app.key("Escape")
        self.wait_gone("更多模型设置…")

    @staticmethod
    def black_runs(row, at_least=8):
        """The (start, length) of each run of black pixels in a row."""
        runs, start = [], None
        for x in range(len(row) // 3 + 1):
            black = x < len(row) // 3 and row[3 * x:3 * x + 3] == b"\0\0\0"
            if black and start is None:
                start = x
            elif not black and start is not None:
                if x - start >= at_least:
                    runs.append((start, x - start))
                start = None
        return runs

    # ---- the person's hands on a passage ----

    def snap(self, name):
        """Keeps a picture of the screen the journey passes through."""
        desktop.screenshot(OUT, name)

    @staticmethod
    def extents(node):
        return desktop.retried("the place of %r" % node,
                               lambda: node.acc.get_extents(desktop.Atspi.CoordType.SCREEN))

    def history_count(self):
        """The number the sidebar shows beside its history toggle."""
        toggle = wait_for("the history toggle", lambda: self.app.find(
            role="push button", where=lambda n: "历史" in n.label()
            and n.label().strip()[:1] in ("▸", "▾")))
        return toggle.label().split("历史")[-1].strip()

    def drag_over_words(self):
        """Drags from the first letter of WORDS on to past the end of the
        answer's line, as a hand overshoots, and lets go. Returns the line's
        screen box."""
        node = wait_for("the answer's text", lambda: self.app.find(
            where=lambda n: n.text == self.ANSWER))
        text = node.acc.get_text_iface()
        start = self.ANSWER.index(self.WORDS)
        screen = desktop.Atspi.CoordType.SCREEN
        first = desktop.retried("the first word's place", lambda: desktop.Atspi.Text
                                .get_character_extents(text, start, screen))
        line = desktop.retried("the line's place", lambda: desktop.Atspi.Text
                               .get_range_extents(text, 0, len(self.ANSWER), screen))
        y = first.y + first.height // 2
        # A click at the line's start first ends any earlier selection: a
        # press on selected text would drag that text instead.
        desktop.xdotool("mousemove", "--sync", str(line.x + 1), str(y))
        desktop.xdotool("click", "1")
        desktop.xdotool("mousemove", "--sync", str(first.x + 1), str(y))
        desktop.xdotool("mousedown", "1")
        end = line.x + line.width + 30
        for x in range(first.x + 1, end + 1, max(1, (end - first.x) // 12)):
            desktop.xdotool("mousemove", "--sync", str(x), str(y))
        desktop.xdotool("mousemove", "--sync", str(end), str(y))
        # The hand rests until the page has taken the drag to its end (the
        # pointer's moves reach the page later than the display), and moves
        # a little more as it lets go.
        wait_for("the passage selected by the drag",
                 lambda: self.selected_texts() == [self.WORDS])
        for dx in (2, 4):
            desktop.xdotool("mousemove", "--sync", str(end + dx), str(y))
        desktop.xdotool("mouseup", "1")
        return line

    def selected_texts(self):
        """The selected text of every node that holds part of the selection."""
        out = []
        for n in self.app.nodes():
            t = n.acc.get_text_iface() if hasattr(n.acc, "get_text_iface") else None
            if t is None:
                continue
            for i in range(desktop.Atspi.Text.get_n_selections(t)):
                r = desktop.Atspi.Text.get_selection(t, i)
                piece = n.text[r.start_offset:r.end_offset].replace("\ufffc", "").strip()
                if piece and piece not in out:
                    out.append(piece)
        return out


class Kept(Journeys):
    """What the user wrote stays theirs: a long paste is kept whole, and a
    message whose answer a kill cut off is there after the restart."""

    def stored_user_messages(self, fragment):
        """The user's messages in history.db that hold `fragment`."""
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.data, "history.db"), uri=True)
        try:
            return [row[0] for row in db.execute(
                "SELECT content FROM messages WHERE role = 'user' AND instr(content, ?) > 0",
                (fragment,))]
        finally:
            db.close()

    @journey
    def test_1_a_long_paste_is_kept_whole(self):
        self.sign_in()
        self.new_conversation()
        lines = ["paste-P: the whole of chapter seven, as copied from the textbook"]
        while sum(len(line) + 1 for line in lines) < 200 * 1024:
            lines.append("Line %d of the chapter: osmosis moves water across a membrane." %
                         len(lines))
        lines.append("end-of-paste-P")
        paste = "\n".join(lines)
        turn = self.gateway.script("paste-P", fakes.Turn([fakes.text("Read all of it-P")]))
        self.addCleanup(turn.release.set)
        with desktop.Clipboard(paste):
            self.app.click(self.composer())
            self.app.key("ctrl+a", "BackSpace", "ctrl+v")
            wait_for("the whole paste in the composer",
                     lambda: self.composer().text.rstrip().endswith("end-of-paste-P"))
        self.app.key("shift+Return")
        self.wait_shown("Read all of it-P")
        # The model gets it shortened to what its context allows ...
        sent = fakes.Gateway.last_user(self.gateway.wait_turn_request("paste-P", 0, LIMIT).json())
        self.assertIn("tokens omitted", sent)
        # ... and the history keeps what the user wrote.
        stored = wait_for("the paste in history.db",
                          lambda: self.stored_user_messages("paste-P"))
        self.assertEqual(len(stored), 1)
        self.assertEqual(len(stored[0]), len(paste), "the stored paste is not whole")
        self.assertEqual(stored[0], paste)

    @journey
    def test_2_killed_mid_answer_the_restart_shows_the_message_at_rest(self):
        if self.app is None or self.app.proc.poll() is not None:
            self.sign_in()
        turn = self.gateway.script("killed-Q", fakes.Turn([
            fakes.text("Partial-Q so far", " never-shown-Q", hold=True)]))
        self.addCleanup(turn.release.set)
        self.new_conversation()
        self.send("killed-Q explain osmosis to me")
        wait_for("the held answer", turn.held.is_set)
        self.wait_shown("Partial-Q so far")
        self.app.kill()  # SIGKILL, as a crash or a power cut ends it

        app = self.start("after-kill")
        self.main_window_up()
        app.click(self.history_row("killed-Q"))
        self.wait_shown("killed-Q explain osmosis to me")
        self.button("the send button", name="发送")
        for running in ("正在运行", "停止（中断当前任务）"):
            self.assertIsNone(self.shown(running), "%r shows after the restart" % running)
        self.assertEqual(self.stored_user_messages("killed-Q"), ["killed-Q explain osmosis to me"])
        # The conversation goes on.
        turn.release.set()
        self.run_turn("after-R", [fakes.text("Answered after the restart-R")],
                      "after-R and now?", "Answered after the restart-R")


def main():
    global PROGRAM, OUT
    PROGRAM, OUT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    group = sys.argv[3]
    if LOCALE:
        # A locale that is not installed would leave the program in the C
        # locale, and the run would prove nothing about the one it names.
        charmap = subprocess.run(["locale", "charmap"], capture_output=True, text=True,
                                 env=dict(os.environ, LC_ALL=LOCALE)).stdout.strip()
        if charmap != "UTF-8":
            print("the locale %s is not installed (scripts/deps makes it)" % LOCALE,
                  file=sys.stderr)
            return 1
    if not os.environ.get("ZK_JOURNEYS_SESSION"):
        shutil.rmtree(OUT, ignore_errors=True)
        os.makedirs(OUT)
    # A display and a session bus of this group's own, then this script again
    # inside them.
    code = desktop.in_own_session("ZK_JOURNEYS_SESSION")
    if code is not None:
        return code
    cls = globals()[group]
    names = sys.argv[4:]  # a few journeys of the group, by name, when given
    suite = (unittest.TestSuite(cls(name) for name in names) if names
             else unittest.defaultTestLoader.loadTestsFromTestCase(cls))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
