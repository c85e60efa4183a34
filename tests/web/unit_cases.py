"""The front end's own functions, called inside the page in Chromium on
tables of cases: the parts that read the programs' pages, decode text and
messages, word a search and explain a stop."""

from webutil import TRAILER, ZELK_HEAD, FANDREL_HEAD, NONE_FOUND, escaped


def b(data):
    return {"$bytes": list(data)}


def listing(subject, sender, groups):
    """A listing text as zelk writes it: each value cut to its width in
    bytes, escaped and padded with blanks."""
    def excerpt(value, width):
        cut = value[:width]
        return escaped(cut) + b" " * (width - len(cut))
    return excerpt(subject, 50) + b" " + excerpt(sender, 15) + b" " + excerpt(groups, 15)


def result_page(*lines):
    return ZELK_HEAD + b"".join(lines) + TRAILER


def line(number, date, start, size, text):
    return (b"%4d. %s <a href=\"/cgi-bin/fandrel.exe?file=/r/a%%20b.9x&start=%d&size=%d\">%s</a>\n"
            % (number, date, start, size, text))


# Three rows: a reply with an invalid byte made U+FFFD by the program and a
# snippet, an undated one without a Message-ID (snippet null), and the first
# one again in another base (no snippet key).
JSON_LISTING = (
    '{"file":"news/a b.9x","start":40,"size":9,"date":"1993-04-05T14:03:22-05:00",'
    '"from":"Ren\\u00e9 <r@x>","subject":"Re: clipper \\ufffd","newsgroups":"",'
    '"message_id":"<b@x>","in_reply_to":"<a@x>","references":["<a@x>"],'
    '"snippet":"the Clipper chip \\"key\\""}\n'
    '{"file":"news/a b.9x","start":0,"size":5,"date":null,"from":"","subject":"",'
    '"newsgroups":"","message_id":null,"in_reply_to":null,"references":[],"snippet":null}\n'
    '{"file":"c.9x","start":7,"size":9,"date":"1993-04-05T19:03:22Z","from":"",'
    '"subject":"","newsgroups":"","message_id":"<b@x>","in_reply_to":null,"references":[]}\n'
    '{"count":3,"truncated":false}\n')

CUT_UTF8 = "x" * 49 + "é"  # the cut at 50 bytes splits the é

CASES = [
    # bytes.js: UTF-8 when valid, else Windows-1252; the programs' escapes
    ("/bytes.js", "decodeText", [b("café".encode())], "café"),
    ("/bytes.js", "decodeText", [b(b"caf\xe9")], "café"),
    ("/bytes.js", "decodeText", [b(b"\x93quoted\x94 \x80")], "“quoted” €"),
    ("/bytes.js", "decodeExcerpt", [b(CUT_UTF8.encode()[:50]), True], "x" * 49),
    ("/bytes.js", "decodeExcerpt", [b(b"Gr\xfc"), True], "Grü"),
    ("/bytes.js", "decodeExcerpt", [b(b"Gr\xc3"), False], "GrÃ"),
    ("/bytes.js", "unescapeBytes", [b(b"a &lt;b&gt; &amp;amp; &quot;x&quot; &nbsp;")],
     b(b'a <b> &amp; "x" &nbsp;')),
    # pages.js: the result page's lines, its stops and other pages
    ("/pages.js", "parseResultPage", [b(result_page(
        line(0, b"19930503", 32, 100,
             listing(b"Caf\xe9 <cr\xe8me>", b"Ren\xe9 Lef\xe8vre <rene@x>", b"fr.test")),
        line(1000, b" ", 7, 9, listing(b"Undated", b"a@b", b"x")),
        line(2, b"19930504", 0, 5, listing(CUT_UTF8.encode(), b"c@d", b"y"))))],
     {"kind": "rows", "stops": [], "rows": [
         {"id": 0, "date": "19930503", "start": 32, "size": 100,
          "href": "/cgi-bin/fandrel.exe?file=/r/a%20b.9x&start=32&size=100",
          "subject": {"text": "Café <crème>", "cut": False},
          "from": {"text": "René Lefèvre <r", "cut": True},
          "groups": {"text": "fr.test", "cut": False}},
         {"id": 1000, "date": "", "start": 7, "size": 9,
          "subject": {"text": "Undated", "cut": False}},
         {"id": 2, "subject": {"text": "x" * 49, "cut": True}}]}),
    # A CR anywhere in a listing keeps its row (a '.' in the line pattern
    # used to stop at it).
    ("/pages.js", "parseResultPage", [b(result_page(
        line(1, b"19800101", 32, 10, listing(b"CR LF mail\r", b"a@b\r", b"")),
        line(2, b"19800101", 50, 10, listing(b"a\rb", b"c@d", b"x"))))],
     {"kind": "rows", "rows": [{"id": 1, "subject": {"text": "CR LF mail\r", "cut": False}},
                               {"id": 2, "subject": {"text": "a\rb", "cut": False}}]}),
    ("/pages.js", "parseResultPage", [b(result_page(b"Terminating:  Illegal usage\n"))],
     {"kind": "stopped", "rows": [], "stops": ["Terminating:  Illegal usage"]}),
    ("/pages.js", "parseResultPage", [b(result_page(NONE_FOUND))], {"kind": "none", "rows": []}),
    ("/pages.js", "parseResultPage", [b(b"<html><body>Not found</body></html>\n")],
     {"kind": "foreign"}),
    ("/pages.js", "parseMessagePage", [b(FANDREL_HEAD + escaped(b'a <b> & "c"') + TRAILER), 11],
     {"bytes": b(b'a <b> & "c"')}),
    ("/pages.js", "parseMessagePage", [b(FANDREL_HEAD + TRAILER), 11], {"error": "open"}),
    ("/pages.js", "parseMessagePage",
     [b(FANDREL_HEAD + b"part of it" + b"Terminating:  Unexpected end of file\n" + TRAILER), 99],
     {"error": "stopped", "stop": "Terminating:  Unexpected end of file",
      "bytes": b(b"part of it")}),
    # mime.js: header words, transfer encodings, multipart bodies
    ("/mime.js", "decodeWords", ["=?UTF-8?Q?Gr=C3=BC=C3=9Fe_?= =?UTF-8?B?YXVz?= Köln"],
     "Grüße aus Köln"),
    ("/mime.js", "decodeWords", ["=?iso-8859-1?q?caf=E9?= au lait"], "café au lait"),
    ("/mime.js", "decodeWords", ["=?bogus?B?!!!?= stays"], "=?bogus?B?!!!?= stays"),
    ("/mime.js", "decodeQuotedPrintable", [b(b"a=3Db=\nc=\r\nd =C3=A9 =ZZ")],
     b(b"a=bcd \xc3\xa9 =ZZ")),
    ("/mime.js", "decodeBase64", [b(b"R3L8\nw58=")], b(b"Gr\xfc\xc3\x9f")),
    ("/mime.js", "readMessage", [b(
        b"From: a@b\nSubject: x\n  continued\nMIME-Version: 1.0\n"
        b"Content-Type: multipart/alternative; boundary=\"b1\"\n\n"
        b"--b1\nContent-Type: text/html\n\n<p>html</p>\n"
        b"--b1\nContent-Type: text/plain; charset=iso-8859-1\n"
        b"Content-Transfer-Encoding: quoted-printable\n\ncaf=E9\n--b1--\n")],
     {"fields": [{"name": "From", "value": "a@b"}, {"name": "Subject", "value": "x  continued"},
                 {"name": "MIME-Version", "value": "1.0"},
                 {"name": "Content-Type", "value": "multipart/alternative; boundary=\"b1\""}],
      "parts": [{"kind": "text", "text": "café"},
                {"kind": "note", "text": "Also sent as text/html"}],
      "decoded": True}),
    ("/mime.js", "readMessage", [b(b"From xyz Mon May  3\nSubject: plain\n\nbody \xe9\n")],
     {"fields": [{"name": "", "value": "From xyz Mon May  3"},
                 {"name": "Subject", "value": "plain"}],
      "parts": [{"kind": "text", "text": "body é\n"}], "decoded": False}),
    # errors.js: known stops get words and a hint; unknown ones stand as they are
    ("/errors.js", "describeStop", ["Terminating due to error code 8", {"SUBJECT": ":(a"}],
     {"title": "A regular expression does not compile",
      "line": "Terminating due to error code 8"}),
    ("/errors.js", "describeStop", ["Terminating due to error code 13", {}],
     {"title": "The search for the files failed"}),
    ("/errors.js", "describeStop", ["Terminating:  Illegal usage", {"STARTDATE": "19600101"}],
     {"title": "The search program could not take this search",
      "detail": "The start date is probably outside what the program takes."}),
    ("/errors.js", "describeStop", ["Terminating:  bad input file", {}],
     {"title": "A message base could not be read"}),
    ("/errors.js", "describeStop", ["Terminating:  pCurFN malloc failure", {}],
     {"title": "The server ran out of memory"}),
    # the refusals and limits of a web search, as the programs word them
    ("/errors.js", "describeStop", ["Terminating due to error code 15", {"BODY": ":($){1,1000}"}],
     {"title": "A regular expression is too big"}),
    ("/errors.js", "describeStop",
     ["Terminating:  Back-references are not allowed in web searches", {"BODY": r":(a)\1"}],
     {"title": "Back-references cannot be used here"}),
    ("/errors.js", "describeStop", ["Terminating:  CPU time limit of 60 s reached", {}],
     {"title": "The search took too long"}),
    ("/errors.js", "describeStop", ["Terminating:  Memory limit of 1024 MiB reached", {}],
     {"title": "The search needed too much memory"}),
    ("/errors.js", "describeStop", ["Terminating:  Form data too long (more than 65536 bytes)", {}],
     {"title": "The search is too long"}),
    ("/errors.js", "describeStop", ["Terminating:  Too many form fields (more than 256)", {}],
     {"title": "The search has too many fields"}),
    ("/errors.js", "describeStop", ["Terminating:  a reason added later", {}],
     {"title": "The search stopped", "detail": "Terminating:  a reason added later",
      "line": "Terminating:  a reason added later"}),
    # query.js: the search in words, dates, what is posted
    ("/query.js", "describeSearch",
     [{"fields": {"SUBJECT": "clipper", "STARTDATE": "19930401"}, "base": "*", "file": ""},
      {"bases": ["a.9x", "b.9x", "c.9x"]}],
     "Subject contains 'clipper', from 1993-04-01, in all 3 bases"),
    ("/query.js", "describeSearch",
     [{"fields": {"FROM": "\\:^a", "BODY": "!spam", "WHOLE": "\\Linux", "STARTDATE": "-7",
                  "ENDDATE": "-0"}, "base": "", "file": "/r/*.9x"}, None],
     "From matches the regular expression '^a' (any case), Body does not contain 'spam', "
     "Message contains 'Linux' (any case), from 7 days ago to today, in '/r/*.9x'"),
    ("/query.js", "normalDate", ["1993-04-01"], "19930401"),
    ("/query.js", "normalDate", ["-08"], "-8"),
    ("/query.js", "normalDate", ["1993-4-1"], None),
    ("/query.js", "validate",
     [{"fields": {"SUBJECT": "\\!", "STARTDATE": "19930501", "ENDDATE": "1993-04-01"},
       "base": "*", "file": ""}, True],
     [{"name": "SUBJECT"}, {"name": "ENDDATE"}]),
    ("/query.js", "postFields",
     [{"fields": {"SUBJECT": "x", "ENDDATE": "1993-04-01"}, "base": "*", "file": ""},
      {"bases": ["n/a[1].9x", "b*.9x", "c.9x"]}],
     [["FILE", "n/a\\[1\\].9x"], ["FILE", "b\\*.9x"], ["FILE", "c.9x"],
      ["SUBJECT", "x"], ["ENDDATE", "19930401"]]),
    # query.js: a day that does not exist, sizes
    ("/query.js", "normalDate", ["20021340"], None),
    ("/query.js", "normalDate", ["19930229"], None),
    ("/query.js", "normalDate", ["1996-02-29"], "19960229"),
    ("/query.js", "normalDate", ["19691231"], None),
    ("/query.js", "normalSize", ["20k"], "20480"),
    ("/query.js", "normalSize", [" 2M "], "2097152"),
    ("/query.js", "normalSize", ["2000x"], None),
    ("/query.js", "normalSize", ["0"], None),
    # listing.js: the JSON listing, the sort keys
    ("/listing.js", "parseJsonListing", [JSON_LISTING],
     {"kind": "rows", "truncated": False, "rows": [
         {"id": 0, "key": "<b@x>", "file": "news/a b.9x", "start": 40, "size": 9,
          "href": "/cgi-bin/fandrel.exe?file=news%2Fa%20b.9x&start=40&size=9",
          "date": "1993-04-05T14:03:22-05:00", "time": 734036602000,
          "subject": {"text": "Re: clipper \ufffd", "cut": False},
          "from": {"text": "Ren\u00e9 <r@x>"}, "groups": {"text": ""},
          "messageId": "<b@x>", "inReplyTo": "<a@x>", "references": ["<a@x>"],
          "snippet": 'the Clipper chip "key"'},
         {"id": 1, "key": "@news/a b.9x:0", "date": "", "time": None, "messageId": None,
          "references": [], "snippet": ""},
         {"id": 2, "key": "@c.9x:7", "messageId": "<b@x>", "snippet": ""}]}),
    ("/listing.js", "parseJsonListing", [JSON_LISTING.rsplit("{", 1)[0]], {"kind": "cut"}),
    ("/listing.js", "parseJsonListing",
     ['{"count":0,"truncated":false}\n'], {"kind": "none", "rows": []}),
    ("/listing.js", "parseJsonListing",
     ['{"file":"a.9x","start":0,"size":1,"date":null,"from":"","subject":"",'
      '"newsgroups":"","message_id":null,"in_reply_to":null,"references":[]}\n'
      '{"error":"Search stopped: the CPU time limit"}\n'],
     {"kind": "stopped", "stops": ["Search stopped: the CPU time limit"]}),
    ("/listing.js", "parseJsonListing", ["<html>\n"], {"kind": "foreign"}),
    ("/listing.js", "subjectKey", ["  Re: [zzzzteana] RE: Fwd:  Sitting Bull"], "Sitting Bull"),
    ("/listing.js", "subjectKey", ["Re[2]: AW: x"], "x"),
    ("/listing.js", "displayName", ['"Alice Smith" <a@b>'], "Alice Smith"),
    ("/listing.js", "displayName", ["a@b (Bob Jones)"], "Bob Jones"),
    ("/listing.js", "displayName", ["<c@d>"], "c@d"),
    # line.js: the search line to the form's fields and back
    ("/line.js", "parseLine",
     ['from:alice subject:"clipper chip" after:1993-04-01 before:1993-04-30 -body:spam /^re:/'],
     {"problems": [], "fields": {"FROM": "alice", "SUBJECT": "clipper chip",
                                 "STARTDATE": "1993-04-01", "ENDDATE": "1993-04-30",
                                 "BODY": "!spam", "WHOLE": ":^re:"}}),
    ("/line.js", "parseLine", ['\\linux subject:\\"Re: x" -from:\\bob size:20k after:-7'],
     {"problems": [], "fields": {"WHOLE": "\\linux", "SUBJECT": "\\Re: x", "FROM": "\\!bob",
                                 "MAXSIZE": "20k", "STARTDATE": "-7"}}),
    ("/line.js", "parseLine", ["clipper chip"],
     {"problems": ['"clipper" and "chip" are two terms for the whole message (no prefix); the '
                   'form holds one. For a phrase, put the words in quotes: "clipper chip".']}),
    ("/line.js", "parseLine", ["from:a OR from:b"],
     {"problems": ['"OR": a search cannot offer alternatives; a message must meet every term. '
                   'Search once for each.', '"from:a" and "from:b" are two terms for from; the '
                   'form holds one. Keep one of them, or search twice.']}),
    ("/line.js", "parseLine", ["-/spam/"], {"fields": {}, "problems": [
        '"-/spam/": a regular expression cannot be negated here; write the text it must not '
        'contain instead.']}),
    ("/line.js", "parseLine", ['subject:"open'], {"fields": {}, "problems": [
        'The quote that begins at "subject:"open" is not closed.']}),
    ("/line.js", "lineFromFields",
     [{"SUBJECT": "clipper chip", "BODY": "\\!spam", "WHOLE": ":^re:", "STARTDATE": "19930401",
       "MAXSIZE": "20000"}],
     'subject:"clipper chip" -body:\\spam /^re:/ after:19930401 size:20000'),
    ("/line.js", "lineFromFields", [{"SUBJECT": 'say "hi"'}], None),
    # thread.js: replies under the nearest message they answer that was
    # found; a missing one skipped; others of the search left out
    ("/thread.js", "threadTree", [[
        {"messageId": "<c>", "references": ["<a>", "<b>"], "inReplyTo": "<b>", "time": 3},
        {"messageId": "<a>", "references": [], "inReplyTo": None, "time": 1},
        {"messageId": "<b>", "references": ["<a>"], "inReplyTo": None, "time": 2},
        {"messageId": "<d>", "references": ["<a>", "<gone>"], "inReplyTo": None, "time": 4},
        {"messageId": "<z>", "references": [], "inReplyTo": None, "time": 0}], "<a>"],
     [{"row": {"messageId": "<a>"}, "children": [
         {"row": {"messageId": "<b>"}, "children": [{"row": {"messageId": "<c>"}, "children": []}]},
         {"row": {"messageId": "<d>"}, "children": []}]}]),
]

RUNNER = """
const cases = arguments[0], done = arguments[arguments.length - 1];
const revive = (v) => (v && typeof v === 'object' && '$bytes' in v ? new Uint8Array(v.$bytes) : v);
const plain = (v) => v instanceof Uint8Array ? {$bytes: [...v]}
    : Array.isArray(v) ? v.map(plain)
    : v && typeof v === 'object' ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, plain(x)]))
    : v;
(async () => {
  const out = [];
  for (const [module, fn, args] of cases) {
    try {
      const m = await import(module);
      out.push({ok: true, value: plain(m[fn](...args.map(revive)))});
    } catch (e) {
      out.push({ok: false, value: String(e)});
    }
  }
  done(out);
})();
"""


def matches(want, got):
    """want holds what must be there: keys of a dict not named are free."""
    if isinstance(want, dict):
        return isinstance(got, dict) and all(k in got and matches(v, got[k])
                                             for k, v in want.items())
    if isinstance(want, list):
        return (isinstance(got, list) and len(want) == len(got) and
                all(matches(w, g) for w, g in zip(want, got)))
    return want == got


def run_units(d):
    """Returns the failures, as text."""
    results = d.run_async(RUNNER, [[m, f, a] for m, f, a, _ in CASES])
    failures = []
    for (module, fn, args, want), got in zip(CASES, results):
        if not got["ok"] or not matches(want, got["value"]):
            failures.append("%s %s(%.200r):\n  want %.600r\n  got  %.600r"
                            % (module, fn, args, want, got["value"]))
    return failures
