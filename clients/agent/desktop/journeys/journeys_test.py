"""A user's journeys through the real desktop program: the build's own
zendro-agent (real hub, stores and page) on a virtual display of its own with
a window manager, on a private session bus with a stand-in tray host and
notification daemon, with a throwaway home, a loopback platform and a
loopback model gateway.

The journeys come in groups that run side by side, each with its own display,
bus, home and fakes. Within a group they run in order and share the home, as
one person's use of the program does.

  journeys_test.py PROGRAM OUTPUT_FOLDER GROUP [JOURNEY...]

GROUP names a class below (Core, Study, Coach). Screenshots of a failing
journey, the program's output and what the fakes received go to
OUTPUT_FOLDER."""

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
import documents  # noqa: E402
import fakes  # noqa: E402
from desktop import wait_for  # noqa: E402

PROGRAM = ""
OUT = ""
GATEWAY_KEY = "sk-gw-SECRET-88e1b0"
CUSTOM_KEY = "sk-own-SECRET-5d2e7a"
LIMIT = desktop.LIMIT


def journey(test):
    """Keeps a screenshot of the screen and the window's accessibility tree
    when the journey fails."""

    @functools.wraps(test)
    def run(self):
        try:
            test(self)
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

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="zk-journeys-")
        cls.data = os.path.join(cls.home, ".zendro-agent")
        os.makedirs(cls.data, mode=0o700)
        cls.platform = fakes.Platform()
        cls.gateway = fakes.Gateway(GATEWAY_KEY)
        # The platform's address is the settings file's, as an installer or
        # an administrator would write it.
        with open(os.path.join(cls.data, "config.json"), "w") as f:
            json.dump({"server_url": cls.platform.url}, f)
        cls.wm = desktop.start_window_manager()
        desktop.enable_accessibility()
        cls.tray = desktop.Tray(OUT)
        cls.notifications = desktop.Notifications(OUT)
        cls.runs = 0
        cls.app = None

    @classmethod
    def tearDownClass(cls):
        print("%s: %d reads of the window, %.1f s in all" % (
            cls.__name__, desktop.Program.walks, desktop.Program.walk_seconds), file=sys.stderr)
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
        for n in self.app.nodes():
            if fragment in n.label() and not n.editable():
                return n
        return None

    def times_shown(self, fragment):
        return len([n for n in self.app.nodes() if fragment in n.label() and not n.editable()])

    def wait_shown(self, fragment, limit=LIMIT):
        return wait_for("%r shown in the window" % fragment, lambda: self.shown(fragment), limit)

    def wait_gone(self, fragment, limit=LIMIT):
        wait_for("%r gone from the window" % fragment, lambda: not self.shown(fragment), limit)

    def button(self, what, limit=LIMIT, **query):
        return self.app.wait_node(what, limit, role="push button", **query)

    def press(self, what, limit=LIMIT, **query):
        self.app.click_on(what, limit, role="push button", **query)

    # ---- the person's hands ----

    def composer(self):
        def find():
            editable = self.fields()
            for n in editable:
                if "输入消息" in n.name:
                    return n
            return editable[-1] if editable else None

        return wait_for("the composer", find)

    def fill(self, index, value, fields=None):
        """Types `value` into the index'th input field and checks it landed
        there, as a person looks at what they typed (a field drawn anew while
        the page settles loses what went into the old one)."""
        fields = fields or self.fields
        for _ in range(3):
            self.app.click(wait_for("input field %d" % index, lambda: fields()[index]))
            self.app.key("ctrl+a", "BackSpace")
            self.app.type(value)
            try:
                wait_for("the typed text", lambda: len(fields()[index].text) == len(value)
                         and (fields()[index].role == "password text"
                              or fields()[index].text == value), limit=10)
                return
            except AssertionError:
                continue
        self.fail("typing into field %d never held %r" % (index, value))

    def send(self, message):
        """Types a message into the composer, checks it reads as typed, and
        sends it."""
        for _ in range(3):
            self.app.click(self.composer())
            self.app.key("ctrl+a", "BackSpace")
            self.app.type(message)
            try:
                wait_for("the message in the composer",
                         lambda: self.composer().text == message, 10)
                break
            except AssertionError:
                continue
        else:
            self.fail("the composer never held %r" % message)
        self.app.key("shift+Return")

    def open_list(self, word):
        """Opens one of the sidebar's lists ("▸ 历史 3") unless it is open."""
        toggle = wait_for("the sidebar's %s toggle" % word, lambda: next(
            (n for n in self.app.nodes() if n.role == "push button" and word in n.label()
             and n.label().strip()[:1] in ("▸", "▾")), None))
        if toggle.label().strip().startswith("▸"):
            self.app.click(toggle)
            wait_for("the %s list open" % word, lambda: any(
                n.role == "push button" and word in n.label() and n.label().strip()[:1] == "▾"
                for n in self.app.nodes()))

    def history_row(self, fragment, limit=LIMIT):
        """The history list's row of a conversation, the list opened first."""
        self.open_list("历史")
        return wait_for("%r in the history list" % fragment, lambda: next(
            (n for n in self.app.nodes() if n.role == "push button" and fragment in n.label()
             and n.label().strip()[:1] not in ("▸", "▾")), None), limit)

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
        return time.monotonic() - started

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
    """Sign-in, a conversation with tool cards, stopping, the tray, a restart
    with the history, secrets, and a start without a session bus."""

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
        # A new user's empty history says so once it has loaded; the page
        # shows no untranslated word and no emoji (they draw as empty boxes
        # without a colour-emoji font).
        with self.subTest(screen="the empty history"):
            self.open_list("历史")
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
        self.assertIsNone(self.shown("done-A"), "text shown before the model sent it")
        # While the answer streams: the user's row and the first step's tool
        # cards are on the screen (checked apart so that the rest still runs).
        for what, fragment in (("the user's row", "journey-A please list my files"),
                               ("the local tool's card", "ls"),
                               ("the platform tool's card", fakes.Platform.TOOL)):
            with self.subTest(live=what):
                self.wait_shown(fragment, limit=15)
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
            self.history_row("journey-A", limit=15)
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
        self.assertIsNone(self.shown("never-shown-B"))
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
    def test_4_second_launch_close_to_tray_and_quit(self):
        app = self.app
        window = wait_for("the main window", lambda: app.window_ids())[0]
        subprocess.run(["wmctrl", "-i", "-c", window], check=True)
        wait_for("the window hidden", lambda: not app.window_ids())
        self.assertIsNone(app.proc.poll(), "closing the window ended the program")

        second = self.start("second", replace=False)
        self.assertEqual(second.wait(60), 0, second.stderr())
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
            code = second.wait(60)
        except subprocess.TimeoutExpired:
            second.kill()
            self.fail("the second copy ran on as a second instance")
        self.assertEqual(code, 0, second.stderr())
        self.assertIn("already running", second.stderr())
        self.assertIsNone(first.proc.poll(), "the first copy ended")


class Study(Journeys):
    """Memory, notes, vocabulary and the knowledge base, in one signed-in
    run."""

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
            self.wait_shown("Note-E mitosis", limit=15)
            self.button("the open-note button", limit=15, name="打开笔记")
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
            box = wait_for("the answer box", lambda: next(
                (n for n in self.fields() if "输入消息" not in n.name), None))
            self.app.click(box)
            self.app.type(answers.pop(meaning))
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

    def kb_status(self, name):
        row = self.app.find(role="push button", contains=name)
        return row.label().replace(name, "").strip() if row else None

    def choose_file(self, path):
        """Picks `path` in the open-file dialog: its location typed, then Open."""
        app = self.app
        wait_for("the file dialog", lambda: app.find(role="file chooser"))
        app.key("ctrl+l")
        wait_for("the location field", lambda: app.find(
            role="text", where=lambda n: n.editable() and "/" not in n.text))
        app.type(path)
        wait_for("the typed location", lambda: app.find(role="text", contains=path))
        app.click_on("the dialog's open button", role="push button",
                     where=lambda n: n.label().replace("_", "") in ("Open", "打开"))
        wait_for("the file dialog closed", lambda: not app.find(role="file chooser"))


class Coach(Journeys):
    """The study coach's nudge while the window is hidden, and the model
    settings."""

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
            n for n in self.notifications.shown() if n[0] == fakes.Platform.NUDGE_HEADLINE], 30)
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


def main():
    global PROGRAM, OUT
    PROGRAM, OUT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    group = sys.argv[3]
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
