#!/usr/bin/env python3
"""Accessibility of the search page: axe-core (the version pinned in
tests/web/package-lock.json, installed by scripts/test with npm ci) runs
inside headless Chromium on each view of the front end, at desktop width
and at 360 pixels: the form, a form with a problem marked, a result list,
a message, a refused search and an empty result. A serious or critical
violation fails the test; lesser ones are printed.

    a11y_test.py --source SRC --build BUILD --axe PATH/axe.min.js
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webutil  # noqa: E402
from frontend import search, served_page, wait_ready, wait_view, wait_whole  # noqa: E402
from webdriver import KEYS  # noqa: E402
from webutil import check  # noqa: E402

FAILING = ("serious", "critical")
AXE_RUN = """
const done = arguments[arguments.length - 1];
axe.run(document, {resultTypes: ['violations']}).then(
    (r) => done(r.violations.map((v) => ({id: v.id, impact: v.impact, help: v.help,
                                          nodes: v.nodes.map((n) => n.target.join(' '))}))),
    (e) => done([{id: 'axe-error', impact: 'critical', help: String(e), nodes: []}]));
"""


class Checker:
    def __init__(self, d, axe_source):
        self.d, self.axe_source = d, axe_source
        self.failures, self.notes, self.views = [], [], 0

    def check(self, view):
        """Runs axe on the page as it stands now."""
        if not self.d.run("return typeof window.axe === 'object';"):
            self.d.run(self.axe_source + "\nreturn typeof window.axe;")
        for v in self.d.run_async(AXE_RUN):
            line = "%s: %s [%s] %s at %s" % (view, v["impact"], v["id"], v["help"],
                                             ", ".join(v["nodes"][:3]))
            (self.failures if v["impact"] in FAILING else self.notes).append(line)
        self.views += 1


def views(d, c, server, narrow):
    tag = " (360 px)" if narrow else ""
    d.go(server.url + "#")
    wait_ready(d)
    c.check("search form" + tag)
    d.type("#q", "after:April1993")
    d.cmd("POST", "/element/%s/value" % d.find("#q"), {"text": KEYS["Enter"]})
    d.wait("return document.getElementById('startdate').getAttribute('aria-invalid') === 'true'",
           "the date marked wrong")
    c.check("form with a problem" + tag)
    d.go(server.url + "#")
    wait_ready(d)
    d.type("#q", "clipper OR chip")
    d.wait("return document.getElementById('q').getAttribute('aria-invalid') === 'true'",
           "the line explained")
    c.check("a line the form cannot hold" + tag)
    check(search(d) == "rows", "search for everything")
    wait_whole(d)
    c.check("result list" + tag)
    check(search(d, [("#body", "e")]) == "rows", "a body search")
    check(d.run("return !!document.querySelector('#results-view .snippet mark');"),
          "no snippet with a mark")
    c.check("result list with snippets" + tag)
    check(search(d) == "rows", "search for everything")
    wait_whole(d)
    d.click(d.find("#results-view td.c-subject a"))
    wait_view(d, "message-view", ["message"])
    d.click(d.find("#message-view details summary"))
    c.check("message" + tag)
    if d.run("return !!document.querySelector('#message-view button.show-thread');"):
        d.click(d.find("#message-view button.show-thread"))
        d.wait("return document.getElementById('thread-box').dataset.state === 'thread';",
               "the thread")
        c.check("thread" + tag)
    check(search(d, [("#subject", ":(")]) == "error", "a refused search")
    c.check("refused search" + tag)
    check(search(d, [("#subject", "no such subject anywhere")]) == "none", "an empty result")
    c.check("empty result" + tag)


def run(source, build, axe):
    check(os.path.isfile(axe), "axe-core not found at %s (scripts/test installs it)" % axe)
    with open(axe, encoding="utf-8") as f:
        axe_source = f.read()
    with served_page(source, build) as (server, d):
        c = Checker(d, axe_source)
        views(d, c, server, narrow=False)
        d.set_width(360, 740)
        views(d, c, server, narrow=True)
    for line in c.notes:
        print("note: " + line)
    check(not c.failures, "serious or critical accessibility violations:\n" + "\n".join(c.failures))
    print("accessibility test passed: %d views checked with axe-core, %d lesser findings"
          % (c.views, len(c.notes)))


if __name__ == "__main__":
    sys.exit(webutil.main(lambda a: run(a.source, a.build, a.axe),
                          lambda ap: ap.add_argument("--axe", required=True)))
