"""The Windows program itself, zendro-agent.exe, under Wine on a virtual
display of its own with a window manager, in a Wine prefix of its own (no
WebView2 runtime is installed there):

  - "--version" answers its caller on the output it was given, with no window;
  - without a runtime the user is told so in the language of the settings,
    and the program ends with its own exit code once the message is answered;
  - with the tests' stand-in runtime (named by
    WEBVIEW2_BROWSER_EXECUTABLE_FOLDER) it makes its window and its tray
    icon, closing the window hides it, and a second start ends at once and
    brings the first one's window back;
  - started by its login entry ("--autostart") it makes its tray icon and no
    window shows, until the user starts it again.

    windows_program_test.py PROGRAM WINE WORK_DIR [STAND_IN_RUNTIME_FOLDER]

With ZK_WINE_LOCALE set (zh_CN.UTF-8) the same cases run as on a Chinese
Windows: Wine under that locale has the code page 936, and the user's profile
folder, and with it the data folder and the web view's, is named in Chinese.
"""

import contextlib
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "journeys"))
import desktop  # noqa: E402  (the journeys' display and process helpers)

PROGRAM = WINE = WORK = STAND_IN = None
# Makes the prefix and keeps one server for it (scripts/wine-server).
WINE_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                           "scripts", "wine-server")
# Only guards against a hang.
LIMIT = 120
# The exit code of a program whose web view could not be made.
WEBVIEW_MISSING = 3
MAIN_WINDOW = "ZENDRO Agent"
# Wine's own window for tray icons on a display without a tray of its own.
WINE_TRAY = "Wine System Tray"
# The profile folder's name on the Chinese Windows.
CHINESE_PROFILE = "张同学"


def windows_path(path):
    """A Unix path as Windows programs under Wine name it (drive Z: is /)."""
    return "Z:" + path.replace("/", "\\")


def visible_windows(name):
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                          capture_output=True, text=True)
    return [w for w in done.stdout.split() if w]


class WindowsProgram(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = contextlib.ExitStack()
        os.makedirs(WORK, exist_ok=True)
        display = cls.session.enter_context(desktop.virtual_display())
        os.environ["DISPLAY"] = display
        wm = desktop.start_window_manager(WORK)
        cls.session.callback(wm.kill)
        # A prefix of this test's own: no runtime registered by another test,
        # and a server of its own, kept for the whole test.
        cls.env = dict(os.environ, WINEPREFIX=os.path.join(WORK, "wine-prefix"),
                       WINEDEBUG="-all", DISPLAY=display)
        cls.env.pop("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", None)
        chinese = bool(os.environ.get("ZK_WINE_LOCALE"))
        if chinese:
            # Wine names the profile folder after the user when it makes the
            # prefix, and sets USERPROFILE itself.
            cls.env.update(LC_ALL=os.environ["ZK_WINE_LOCALE"], USER=CHINESE_PROFILE,
                           LOGNAME=CHINESE_PROFILE)
        subprocess.run([WINE_SERVER, WINE], env=cls.env, timeout=600,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        server = os.path.join(os.path.dirname(WINE), "wineserver64")
        if not os.access(server, os.X_OK):
            server = shutil.which("wineserver") or "wineserver"
        cls.session.callback(subprocess.run, [server, "-k"], env=cls.env, check=False)
        users = os.path.join(cls.env["WINEPREFIX"], "drive_c", "users")
        cls.profile = next(os.path.join(users, u) for u in sorted(os.listdir(users))
                           if u != "Public")
        if chinese and os.path.basename(cls.profile) != CHINESE_PROFILE:
            raise AssertionError("Wine made the profile folder %s, not one named %s"
                                 % (cls.profile, CHINESE_PROFILE))

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        # Every test starts as a new user would.
        self.data = os.path.join(self.profile, ".zendro-agent")
        shutil.rmtree(self.data, ignore_errors=True)
        self.started = []

    def tearDown(self):
        for p in self.started:
            if p.poll() is None:
                p.kill()
                p.wait()

    def start(self, name, args=(), **env):
        log = open(os.path.join(WORK, name + ".stderr"), "w+")
        p = subprocess.Popen([WINE, PROGRAM, *args], env=dict(self.env, **env),
                             stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=log,
                             preexec_fn=desktop.die_with_parent)
        p.log = log
        self.started.append(p)
        return p

    def stderr(self, p):
        p.log.seek(0)
        return p.log.read()

    def screenshot(self, name):
        path = os.path.join(WORK, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_command_line_modes_answer_their_caller(self):
        done = subprocess.run([WINE, PROGRAM, "--version"], env=self.env, capture_output=True,
                              text=True, timeout=LIMIT)
        self.assertEqual(done.returncode, 0, done.stderr)
        info = json.loads(done.stdout)
        self.assertEqual((info["os"], info["arch"]), ("windows", "amd64"))
        self.assertTrue(info["executable"].lower().endswith("zendro-agent.exe"), info)
        self.assertEqual(visible_windows(MAIN_WINDOW), [])

    def test_without_a_runtime_the_user_is_told_in_the_settings_language(self):
        os.makedirs(self.data)
        with open(os.path.join(self.data, "config.json"), "w") as f:
            json.dump({"lang": "en"}, f)
        p = self.start("missing-runtime")
        box = desktop.wait_for("the missing-runtime message",
                               lambda: visible_windows("ZENDRO Agent cannot start"), LIMIT)
        self.screenshot("missing-runtime")
        self.assertIsNone(p.poll(), "the program ended before the user answered")
        # "No": the download page stays closed.
        subprocess.run(["xdotool", "windowactivate", "--sync", box[0], "key", "n"], env=self.env,
                       check=True, timeout=LIMIT)
        self.assertEqual(p.wait(LIMIT), WEBVIEW_MISSING, self.stderr(p))
        log = self.stderr(p)
        self.assertRegex(log, r"web view: .*\(HRESULT 0x[0-9A-F]{8}\)")

    def test_with_a_runtime_it_makes_its_window_and_tray_and_stays_one(self):
        if not STAND_IN:
            self.skipTest("no stand-in runtime in this build")
        runtime = {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(STAND_IN)}
        first = self.start("first", **runtime)
        window = desktop.wait_for("the main window", lambda: visible_windows(MAIN_WINDOW), LIMIT)
        desktop.wait_for("the tray icon", lambda: visible_windows(WINE_TRAY), LIMIT)
        self.screenshot("window-and-tray")
        self.assertNotIn("(HRESULT ", self.stderr(first))

        # Closing the window keeps the program in the tray.
        subprocess.run(["xdotool", "windowactivate", "--sync", window[0], "key", "alt+F4"],
                       env=self.env, check=True, timeout=LIMIT)
        desktop.wait_for("the window hidden", lambda: not visible_windows(MAIN_WINDOW), LIMIT)
        self.assertIsNone(first.poll(), self.stderr(first))

        self.start_again_shows_the_window(first, "second", runtime)

    def test_started_at_login_it_waits_in_the_tray_until_started_again(self):
        if not STAND_IN:
            self.skipTest("no stand-in runtime in this build")
        runtime = {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(STAND_IN)}
        first = self.start("at-login", ["--autostart"], **runtime)
        # The tray icon comes after the main window is made.
        desktop.wait_for("the tray icon", lambda: visible_windows(WINE_TRAY), LIMIT)
        self.screenshot("at-login")
        self.assertEqual(visible_windows(MAIN_WINDOW), [], "a start at login showed the window")
        self.assertIsNone(first.poll(), self.stderr(first))
        self.start_again_shows_the_window(first, "after-login", runtime)

    def start_again_shows_the_window(self, first, name, runtime):
        """A second start ends at once and the first program's one window shows."""
        second = self.start(name, **runtime)
        self.assertEqual(second.wait(LIMIT), 0, self.stderr(second))
        desktop.wait_for("the first program's window shown",
                         lambda: visible_windows(MAIN_WINDOW), LIMIT)
        self.assertEqual(len(visible_windows(MAIN_WINDOW)), 1)
        self.assertIsNone(first.poll(), self.stderr(first))


def main():
    global PROGRAM, WINE, WORK, STAND_IN
    args = sys.argv[1:]
    if len(args) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    PROGRAM, WINE, WORK = args[0], args[1], os.path.realpath(args[2])
    STAND_IN = os.path.realpath(args[3]) if len(args) == 4 else None
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(WindowsProgram)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
