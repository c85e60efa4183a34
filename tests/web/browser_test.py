#!/usr/bin/env python3
"""The search page without JavaScript, in a real browser: headless Chromium
with scripts turned off opens the page served by scripts/serve, fills
SUBJECT (every listed base is chosen), submits the form as it always posted, sees the program's
own listing, clicks the first link and sees the message. Screenshots of
the three pages go to BUILD/web-screenshots/.

    browser_test.py --source SRC --build BUILD
"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webutil  # noqa: E402
from webdriver import WebDriver  # noqa: E402
from webutil import LINK_RE, Server, check, link_fields, message_bytes  # noqa: E402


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
    names = sorted(n for n in os.listdir(sample) if n.endswith((".8x", ".9x")))
    with tempfile.TemporaryDirectory() as tmp:
        subject = first_subject(build, base, tmp)
        server = Server(source, build, os.path.join(tmp, "run"))
        driver = None
        try:
            downloads = os.path.join(tmp, "downloads")
            os.mkdir(downloads)
            driver = WebDriver(os.path.join(tmp, "profile"), javascript=False,
                               downloads=downloads)
            driver.go(server.url)
            driver.wait_title("Zelk: search the message base")
            check("Subject line contains" in driver.text(), "form labels missing")
            check(not driver.find_all("#base"), "the list of bases shows without JavaScript")
            driver.screenshot(os.path.join(shots, "nojs-search.png"))
            # Every listed base is chosen, by its name under the root: the
            # page names no server path.
            chosen = driver.run("return [...document.querySelectorAll('#bases option')]"
                                ".map((o) => [o.value, o.selected]);")
            check(chosen == [[n, True] for n in names], "bases offered: %r" % chosen)
            check(sample not in driver.run("return document.documentElement.outerHTML;"),
                  "the page shows the server's path")
            driver.type("#subject", subject)
            driver.click(driver.find("input[type=submit]"))
            driver.wait_title("Zelk search results")
            driver.screenshot(os.path.join(shots, "nojs-listing.png"))
            listing = driver.text()
            check(subject in listing, "listing lacks %r:\n%s" % (subject, listing))
            links = driver.find_all("pre a")
            check(links, "listing has no links:\n" + listing)
            driver.click(links[0])
            driver.wait_title("Fandrel message read")
            driver.screenshot(os.path.join(shots, "nojs-message.png"))
            message = driver.text()
            check(re.search(r"^Subject: .*" + re.escape(subject), message, re.M),
                  "message page lacks the subject %r:\n%s" % (subject, message[:1000]))

            # The form's other button: the same search as an mbox download.
            driver.go(server.url)
            driver.wait_title("Zelk: search the message base")
            driver.type("#subject", subject)
            driver.click(driver.find("button[name=FORMAT]"))
            got = driver.wait_download("zelk-results.mbox")
            want = subprocess.run([os.path.join(build, "bin", "zelk"), "-Om", "-s" + subject]
                                  + names, cwd=sample, capture_output=True, check=True).stdout
            check(got == want and got.startswith(b"From "),
                  "downloaded mbox differs from -Om's:\n%r\n%r" % (got[:300], want[:300]))
        finally:
            if driver:
                driver.quit()
            server.stop()
    print("browser test passed: without JavaScript searched for %r, read the first message; "
          "screenshots in %s"
          % (subject, shots))


if __name__ == "__main__":
    sys.exit(webutil.main(lambda a: run(a.source, a.build)))
