#!/usr/bin/env python3
"""The search page as a mail archive, in headless Chromium against
scripts/serve and the real programs (the JSON listing): rows whole at the
first paint from one request, the one-line search shown back, a body
search's snippets under the Subjects, matches marked, links and attachments in a message, "In reply to" and the thread
as a tree, a link that still finds its message after the base has grown,
and a 390x844 phone screen with one Search button. Screenshots go to BUILD/web-screenshots/.

    archive_test.py --source SRC --build BUILD
"""

import base64
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webutil  # noqa: E402
from frontend import check_fits, wait_ready, wait_view  # noqa: E402
from webdriver import KEYS, WebDriver  # noqa: E402
from webutil import Server, check  # noqa: E402


def mail(mid, subject, date, sender, body, refs=(), extra=""):
    head = ("From: %s\nSubject: %s\nDate: %s\nMessage-ID: %s\n" % (sender, subject, date, mid))
    if refs:
        head += "In-Reply-To: %s\nReferences: %s\n" % (refs[-1], " ".join(refs))
    return (head + extra + "\n" + body).encode()


ATTACHED = b"kettle data\x00\x01"
THREAD = {
    "1-root": mail("<root@kettle.example>", "Whistling kettle recommendations",
                   "Mon, 05 Apr 1993 09:00:00 -0500", "Alice Archer <alice@example.org>",
                   "Which kettle whistles loudest? See https://example.org/kettles. Not "
                   "javascript:alert(1) though.\n"),
    "2-reply": mail("<r1@kettle.example>", "Re: Whistling kettle recommendations",
                    "Mon, 05 Apr 1993 11:30:00 -0500", "bob@example.org (Bob Baker)",
                    "> Which kettle\nThe copper one.\n", ["<root@kettle.example>"]),
    "3-nested": mail("<r2@kettle.example>", "Re: Whistling kettle recommendations",
                     "Tue, 06 Apr 1993 08:15:00 +0200", "Carol Cole <carol@example.org>",
                     "", ["<root@kettle.example>", "<r1@kettle.example>"],
                     "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n")
    .replace(b"\n\n", b"\n\n--b\nContent-Type: text/plain\n\nCopper kettles tarnish.\n--b\n"
             b"Content-Type: application/octet-stream; name=\"plans.bin\"\n"
             b"Content-Transfer-Encoding: base64\n\n" + base64.b64encode(ATTACHED) +
             b"\n--b--\n", 1),
    "4-other": mail("<other@example.net>", "Bicycle chains", "Wed, 07 Apr 1993 10:00:00 GMT",
                    "Dan Dale <dan@example.net>", "Chain wear.\n"),
}
GROWN = {"0-new": mail("<new@example.net>", "A kettle for the office",
                       "Thu, 08 Apr 1993 10:00:00 GMT", "Eve <eve@example.net>",
                       "Another kettle.\n")}


def make_base(build, msgs, messages, out):
    for name, data in messages.items():
        with open(os.path.join(msgs, name), "wb") as f:
            f.write(data)
    tmp = out + ".new"
    subprocess.run([os.path.join(build, "bin", "mkbase"), "--dir", msgs, "-o", tmp],
                   check=True, capture_output=True)
    os.replace(tmp, out)


def line_search(d, url, line):
    d.go(url + "#")
    d.wait("return !document.getElementById('search-view').hidden", "the form")
    d.run("document.querySelector('#search-view form').reset();")
    d.type("#q", line)
    d.run("performance.clearResourceTimings();")
    d.cmd("POST", "/element/%s/value" % d.find("#q"), {"text": KEYS["Enter"]})
    return wait_view(d, "results-view", ["rows", "none", "error"])


def table(d):
    return d.run("""return [...document.querySelectorAll('#results-view tbody tr')].map((tr) => ({
        key: tr.dataset.id, whole: tr.dataset.whole === '1',
        date: tr.querySelector('.c-date').textContent,
        time: (tr.querySelector('.c-date time') || {}).dateTime || '',
        subject: tr.querySelector('.c-subject').textContent,
        from: tr.querySelector('.c-from').textContent,
        groups: !!tr.querySelector('.c-groups')}));""")


def open_subject(d, text):
    """Opens the first row of that subject (the newest)."""
    found = d.run("const a = [...document.querySelectorAll('#results-view td.c-subject a')]"
                  ".find((x) => x.textContent === arguments[0]); if (a) a.click(); return !!a;",
                  text)
    check(found, "no row %r" % text)
    return wait_view(d, "message-view", ["message"])


def run(source, build):
    shots = os.path.join(build, "web-screenshots")
    os.makedirs(shots, exist_ok=True)
    shot = lambda d, name: d.screenshot(os.path.join(shots, name + ".png"))  # noqa: E731
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "bases")
        msgs = os.path.join(tmp, "msgs")
        os.makedirs(os.path.join(root, "lists"))
        os.makedirs(msgs)
        base = os.path.join(root, "lists", "kettles.9x")
        make_base(build, msgs, THREAD, base)
        server = Server(source, build, os.path.join(tmp, "run"), root=os.path.realpath(root))
        d = None
        try:
            d = WebDriver(os.path.join(tmp, "profile"))
            d.go(server.url)
            wait_ready(d)
            exercise(d, server, base, build, msgs, shot)
        finally:
            if d:
                d.quit()
            server.stop()
    print("archive test passed: JSON rows, line search, marks, thread, lasting link, phone; "
          "screenshots in %s" % shots)


def exercise(d, server, base, build, msgs, shot):
    # One line, shown back in the form; rows whole at once from one request.
    state = line_search(d, server.url, 'subject:"kettle recommendations" after:1993-04-01')
    check(state == "rows", "line search: %s" % state)
    check(d.run("return [document.getElementById('subject').value, "
                "document.getElementById('startdate').value];")
          == ["kettle recommendations", "1993-04-01"], "the line did not fill the form")
    got = table(d)
    check(len(got) == 3 and all(r["whole"] for r in got), "rows: %r" % got)
    check([r["time"] for r in got] == ["1993-04-06T08:15:00+02:00", "1993-04-05T11:30:00-05:00",
                                       "1993-04-05T09:00:00-05:00"], "newest first: %r" % got)
    check(all(len(r["date"]) == 16 and r["date"][10] == " " for r in got),
          "a date without its time: %r" % got)
    check(not any(r["groups"] for r in got), "a Newsgroups column for mail only")
    check(got[1]["from"].startswith("bob@example.org"), "from: %r" % got[1])
    requests = d.run("return performance.getEntriesByType('resource')"
                     ".filter((e) => e.name.includes('/cgi-bin/')).map((e) => e.name);")
    check(len(requests) == 1 and requests[0].endswith("/cgi-bin/zelk"),
          "requests for one search: %r" % requests)
    # Sorted by sender: by display name (Alice, Bob, Carol), not the raw header.
    d.click(d.find("#results-view th.c-from button"))
    d.wait("return document.querySelector('#results-view th.c-from')"
           ".getAttribute('aria-sort') === 'ascending';", "sorted by sender")
    names = [r["from"].split()[0] for r in table(d)]
    check(names == ["Alice", "bob@example.org", "Carol"], "from order: %r" % names)
    shot(d, "archive-results")

    # What the form cannot hold is explained, and nothing is sent.
    d.go(server.url + "#")
    d.wait("return !document.getElementById('search-view').hidden", "the form")
    d.type("#q", "kettle OR chain")
    d.wait("return document.getElementById('q').getAttribute('aria-invalid') === 'true'",
           "the line explained")
    check("alternatives" in d.run("return document.getElementById('q-problems').textContent;"),
          "OR not explained")

    # Matches marked; links in the body; the thread.
    check(line_search(d, server.url, "body:kettle") == "rows", "body search")
    snippets = d.run("return [...document.querySelectorAll('#results-view td.c-subject')].map("
                     "(td) => { const s = td.querySelector('.snippet'); return s && "
                     "[s.textContent, [...s.querySelectorAll('mark')].map((m) => m.textContent)];"
                     " });")
    check(snippets == [["Copper kettles tarnish.", ["kettle"]],
                       ["> Which kettle The copper one.", ["kettle"]],
                       ["Which kettle whistles loudest? See https://example.org/kettles. Not "
                        "javascript:alert(1) though.", ["kettle", "kettle"]]],
          "snippets: %r" % snippets)
    shot(d, "archive-snippets")
    open_subject(d, "Whistling kettle recommendations")
    marks = d.run("return [...document.querySelectorAll('#message-view .body mark')]"
                  ".map((m) => [m.textContent, !!m.closest('a')]);")
    check(marks == [["kettle", False], ["kettle", True]], "marks: %r" % marks)
    links = d.run("return [...document.querySelectorAll('#message-view .body a')]"
                  ".map((a) => [a.getAttribute('href'), a.rel]);")
    check(links == [["https://example.org/kettles", "noopener noreferrer nofollow"]],
          "links in the body: %r" % links)
    shot(d, "archive-message")

    check(line_search(d, server.url, "kettle") == "rows", "whole-message search")
    open_subject(d, "Re: Whistling kettle recommendations")  # Carol's, the newest
    check("Carol Cole" in d.run("return document.querySelector('#message-view dl').textContent;"),
          "the newest reply is not Carol's")
    d.wait("return !!document.querySelector('#message-view dd.reply-to a');", "In reply to link")
    check("Bob Baker" in d.run("return document.querySelector('#message-view dd.reply-to')"
                               ".textContent;"), "In reply to names another message")
    d.click(d.find("#message-view button.show-thread"))
    d.wait("return document.getElementById('thread-box').dataset.state === 'thread';",
           "the thread")
    tree = d.run("""const item = (li) => [li.querySelector(':scope > a, :scope > strong')
        .textContent.split(' — ')[1].split(',')[0],
        [...li.querySelectorAll(':scope > ul > li')].map(item)];
        return [...document.querySelectorAll('#thread-box > ul.thread > li')].map(item);""")
    current = d.run("return document.querySelector('#thread-box [aria-current]').textContent;")
    check(tree == [["Alice Archer", [["Bob Baker", [["Carol Cole", []]]]]]], "tree: %r" % tree)
    check("Carol Cole" in current, "current: %r" % current)
    shot(d, "archive-thread")

    # The attachment, to save; the lasting link.
    save = d.run("const a = document.querySelector('#message-view a.attachment');"
                 "return a && [a.getAttribute('download'), a.href.slice(0, 5)];")
    check(save == ["plans.bin", "blob:"], "attachment: %r" % save)
    link = d.run("return document.querySelector('#message-view a.permalink').getAttribute('href');")
    check("lists%2Fkettles.9x" in link and "r2%40kettle.example" in link, "link: %r" % link)
    check(base not in d.run("return document.documentElement.outerHTML;"),
          "the page shows the server's path")

    # The base grows (a message added at its front: every offset moves);
    # the link still finds the message.
    make_base(build, msgs, GROWN, base)
    d.go(server.url + "#")
    d.go(server.url + link)
    wait_view(d, "message-view", ["message"])
    text = d.run("return document.querySelector('#message-view dl').textContent;")
    check("Carol Cole" in text, "the lasting link after the base grew: %r" % text)

    # A phone: the search line first, the bases folded, nothing too wide.
    d.set_width(390, 844)
    d.go(server.url + "#")
    d.wait("return !document.getElementById('search-view').hidden", "the form")
    place = d.run("const r = document.getElementById('q').getBoundingClientRect();"
                  "return [r.bottom, window.innerHeight, document.getElementById('base-fold').open];")
    check(place[0] < place[1] and place[2] is False, "phone layout: %r" % place)
    search_buttons = ("return [...document.querySelectorAll('#search-view button, "
                      "#search-view input[type=submit]')].filter((b) => b.getClientRects().length"
                      " && (b.value || b.textContent).trim() === 'Search').length;")
    check(d.run(search_buttons) == 1, "Search buttons at 390 px: %r" % d.run(search_buttons))
    check_fits(d, "the form at 390 px")
    shot(d, "archive-phone-search")
    check(line_search(d, server.url, "kettle") == "rows", "phone search")
    check_fits(d, "the results at 390 px")
    shot(d, "archive-phone-results")


if __name__ == "__main__":
    sys.exit(webutil.main(lambda a: run(a.source, a.build)))
