"""Headless Chromium (Debian's chromium, driven through Debian's
chromedriver over the WebDriver protocol): the few commands the browser
tests need, spoken directly."""

import base64
import json
import os
import subprocess
import time
import urllib.error
import urllib.request

from webutil import TestFailure, free_port

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
KEYS = {"Enter": "\ue007", "Escape": "\ue00c", "ArrowDown": "\ue015", "ArrowUp": "\ue013"}


class WebDriver:
    def __init__(self, profile, javascript=True, size=(1100, 850), downloads=None):
        self.port = free_port()
        self.proc = subprocess.Popen([CHROMEDRIVER, "--port=%d" % self.port],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % self.port
        self.session = None
        deadline = time.time() + 120  # a hang guard: a busy machine starts slowly
        while True:
            try:
                self._call("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError):
                if time.time() > deadline:
                    self.quit()
                    raise TestFailure("chromedriver did not start")
                time.sleep(0.2)
        args = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage", "--window-size=%d,%d" % size,
                "--user-data-dir=" + profile]
        options = {"binary": CHROMIUM, "args": args, "prefs": {}}
        if not javascript:
            options["prefs"]["profile.managed_default_content_settings.javascript"] = 2
        self.downloads = downloads  # where a download is saved without asking
        if downloads:
            options["prefs"].update({"download.default_directory": downloads,
                                     "download.prompt_for_download": False})
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": options}}}
        try:
            self.session = self._call("POST", "/session", caps)["sessionId"]
        except Exception:
            self.quit()  # a browser that did not start leaves no driver behind
            raise

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=300) as r:
                return json.loads(r.read())["value"]
        except urllib.error.HTTPError as e:
            raise TestFailure("WebDriver %s %s: %s" % (method, path, e.read()[:500]))

    def cmd(self, method, path, body=None):
        return self._call(method, "/session/%s%s" % (self.session, path), body)

    def go(self, url):
        self.cmd("POST", "/url", {"url": url})

    def back(self):
        self.cmd("POST", "/back", {})

    def url(self):
        return self.cmd("GET", "/url")

    def find(self, css):
        return self.cmd("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def find_all(self, css):
        return [e[ELEMENT] for e in
                self.cmd("POST", "/elements", {"using": "css selector", "value": css})]

    def type(self, css, text):
        el = self.find(css)
        self.cmd("POST", "/element/%s/clear" % el, {})
        if text:
            self.cmd("POST", "/element/%s/value" % el, {"text": text})

    def click(self, el):
        self.cmd("POST", "/element/%s/click" % el, {})

    def keys(self, text):
        """Keys typed into whatever has the focus."""
        actions = []
        for ch in text:
            actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        self.cmd("POST", "/actions", {"actions": [
            {"type": "key", "id": "keyboard", "actions": actions}]})

    def title(self):
        return self.cmd("GET", "/title")

    def run(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        """script ends by calling arguments[arguments.length - 1](value)."""
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)})

    def wait(self, script, what, seconds=120, *args):
        """Polls script until it returns something true, which is returned.
        The bound only guards against a hang."""
        deadline = time.time() + seconds
        while True:
            value = self.run(script, *args)
            if value:
                return value
            if time.time() > deadline:
                raise TestFailure("timed out waiting for " + what)
            time.sleep(0.1)

    def wait_title(self, title, seconds=120):
        deadline = time.time() + seconds
        while self.title() != title:
            if time.time() > deadline:
                raise TestFailure("page title %r, expected %r" % (self.title(), title))
            time.sleep(0.1)

    def text(self):
        return self.run("return document.body.innerText;")

    def source(self):
        return self.cmd("GET", "/source")

    def set_width(self, width, height=800):
        """Lays the page out as a screen this wide (a phone at 360)."""
        self.cmd("POST", "/goog/cdp/execute", {
            "cmd": "Emulation.setDeviceMetricsOverride",
            "params": {"width": width, "height": height, "deviceScaleFactor": 1,
                       "mobile": width < 600}})

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.cmd("GET", "/screenshot")))

    def wait_download(self, name, seconds=120):
        """Waits until the file name is saved whole in the downloads folder
        and returns its bytes."""
        path = os.path.join(self.downloads, name)
        deadline = time.time() + seconds  # a hang guard only
        while not os.path.exists(path) or any(
                f.endswith(".crdownload") for f in os.listdir(self.downloads)):
            if time.time() > deadline:
                raise TestFailure("no download %s: %r" % (name, os.listdir(self.downloads)))
            time.sleep(0.2)
        with open(path, "rb") as f:
            return f.read()

    def quit(self):
        try:
            if self.session:
                self.cmd("DELETE", "")
        finally:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
