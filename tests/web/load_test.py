#!/usr/bin/env python3
"""Load through the real server: lighttpd, set up from web/lighttpd.conf as
scripts/serve sets it up (plus a TMPDIR of the test for the CGI programs),
answers 10,000 message retrievals and 500 search posts (by default) from 8
parallel clients over loopback, mixed together. Every answer must be complete and
exactly the page the same request gets alone; each request writes one
numbered record to its program's log, and afterwards every record is there
exactly once, each on a line of its own; no temporary index file is left. The time limit only guards against a
hang: the run's speed is reported, never judged.

    load_test.py --source SRC --build BUILD [--retrievals N] [--searches N]
                 [--clients N] [--time-limit SECONDS]
"""

import html
import http.client
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # leave the source folder as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webutil  # noqa: E402
from webutil import (FANDREL_HEAD, LINK_RE, LOG_LINE_RE, TRAILER, ZELK_HEAD,  # noqa: E402
                     TestFailure, check, escaped, free_port, link_fields, message_bytes)

# The searches posted, round robin: criteria of every kind over both bases.
SEARCHES = [
    [("SUBJECT", "")],
    [("SUBJECT", "bread")],
    [("FROM", "example")],
    [("BODY", "the")],
    [("NEWSGROUPS", "comp.")],
    [("WHOLE", "Yarn"), ("STARTDATE", "19980201")],
    [("HEADER", "Message-ID"), ("ENDDATE", "19980220")],
    [("PATH", "news")],
]


class Lighttpd:
    """lighttpd on a free loopback port with the project's configuration."""

    def __init__(self, source, build, run_dir, root, tmp_dir, extra_conf=""):
        self.port = free_port()
        self.cgi = os.path.join(run_dir, "cgi-bin")
        docroot = os.path.join(run_dir, "htdocs")
        os.makedirs(self.cgi)
        os.makedirs(docroot)
        for prog in ("zelk", "fandrel"):
            os.symlink(os.path.join(build, "bin", prog), os.path.join(self.cgi, prog))
        with open(os.path.join(source, "web", "search.html"), "rb") as f:
            page = f.read()
        with open(os.path.join(docroot, "search.html"), "wb") as f:
            f.write(page)
        with open(os.path.join(source, "web", "lighttpd.conf")) as f:
            conf = f.read()
        for name, value in [("BIND", "127.0.0.1"), ("PORT", str(self.port)),
                            ("DOCROOT", docroot), ("CGIDIR", self.cgi),
                            ("MSGBASE_ROOT", root), ("RUNDIR", run_dir)]:
            conf = conf.replace("@%s@" % name, value)
        # The CGI programs get only what the configuration gives them.
        conf += '\nsetenv.add-environment += ( "TMPDIR" => "%s" )\n' % tmp_dir
        # Eight clients may search at once here: this test measures the
        # programs side by side, not the cap on searches at once (unless
        # the caller sets a cap of its own).
        if "ZELK_MAX_SEARCHES" not in extra_conf:
            conf += 'setenv.add-environment += ( "ZELK_MAX_SEARCHES" => "8" )\n'
        conf += extra_conf
        conf_path = os.path.join(run_dir, "lighttpd.conf")
        with open(conf_path, "w") as f:
            f.write(conf)
        self.error_log = os.path.join(run_dir, "error.log")
        self.proc = subprocess.Popen(["lighttpd", "-D", "-f", conf_path],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 120
        while time.time() < deadline:
            check(self.proc.poll() is None, "lighttpd did not start: " + self.errors())
            try:
                conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=2)
                conn.request("GET", "/")
                conn.getresponse().read()
                conn.close()
                return
            except OSError:
                time.sleep(0.1)
        self.stop()
        raise TestFailure("lighttpd did not answer")

    def errors(self):
        if not os.path.exists(self.error_log):
            return ""
        with open(self.error_log, errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def log(self, name):
        path = os.path.join(self.cgi, name)
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()


class Client(threading.Thread):
    """One browser-like client: a keep-alive connection, requests taken from
    a shared list until it is empty or the time is up."""

    def __init__(self, port, jobs, lock, deadline):
        super().__init__(daemon=True)
        self.port, self.jobs, self.lock, self.deadline = port, jobs, lock, deadline
        self.failures = []
        self.done = 0
        self.conn = None

    def next_job(self):
        with self.lock:
            return self.jobs.pop() if self.jobs else None

    def request(self, method, path, body):
        for attempt in (1, 2):
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=300)
            try:
                headers = {}
                if body is not None:
                    headers["Content-Type"] = "application/x-www-form-urlencoded"
                self.conn.request(method, path, body=body, headers=headers)
                r = self.conn.getresponse()
                return r.status, r.read()
            except (http.client.RemoteDisconnected, BrokenPipeError, ConnectionResetError):
                # The server may close an idle keep-alive connection; a
                # request that never reached it is sent once more.
                self.conn.close()
                self.conn = None
                if attempt == 2:
                    raise
        raise AssertionError("unreachable")

    def run(self):
        while time.time() < self.deadline:
            job = self.next_job()
            if job is None:
                break
            method, path, body, check_page = job
            try:
                status, page = self.request(method, path, body)
                problem = None if status == 200 else "status %d" % status
                problem = problem or check_page(page)
            except Exception as e:  # noqa: BLE001 - every failure is counted
                problem = "%s: %s" % (type(e).__name__, e)
            if problem:
                self.failures.append("%s %s: %s" % (method, path[:120], problem))
            self.done += 1
        if self.conn:
            self.conn.close()


def whole_page(head):
    def check_page(page):
        if not page.startswith(head) or not page.endswith(TRAILER):
            return "incomplete page (%d bytes, ends %r)" % (len(page), page[-40:])
        return None
    return check_page


def exact(want):
    def check_page(page):
        if page != want:
            if not page.endswith(b"</html>\n"):
                return "incomplete page (%d of %d bytes)" % (len(page), len(want))
            return "page differs (%d bytes, %d expected)" % (len(page), len(want))
        return None
    return check_page


def log_ids(log, program, prefix):
    """The request numbers of the numbered records of one log; every line
    must be a whole record."""
    check(log == b"" or log.endswith(b"\n"), "%s.log ends inside a line" % program)
    ids = []
    bad = []
    record = re.compile(rb"\{300\} Could not decode variable %s(\d+) %s\(\d+:1\)$"
                        % (prefix.encode(), program.encode()))
    for line in log.split(b"\n")[:-1]:
        if not LOG_LINE_RE.match(line):
            bad.append(line)
            continue
        m = record.search(line)
        if m:
            ids.append(int(m.group(1)))
    check(not bad, "%d broken lines in %s.log, e.g. %r" % (len(bad), program, bad[:3]))
    return ids


def run(a):
    source, build = a.source, a.build
    root = os.path.realpath(os.path.join(build, "sample"))
    bases = [os.path.join(root, "sample.9x"), os.path.join(root, "sample.8x")]
    for b in bases:
        check(os.path.exists(b), "sample base missing: " + b)
    with tempfile.TemporaryDirectory() as tmp:
        cgi_tmp = os.path.join(tmp, "cgi-tmp")
        os.mkdir(cgi_tmp)
        server = Lighttpd(source, build, os.path.join(tmp, "run"), root, cgi_tmp)
        try:
            figures = load(server, a, bases, cgi_tmp)
        finally:
            server.stop()
    print("load test passed: %(requests)d requests (%(retrievals)d retrievals, "
          "%(searches)d searches) from %(clients)d clients in %(seconds).1f s, "
          "%(rate).0f requests/s, 0 failed" % figures)


def load(server, a, bases, cgi_tmp):
    one = Client(server.port, [], threading.Lock(), 0)

    # The reference answers, one request at a time.
    search_refs = []
    for i, fields in enumerate(SEARCHES):
        body = urllib.parse.urlencode(fields + [("FILE", bases[i % len(bases)])])
        status, page = one.request("POST", "/cgi-bin/zelk", body)
        check(status == 200 and whole_page(ZELK_HEAD)(page) is None,
              "search %r: status %d, page %r" % (body, status, page[-200:]))
        search_refs.append((body, page))
    targets = []
    for _, page in search_refs:
        for href in LINK_RE.findall(page):
            path, start, size = link_fields(href)
            want = FANDREL_HEAD + escaped(message_bytes(path, start, size)) + TRAILER
            targets.append((html.unescape(href.decode()), want))
    check(len(targets) >= 20, "only %d links in the reference listings" % len(targets))
    check([n for n in os.listdir(cgi_tmp) if n != "zelk-slots"] == [],
          "index files left by the reference searches")
    log_before = {p: server.log(p + ".log") for p in ("zelk", "fandrel")}

    # Each request carries a field that neither program knows, numbered, so
    # that each writes one numbered record; the search page echoes nothing
    # of it (CGI runs are quiet), so the pages stay the reference pages.
    jobs = []
    for i in range(a.retrievals):
        url, want = targets[i % len(targets)]
        jobs.append(("GET", "%s&load%d=1" % (url, i), None, exact(want)))
    for i in range(a.searches):
        body, want = search_refs[i % len(search_refs)]
        jobs.append(("POST", "/cgi-bin/zelk", "%s&LOAD%d=1" % (body, i), exact(want)))
    # Searches spread among the retrievals, so both run at the same time.
    step = max(1, len(jobs) // max(1, a.searches))
    mixed = []
    retrievals, searches = jobs[:a.retrievals], jobs[a.retrievals:]
    while retrievals or searches:
        mixed.extend(retrievals[:step - 1])
        del retrievals[:step - 1]
        if searches:
            mixed.append(searches.pop())
    mixed.reverse()  # clients pop from the end

    lock = threading.Lock()
    start = time.time()
    deadline = start + a.time_limit
    clients = [Client(server.port, mixed, lock, deadline) for _ in range(a.clients)]
    for c in clients:
        c.start()
    for c in clients:
        c.join(max(1, deadline - time.time() + 60))
    seconds = time.time() - start
    done = sum(c.done for c in clients)
    failures = [f for c in clients for f in c.failures]
    total = a.retrievals + a.searches
    check(done == total, "%d of %d requests answered within %d s"
          % (done, total, a.time_limit))
    check(not failures, "%d failed requests, e.g.:\n  %s"
          % (len(failures), "\n  ".join(failures[:5])))

    # Logs: whole lines only, and every numbered record exactly once.
    for program, prefix, count in (("fandrel", "load", a.retrievals),
                                   ("zelk", "LOAD", a.searches)):
        log = server.log(program + ".log")
        check(log.startswith(log_before[program]), "%s.log rewritten" % program)
        ids = log_ids(log[len(log_before[program]):], program, prefix)
        check(sorted(ids) == list(range(count)),
              "%s.log: %d numbered records for %d requests (%d distinct)"
              % (program, len(ids), count, len(set(ids))))
    left = [n for n in os.listdir(cgi_tmp) if n != "zelk-slots"]  # kept by design
    check(left == [], "temporary files left in the CGI TMPDIR: %r" % left[:5])
    check("mod_cgi" not in server.errors(),
          "CGI errors in lighttpd's log:\n" + server.errors()[-1000:])
    return {"requests": total, "retrievals": a.retrievals, "searches": a.searches,
            "clients": a.clients, "seconds": seconds, "rate": total / seconds}


def add_args(ap):
    ap.add_argument("--retrievals", type=int, default=10000)
    ap.add_argument("--searches", type=int, default=500)
    ap.add_argument("--clients", type=int, default=8)
    ap.add_argument("--time-limit", type=int, default=1500)


if __name__ == "__main__":
    sys.exit(webutil.main(run, add_args))
