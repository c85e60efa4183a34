// zelk -Oj end to end: every line read by Python's json module, the order
// by the full timestamp, decoded header values, bytes that are no valid
// UTF-8 or are controls, the summary line; and the web answer (FORMAT=json):
// its header, names below the root, an error line in place of the summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/programs/soup_reader.h"
#include "tests/testutil/run_program.h"

namespace {

using testutil::RunOptions;
using testutil::RunResult;
using testutil::ScratchDir;

RunResult Zelk(const std::vector<std::string>& args) {
  RunOptions opt;
  opt.args = args;
  return testutil::Run("zelk", opt);
}

// A version-9 base; message iDeleted is a deleted record (usage 0).
std::string Base(const std::vector<std::string>& asMsgs, size_t iDeleted = SIZE_MAX) {
  std::string s;
  PutV9Header(&s);
  for (size_t i = 0; i < asMsgs.size(); ++i) {
    auto cb = static_cast<uint32_t>(asMsgs[i].size());
    PutV9Wrapper(&s, cb, i == iDeleted ? 0 : cb);
    s += asMsgs[i];
  }
  return s;
}

// The listing through a Python script (its file the script's argument);
// what the script prints.
std::string RunPython(const std::string& sListing, const char* pszScript) {
  ScratchDir dir;
  std::string sFile = dir.Write("list.jsonl", sListing);
  std::string sScript = dir.Write("read.py", pszScript);
  RunOptions opt;
  opt.args = {sScript, sFile};
  RunResult py = testutil::Run("/usr/bin/python3", opt);
  EXPECT_EQ(py.iExit, 0) << py.sErr;
  return py.sOut;
}

// Each line through json.loads: one line per object, "keys|values" as
// Python sees them (ascii() so the test compares plain text).
std::string ReadWithPython(const std::string& sListing) {
  return RunPython(sListing, R"(
import json, sys
raw = open(sys.argv[1], 'rb').read()
assert raw.endswith(b'\n')
for line in raw.split(b'\n')[:-1]:
    obj = json.loads(line.decode('utf-8'))
    print(','.join(obj.keys()) if 'file' not in obj else 'obj', ascii(list(obj.values())))
)");
}

// In file order; by UTC: m2 19:03:23Z, then m0 and m3 both 19:03:22Z (file
// order), then m5, whose date cannot be read. m1 has no Date line, which
// no output mode selects; m4 is deleted, dated 1994: first with -U.
const std::vector<std::string> kMsgs = {
    "From: =?ISO-8859-1?Q?J=F6rg?= <j@example.org>\nNewsgroups: sci.crypt,alt.privacy\n"
    "Subject: Re: =?UTF-8?B?Y2zDrHBwZXI=?=\n chip\nDate: Mon, 5 Apr 1993 14:03:22 -0500\n"
    "Message-ID: <abc@example.org>\nIn-Reply-To: <xyz@example.org> (Bob)\n"
    "References: <r1@example.org>\n\t<xyz@example.org>\n\nbody\n",
    "From: nodate@example.org\nSubject: no date\n\nbody\n",
    "Subject: a\rb\x01" "c \"q\" \\\nDate: 5 Apr 93 19:03:23 GMT\nMessage-Id: <bad\xff@x>\n"
    "references: junk\n\nbody\n",
    "From: c@example.org\nDate: Mon, 05 Apr 1993 21:03:22 +0200\nSubject: same second\n\nb\n",
    "From: gone@example.org\nSubject: deleted\nDate: Tue, 1 Feb 1994 00:00:00 +0000\n\nb\n",
    "From: odd@example.org\nSubject: bad date\nDate: 30 Feb 1993 10:00:00 GMT\n\nb\n",
};

std::string Obj(const std::string& sFile, long lStart, size_t cb, const std::string& sRest) {
  return "obj ['" + sFile + "', " + std::to_string(lStart) + ", " + std::to_string(cb) + ", " +
         sRest + "]\n";
}

// The offset of message i in Base(kMsgs).
long Start(size_t i) {
  long l = 20 + 12;
  for (size_t k = 0; k < i; ++k) l += static_cast<long>(kMsgs[k].size()) + 12;
  return l;
}

TEST(JsonProgram, EveryLineIsJsonNewestFirstDecodedWithSummaryLast) {
  ScratchDir dir;
  const std::string sBase = dir.Write("base.9x", Base(kMsgs, 4));
  RunResult r = Zelk({"-Oj", sBase});
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sErr, "");
  // Controls as \u00XX, the invalid byte as U+FFFD, in the bytes themselves.
  EXPECT_NE(r.sOut.find(R"("subject":"a\u000db\u0001c \"q\" \\")"), std::string::npos) << r.sOut;
  EXPECT_NE(r.sOut.find("\"message_id\":\"<bad\xEF\xBF\xBD@x>\""), std::string::npos);
  EXPECT_EQ(r.sOut.substr(0, r.sOut.find('\n')).find("{\"file\":"), 0u);
  const std::string sWant =
      Obj(sBase, Start(2), kMsgs[2].size(),
          "'1993-04-05T19:03:23Z', '', 'a\\rb\\x01c \"q\" \\\\', '', '<bad\\ufffd@x>', None, []") +
      Obj(sBase, Start(0), kMsgs[0].size(),
          "'1993-04-05T14:03:22-05:00', 'J\\xf6rg <j@example.org>', 'Re: cl\\xecpper chip', "
          "'sci.crypt,alt.privacy', '<abc@example.org>', '<xyz@example.org>', "
          "['<r1@example.org>', '<xyz@example.org>']") +
      Obj(sBase, Start(3), kMsgs[3].size(),
          "'1993-04-05T21:03:22+02:00', 'c@example.org', 'same second', '', None, None, []") +
      Obj(sBase, Start(5), kMsgs[5].size(),
          "None, 'odd@example.org', 'bad date', '', None, None, []") +
      "count,truncated [4, False]\n";
  EXPECT_EQ(ReadWithPython(r.sOut), sWant);
  // Key order, checked once on the raw text.
  size_t iPos = 0;
  for (const char* psz : {"file", "start", "size", "date", "from", "subject", "newsgroups",
                          "message_id", "in_reply_to", "references"}) {
    size_t i = r.sOut.find(std::string("\"") + psz + "\":", iPos);
    ASSERT_NE(i, std::string::npos) << psz;
    iPos = i;
  }
  EXPECT_LT(iPos, r.sOut.find('\n'));

  // -U lists the deleted record too: its 1994 date puts it first.
  RunResult rU = Zelk({"-Oj", "-U", sBase});
  ASSERT_EQ(rU.iExit, 0) << rU.sErr;
  std::string sPy = ReadWithPython(rU.sOut);
  EXPECT_EQ(sPy.substr(0, sPy.find('\n')),
            Obj(sBase, Start(4), kMsgs[4].size(),
                "'1994-02-01T00:00:00Z', 'gone@example.org', 'deleted', '', None, None, []")
                .substr(0, sPy.find('\n')));
  EXPECT_NE(sPy.find("count,truncated [5, False]\n"), std::string::npos);
}

TEST(JsonProgram, NothingFoundIsTheSummaryAloneAndBadSwitchesSayWhy) {
  ScratchDir dir;
  const std::string sBase = dir.Write("base.9x", Base(kMsgs));
  RunResult r = Zelk({"-Oj", "-snothing-like-this", sBase});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, "{\"count\":0,\"truncated\":false}\n");
  // The echoes of a run from a shell go to standard error: the listing
  // stays JSON.
  RunResult rBad = Zelk({"-Oj", "-Oh", sBase});
  EXPECT_NE(rBad.iExit, 0);
  EXPECT_EQ(rBad.sOut, "");
  EXPECT_NE(rBad.sErr.find("-Oh, -Om, -Oj and -Ot cannot be combined"), std::string::npos) << rBad.sErr;
  // A selection equal to the page's: the same messages as -Oh lists.
  RunResult rHtml = Zelk({"-Oh", "-s:^(bad|same)", sBase});
  RunResult rJson = Zelk({"-Oj", "-s:^(bad|same)", sBase});
  EXPECT_EQ(cgitest::CountLinks(rHtml.sOut), 2);
  EXPECT_NE(rJson.sOut.find("{\"count\":2,\"truncated\":false}\n"), std::string::npos);
}

TEST(JsonProgram, WebAnswerHasItsTypeNamesBelowTheRootAndEndsInAnErrorLine) {
  ScratchDir root;
  std::filesystem::create_directories(root / "news");
  const std::string sBase = root.Write("news/base.9x", Base(kMsgs));
  RunResult r = cgitest::PostZelk("FORMAT=json&SUBJECT=same&FILE=" + sBase, root.path());
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  const std::string sType = "Content-Type: application/x-ndjson; charset=utf-8\n\n";
  ASSERT_EQ(r.sOut.substr(0, sType.size()), sType);
  const std::string sBody = r.sOut.substr(sType.size());
  EXPECT_EQ(ReadWithPython(sBody),
            Obj("news/base.9x", Start(3), kMsgs[3].size(),
                "'1993-04-05T21:03:22+02:00', 'c@example.org', 'same second', '', None, None, []") +
                "count,truncated [1, False]\n");
  EXPECT_EQ(sBody.find(root.path()), std::string::npos);

  // A stop after the form is read: the error line, the page's sentence.
  RunResult rErr = cgitest::PostZelk("format=JSON&SUBJECT=x", root.path());
  EXPECT_EQ(rErr.sOut,
            sType + "{\"error\":\"Terminating:  no files to search were specified\"}\n");
  EXPECT_EQ(ReadWithPython(rErr.sOut.substr(sType.size())),
            "error ['Terminating:  no files to search were specified']\n");

  // A warning is no stop: the listing is whole, and stays JSON.
  RunResult rWarn =
      cgitest::PostZelk("FORMAT=json&junk=1&SUBJECT=same&FILE=" + sBase, root.path());
  EXPECT_EQ(rWarn.sOut, r.sOut);
}

}  // namespace

namespace {

// Each object's snippet, in listing order: ascii() of its value, or
// <absent> when the line has no such key.
std::string Snippets(const std::string& sListing) {
  return RunPython(sListing, R"(
import json, sys
for line in open(sys.argv[1], 'rb').read().split(b'\n')[:-1]:
    obj = json.loads(line.decode('utf-8'))
    if 'file' in obj:
        print(ascii(obj.get('snippet', '<absent>')))
)");
}

// Newest first: m0 (plain, the hit far into a long paragraph), m1 (quoted-
// printable Latin-1, the word only in the decoded text), m2 (base64 UTF-8),
// m3 (a stored byte that is not UTF-8), m4 (the word only in its Subject).
const std::vector<std::string> kSnippetMsgs = {
    "From: a@example.org\nSubject: long\nDate: 5 Apr 1993 10:00:00 GMT\n\n"
    "Once upon a time there was a small house by the river, and in its kitchen\n"
    "stood a copper kettle that whistled louder than any other kettle in the whole\n"
    "valley, so loud that the neighbours complained about it every single morning.\n",
    "From: b@example.org\nSubject: qp\nDate: 4 Apr 1993 10:00:00 GMT\nMIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n"
    "\nDer Kessel pfeift =FCber alles.\n",
    "From: c@example.org\nSubject: b64\nDate: 3 Apr 1993 10:00:00 GMT\nMIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
    "w5xiZXIgZGVuIEtlc3NlbCwgS0VUVExFIGdlbmFubnQu\n",  // "Über den Kessel, KETTLE genannt."
    "From: d@example.org\nSubject: raw\nDate: 2 Apr 1993 10:00:00 GMT\n\nkettle \xff\tand\ttabs\n",
    "From: e@example.org\nSubject: kettle\nDate: 1 Apr 1993 10:00:00 GMT\n\nnothing here\n",
};

}  // namespace

TEST(JsonProgram, SnippetAroundTheFirstBodyHitOnOneLine) {
  ScratchDir dir;
  const std::string sBase = dir.Write("base.9x", Base(kSnippetMsgs));
  struct Case {
    std::vector<std::string> asArgs;
    std::string sSnippets;
  };
  const Case aCases[] = {
      // About forty characters before the first hit, from a word's start;
      // about 120 in all, ending at a word's end; line breaks and tabs
      // become spaces. A byte that is not UTF-8 is read as windows-1252,
      // as the decoder reads it.
      {{"-b\\kettle"},
       "'and in its kitchen stood a copper kettle that whistled louder than any other kettle "
       "in the whole valley, so loud that'\n"
       "'\\xdcber den Kessel, KETTLE genannt.'\n'kettle \\xff and tabs'\n"},
      // Found in the decoded text only, in two character sets, case folded.
      {{"-b\\ÜBER"}, "'Der Kessel pfeift \\xfcber alles.'\n'\\xdcber den Kessel, KETTLE genannt.'\n"},
      {{"-b:[Kk]essel (pf|ge)"}, "'Der Kessel pfeift \\xfcber alles.'\n"},
      // The whole message: a hit in the header is the first.
      {{"-w\\kettle", "-s:^(kettle|raw)"},
       "'raw Date: 2 Apr 1993 10:00:00 GMT kettle \\xff and tabs'\n"
       "'From: e@example.org Subject: kettle Date: 1 Apr 1993 10:00:00 GMT nothing here'\n"},
      // No body criterion: no key; a negated one gives no hit to show.
      {{"-skettle"}, "'<absent>'\n"},
      {{"-b!kettle", "-w\\KESSEL"},
       "'quoted-printable Der Kessel pfeift \\xfcber alles.'\n"
       "'ent-Transfer-Encoding: base64 \\xdcber den Kessel, KETTLE genannt.'\n"},
      // The stored bytes only: as stored, bytes that are not UTF-8 as U+FFFD.
      {{"-R", "-bpfeift =FC"}, "'Der Kessel pfeift =FCber alles.'\n"},
      {{"-R", "-btabs"}, "'kettle \\ufffd and tabs'\n"},
  };
  for (const Case& c : aCases) {
    std::vector<std::string> asArgs = {"-Oj"};
    asArgs.insert(asArgs.end(), c.asArgs.begin(), c.asArgs.end());
    asArgs.push_back(sBase);
    SCOPED_TRACE(c.asArgs[0]);
    RunResult r = Zelk(asArgs);
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(Snippets(r.sOut), c.sSnippets);
  }
}
