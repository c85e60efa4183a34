#!/usr/bin/env python3
"""The search page with JavaScript, in a real browser: headless Chromium
against scripts/serve on a root of bases made for the test. It checks the
front end's own functions on tables of cases, then searches as a person
does: the count and the table against the program's own result page,
whole values in the rows, pages and the back button, sorting, a message
opened, the next one, back to the list, keys, 8-bit and MIME text, markup
that stays text, readable errors, and a 360-pixel-wide screen.
Screenshots go to BUILD/web-screenshots/.

    frontend_test.py --source SRC --build BUILD
"""

import datetime
import email.header
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import frontend  # noqa: E402
import webutil  # noqa: E402
from frontend import (check_fits, rows, search, served_page, wait_ready,  # noqa: E402
                      wait_view, wait_whole)
from unit_cases import CASES, run_units  # noqa: E402
from webdriver import KEYS  # noqa: E402
from webutil import check, message_bytes, post_with_curl  # noqa: E402



def header(raw, name):
    """A header's value as the page shows it: unfolded, encoded words and
    8-bit bytes decoded."""
    head = raw.split(b"\n\n", 1)[0]
    m = re.search(rb"^" + name.encode() + rb": *(.*(?:\n[ \t].*)*)", head, re.M | re.I)
    if not m:
        return ""
    value = m.group(1).replace(b"\n", b"")
    try:
        text = value.decode()
    except UnicodeDecodeError:
        text = value.decode("cp1252")
    if "=?" in text:
        text = str(email.header.make_header(email.header.decode_header(text)))
    return text.strip()


def cgi_listing(server, bases, names):
    """What the program itself lists for these bases and no other field, as
    the page posts it (the JSON listing): [(key, shown date, link fields)]."""
    fields = [("FILE", n) for n in names] + [("FORMAT", "json")]
    code, page = post_with_curl(server.url + "cgi-bin/zelk", fields)
    check(code == 200, "result page status %d" % code)
    objs = [json.loads(line) for line in page.decode().splitlines()]
    check(objs and objs[-1].get("truncated") is False, "listing: %r" % page[:500])
    seen, out = set(), []
    for o in objs[:-1]:
        key = o["message_id"] or "@%s:%d" % (o["file"], o["start"])
        if key in seen:
            key = "@%s:%d" % (o["file"], o["start"])
        seen.add(key)
        out.append((key, show_date(o["date"]),
                    (os.path.join(server.root, o["file"]), o["start"], o["size"])))
    return out


def show_date(d):
    """An ISO date and time as the page shows it: in this machine's zone."""
    if not d:
        return "no date"
    return datetime.datetime.fromisoformat(d.replace("Z", "+00:00")).astimezone() \
        .strftime("%Y-%m-%d %H:%M")


def view_text(d, view):
    return d.run("return document.getElementById(arguments[0]).innerText;", view)


def message_shown(d):
    wait_view(d, "message-view", ["message"])
    return d.run("""const v = document.getElementById('message-view');
        const dl = {};
        v.querySelectorAll('dl.headers dt').forEach((dt) => {
          dl[dt.textContent] = dt.nextElementSibling.textContent; });
        return {subject: v.querySelector('h2').textContent, headers: dl,
                body: [...v.querySelectorAll('.body pre')].map((p) => p.textContent).join(''),
                notes: [...v.querySelectorAll('.part-note')].map((p) => p.textContent),
                where: v.querySelector('.where').textContent,
                hash: location.hash};""")


def sorted_as(d, order):
    d.wait("const c = document.querySelector('#results-view caption');"
           "return c && c.textContent.includes(arguments[0]);", "the list " + order, 60, order)


def open_row(d, subject_part):
    for el, row in zip(d.find_all("#results-view td.c-subject a"), rows(d)):
        if subject_part in row["subject"]:
            d.click(el)
            return message_shown(d)
    raise webutil.TestFailure("no row with %r: %r" % (subject_part, rows(d)))


def download(d, server, bases, count):
    """The result list's "Download as mbox": the search's own fields and
    FORMAT=mbox, posted as a plain form; the browser saves the program's
    mbox and stays on the list. The form's own button is for browsers
    without scripts and hides."""
    form = d.run("""const f = document.querySelector('#results-view .result-actions form');
        return f && {action: f.getAttribute('action'), method: f.getAttribute('method'),
                     fields: [...new FormData(f)],
                     button: f.querySelector('button[type=submit]').textContent};""")
    want_fields = [["FILE", n] for n in bases["bases"]] + [["FORMAT", "mbox"]]
    check(form and form["action"] == "/cgi-bin/zelk" and form["method"] == "post"
          and form["button"] == "Download as mbox" and form["fields"] == want_fields,
          "download form: %r" % form)
    check(d.run("return document.querySelector('#search-view button[name=FORMAT]').hidden;"),
          "the plain form's download button shows with JavaScript")
    at = d.url()
    d.click(d.find("#results-view .result-actions button"))
    got = d.wait_download("zelk-results.mbox")
    code, want = post_with_curl(server.url + "cgi-bin/zelk", [tuple(f) for f in want_fields])
    check(code == 200 and got == want, "downloaded mbox differs from the program's answer")
    check(len(re.findall(rb"(?m)^From ", got)) == count,
          "the mbox holds %d messages, the list %d" % (len(re.findall(rb"(?m)^From ", got)), count))
    check(d.url() == at and wait_view(d, "results-view", ["rows"]) == "rows",
          "the download left the list: " + d.url())


def run(source, build):
    shots = os.path.join(build, "web-screenshots")
    os.makedirs(shots, exist_ok=True)
    shot = lambda d, name: d.screenshot(os.path.join(shots, name + ".png"))  # noqa: E731
    with served_page(source, build) as (server, d):
        d.go(server.url)
        wait_ready(d)
        failures = run_units(d)
        check(not failures, "front-end functions:\n" + "\n".join(failures))
        bases = json.loads(webutil.get(server.url + "bases.json")[1])
        exercise(d, server, bases, shot)
    print("frontend test passed: %d function cases; searched, paged, sorted, read, decoded "
          "and failed in Chromium; screenshots in %s" % (len(CASES), shots))


def exercise(d, server, bases, shot):
    # The list of bases offers what bases.json names, "All bases" first.
    check(bases["bases"] == ["fixture.9x", "many.9x", "sample/sample.9x"],
          "bases.json: %r" % bases)
    options = d.run("return [...document.querySelectorAll('#base option')]"
                    ".map((o) => [o.value, o.textContent]);")
    check(options[0] == ["*", "All bases (3)"] and [o[0] for o in options[1:4]] == bases["bases"]
          and options[-1][0] == "", "base choices: %r" % options)
    check_fits(d, "the search page")
    shot(d, "search")

    # Everything: the count and the table against the program's own page.
    listed = cgi_listing(server, bases, bases["bases"])
    check(search(d) == "rows", "search for everything: " + view_text(d, "results-view"))
    heading = d.run("return document.getElementById('results-heading').textContent;")
    check(heading == "%d messages found" % len(listed), "heading %r for %d" % (heading, len(listed)))
    check("All messages, in all 3 bases" in view_text(d, "results-view"), "query in words")
    page1 = wait_whole(d)
    check(len(page1) == 50, "%d rows on page 1" % len(page1))
    for row, (number, date, (path, start, size)) in zip(page1, listed):
        check(row["id"] == number and row["date"] == date,
              "row %r against %s %s" % (row, number, date))
        raw = message_bytes(path, start, size)
        for col, name in (("subject", "Subject"), ("from", "From"), ("groups", "Newsgroups")):
            want = header(raw, name)
            if col == "groups":
                want = re.sub(r",\s*", ", ", want)
            check(row[col] == (want or ("(no subject)" if col == "subject" else "")),
                  "row %s %s: %r, message has %r" % (number, col, row[col], want))
    shot(d, "results")
    download(d, server, bases, len(listed))

    # Pages: the page is in the address; the back button returns.
    d.click(d.find("#results-view .pager a[rel=next]"))
    d.wait("return location.hash.includes('page=2') && "
           "document.querySelector('#results-view tbody tr').dataset.id === arguments[0]",
           "page 2", 60, str(listed[50][0]))
    check([r["id"] for r in rows(d)] == [n for n, _, _ in listed[50:100]], "page 2 rows")
    check("Page 2 of %d" % ((len(listed) + 49) // 50) in view_text(d, "results-view"), "pager")
    d.back()
    d.wait("return !location.hash.includes('page=') && "
           "document.querySelector('#results-view tbody tr').dataset.id === arguments[0]",
           "back to page 1", 60, str(listed[0][0]))

    # A message, the next one, and back to the list at the same place.
    first = open_row(d, page1[0]["subject"])
    check(first["subject"] == page1[0]["subject"] and first["where"] == "1 of %d" % len(listed),
          "first message: %r" % first)
    path, start, size = listed[0][2]
    raw = message_bytes(path, start, size)
    check(first["body"].strip() == raw.split(b"\n\n", 1)[1].decode("cp1252").strip()
          or first["body"].strip() == raw.split(b"\n\n", 1)[1].decode(errors="replace").strip(),
          "body of the first message: %r" % first["body"][:300])
    d.click(d.find("#message-view a[rel=next]"))
    d.wait("const v = document.getElementById('message-view');"
           "return v.dataset.msg === arguments[0] && v.dataset.state === 'message';",
           "the next message", 60, str(page1[1]["id"]))
    second = message_shown(d)
    check(second["subject"] == page1[1]["subject"] and second["where"] == "2 of %d" % len(listed),
          "next message: %r" % second)
    shot(d, "message")
    # The address is a shared link: opened afresh, it shows the same message.
    link = d.url()
    d.go("about:blank")
    d.go(link)
    check(message_shown(d)["subject"] == second["subject"], "shared link to a message")
    d.keys(KEYS["Escape"])
    wait_view(d, "results-view", ["rows"])
    focus = d.wait("const a = document.activeElement;"
                   "return a && a.closest('tr') && a.closest('tr').dataset.id;", "focus on a row")
    check(focus == str(page1[1]["id"]), "back at row %r, expected %r" % (focus, page1[1]["id"]))

    # Keys: j moves down the list, Enter opens, k in a message goes back one.
    d.keys("j")
    focus = d.run("return document.activeElement.closest('tr').dataset.id;")
    check(focus == str(page1[2]["id"]), "j moved to %r" % focus)
    d.keys(KEYS["ArrowUp"])
    d.keys(KEYS["Enter"])
    check(message_shown(d)["subject"] == page1[1]["subject"], "Enter opened another message")
    d.keys("k")
    d.wait("return new URLSearchParams(location.hash.slice(1)).get('msg') === arguments[0]",
           "k to the previous", 60, str(page1[0]["id"]))

    # Sorting one base by subject: whole list, ties in date order.
    check(search(d, base="many.9x") == "rows", "search many.9x")
    many = cgi_listing(server, bases, ["many.9x"])
    d.click(d.find("#results-view th.c-subject button"))
    sorted_as(d, "by subject, A to Z")
    key = lambda s: re.sub(r"^(\s*(re|fwd?|aw|sv)(\[\d+\])?\s*:\s*)+", "", s, flags=re.I).casefold()  # noqa: E731,E501
    subjects = {}
    for number, _, (path, start, size) in many:
        subjects[number] = header(message_bytes(path, start, size), "Subject")
    want = sorted(subjects, key=lambda n: key(subjects[n]))  # stable: date order kept
    check([r["id"] for r in rows(d)] == want[:50],
          "sorted page 1: %r" % [r["subject"] for r in rows(d)])
    check(d.run("return document.querySelector('th.c-subject').getAttribute('aria-sort');")
          == "ascending", "aria-sort")
    d.click(d.find("#results-view th.c-subject button"))
    sorted_as(d, "by subject, Z to A")
    check(rows(d)[0]["subject"] == subjects[want[-1]] or
          key(rows(d)[0]["subject"]) == key(subjects[want[-1]]), "descending starts with the last")

    # 8-bit text, MIME, and markup that stays text.
    check(search(d, base="fixture.9x") == "rows", "search fixture.9x")
    fixture = wait_whole(d)
    subjects = [r["subject"] for r in fixture]
    for want in ["Café crème onlykï", "Grüße aus Köln", "Quoted-printable test",
                 frontend.B64_SUBJECT, frontend.MARKUP_SUBJECT, frontend.LONG_SUBJECT]:
        check(want in subjects, "fixture row %r missing: %r" % (want, subjects))
    long_row = fixture[subjects.index(frontend.LONG_SUBJECT)]
    check(long_row["from"] == frontend.LONG_FROM and
          long_row["groups"] == frontend.LONG_GROUPS.replace(",", ", "), "whole values: %r" % long_row)
    check(d.run("return document.querySelectorAll('#results-view tbody img, #results-view tbody b,"
                " #results-view tbody script').length;") == 0, "markup in a row became elements")

    latin1 = open_row(d, "Café")
    check(latin1["headers"].get("From") == "René Lefèvre <rene@example.fr>" and
          latin1["body"] == "Naïve text, à bientôt.\n", "Windows-1252 message: %r" % latin1)
    d.back()
    wait_view(d, "results-view", ["rows"])
    utf8 = open_row(d, "Grüße")
    check(utf8["body"] == "Schöne Grüße — Jürgen\n", "UTF-8 message: %r" % utf8)
    d.back()
    wait_view(d, "results-view", ["rows"])
    qp = open_row(d, "Quoted-printable")
    check(qp["body"] == frontend.QP_TEXT + "\n", "quoted-printable body: %r" % qp["body"])
    shot(d, "message-qp")
    d.click(d.find("#message-view button.raw"))
    raw = d.run("return document.querySelector('#message-view .body').textContent;")
    check("Caf=C3=A9 au lait" in raw and "Content-Transfer-Encoding" in raw, "raw view: %r" % raw)
    d.back()
    wait_view(d, "results-view", ["rows"])
    b64 = open_row(d, "Base64")
    check(b64["body"] == "Grüße from a base64 part.\n" and
          b64["notes"] == ["[Attachment: data.bin, application/octet-stream, about 5 bytes] Save data.bin"],
          "base64 multipart: %r" % b64)
    d.back()
    wait_view(d, "results-view", ["rows"])
    markup = open_row(d, "<img")
    check(markup["subject"] == frontend.MARKUP_SUBJECT and markup["body"] == frontend.MARKUP_BODY
          and markup["headers"].get("From") == "<b>mallory</b>@example.com", "markup: %r" % markup)
    check(d.run("return document.querySelectorAll('#message-view img, #message-view script, "
                "#message-view b, #message-view a[href^=javascript]').length;") == 0,
          "markup in the message became elements")
    check(d.title() != "pwned", "a message ran a script")

    # Errors: a regular expression, a date the program refuses, a date
    # the page refuses before sending, a misspelt file.
    state = search(d, [("#subject", ":(clipper")])
    check(state == "error", "bad regular expression gave %r" % state)
    text = view_text(d, "results-view")
    check("A regular expression does not compile" in text and "Subject field" in text and
          "Terminating due to error code" in text, "regex error: %r" % text)
    shot(d, "error")
    d.click(d.find("#results-view a.change"))
    d.wait("return !document.getElementById('search-view').hidden", "the form again")
    check(d.run("return document.getElementById('subject').value;") == ":(clipper",
          "Change search did not keep the fields")
    # Dates are checked before anything is sent: a day that does not exist,
    # a year the program does not take, a form it cannot read.
    for typed in ("20021340", "19600101", "1993-4-1"):
        d.go(server.url + "#")
        d.wait("return !document.getElementById('search-view').hidden", "the form")
        d.run("document.querySelector('#search-view form').reset();"
              "document.getElementById('more').open = true;")
        d.type("#startdate", typed)
        hash_before = d.url().split("#", 1)[-1]
        d.cmd("POST", "/element/%s/value" % d.find("#subject"), {"text": KEYS["Enter"]})
        d.wait("return document.getElementById('startdate').getAttribute('aria-invalid') === 'true'",
               "the date %s marked wrong" % typed)
        problem = d.run("return document.getElementById('form-problems').textContent;")
        check("YYYYMMDD" in problem and typed in problem and "1970 to 2099" in problem
              and d.url().split("#", 1)[-1] == hash_before,
              "date problem for %s not shown before sending: %r" % (typed, problem))
    state = search(d, file="sampel.9x")
    text = view_text(d, "results-view")
    check(state == "none" and "No messages found" in text and "No base on this server is named"
          in text, "misspelt base: %s %r" % (state, text))
    shot(d, "none")

    # A phone-sized screen: nothing wider than the screen. "New search"
    # brings back an empty form with all bases chosen.
    d.set_width(360, 740)
    d.click(d.find("#results-view a.new"))
    d.wait("return !document.getElementById('search-view').hidden", "the form")
    check(d.run("return [document.getElementById('base').value, document.getElementById('file')"
                ".value, document.getElementById('startdate').value];") == ["*", "", ""],
          "New search did not empty the form")
    d.run("document.activeElement.blur();")
    check_fits(d, "the form at 360 px")
    shot(d, "search-narrow")
    check(search(d, base="fixture.9x") == "rows", "narrow search")
    wait_whole(d)
    check_fits(d, "the results at 360 px")
    shot(d, "results-narrow")
    open_row(d, frontend.LONG_SUBJECT)
    check_fits(d, "a message at 360 px")
    shot(d, "message-narrow")


if __name__ == "__main__":
    sys.exit(webutil.main(lambda a: run(a.source, a.build)))
