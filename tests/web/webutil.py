"""Shared pieces of the web tests: starting scripts/serve on a free loopback
port, fetching pages, and what the programs' pages look like."""

import argparse
import html
import os
import re
import signal
import socket
import subprocess
import time
import urllib.parse
import urllib.request

FANDREL_HEAD = (b"<html>\n<head>\n<title>Fandrel message read</title>\n</head>\n"
                b"<body>\n<h1>Fandrel message read</h1>\n<hr>\n<p>\n<pre>\n")
ZELK_HEAD = (b"<html>\n<head>\n<title>Zelk search results</title>\n</head>\n"
             b"<body>\n<h1>Zelk search results</h1>\n<hr>\n<p>\n<pre>\n")
TRAILER = b"</pre>\n<p>\n<hr>\n</body>\n</html>\n"
NONE_FOUND = b"No messages found meeting the specified criteria\n"
LINK_RE = re.compile(rb'<a href="(/cgi-bin/fandrel\.exe\?[^"]*)">')
LOG_LINE_RE = re.compile(
    rb"^\d\d/\d\d/\d{2,3} \d\d:\d\d:\d\d \{\d{3}\} .* [a-z]+\(\d+:1\)$")


class TestFailure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise TestFailure(what)


def main(run, add_args=None):
    """The scripts' command line: --source and --build (absolute paths),
    with what add_args(parser) adds; calls run(args) and gives the exit
    code: 0, or 1 after printing the failure."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    if add_args:
        add_args(ap)
    a = ap.parse_args()
    a.source, a.build = os.path.abspath(a.source), os.path.abspath(a.build)
    try:
        run(a)
    except TestFailure as e:
        print("FAILED: %s" % e)
        return 1
    return 0


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """scripts/serve on a free loopback port; stopped like a person would
    stop it, with Ctrl-C (SIGINT)."""

    def __init__(self, source, build, run_dir, root=None):
        self.port = free_port()
        self.root = root
        self.run_dir = run_dir
        env = dict(os.environ, ZELK_BUILD=build, ZELK_RUN_DIR=run_dir, ZELK_NO_BUILD="1")
        if root:
            env["MSGBASE_ROOT"] = root
        self.proc = subprocess.Popen(
            ["bash", os.path.join(source, "scripts", "serve"), str(self.port)],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.url = None
        deadline = time.time() + 120
        lines = []
        while time.time() < deadline:
            line = self.proc.stdout.readline().decode(errors="replace")
            if not line:
                break
            lines.append(line)
            if line.startswith("Search page: "):
                self.url = line.split(": ", 1)[1].strip()
                break
        if not self.url:
            self.stop()
            raise TestFailure("scripts/serve did not start:\n" + "".join(lines))
        check(self.url == "http://127.0.0.1:%d/" % self.port, "URL printed: " + self.url)

    def stop(self):
        """Returns serve's exit code after Ctrl-C."""
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGINT)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc.stdout.close()
        return self.proc.returncode

    def log(self, name):
        path = os.path.join(self.run_dir, "cgi-bin", name)
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()


def get(url, timeout=300):
    with urllib.request.urlopen(url, timeout=timeout) as r:
        return r.status, r.read()


def post_with_curl(url, fields):
    """Posts the form as a browser does (application/x-www-form-urlencoded)."""
    args = ["curl", "-sS", "--max-time", "300", "-o", "-", "-w", "\n%{http_code}"]
    for name, value in fields:
        args += ["--data-urlencode", "%s=%s" % (name, value)]
    out = subprocess.run(args + [url], check=True, capture_output=True).stdout
    body, _, code = out.rpartition(b"\n")
    return int(code), body


def escaped(data):
    return (data.replace(b"&", b"&amp;").replace(b'"', b"&quot;")
            .replace(b"<", b"&lt;").replace(b">", b"&gt;"))


def link_fields(href):
    """file, start and size of a listing link, decoded as fandrel decodes them."""
    query = html.unescape(href.decode()).split("?", 1)[1]
    fields = {}
    for pair in query.split("&"):
        if "=" in pair:
            name, value = pair.split("=", 1)
            fields[name.lower()] = urllib.parse.unquote_plus(value)
    return fields["file"], int(fields["start"]), int(fields["size"])


def message_bytes(path, start, size):
    with open(path, "rb") as f:
        f.seek(start)
        return f.read(size)

