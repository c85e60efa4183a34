#!/usr/bin/env python3
"""Through the real server: scripts/serve starts lighttpd against the sample
base; the form is posted with curl, every link of the listing is followed and
must return exactly the escaped message bytes, files outside the root get
"No such message", and 200 requests from parallel clients all succeed with
fandrel.log holding whole lines only.

    server_test.py --source SRC --build BUILD
"""

import concurrent.futures
import html
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webutil  # noqa: E402
from webutil import (FANDREL_HEAD, LINK_RE, LOG_LINE_RE, NONE_FOUND, TRAILER,  # noqa: E402
                     ZELK_HEAD, Server, check, escaped, get,
                     link_fields, message_bytes, post_with_curl)

HEADER_LINE_RE = re.compile(rb"^[!-9;-~]+:")
PARALLEL_CLIENTS = 8
PARALLEL_REQUESTS = 200


def expected_page(path, start, size):
    return FANDREL_HEAD + escaped(message_bytes(path, start, size)) + TRAILER


def run(source, build):
    sample = os.path.realpath(os.path.join(build, "sample"))
    base = os.path.join(sample, "sample.9x")
    check(os.path.exists(base), "sample base missing: " + base)
    with tempfile.TemporaryDirectory() as tmp:
        server = Server(source, build, os.path.join(tmp, "run"))
        try:
            figures = exercise(server, build, base, sample, tmp)
        finally:
            rc = server.stop()
        check(rc == 0, "scripts/serve ended with %s after Ctrl-C" % rc)
        with socket.socket() as s:
            check(s.connect_ex(("127.0.0.1", server.port)) != 0, "server still listening")
        odd_names(source, build, base, tmp)
    print("server test passed: %d links followed, %d requests from %d clients" % figures)


def exercise(server, build, base, sample, tmp):
    status, page = get(server.url)
    check(status == 200 and
          b'<form method="post" action="/cgi-bin/zelk" accept-charset="utf-8">' in page,
          "search page not served")
    # Without scripts every listed base is chosen, by its name under the
    # root; the page names no server path.
    names = sorted(n for n in os.listdir(sample) if n.endswith((".8x", ".9x")))
    check(b'name="FILEBASE" multiple>' + b"".join(b"<option selected>%s</option>" % n.encode()
                                                  for n in names) in page,
          "the bases are not all chosen:\n%r" % page)
    check(sample.encode() not in page, "the page shows the server's path")
    code, listing = post_with_curl(server.url + "cgi-bin/zelk", [("FILEBASE", n) for n in names])
    check(code == 200 and len(LINK_RE.findall(listing)) == len(LINK_RE.findall(subprocess.run(
        [os.path.join(build, "bin", "zelk"), "-Oh"] + names, cwd=sample, capture_output=True,
        check=True).stdout)), "the bases by name under the root:\n%r" % listing[:400])

    # The posted form lists what the same search lists on a command line.
    code, listing = post_with_curl(server.url + "cgi-bin/zelk",
                                   [("SUBJECT", ""), ("FILE", base), ("submit", "Search")])
    check(code == 200, "form post status %d" % code)
    cmd_dir = os.path.join(tmp, "cmd")
    os.mkdir(cmd_dir)
    cmd = subprocess.run([os.path.join(build, "bin", "zelk"), "-Oh", base], cwd=cmd_dir,
                         capture_output=True, check=True).stdout
    check(listing == cmd, "CGI listing differs from the command line's:\n%r\n%r" % (listing, cmd))
    check(listing.startswith(ZELK_HEAD) and listing.endswith(TRAILER), "listing page frame")
    links = LINK_RE.findall(listing)
    check(links, "no links in the listing:\n" + listing.decode(errors="replace"))
    download(server, build, base, cmd_dir)

    # Every link returns exactly the escaped bytes of its message.
    targets = []
    for href in links:
        path, start, size = link_fields(href)
        check(os.path.realpath(path).startswith(sample + "/"), "link outside the base: %r" % href)
        raw = message_bytes(path, start, size)
        check(len(raw) == size and HEADER_LINE_RE.match(raw),
              "link %r does not point at a message: %r" % (href, raw[:60]))
        url = server.url.rstrip("/") + html.unescape(href.decode())
        status, page = get(url)
        check(status == 200 and page == expected_page(path, start, size),
              "page of %s differs:\n%r" % (url, page[:300]))
        targets.append((url, expected_page(path, start, size)))

    # Nothing outside the root, however it is named: the one answer of
    # every refusal.
    refused = FANDREL_HEAD + b"Terminating:  No such message\n" + TRAILER
    cache = os.path.join(build, "CMakeCache.txt")
    for path in ["/etc/passwd", sample + "/../CMakeCache.txt", os.path.realpath(cache)]:
        q = urllib.parse.urlencode({"file": path, "start": 0, "size": 200})
        status, page = get(server.url + "cgi-bin/fandrel.exe?" + q)
        check(page == refused, "outside file %s served:\n%r" % (path, page[:300]))
    status, page = get(server.url + "cgi-bin/fandrel.exe?file=" + sample +
                       "/%2e%2e/CMakeCache.txt&start=0&size=200")
    check(page == refused, "encoded '..' served a file")
    code, page = post_with_curl(server.url + "cgi-bin/zelk", [("FILE", "/etc/passwd")])
    check(page == ZELK_HEAD + NONE_FOUND + TRAILER, "zelk searched outside the root:\n%r" % page)

    # Parallel clients; each request adds one warning line to fandrel.log.
    log_before = server.log("fandrel.log")
    jobs = [(targets[i % len(targets)][0] + "&debug=%d" % i, targets[i % len(targets)][1])
            for i in range(PARALLEL_REQUESTS)]

    def fetch(job):
        url, want = job
        status, page = get(url)
        return status == 200 and page == want

    with concurrent.futures.ThreadPoolExecutor(PARALLEL_CLIENTS) as ex:
        results = list(ex.map(fetch, jobs))
    check(all(results), "%d of %d parallel requests failed" % (results.count(False), len(jobs)))
    log = server.log("fandrel.log")
    check(log.startswith(log_before) and log.endswith(b"\n"), "fandrel.log rewritten or cut")
    lines = log[len(log_before):].split(b"\n")[:-1]
    bad = [ln for ln in lines if not LOG_LINE_RE.match(ln)]
    check(not bad, "broken log lines: %r" % bad[:3])
    check(len(lines) == PARALLEL_REQUESTS, "%d log lines for %d requests" % (len(lines), len(jobs)))
    for ln in lines:
        check(b"{300} Could not decode variable debug fandrel(" in ln, "unexpected line %r" % ln)
    return len(links), PARALLEL_REQUESTS, PARALLEL_CLIENTS


def download(server, build, base, cmd_dir):
    """The same form with FORMAT=mbox: a download of what -Om writes."""
    head_file = os.path.join(cmd_dir, "headers")
    out = subprocess.run(["curl", "-sS", "--max-time", "300", "-D", head_file, "-o", "-",
                          "--data-urlencode", "SUBJECT=", "--data-urlencode", "FILE=" + base,
                          "--data-urlencode", "FORMAT=mbox", server.url + "cgi-bin/zelk"],
                         check=True, capture_output=True).stdout
    with open(head_file, "rb") as f:
        headers = f.read()
    cmd = subprocess.run([os.path.join(build, "bin", "zelk"), "-Om", base], cwd=cmd_dir,
                         capture_output=True, check=True).stdout
    check(headers.startswith(b"HTTP/1.1 200"), "download status:\n%r" % headers)
    check(re.search(rb"(?im)^Content-Type: application/mbox\r?$", headers),
          "download type:\n%r" % headers)
    check(re.search(rb'(?im)^Content-Disposition: attachment; filename="zelk-results.mbox"\r?$',
                    headers), "download file name:\n%r" % headers)
    check(out == cmd and out.startswith(b"From "),
          "downloaded mbox differs from -Om's:\n%r\n%r" % (out[:300], cmd[:300]))


def odd_names(source, build, base, tmp):
    """A base whose path holds characters that URLs and HTML reserve: the
    listing's links must still lead to its messages."""
    root = os.path.join(tmp, 'bases & more+100% "x"')
    os.mkdir(root)
    odd = os.path.join(root, "sample #1.9x")
    shutil.copyfile(base, odd)
    server = Server(source, build, os.path.join(tmp, "run-odd"), root=root)
    try:
        code, listing = post_with_curl(server.url + "cgi-bin/zelk", [("FILE", odd)])
        links = LINK_RE.findall(listing)
        check(code == 200 and links, "no links for the odd path:\n%r" % listing[:400])
        for href in links:
            path, start, size = link_fields(href)
            check(path == odd, "link decodes to %r" % path)
            status, page = get(server.url.rstrip("/") + html.unescape(href.decode()))
            check(page == expected_page(odd, start, size), "odd path page differs: %r" % href)
    finally:
        server.stop()


if __name__ == "__main__":
    sys.exit(webutil.main(lambda a: run(a.source, a.build)))
