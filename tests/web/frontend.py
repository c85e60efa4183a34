"""What the browser tests of the JavaScript front end share: a served root
of message bases made for them, and the steps a person takes on the page
(search, wait for the list, read the rows)."""

import base64
import contextlib
import os
import shutil
import subprocess
import tempfile

from webdriver import WebDriver
from webutil import Server, check

# Messages that show how the page treats text: 8-bit bytes in two
# encodings, the MIME transfer encodings, markup, and values longer than
# the listing keeps. Dated May 1993, before every synthetic message.
LATIN1 = (b"From: Ren\xe9 Lef\xe8vre <rene@example.fr>\n"
          b"Newsgroups: fr.test\n"
          b"Subject: Caf\xe9 cr\xe8me onlyk\xef\n"
          b"Date: Mon, 03 May 1993 10:00:00 GMT\n"
          b"Message-ID: <latin1@example.fr>\n\n"
          b"Na\xefve text, \xe0 bient\xf4t.\n")
UTF8 = ("From: Jürgen Groß <juergen@example.de>\n"
        "Newsgroups: de.test\n"
        "Subject: Grüße aus Köln\n"
        "Date: Tue, 04 May 1993 10:00:00 GMT\n"
        "Message-ID: <utf8@example.de>\n\n"
        "Schöne Grüße — Jürgen\n").encode()
QP = (b"From: qp@example.org (Quentin Printable)\n"
      b"Newsgroups: comp.mail.mime\n"
      b"Subject: Quoted-printable test\n"
      b"Date: Wed, 05 May 1993 10:00:00 GMT\n"
      b"Message-ID: <qp@example.org>\n"
      b"MIME-Version: 1.0\n"
      b"Content-Type: text/plain; charset=UTF-8\n"
      b"Content-Transfer-Encoding: quoted-printable\n\n"
      b"Caf=C3=A9 au lait: a line long enough to be broken by a soft =\n"
      b"line break, and an equals sign =3D here.\n")
QP_TEXT = ("Café au lait: a line long enough to be broken by a soft line break, "
           "and an equals sign = here.")
B64_SUBJECT = "Base64 Ünïcode subject"
B64 = (b"From: mime@example.org\n"
       b"Newsgroups: comp.mail.mime\n"
       b"Subject: =?UTF-8?B?" + base64.b64encode(B64_SUBJECT.encode()) + b"?=\n"
       b"Date: Thu, 06 May 1993 10:00:00 GMT\n"
       b"Message-ID: <b64@example.org>\n"
       b"MIME-Version: 1.0\n"
       b'Content-Type: multipart/mixed; boundary="XYZ"\n\n'
       b"This is a multi-part message in MIME format.\n"
       b"--XYZ\n"
       b"Content-Type: text/plain; charset=utf-8\n"
       b"Content-Transfer-Encoding: base64\n\n" +
       base64.encodebytes("Grüße from a base64 part.\n".encode()) +
       b"--XYZ\n"
       b'Content-Type: application/octet-stream; name="data.bin"\n'
       b"Content-Transfer-Encoding: base64\n\n"
       b"AAECAwQ=\n"
       b"--XYZ--\n")
MARKUP_SUBJECT = '<img src=x onerror="document.title=\'pwned\'"> & <b>bold</b>'
MARKUP_BODY = ("<script>document.title='pwned'</script>\n"
               '<a href="javascript:alert(1)">click</a> &amp; more\n')
MARKUP = ("From: <b>mallory</b>@example.com\n"
          "Newsgroups: alt.test\n"
          "Subject: " + MARKUP_SUBJECT + "\n"
          "Date: Fri, 07 May 1993 10:00:00 GMT\n"
          "Message-ID: <markup@example.com>\n\n" + MARKUP_BODY).encode()
LONG_SUBJECT = "A subject line that runs well past the fifty characters the listing keeps"
LONG_FROM = "Bartholomew Featherstonehaugh <bartholomew.featherstonehaugh@example.com>"
LONG_GROUPS = "comp.os.os2.networking.tcp-ip,comp.os.os2.apps,news.software.readers"
LONG = ("From: " + LONG_FROM + "\n"
        "Newsgroups: " + LONG_GROUPS + "\n"
        "Subject: " + LONG_SUBJECT + "\n"
        "Date: Sat, 08 May 1993 10:00:00 GMT\n"
        "Message-ID: <long@example.com>\n\n"
        "Short body.\n").encode()

# A mail whose lines end in CR LF: its listing line holds a CR (in the
# subject excerpt), which must not drop the row. The oldest message of the
# root, so it is listed last.
CRLF = (b"From: crlf@example.org\r\n"
        b"Subject: Lines that end in CR LF\r\n"
        b"Date: Tue, 01 Jan 1980 10:00:00 GMT\r\n"
        b"Message-ID: <crlf@example.org>\r\n\r\n"
        b"A body in CR LF lines.\r\n")
FIXTURES = {"1-latin1": LATIN1, "2-utf8": UTF8, "3-qp": QP, "4-b64": B64, "5-markup": MARKUP,
            "6-long": LONG, "7-crlf": CRLF}
SYNTHETIC = 130  # messages of many.9x: a list of more than one page


def make_root(build, tmp):
    """A root with fixture.9x, many.9x and sample/sample.9x (the bundled
    sample), as the page's list of bases will name them."""
    root = os.path.join(tmp, "bases")
    msgs = os.path.join(tmp, "fixture-messages")
    os.makedirs(os.path.join(root, "sample"))
    os.makedirs(msgs)
    for name, data in FIXTURES.items():
        with open(os.path.join(msgs, name), "wb") as f:
            f.write(data)
    mkbase = os.path.join(build, "bin", "mkbase")
    subprocess.run([mkbase, "--dir", msgs, "-o", os.path.join(root, "fixture.9x")],
                   check=True, capture_output=True)
    subprocess.run([mkbase, "--synth", str(SYNTHETIC), "--seed", "16", "-o",
                    os.path.join(root, "many.9x")], check=True, capture_output=True)
    shutil.copyfile(os.path.join(build, "sample", "sample.9x"),
                    os.path.join(root, "sample", "sample.9x"))
    return root


@contextlib.contextmanager
def served_page(source, build):
    """scripts/serve on the test's root, and headless Chromium:
    yields (server, driver); both are stopped afterwards."""
    with tempfile.TemporaryDirectory() as tmp:
        root = make_root(build, tmp)
        server = Server(source, build, os.path.join(tmp, "run"), root=os.path.realpath(root))
        d = None
        try:
            downloads = os.path.join(tmp, "downloads")
            os.mkdir(downloads)
            d = WebDriver(os.path.join(tmp, "profile"), downloads=downloads)
            yield server, d
        finally:
            if d:
                d.quit()
            server.stop()


# --- On the page ---------------------------------------------------------

VIEW_STATE = "return document.getElementById(arguments[0]).dataset.state || '';"


def wait_ready(d):
    d.wait("return document.documentElement.dataset.ready === 'true'", "the page to start")


def wait_view(d, view, states):
    """Waits until #view shows and holds one of states; returns it."""
    return d.wait("const v = document.getElementById(arguments[0]);"
                  "return !v.hidden && arguments[1].includes(v.dataset.state) && v.dataset.state;",
                  "%s in %s" % (view, states), 120, view, states)


def search(d, fields=(), base="*", file=None):
    """Fills the form (after "New search") and presses Enter in the
    subject field; returns the state the results view comes to."""
    d.go(d.url().split("#")[0] + "#")
    d.wait("return !document.getElementById('search-view').hidden", "the form")
    d.run("document.querySelector('#search-view form').reset();"
          "for (const f of document.querySelectorAll('#search-view details.more')) f.open = true;")
    for css, value in fields:
        d.type(css, value)
    if file is not None:
        d.type("#file", file)
    else:
        d.run("const s = document.getElementById('base'); s.value = arguments[0];"
              "s.dispatchEvent(new Event('change'));", base)
    d.cmd("POST", "/element/%s/value" % d.find("#q"), {"text": "\ue007"})
    return wait_view(d, "results-view", ["rows", "none", "error"])


def rows(d):
    """The table's rows: [{id (the row's key), date, subject, from, groups,
    whole}]."""
    return d.run("""return [...document.querySelectorAll('#results-view tbody tr')].map((tr) => ({
        id: tr.dataset.id, date: tr.querySelector('.c-date').textContent,
        subject: tr.querySelector('.c-subject').textContent,
        from: tr.querySelector('.c-from').textContent,
        groups: (tr.querySelector('.c-groups') || {}).textContent || '',
        whole: tr.dataset.whole === '1'}));""")


def wait_whole(d):
    """Waits until every row shows the whole values from its message."""
    d.wait("const r = document.querySelectorAll('#results-view tbody tr');"
           "return r.length && [...r].every((tr) => tr.dataset.whole === '1');",
           "whole values in every row", 120)
    return rows(d)


def check_fits(d, what):
    wide = d.run("return [document.documentElement.scrollWidth, window.innerWidth];")
    check(wide[0] <= wide[1], "%s is wider than the screen: %r" % (what, wide))
