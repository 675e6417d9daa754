#!/usr/bin/python3
"""Runs the test extension in a real browser, headless, against the built host.

The browser gets a temporary profile and home, the host is registered with `quillorchard install`, and
the extension posts what it saw to a loopback server that this script runs and then judges. Run it
under dbus-run-session and xvfb-run (the host's clipboard and notifications need them); it starts the
mock notification server itself. Exit status 0 when every case passed.
"""

import argparse
import base64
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
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parents[2]

BIG_BODY = bytes(range(256)) * (4 * 1024 * 1024 // 256)
TEXT_BODY = "Pears, quinces and medlars\n".encode() * 8
DOWNLOAD_BODY = "ripe pears\n".encode()
CLIPBOARD_TEXT = "Quillorchard \u2713 plain <b>not html</b>"
CLIPBOARD_HTML = "<p>Quillorchard <b>\u2713</b></p>"
FIREFOX_ID = "tests@quillorchard.org"
BIG32_BODY = bytes(range(256)) * (32 * 1024 * 1024 // 256)
ALL_CASES = ["getPlatForm", "clipboard", "xhr", "bigReply", "request", "quickEvents", "requestFailure",
             "download", "notification", "restart"]
# Before polls were held, each event waited out this idle answer.
IDLE_WAIT_MS = 2000


def chromium_extension_id(manifest):
    """The id Chromium derives from the manifest's key: the first half of its SHA-256, in letters a-p."""
    digest = hashlib.sha256(base64.b64decode(manifest["key"])).hexdigest()[:32]
    return "".join(chr(ord("a") + int(digit, 16)) for digit in digest)


class Checks:
    """Answers the extension's checkpoints while the run waits for it."""

    def __init__(self, env, host_path):
        self.env = env
        self.host_path = host_path

    def hosts(self):
        """Process ids of the hosts that this run's browser started."""
        found = []
        marker = ("XDG_DATA_HOME=" + self.env["XDG_DATA_HOME"]).encode()
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if os.readlink(entry / "exe") != self.host_path:
                    continue
                if marker in (entry / "environ").read_bytes().split(b"\0"):
                    found.append(int(entry.name))
            except OSError:
                continue
        return sorted(found)

    def wait_for_hosts(self, expect):
        deadline = time.monotonic() + 10
        while True:
            found = self.hosts()
            if len(found) == expect or time.monotonic() > deadline:
                return found
            time.sleep(0.05)

    def clipboard(self, target, expected):
        # xclip hands the selection to a child of its own, which may take a moment to own it.
        deadline = time.monotonic() + 5
        while True:
            run = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target],
                                 env=self.env, capture_output=True, timeout=10)
            seen = run.stdout.decode(errors="replace")
            if seen == expected or time.monotonic() > deadline:
                return seen
            time.sleep(0.05)

    def answer_notification(self, action):
        import dbus  # python3-dbus, which python3-dbusmock brings
        bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        mock = dbus.Interface(bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications"),
                              "org.freedesktop.DBus.Mock")
        deadline = time.monotonic() + 10
        while not mock.GetMethodCalls("Notify") and time.monotonic() < deadline:
            time.sleep(0.05)
        calls = mock.GetMethodCalls("Notify")
        if not calls:
            return {"error": "no notification was shown"}
        # The mock numbers its notifications from 1, in order.
        daemon_id = len(calls)
        summary = str(calls[-1][1][3])
        mock.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                        [dbus.UInt32(daemon_id), action])
        return {"summary": summary, "actions": [str(a) for a in calls[-1][1][5]]}


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, checks, downloads):
        super().__init__(("127.0.0.1", 0), Handler)
        self.checks = checks
        self.downloads = downloads
        self.reports = {}
        self.done = threading.Event()
        self.requests = []

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.server_address[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body, content_type="application/json"):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.server.requests.append(self.path)
        bodies = {"/text": (TEXT_BODY, "text/plain; charset=utf-8"),
                  "/big": (BIG_BODY, "application/octet-stream"),
                  "/big32": (BIG32_BODY, "application/octet-stream"),
                  "/files/pears.txt": (DOWNLOAD_BODY, "text/plain")}
        if self.path not in bodies:
            self.send_error(404)
            return
        self.reply(*bodies[self.path])

    def do_POST(self):
        length = int(self.headers.get("Content-Length", 0))
        value = json.loads(self.rfile.read(length) or b"null")
        checks = self.server.checks
        answer = None
        if self.path.startswith("/report/"):
            self.server.reports[self.path[len("/report/"):]] = value
        elif self.path == "/done":
            self.server.done.set()
        elif self.path == "/checkpoint/hosts":
            answer = checks.wait_for_hosts(value["expect"])
        elif self.path == "/checkpoint/clipboard":
            expected = CLIPBOARD_HTML if value["target"] == "text/html" else CLIPBOARD_TEXT
            answer = checks.clipboard(value["target"], expected)
        elif self.path == "/checkpoint/answer-notification":
            answer = checks.answer_notification(value["action"])
        else:
            self.send_error(404)
            return
        self.reply(json.dumps(answer).encode())


def expect_equal(failures, what, seen, expected):
    if seen != expected:
        failures.append("%s: saw %r, expected %r" % (what, seen, expected))


def judge_xhr(failures, name, value, body, url):
    expect_equal(failures, name + " reply", value["reply"], {"result": True})
    payloads = value["payloads"]
    states = [payload["readyState"] for payload in payloads]
    # Opened, headers, one or more loading payloads, done; nothing out of order.
    if not (states[:2] == [1, 2] and states[-1] == 4 and len(states) >= 4 and set(states[2:-1]) == {3}):
        failures.append("%s: ready states out of order: %s" % (name, states))
    loaded = [payload["loaded"] for payload in payloads if payload["readyState"] == 3]
    expect_equal(failures, name + " loading counts rise to the body's length",
                 (loaded == sorted(loaded), loaded[-1:]), (True, [len(body)]))
    done = payloads[-1]
    expect_equal(failures, name + " status", (done["status"], done["responseURL"]), (200, url))
    expect_equal(failures, name + " body", (value["bodyLength"], value["bodyDigest"]),
                 (len(body), hashlib.sha256(body).hexdigest()))


def judge(name, value, server, env):
    """What is wrong with one case's report; empty when it passed."""
    failures = []
    if name == "getPlatForm":
        expect_equal(failures, name, value, {"platform": "ipados"})
    elif name == "clipboard":
        expect_equal(failures, name + " replies", (value["plain"], value["html"]), ({"result": True}, {"result": True}))
        expect_equal(failures, name + " plain text on the clipboard", value["plainSeen"], CLIPBOARD_TEXT)
        expect_equal(failures, name + " HTML on the clipboard", value["htmlSeen"], CLIPBOARD_HTML)
    elif name == "xhr":
        judge_xhr(failures, name, value, TEXT_BODY, server.url + "/text")
    elif name == "bigReply":
        judge_xhr(failures, name, value, BIG_BODY, server.url + "/big")
    elif name == "request":
        expect_equal(failures, name, (value["status"], value["responseURL"], value["contentType"]),
                     (200, server.url + "/text", "text/plain; charset=utf-8"))
        expect_equal(failures, name + " body", (value["bodyLength"], value["bodyDigest"]),
                     (len(TEXT_BODY), hashlib.sha256(TEXT_BODY).hexdigest()))
        expect_equal(failures, name + " progress", value["progress"][-1:],
                     [{"loaded": len(TEXT_BODY), "total": len(TEXT_BODY)}])
    elif name == "quickEvents":
        slow = [round(time) for time in value["times"] if time >= IDLE_WAIT_MS]
        if len(value["times"]) != 10 or slow:
            failures.append("%s: requests that waited out an idle poll: %s of %s" % (name, slow, value["times"]))
        print("     %s %s: %s ms" % (name, "sequential requests", [round(time) for time in value["times"]]))
    elif name == "requestFailure":
        expect_equal(failures, name, value["error"],
                     "Quillorchard: the request to http://127.0.0.1:1/ failed: Could not connect to the server.")
    elif name == "download":
        expect_equal(failures, name, value, {"filename": "pears.txt"})
        saved = server.downloads / "pears.txt"
        expect_equal(failures, name + " file", saved.read_bytes() if saved.exists() else None, DOWNLOAD_BODY)
    elif name == "notification":
        expect_equal(failures, name + " shown", value["answer"].get("summary"), "Quillorchard")
        expect_equal(failures, name + " answer", value["outcome"], {"clicked": True})
    elif name == "speed":
        small = value["smallModule"] / value["smallFetch"]
        big = value["bigModule"] / value["bigFetch"]
        print("speed: small GET, median of 15: module %.1f ms, fetch() %.1f ms, ratio %.2f (target 3)"
              % (value["smallModule"], value["smallFetch"], small))
        print("speed: 32 MiB body, median of 3: request() %.0f ms, fetch() + arrayBuffer() %.0f ms, ratio %.2f "
              "(target 3; Uint8Array.fromBase64 %s)"
              % (value["bigModule"], value["bigFetch"], big, "present" if value["fromBase64"] else "absent"))
        print("speed: 32 MiB body, the same chunk frames from a host that does no work, joined, parsed and "
              "decoded: %.0f ms, ratio to fetch() %.2f (the browser's floor)"
              % (value["bigFloor"], value["bigFloor"] / value["bigFetch"]))
    elif name == "restart":
        expect_equal(failures, name + " replies", (value["first"], value["second"]),
                     ({"platform": "ipados"}, {"platform": "ipados"}))
        expect_equal(failures, name + " hosts", (len(value["before"]), value["closed"], len(value["after"])),
                     (1, [], 1))
        if value["before"] == value["after"]:
            failures.append("restart: the second message reached the first host again")
    return failures


FIREFOX_PREFS = {
    "xpinstall.signatures.required": False,
    "extensions.autoDisableScopes": 0,
    "extensions.enabledScopes": 15,
    # Loopback only: every other address goes to a proxy that is not there, and nothing phones home.
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1",
    "network.proxy.http_port": 9,
    "network.proxy.ssl": "127.0.0.1",
    "network.proxy.ssl_port": 9,
    "network.proxy.allow_hijacking_localhost": False,
    "network.dns.disablePrefetch": True,
    "network.prefetch-next": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.trr.mode": 5,
    "app.update.enabled": False,
    "app.normandy.enabled": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "services.settings.server": "http://127.0.0.1:9/",
}


def assemble_extension(browser, folder, config):
    """The test extension with the module and the run's settings, as the browser loads it."""
    folder.mkdir()
    shutil.copy(HERE / "extension" / "background.js", folder)
    shutil.copy(SOURCE / "browser" / "quillorchard.js", folder)
    shutil.copy(HERE / "extension" / ("manifest.%s.json" % browser), folder / "manifest.json")
    (folder / "config.js").write_text("export default " + json.dumps(config) + ";\n")


def run_tool(tool, arguments, env):
    run = subprocess.run([tool] + arguments, env=env, capture_output=True, text=True, timeout=30)
    if run.returncode != 0:
        raise SystemExit("quillorchard %s failed: %s" % (" ".join(arguments), run.stderr))


def start_browser(browser, root, extension, env, tool):
    if browser == "chromium":
        profile = root / "chromium-profile"
        profile.mkdir()
        manifest = json.loads((extension / "manifest.json").read_text())
        run_tool(tool, ["install", "--browser", "chromium", "--extension-id", chromium_extension_id(manifest),
                        "--user-data-dir", str(profile)], env)
        (profile / "NativeMessagingHosts" / "org.quillorchard.replay.json").write_text(json.dumps({
            "name": "org.quillorchard.replay", "description": "replays prepared chunk frames",
            "path": str(HERE / "replay_host.py"), "type": "stdio",
            "allowed_origins": ["chrome-extension://%s/" % chromium_extension_id(manifest)]}))
        command = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--disable-default-apps", "--no-default-browser-check",
                   "--proxy-server=http://127.0.0.1:9", "--user-data-dir=" + str(profile),
                   "--load-extension=" + str(extension), "about:blank"]
    else:
        profile = root / "firefox-profile"
        (profile / "extensions").mkdir(parents=True)
        with zipfile.ZipFile(profile / "extensions" / (FIREFOX_ID + ".xpi"), "w") as xpi:
            for file in extension.iterdir():
                xpi.write(file, file.name)
        (profile / "user.js").write_text("".join(
            "user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)) for key, value in FIREFOX_PREFS.items()))
        run_tool(tool, ["install", "--browser", "firefox", "--extension-id", FIREFOX_ID], env)
        command = ["firefox-esr", "--headless", "--no-remote", "--profile", str(profile), "about:blank"]
    log = open(root / (browser + ".log"), "wb")
    return subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)


def stop(process):
    if process.poll() is not None:
        return
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--browser", choices=["chromium", "firefox"], required=True)
    parser.add_argument("--tool", required=True, help="the built quillorchard")
    parser.add_argument("--cases", default=",".join(ALL_CASES))
    parser.add_argument("--timeout", type=float, default=150, help="seconds for the whole run")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    arguments = parser.parse_args()
    cases = arguments.cases.split(",")
    for variable in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        if variable not in os.environ:
            raise SystemExit("%s is not set: run under dbus-run-session and xvfb-run" % variable)
    tool = str(Path(arguments.tool).resolve())
    host_path = str(Path(tool).parent / "Quillorchard_Extension")

    root = Path(tempfile.mkdtemp(prefix="quillorchard-%s-" % arguments.browser))
    env = {key: value for key, value in os.environ.items() if key not in ("WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
    for name, folder in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_CONFIG_HOME", "home/.config"), ("TMPDIR", "tmp")):
        (root / folder).mkdir(parents=True, exist_ok=True)
        env[name] = str(root / folder)
    downloads = root / "downloads"
    downloads.mkdir()
    run_tool(tool, ["set-downloads-folder", str(downloads)], env)

    notification_server = subprocess.Popen(
        ["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"], env=env,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=open(root / "dbusmock.log", "wb"))
    checks = Checks(env, host_path)
    server = Server(checks, downloads)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    extension = root / "extension"
    assemble_extension(arguments.browser, extension, {
        "server": server.url, "cases": cases, "clipboardText": CLIPBOARD_TEXT, "clipboardHtml": CLIPBOARD_HTML,
        "eventTimeout": 30000, "caseTimeout": 45000})
    browser = start_browser(arguments.browser, root, extension, env, tool)
    try:
        finished = server.done.wait(arguments.timeout)
    finally:
        stop(browser)
        notification_server.terminate()
        notification_server.wait()
    # Closing the browser closes the host's stdin, and the host must then end on its own.
    lingering = checks.wait_for_hosts(0)

    failures = []
    if not finished:
        failures.append("the extension did not finish within %ds; see %s" % (arguments.timeout, root))
    if lingering:
        failures.append("hosts still running after the browser ended: %s" % lingering)
        for pid in lingering:
            os.kill(pid, signal.SIGKILL)
    for name in cases:
        report = server.reports.get(name)
        if report is None:
            failures.append("%s: no report" % name)
        elif "error" in report:
            failures.append("%s: %s" % (name, report["error"]))
        else:
            try:
                case_failures = judge(name, report["value"], server, env)
            except (KeyError, TypeError, IndexError) as error:
                case_failures = ["%s: report of an unexpected shape (%r): %s" % (name, error, report)]
            failures += case_failures
            print("%s %s %s" % ("FAIL" if case_failures else "ok  ", arguments.browser, name), flush=True)
    server.shutdown()
    for failure in failures:
        print("FAIL %s %s" % (arguments.browser, failure), flush=True)
    if failures or arguments.keep:
        print("browser log and profile kept in " + str(root))
    else:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
