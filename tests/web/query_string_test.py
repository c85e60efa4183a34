#!/usr/bin/env python3
"""Switches in the query string, through real servers on 127.0.0.1: lighttpd
with the project's configuration and Debian's Apache with mod_cgid, set up as
the README says (each started here on a free port, in the foreground, with a
configuration of its own in a scratch folder, and stopped after).

Apache turns a query string without '=' into command-line arguments of the
CGI program; zelk once appended them to the form's switches, so
/cgi-bin/zelk?-L600+-U turned on trace records and deleted messages, and
every -L500 left an index behind. Both programs must answer such a request
exactly as they answer the same request without the query string, write no
record above the default threshold, and leave nothing in their TMPDIR (but
the search slots' folder). Both servers, set up so, send the
Content-Security-Policy and nosniff headers with both programs' answers.

    query_string_test.py --source SRC --build BUILD
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True  # leave the source folder as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webutil  # noqa: E402
from webutil import (FANDREL_HEAD, LINK_RE, TRAILER, ZELK_HEAD, TestFailure,  # noqa: E402
                     check, free_port)

APACHE_MODULES = "/usr/lib/apache2/modules"
# Prints its arguments: shows that the server really passes a query string
# as arguments, so the test is not passing for want of an attack.
ARGS_CGI = "#!/bin/sh\nprintf 'Content-type: text/plain\\n\\n[%s]\\n' \"$*\"\n"


class Site:
    """The files both servers serve: the programs, the page, a message-base
    root with the sample base, the CGI programs' TMPDIR. As root the servers
    run CGI programs as www-data, so everything is readable by all and the
    folders the programs write to are writable by all."""

    def __init__(self, scratch, build, source):
        self.dir = scratch
        self.cgi = os.path.join(scratch, "cgi-bin")
        self.docroot = os.path.join(scratch, "htdocs")
        self.root = os.path.join(scratch, "bases")
        self.tmp = os.path.join(scratch, "tmp")
        for d in (self.cgi, self.docroot, self.root, self.tmp):
            os.mkdir(d)
        for prog in ("zelk", "fandrel"):
            shutil.copy(os.path.join(build, "bin", prog), self.cgi)
        with open(os.path.join(self.cgi, "args"), "w") as f:
            f.write(ARGS_CGI)
        os.chmod(os.path.join(self.cgi, "args"), 0o755)
        shutil.copy(os.path.join(source, "web", "search.html"), self.docroot)
        self.base = os.path.join(self.root, "sample.9x")
        shutil.copy(os.path.join(build, "sample", "sample.9x"), self.base)
        os.chmod(scratch, 0o755)
        for d in (self.cgi, self.tmp):
            os.chmod(d, 0o777)
        for d in (self.docroot, self.root):
            os.chmod(d, 0o755)

    def log(self, name):
        path = os.path.join(self.cgi, name)
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def clear(self):
        for name in ("zelk.log", "fandrel.log"):
            path = os.path.join(self.cgi, name)
            if os.path.exists(path):
                os.remove(path)


class Server:
    def __init__(self, name, args, run_dir):
        self.name = name
        self.error_log = os.path.join(run_dir, "error.log")
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        deadline = time.time() + 30
        while time.time() < deadline:
            check(self.proc.poll() is None,
                  "%s did not start: %s" % (name, self.errors()))
            try:
                urllib.request.urlopen(self.url, timeout=2).read()
                return
            except OSError:
                time.sleep(0.1)
        self.stop()
        raise TestFailure("%s did not answer" % name)

    def errors(self):
        if not os.path.exists(self.error_log):
            return ""
        with open(self.error_log, errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Lighttpd(Server):
    """web/lighttpd.conf as scripts/serve fills it in."""

    def __init__(self, site, source):
        self.port = free_port()
        self.url = "http://127.0.0.1:%d/" % self.port
        run_dir = os.path.join(site.dir, "lighttpd")
        os.mkdir(run_dir)
        with open(os.path.join(source, "web", "lighttpd.conf")) as f:
            conf = f.read()
        for name, value in [("BIND", "127.0.0.1"), ("PORT", str(self.port)),
                            ("DOCROOT", site.docroot), ("CGIDIR", site.cgi),
                            ("MSGBASE_ROOT", site.root), ("RUNDIR", run_dir)]:
            conf = conf.replace("@%s@" % name, value)
        conf += '\nsetenv.add-environment += ( "TMPDIR" => "%s" )\n' % site.tmp
        path = os.path.join(run_dir, "lighttpd.conf")
        with open(path, "w") as f:
            f.write(conf)
        super().__init__("lighttpd", ["lighttpd", "-D", "-f", path], run_dir)


class Apache(Server):
    """Debian's apache2 with mod_cgid, configured as the README's deployment
    section says, in the foreground of this process."""

    MODULES = ["mpm_event", "authz_core", "alias", "cgid", "env", "dir", "mime", "headers",
               "reqtimeout"]
    # The README's example, as it stands there.
    README_LINES = [
        "Header always set Content-Security-Policy \"default-src 'self'; object-src 'none'; "
        "base-uri 'none'; form-action 'self'; frame-ancestors 'none'\"",
        "Header always set X-Content-Type-Options nosniff",
        "RequestReadTimeout header=20-40,MinRate=500 body=20,MinRate=500",
        "CGIDScriptTimeout 60",
    ]

    def __init__(self, site):
        self.port = free_port()
        self.url = "http://127.0.0.1:%d/" % self.port
        run_dir = os.path.join(site.dir, "apache")
        os.mkdir(run_dir)
        os.chmod(run_dir, 0o777)  # the cgid daemon's socket, as www-data
        lines = ["LoadModule %s_module %s/mod_%s.so" % (m, APACHE_MODULES, m)
                 for m in self.MODULES]
        if os.geteuid() == 0:
            user = pwd.getpwnam("www-data")
            lines += ["User %s" % user.pw_name, "Group #%d" % user.pw_gid]
        lines += [
            'ServerRoot "%s"' % run_dir,
            "ServerName 127.0.0.1",
            "Listen 127.0.0.1:%d" % self.port,
            'PidFile "%s/apache.pid"' % run_dir,
            'ErrorLog "%s"' % self.error_log_path(run_dir),
            'ScriptSock "%s/cgid.sock"' % run_dir,
            'Mutex file:%s default' % run_dir,
            'TypesConfig /etc/mime.types',
            'DocumentRoot "%s"' % site.docroot,
            "DirectoryIndex search.html",
            'ScriptAlias /cgi-bin/zelk "%s/zelk"' % site.cgi,
            'ScriptAlias /cgi-bin/fandrel.exe "%s/fandrel"' % site.cgi,
            'ScriptAlias /cgi-bin/args "%s/args"' % site.cgi,
            'SetEnv MSGBASE_ROOT "%s"' % site.root,
            'SetEnv TMPDIR "%s"' % site.tmp,
            '<Directory "%s">' % site.cgi, "  Require all granted", "</Directory>",
            '<Directory "%s">' % site.docroot, "  Require all granted", "</Directory>",
        ] + self.README_LINES
        path = os.path.join(run_dir, "apache2.conf")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        super().__init__("apache2", ["apache2", "-f", path, "-DFOREGROUND"], run_dir)

    @staticmethod
    def error_log_path(run_dir):
        return os.path.join(run_dir, "error.log")


def request(url, body=None):
    req = urllib.request.Request(url, data=body)
    if body is not None:
        req.add_header("Content-Type", "application/x-www-form-urlencoded")
    with urllib.request.urlopen(req, timeout=60) as r:
        return r.status, r.read()


def records(log):
    """The log's records without stamps: b"{LLL} text"."""
    return [line[line.index(b"{"):] for line in log.splitlines()]


def check_security_headers(server, url, body=None):
    """Both programs' answers carry the CSP and nosniff, from either server."""
    req = urllib.request.Request(url, data=body)
    with urllib.request.urlopen(req, timeout=60) as r:
        r.read()
        csp = r.headers.get("Content-Security-Policy", "")
        check("default-src 'self'" in csp and "frame-ancestors 'none'" in csp,
              "%s: %s without the Content-Security-Policy: %r" % (server.name, url, csp))
        check(r.headers.get("X-Content-Type-Options") == "nosniff",
              "%s: %s without nosniff" % (server.name, url))


def exercise(server, site):
    zelk = server.url + "cgi-bin/zelk"
    form = b"FILE=" + site.base.encode()
    check_security_headers(server, zelk, form)
    check_security_headers(server, server.url + "cgi-bin/fandrel.exe?file=x&start=0&size=1")

    site.clear()
    status, reference = request(zelk, form)
    check(status == 200 and reference.startswith(ZELK_HEAD) and reference.endswith(TRAILER),
          "%s: plain search failed: %r" % (server.name, reference[:300]))
    check(LINK_RE.search(reference), "%s: no links in the listing" % server.name)
    plain_records = records(site.log("zelk.log"))

    for query in ("-L600+-U", "-L500", "-Oh+-L400+%2DU", "-X"):
        site.clear()
        status, page = request(zelk + "?" + query, form)
        check(status == 200 and page == reference,
              "%s: zelk?%s answered differently:\n%r" % (server.name, query, page[:400]))
        check(records(site.log("zelk.log")) == plain_records,
              "%s: zelk?%s wrote other records: %r" % (server.name, query,
                                                       site.log("zelk.log")[:400]))
        # The search slots' folder stays by design.
        left = [n for n in os.listdir(site.tmp) if n != "zelk-slots"]
        check(not left, "%s: zelk?%s left %r in TMPDIR" % (server.name, query, left))

    site.clear()
    status, page = request(server.url + "cgi-bin/fandrel.exe?-L600+" + site.base)
    check(page == FANDREL_HEAD + b"Terminating:  Missing parameter\n" + TRAILER,
          "%s: fandrel with arguments: %r" % (server.name, page[:300]))


def run(args):
    if os.geteuid() == 0:
        scratch = tempfile.mkdtemp(prefix="zelk-qs-", dir="/tmp")  # traversable by www-data
    else:
        scratch = tempfile.mkdtemp(prefix="zelk-qs-")
    servers = []
    try:
        site = Site(scratch, args.build, args.source)
        apache = Apache(site)
        servers.append(apache)
        # The attack needs a server that passes arguments: Apache does.
        status, argv = request(apache.url + "cgi-bin/args?-L600+-U")
        check(argv == b"[-L600 -U]\n", "Apache passed no arguments: %r" % argv)
        exercise(apache, site)
        apache.stop()
        check(not apache.errors().count("AH01215"), "CGI complaints: " + apache.errors())

        light = Lighttpd(site, args.source)
        servers.append(light)
        exercise(light, site)
    finally:
        for s in servers:
            s.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    print("query string test passed: Apache and lighttpd")


if __name__ == "__main__":
    sys.exit(webutil.main(run))
