#!/usr/bin/env python3
"""In a real browser: headless Chromium (Debian's chromium, driven through
Debian's chromedriver over the WebDriver protocol) opens the search page
served by scripts/serve, fills SUBJECT and FILE, submits, sees the listing,
clicks the first link and sees the message. Screenshots of both pages go to
BUILD/web-screenshots/.

    browser_test.py --source SRC --build BUILD
"""

import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webutil  # noqa: E402
from webutil import (LINK_RE, Server, TestFailure, check, free_port,  # noqa: E402
                     link_fields, message_bytes)

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriver:
    """The few WebDriver commands the test needs, spoken directly."""

    def __init__(self, profile):
        self.port = free_port()
        self.proc = subprocess.Popen([CHROMEDRIVER, "--port=%d" % self.port],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % self.port
        deadline = time.time() + 120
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
                "--disable-dev-shm-usage", "--window-size=1000,800",
                "--user-data-dir=" + profile]
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": CHROMIUM, "args": args}}}}
        self.session = None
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

    def find(self, css):
        return self.cmd("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def find_all(self, css):
        return [e[ELEMENT] for e in
                self.cmd("POST", "/elements", {"using": "css selector", "value": css})]

    def type(self, css, text):
        el = self.find(css)
        self.cmd("POST", "/element/%s/clear" % el, {})
        self.cmd("POST", "/element/%s/value" % el, {"text": text})

    def click(self, el):
        self.cmd("POST", "/element/%s/click" % el, {})

    def title(self):
        return self.cmd("GET", "/title")

    def wait_title(self, title, seconds=120):
        deadline = time.time() + seconds
        while self.title() != title:
            if time.time() > deadline:
                raise TestFailure("page title %r, expected %r" % (self.title(), title))
            time.sleep(0.1)

    def text(self):
        return self.cmd("POST", "/execute/sync",
                        {"script": "return document.body.innerText;", "args": []})

    def source(self):
        return self.cmd("GET", "/source")

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.cmd("GET", "/screenshot")))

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


def first_subject(build, base, tmp):
    """A subject of the sample base (from a command-line listing), so the
    search typed in the browser is known to find something."""
    out = subprocess.run([os.path.join(build, "bin", "zelk"), "-Oh", base], cwd=tmp,
                         capture_output=True, check=True).stdout
    links = LINK_RE.findall(out)
    check(links, "the sample base lists nothing")
    path, start, size = link_fields(links[0])
    raw = message_bytes(path, start, size)
    m = re.search(rb"^Subject: *([A-Za-z0-9][A-Za-z0-9 ]{2,30}[A-Za-z0-9])", raw, re.M)
    check(m, "first listed message has no usable subject: %r" % raw[:200])
    return m.group(1).decode()


def run(source, build):
    sample = os.path.realpath(os.path.join(build, "sample"))
    base = os.path.join(sample, "sample.9x")
    check(os.path.exists(base), "sample base missing: " + base)
    shots = os.path.join(build, "web-screenshots")
    os.makedirs(shots, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        subject = first_subject(build, base, tmp)
        server = Server(source, build, os.path.join(tmp, "run"))
        driver = None
        try:
            driver = WebDriver(os.path.join(tmp, "profile"))
            driver.go(server.url)
            driver.wait_title("Zelk: search the message base")
            check("Subject line contains" in driver.text(), "form labels missing")
            driver.type("#subject", subject)
            driver.type("#file", base)
            driver.click(driver.find("input[type=submit]"))
            driver.wait_title("Zelk search results")
            driver.screenshot(os.path.join(shots, "listing.png"))
            listing = driver.text()
            check(subject in listing, "listing lacks %r:\n%s" % (subject, listing))
            links = driver.find_all("pre a")
            check(links, "listing has no links:\n" + listing)
            driver.click(links[0])
            driver.wait_title("Fandrel message read")
            driver.screenshot(os.path.join(shots, "message.png"))
            message = driver.text()
            check(re.search(r"^Subject: .*" + re.escape(subject), message, re.M),
                  "message page lacks the subject %r:\n%s" % (subject, message[:1000]))
        finally:
            if driver:
                driver.quit()
            server.stop()
    print("browser test passed: searched for %r, read the first message; screenshots in %s"
          % (subject, shots))


if __name__ == "__main__":
    sys.exit(webutil.main(lambda a: run(a.source, a.build)))
