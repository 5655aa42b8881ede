"""A release's whole loop on this machine: release vN and vN+1 of the program
with the project's own scripts (the two differ in their stamps only), serve
vN+1's channel folder on a loopback address, and let vN update itself from
the command line with a throwaway home. The program is then vN+1, its update
state says so, and a tampered asset (one byte changed, its digest kept) is
refused with nothing replaced. The Windows program goes through the same
under Wine, in a Wine prefix of the loop's own. The Debian package of vN+1
is checked too: what it holds and what it depends on.

Runs on a display and a session bus of its own (the new version starts as
the desktop program, which needs both).
    update_loop.py WORK_DIR
    update_loop.py --build-only WORK_DIR   only vN's builds, ahead of the loop
                                           (the loop's own builds then restamp)
"""

import contextlib
import functools
import hashlib
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "clients", "agent", "desktop", "journeys"))
import desktop  # noqa: E402  (the journeys' display and process helpers)

OLD, NEW = "v0.0.9", "v0.1.0"
ASSET = "zendro-agent-%s-linux-amd64" % NEW
WINDOWS_ASSET = "zendro-agent-%s-windows-amd64.exe" % NEW
# Only guards against a hang: a helper waits for the old process, swaps and
# watches the new one start.
LIMIT = 240

WORK = None


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


@contextlib.contextmanager
def tampered(path):
    """The asset at `path` with one byte changed (its digest in the manifest
    kept), as it was again afterwards."""
    with open(path, "r+b") as f:
        f.seek(4096)
        byte = f.read(1)
        f.seek(4096)
        f.write(bytes([byte[0] ^ 0xFF]))
    try:
        yield
    finally:
        with open(path, "r+b") as f:
            f.seek(4096)
            f.write(byte)


def final_status(data):
    """The helper's last status in the data folder `data` once it has one,
    with its log for a failure's message."""
    path = os.path.join(data, "updates", "apply-status.json")

    def read():
        try:
            with open(path, encoding="utf-8") as f:
                status = json.load(f)
        except (OSError, ValueError):
            return None
        return status if status.get("status") in ("installed", "failed") else None
    status = desktop.wait_for("the helper's final status", read, LIMIT)
    try:
        with open(os.path.join(data, "logs", "update.log"), encoding="utf-8") as f:
            log = f.read()
    except OSError:
        log = "(no helper log)"
    return status, json.dumps(status) + "\n" + log


def updater_folders(temp):
    """The folders where update helpers were staged in the temporary folder."""
    return [f for f in os.listdir(temp) if f.startswith("zendro-agent-updater")]


def run(args, **kw):
    return subprocess.run(args, cwd=ROOT, check=True, **kw)


class Server:
    """Serves a folder on a loopback port, as the download server would."""

    def __init__(self, folder):
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
        handler.log_message = lambda *a: None
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d" % self.httpd.server_address[1]


def processes_running(program):
    """Ids of the processes whose executable is `program`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink("/proc/%s/exe" % pid) == program:
                found.append(int(pid))
        except OSError:
            continue
    return found


class Wine:
    """Runs Windows programs in a prefix of the loop's own, with no display:
    the command-line modes need none, and a program that would show a window
    (the new version the helper starts) ends instead of waiting for a user."""

    def __init__(self, prefix):
        loader = "/usr/lib/wine/wine64"
        self.loader = loader if os.access(loader, os.X_OK) else shutil.which("wine64") or "wine"
        server = os.path.join(os.path.dirname(self.loader), "wineserver64")
        self.server = server if os.access(server, os.X_OK) else shutil.which("wineserver")
        # Wine runs in a UTF-8 locale, as the Windows tests do; the loop's
        # builds keep the caller's (scripts/release-loop).
        self.wine_run = os.path.join(ROOT, "scripts", "wine-run")
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "https_proxy", "HTTP_PROXY",
                     "HTTPS_PROXY", "all_proxy"):
            self.env.pop(name, None)
        # The first start makes the prefix; one server then stays for the
        # loop, so the programs' starts do not each wait for a new one.
        subprocess.run([os.path.join(ROOT, "scripts", "wine-server"), self.loader], env=self.env,
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=LIMIT)
        users = os.path.join(prefix, "drive_c", "users")
        self.profile = next(os.path.join(users, u) for u in sorted(os.listdir(users))
                            if u != "Public")
        # The programs' temporary folder, "C:\\..." as the prefix's drive C.
        temp = self.run(["cmd", "/c", "echo %TEMP%"]).stdout.strip()
        self.temp = os.path.join(prefix, "drive_c", *temp[3:].split("\\"))

    def run(self, args):
        """Runs a program to its end. Its output goes through files: the
        processes it leaves behind (the update helper, the new version it
        starts) hold pipes open long after it ended."""
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            p = subprocess.Popen([self.wine_run, self.loader, *args], env=self.env,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=err, text=True,
                                 preexec_fn=desktop.die_with_parent)
            code = p.wait(LIMIT)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(p.args, code, out.read(), err.read())

    def stop(self):
        subprocess.run([self.wine_run, self.server, "-k"], env=self.env, check=False)


def release_env(base):
    """The environment of the loop's release builds: settings that point at
    loopback addresses only (nothing answers the gateway or the platform)."""
    settings = os.path.join(WORK, "release.env")
    open(settings, "w").close()
    env = dict(os.environ, ZK_RELEASE_FILE=settings, ZK_GATEWAY_DOMAIN="127.0.0.1",
               ZK_GATEWAY_API_KEY="loop-key", ZK_UPDATE_DEFAULT_BASE=base,
               ZK_PLATFORM_SERVER_URL="http://127.0.0.1:9", ZK_BUILD_CHANNEL="release",
               ZK_RELEASE_BUILD=os.path.join("build", "stamped-loop"))
    for name in ("ZK_GATEWAY_BASE_URL", "ZK_RELEASE_ASSET_BASE", "ZK_WEBSITE_URL",
                 "ZK_DOCS_URL", "ZK_DOWNLOAD_URL"):
        env.pop(name, None)
    return env


class ReleaseLoop(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.srv = os.path.join(WORK, "srv")
        os.makedirs(cls.srv)
        cls.server = Server(cls.srv)
        base = cls.server.url + "/agent/desktop"
        env = release_env(base)
        program = os.path.join(ROOT, "build", "stamped-loop", "clients", "agent", "desktop",
                               "zendro-agent")
        run(["scripts/release-build", OLD], env=env)
        cls.old = os.path.join(WORK, "zendro-agent-" + OLD)
        shutil.copy2(program, cls.old)
        run(["scripts/release-build", "--windows", OLD], env=env)
        cls.old_exe = os.path.join(WORK, "zendro-agent-%s.exe" % OLD)
        shutil.copy2(program.replace("stamped-loop", "stamped-loop-windows") + ".exe",
                     cls.old_exe)
        cls.wine = Wine(os.path.join(WORK, "wine-prefix"))
        out = os.path.join(WORK, "out")
        run(["scripts/release", NEW, out], env=env)
        cls.channel = os.path.join(cls.srv, "agent", "desktop", "release")
        shutil.copytree(os.path.join(out, "release"), cls.channel)
        cls.deb = os.path.join(out, "zendro-agent_%s_amd64.deb" % NEW[1:])
        with open(os.path.join(cls.channel, "latest.json")) as f:
            cls.manifest = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.wine.stop()
        cls.server.httpd.shutdown()

    def install_old(self, name):
        """vN in an install folder of its own, with a throwaway home."""
        root = os.path.join(WORK, name)
        os.makedirs(os.path.join(root, "install"))
        os.makedirs(os.path.join(root, "home"))
        os.makedirs(os.path.join(root, "tmp"))
        target = os.path.join(root, "install", "zendro-agent")
        shutil.copy2(self.old, target)
        # As the program sees itself: links resolved.
        target = os.path.realpath(target)
        home = os.path.join(root, "home")
        env = dict(os.environ, HOME=home, TMPDIR=os.path.join(root, "tmp"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy"):
            env.pop(name, None)
        return root, target, env

    def update_now(self, target, env):
        return subprocess.run([target, "--update-now"], env=env, capture_output=True, text=True,
                              timeout=LIMIT, preexec_fn=desktop.die_with_parent)

    def version_info(self, program):
        if program.endswith(".exe"):
            done = self.wine.run([program, "--version"])
            self.assertEqual(done.returncode, 0, done.stderr)
            return json.loads(done.stdout)
        # A home of its own: the program makes its data folder at every start.
        env = dict(os.environ, HOME=os.path.join(WORK, "version-home"))
        done = subprocess.run([program, "--version"], env=env, capture_output=True, text=True,
                              check=True, timeout=LIMIT)
        return json.loads(done.stdout)

    def test_1_manifest_describes_the_served_assets(self):
        m = self.manifest
        self.assertEqual(m["version"], NEW)
        self.assertEqual(m["channel"], "release")
        self.assertTrue(m["publishedAt"].endswith("Z"), m["publishedAt"])
        self.assertTrue(m["notes"].startswith("- "), m["notes"])
        self.assertEqual(sorted(m["assets"]), ["linux-amd64", "windows-amd64"])
        for key, name in (("linux-amd64", ASSET), ("windows-amd64", WINDOWS_ASSET)):
            asset = m["assets"][key]
            path = os.path.join(self.channel, name)
            self.assertEqual(asset["url"], self.server.url + "/agent/desktop/release/" + name)
            self.assertEqual(asset["size"], os.path.getsize(path))
            self.assertEqual(asset["sha256"], sha256_of(path))
            stamps = self.version_info(path)
            self.assertEqual(stamps["version"], NEW)
            self.assertEqual(stamps["channel"], "release")
            self.assertEqual((stamps["os"], stamps["arch"]), tuple(key.split("-")))
            self.assertRegex(stamps["commit"], r"^[0-9a-f]{12}(-dirty)?$")
            self.assertRegex(stamps["date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
            self.assertEqual(stamps["manifest"],
                             self.server.url + "/agent/desktop/release/latest.json")
            self.assertFalse(stamps["packaged"])
        self.assertEqual(self.version_info(self.old)["version"], OLD)
        self.assertEqual(self.version_info(self.old_exe)["version"], OLD)

    def test_2_tampered_asset_is_refused(self):
        root, target, env = self.install_old("tampered")
        before = sha256_of(target)
        with tampered(os.path.join(self.channel, ASSET)):
            done = self.update_now(target, env)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("update-now: update: checksum mismatch (got ", done.stderr)
        self.assertEqual(sha256_of(target), before)
        self.assertEqual(os.listdir(os.path.join(root, "install")), ["zendro-agent"])
        self.assertEqual(os.listdir(os.path.join(root, "tmp")), [], "a helper was staged")
        updates = os.path.join(root, "home", ".zendro-agent", "updates")
        self.assertFalse(os.path.exists(os.path.join(updates, "apply-status.json")))
        self.assertFalse(os.path.exists(os.path.join(updates, NEW)))

    def test_3_old_version_updates_itself_to_the_new(self):
        root, target, env = self.install_old("update")
        done = self.update_now(target, env)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(done.stdout.endswith("update handed to helper; this process will exit\n"),
                        done.stdout)
        data = os.path.join(root, "home", ".zendro-agent")
        status, log = final_status(data)
        self.assertEqual(status["status"], "installed", log)
        self.assertEqual((status["from"], status["to"]), (OLD, NEW))
        self.assertEqual(status["target"], target)

        # The new version runs from the old one's place.
        running = desktop.wait_for("the new version running", lambda: processes_running(target),
                                   LIMIT)
        try:
            self.assertEqual(sha256_of(target), self.manifest["assets"]["linux-amd64"]["sha256"])
            self.assertEqual(self.version_info(target)["version"], NEW)
            self.assertEqual(sorted(os.listdir(os.path.join(root, "install"))), ["zendro-agent"])
            with open(os.path.join(data, "update.json")) as f:
                state = json.load(f)
            self.assertEqual(state["channel"], "release")
            self.assertEqual(state["manifest"]["version"], NEW)
        finally:
            for pid in running:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            desktop.wait_for("the new version to end", lambda: not processes_running(target), 30)

    def test_4_package_holds_the_program_entry_and_icon(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True,
                                 check=True).stdout
        files = sorted(line.split()[-1] for line in listing.splitlines()
                       if not line.startswith("d"))
        icon = "./usr/share/icons/hicolor/256x256/apps/zendro-agent.png"
        self.assertEqual(files, ["./usr/bin/zendro-agent",
                                 "./usr/share/applications/zendro-agent.desktop", icon])
        info = subprocess.run(["dpkg-deb", "-I", self.deb], capture_output=True, text=True,
                              check=True).stdout
        fields = dict(line.strip().split(": ", 1) for line in info.splitlines()
                      if line.startswith(" ") and ": " in line)
        self.assertEqual(fields["Package"], "zendro-agent")
        self.assertEqual(fields["Version"], NEW[1:])
        self.assertEqual(fields["Architecture"], "amd64")
        depends = [d.strip().split(" ")[0] for d in fields["Depends"].split(",")]
        for library in ("libc6", "libstdc++6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4",
                        "libsqlite3-0"):
            self.assertIn(library, depends)
        # libpoppler only recommends the tables that CJK fonts without their own
        # Unicode map need: the package asks for them itself.
        self.assertIn("poppler-data", depends)
        self.assertFalse([d for d in depends if d.endswith("-dev")], depends)

        entry = subprocess.run(
            "dpkg-deb --fsys-tarfile '%s' | tar -xO ./usr/share/applications/zendro-agent.desktop"
            % self.deb, shell=True, capture_output=True, text=True, check=True).stdout
        self.assertIn('\nExec="/usr/bin/zendro-agent"\n', entry)
        self.assertIn("\nIcon=" + icon[1:] + "\n", entry)
        path = os.path.join(WORK, "zendro-agent.desktop")
        with open(path, "w") as f:
            f.write(entry)
        if shutil.which("desktop-file-validate"):
            run(["desktop-file-validate", path])


    def install_old_exe(self, name):
        """vN's .exe in an install folder of its own, with the prefix's user
        folder cleared of what an earlier test's run left there."""
        root = os.path.join(WORK, name)
        os.makedirs(os.path.join(root, "install"))
        target = os.path.join(root, "install", "zendro-agent.exe")
        shutil.copy2(self.old_exe, target)
        data = os.path.join(self.wine.profile, ".zendro-agent")
        temp = self.wine.temp
        shutil.rmtree(data, ignore_errors=True)
        for folder in updater_folders(temp):
            shutil.rmtree(os.path.join(temp, folder), ignore_errors=True)
        return root, target, data, temp

    def test_5_windows_tampered_asset_is_refused(self):
        root, target, data, temp = self.install_old_exe("windows-tampered")
        before = sha256_of(target)
        with tampered(os.path.join(self.channel, WINDOWS_ASSET)):
            done = self.wine.run([target, "--update-now"])
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("update-now: update: checksum mismatch (got ", done.stderr)
        self.assertEqual(sha256_of(target), before)
        self.assertEqual(os.listdir(os.path.join(root, "install")), ["zendro-agent.exe"])
        self.assertEqual(updater_folders(temp), [], "a helper was staged")
        updates = os.path.join(data, "updates")
        self.assertFalse(os.path.exists(os.path.join(updates, "apply-status.json")))
        self.assertFalse(os.path.exists(os.path.join(updates, NEW)))

    def test_6_windows_old_version_updates_itself_to_the_new(self):
        root, target, data, temp = self.install_old_exe("windows-update")
        done = self.wine.run([target, "--update-now"])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(done.stdout.endswith("update handed to helper; this process will exit\n"),
                        done.stdout)
        status, log = final_status(data)
        self.assertEqual(status["status"], "installed", log)
        self.assertNotEqual(updater_folders(temp), [], temp)
        self.assertEqual((status["from"], status["to"]), (OLD, NEW))
        self.assertTrue(status["target"].lower().endswith("\\install\\zendro-agent.exe"),
                        status["target"])
        self.assertEqual(sha256_of(target), self.manifest["assets"]["windows-amd64"]["sha256"])
        self.assertEqual(self.version_info(target)["version"], NEW)
        # The previous program's side file goes when the new one starts, or
        # at its next start when Windows still held it.
        self.assertIn(sorted(os.listdir(os.path.join(root, "install"))),
                      (["zendro-agent.exe"], ["zendro-agent.exe", "zendro-agent.exe.old"]))
        with open(os.path.join(data, "update.json"), encoding="utf-8") as f:
            state = json.load(f)
        self.assertEqual(state["channel"], "release")
        self.assertEqual(state["manifest"]["version"], NEW)


def main():
    global WORK
    args = sys.argv[1:]
    build_only = args[:1] == ["--build-only"]
    if build_only:
        args = args[1:]
    WORK = os.path.realpath(args[0])
    if build_only:
        os.makedirs(WORK, exist_ok=True)
        # The channel's address is only stamped into the loop's own builds
        # of the settings, which the loop writes again.
        env = release_env("http://127.0.0.1:9/agent/desktop")
        run(["scripts/release-build", OLD], env=env)
        run(["scripts/release-build", "--windows", OLD], env=env)
        return 0
    if not os.environ.get("ZK_RELEASE_LOOP_SESSION"):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
    code = desktop.in_own_session("ZK_RELEASE_LOOP_SESSION")
    if code is not None:
        return code
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(ReleaseLoop)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
