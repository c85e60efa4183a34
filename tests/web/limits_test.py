#!/usr/bin/env python3
"""The limits of a web request through the real server: lighttpd from
web/lighttpd.conf, with ZELK_MAX_SEARCHES=2, a wall clock of a few seconds
and a download cap of 1 MiB among the CGI settings.

- Five heavy searches at once: three busy answers (status 503, Retry-After),
  all of them before either of the two that run, which end at the wall
  clock with its page line; a small search runs afterwards.
- A client that sends a heavy search and goes away leaves no zelk process
  behind once the wall clock has passed (the process table, bounded wait).
- A download read slowly puts at most one small temporary file in
  lighttpd's upload folder (the answer is streamed, not spooled whole) and ends at the wall clock with a whole
  message and no page line; one read at once stops at the cap, also after
  a whole message.
- Every answer of the programs carries the Content-Security-Policy and
  nosniff headers.

    limits_test.py --source SRC --build BUILD
"""

import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # leave the source folder as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webutil  # noqa: E402
from load_test import Lighttpd  # noqa: E402
from webutil import TRAILER, ZELK_HEAD, check  # noqa: E402

WALL_SECONDS = 4
MBOX_MAX_MB = 8  # more than lighttpd keeps in memory before it spools to disk
# lighttpd 1.4.69 moves what it holds of an answer to a temporary file once
# it passes 64 KiB, streamed or not; streamed, it stops reading the program
# there, so a slow reader costs about one such file (80 KB measured), not
# the whole answer (6 MB measured without streaming).
SPOOL_MAX = 256 * 1024
MAX_SEARCHES = 2
HEAVY = 5
MBOX_HEAD_TYPE = "application/mbox"
SLOW_PATTERN = ":(a|b)*a(a|b){20}c"


def le32(n):
    return n.to_bytes(4, "little", signed=True)


def slow_base():
    """Messages whose long lines of a's and b's make SLOW_FORM build states
    without end: seconds of CPU each (the pattern SLOW_PATTERN)."""
    body = bytearray()
    seed = 1
    for i in range(60000):
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        body += b"\n" if i % 70 == 69 else b"ab"[(seed >> 16) & 1:][:1]
    msg = (b"From: x@y\nNewsgroups: a.b\nSubject: ab\nDate: 1 Jan 1999 00:00:00 GMT\n\n" +
           bytes(body) + b"\n")
    out = le32(0) + le32(8) + le32(0) + le32(0) + le32(0)
    for _ in range(40):
        out += le32(0) + le32(len(msg)) + le32(len(msg)) + msg
    return out


def post(port, form, timeout=120):
    """-> (status, headers dict with lower-case names, body, time answered)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    conn.request("POST", "/cgi-bin/zelk", form,
                 {"Content-Type": "application/x-www-form-urlencoded"})
    resp = conn.getresponse()
    body = resp.read()
    conn.close()
    return resp.status, {k.lower(): v for k, v in resp.getheaders()}, body, time.monotonic()


def check_headers(headers, what):
    check("default-src 'self'" in headers.get("content-security-policy", ""),
          "%s: no Content-Security-Policy: %r" % (what, headers))
    check(headers.get("x-content-type-options") == "nosniff", "%s: no nosniff" % what)


def zelk_processes(build, cgi):
    """Pids of this build's zelk running in the test's CGI folder."""
    exe = os.path.realpath(os.path.join(build, "bin", "zelk"))
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if (os.path.realpath("/proc/%s/exe" % pid) == exe and
                    os.path.realpath("/proc/%s/cwd" % pid) == os.path.realpath(cgi)):
                pids.append(int(pid))
        except OSError:
            pass
    return pids


def heavy_at_once(server, slow, small):
    form = urllib.parse.urlencode([("BODY", SLOW_PATTERN), ("FILE", slow)])
    answers = [None] * HEAVY
    def one(i):
        answers[i] = post(server.port, form)
    threads = [threading.Thread(target=one, args=(i,)) for i in range(HEAVY)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(300)
    check(all(answers), "a heavy search never came back")
    busy = [a for a in answers if a[0] == 503]
    ran = [a for a in answers if a[0] == 200]
    check(len(busy) == HEAVY - MAX_SEARCHES and len(ran) == MAX_SEARCHES,
          "statuses %r" % [a[0] for a in answers])
    for status, headers, body, _ in busy:
        check(headers.get("retry-after") == "10", "busy answer without Retry-After: %r" % headers)
        check(body == ZELK_HEAD + b"The server is busy with other searches. Please try again "
              b"in a few seconds.\n" + TRAILER, "busy page: %r" % body)
        check_headers(headers, "busy answer")
    stop = b"Terminating:  Wall-clock time limit of %d s reached\n" % WALL_SECONDS
    for status, headers, body, _ in ran:
        check(body == ZELK_HEAD + stop + TRAILER, "heavy search page: %r" % body[-300:])
        check_headers(headers, "result page")
    check(max(a[3] for a in busy) < min(a[3] for a in ran),
          "a busy answer came after a search that ran")
    # The slots are free again.
    status, headers, body, _ = post(server.port, urllib.parse.urlencode([("FILE", small)]))
    check(status == 200 and b"<a href=" in body, "small search afterwards: %d %r"
          % (status, body[-300:]))
    return len(busy)


def client_gone(server, build, slow):
    body = urllib.parse.urlencode([("BODY", SLOW_PATTERN), ("FILE", slow)])
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    conn.request("POST", "/cgi-bin/zelk", body,
                 {"Content-Type": "application/x-www-form-urlencoded"})
    deadline = time.time() + 30
    while not zelk_processes(build, server.cgi) and time.time() < deadline:
        time.sleep(0.05)
    check(zelk_processes(build, server.cgi), "the search never started")
    time.sleep(0.2)
    conn.close()  # the client goes away
    deadline = time.time() + 120  # a hang guard; the wall clock is a few seconds
    while zelk_processes(build, server.cgi) and time.time() < deadline:
        time.sleep(0.2)
    check(not zelk_processes(build, server.cgi), "zelk still running after its client went")


def upload_files(upload):
    total = 0
    for dirpath, _, names in os.walk(upload):
        for n in names:
            try:
                total += os.path.getsize(os.path.join(dirpath, n))
            except OSError:
                pass
    return total


def download(server, large, pace, upload):
    """FORMAT=mbox of the large base, read 8 KB every `pace` seconds ->
    (body, most bytes seen in the upload folder meanwhile)."""
    form = urllib.parse.urlencode([("FILE", large), ("FORMAT", "mbox")])
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=120)
    conn.request("POST", "/cgi-bin/zelk", form,
                 {"Content-Type": "application/x-www-form-urlencoded"})
    resp = conn.getresponse()
    check(resp.status == 200 and resp.getheader("Content-Type") == MBOX_HEAD_TYPE,
          "download answer %d %r" % (resp.status, resp.getheaders()))
    check_headers({k.lower(): v for k, v in resp.getheaders()}, "download")
    body = bytearray()
    spooled = 0
    while True:
        chunk = resp.read(8192)
        if not chunk:
            break
        body += chunk
        spooled = max(spooled, upload_files(upload))
        if pace:
            time.sleep(pace)
    conn.close()
    return bytes(body), spooled


def whole_download(build, root, large, tmp):
    """The whole mbox, from the program itself with no cap."""
    form = urllib.parse.urlencode([("FILE", large), ("FORMAT", "mbox")]).encode()
    run_dir = os.path.join(tmp, "whole")
    os.makedirs(run_dir)
    env = {"REQUEST_METHOD": "POST", "CONTENT_LENGTH": str(len(form)), "MSGBASE_ROOT": root,
           "TMPDIR": run_dir, "ZELK_MBOX_MAX_MB": "0", "PATH": "/usr/bin:/bin"}
    out = subprocess.run([os.path.join(build, "bin", "zelk")], input=form, env=env,
                         cwd=run_dir, capture_output=True, check=True).stdout
    return out.split(b"\n\n", 1)[1]


def check_whole_messages(got, whole, what):
    check(0 < len(got) < len(whole), "%s: %d of %d bytes" % (what, len(got), len(whole)))
    check(whole.startswith(got), "%s: not the beginning of the mbox" % what)
    check(whole[len(got):len(got) + 5] == b"From ", "%s: cut inside a message" % what)
    check(b"Terminating" not in got and b"</html>" not in got, "%s: a page line" % what)


def run(a):
    source, build = a.source, a.build
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "root")
        cgi_tmp = os.path.join(tmp, "cgitmp")
        upload = os.path.join(tmp, "upload")
        for d in (root, cgi_tmp, upload):
            os.makedirs(d)
        slow = os.path.join(root, "slow.9x")
        with open(slow, "wb") as f:
            f.write(slow_base())
        small = os.path.join(root, "sample.9x")
        shutil.copyfile(os.path.join(build, "sample", "sample.9x"), small)
        large = os.path.join(root, "large.9x")
        subprocess.run([os.path.join(build, "bin", "mkbase"), "--synth", "5000", "--seed", "23",
                        "-o", large], check=True, capture_output=True)
        extra = ('setenv.add-environment += ( "ZELK_MAX_SEARCHES" => "%d", '
                 '"ZELK_WALL_SECONDS" => "%d", "ZELK_CPU_SECONDS" => "600", '
                 '"ZELK_MBOX_MAX_MB" => "%d" )\n'
                 'server.upload-dirs = ( "%s" )\n'
                 % (MAX_SEARCHES, WALL_SECONDS, MBOX_MAX_MB, upload))
        server = Lighttpd(source, build, os.path.join(tmp, "run"), root, cgi_tmp, extra)
        try:
            busy = heavy_at_once(server, slow, small)
            client_gone(server, build, slow)
            whole = whole_download(build, root, large, tmp)
            check(len(whole) > MBOX_MAX_MB << 20, "the whole mbox is only %d bytes" % len(whole))
            # Read at once: the cap cuts it.
            got, _ = download(server, large, 0, upload)
            check_whole_messages(got, whole, "capped download")
            check(len(got) <= MBOX_MAX_MB << 20, "capped download of %d bytes" % len(got))
            # Read slowly (about 160 KB/s): the program waits for its reader,
            # lighttpd stores nothing meanwhile, and the wall clock cuts the
            # download at a message's end, well before the cap.
            got_slow, spooled = download(server, large, 0.05, upload)
            check_whole_messages(got_slow, whole, "slow download")
            check(spooled <= SPOOL_MAX, "lighttpd stored %d bytes of the answer on disk" % spooled)
            check(len(got_slow) < len(got), "the slow download was not cut by the wall clock")
            log = server.log("zelk.log")
            check(b"Download cut at its size cap" in log, "no record of the cap:\n%r" % log[-800:])
            # Two heavy searches, the vanished client's and the slow download.
            walls = log.count(b"Terminating:  Wall-clock time limit of %d s reached" % WALL_SECONDS)
            check(walls == 4, "%d wall-clock records:\n%r" % (walls, log[-1500:]))
            check(log.count(b"Search refused, every search slot busy: 2") == busy,
                  "busy records:\n%r" % log[-800:])
            status, page = webutil.get("http://127.0.0.1:%d/cgi-bin/fandrel.exe?file=%s&start=0"
                                       "&size=20" % (server.port, urllib.parse.quote(small)))
            check(page.endswith(b"Terminating:  No such message\n" + TRAILER),
                  "fandrel answer: %r" % page)
        finally:
            server.stop()
    print("limits test passed: %d of %d heavy searches busy, the rest ended at the wall clock; "
          "a vanished client's search ended; downloads cut after a whole message, capped at "
          "%d MiB (%d bytes), read slowly (%d bytes), at most %d bytes spooled"
          % (busy, HEAVY, MBOX_MAX_MB, len(got), len(got_slow), spooled))


if __name__ == "__main__":
    sys.exit(webutil.main(run))
