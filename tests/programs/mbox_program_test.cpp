// zelk -Om end to end: the whole mbox, an independent reader (Python's
// mailbox module), the round trip through mkbase --mbox on the sample bases
// and the corpus, an empty selection, and the web download beside the page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/programs/soup_reader.h"
#include "tests/testutil/run_program.h"

namespace {

using testutil::RunOptions;
using testutil::RunResult;
using testutil::ScratchDir;

const std::string kMboxHeaders =
    "Content-Type: application/mbox\n"
    "Content-Disposition: attachment; filename=\"zelk-results.mbox\"\n\n";

RunResult Zelk(const std::vector<std::string>& args, const std::string& sDir = "") {
  RunOptions opt;
  opt.args = args;
  opt.sDir = sDir;
  return testutil::Run("zelk", opt);
}

RunResult MkBase(const std::vector<std::string>& args) {
  RunOptions opt;
  opt.args = args;
  return testutil::Run("mkbase", opt);
}

// The four messages of the first tests, in base order: oldest-first order
// is 2 (undated), 0, 1, 3.
const std::vector<std::string> kMsgs = {
    "From: Jo Smith <jo@example.org>\nNewsgroups: alt.test\nSubject: first\n"
    "Date: Tue, 25 Feb 1997 10:00:00 GMT\n\n"
    "From the start\n>From quoted\n>>From twice\nFrom: not a header\n",
    "From: ann@example.net (Ann)\nSubject: mail\nDate: Wed, 26 Feb 1997 10:00:00 GMT\n\nhi\n",
    "Subject: anon\nDate: sometime last week\n\nno sender\n\n",
    "Subject: cut\nFrom: b@example.org\nDate: Thu, 27 Feb 1997 10:00:00 GMT\n\nno end",
};

std::string QuotedFirst() {
  return "From: Jo Smith <jo@example.org>\nNewsgroups: alt.test\nSubject: first\n"
         "Date: Tue, 25 Feb 1997 10:00:00 GMT\n\n"
         ">From the start\n>>From quoted\n>>>From twice\nFrom: not a header\n";
}

const std::string kWantMbox = "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n" + kMsgs[2] + "\n" +
                              "From jo@example.org Tue Feb 25 00:00:00 1997\n" + QuotedFirst() +
                              "\n" + "From ann@example.net Wed Feb 26 00:00:00 1997\n" + kMsgs[1] +
                              "\n" + "From b@example.org Thu Feb 27 00:00:00 1997\n" + kMsgs[3] +
                              "\n\n";

TEST(MboxProgram, WholeMboxOldestFirstQuotedWithoutNewsrcOrPacket) {
  ScratchDir dir;
  std::string sBase = dir.Write("base.9x", soupread::V9Base(kMsgs));
  RunResult r = Zelk({"-Om", sBase});
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, kWantMbox);
  EXPECT_EQ(r.sErr, "");
  EXPECT_FALSE(r.Has("AREAS"));
  // Either case, and the same selection as -Oh, in reverse.
  RunResult rUpper = Zelk({"-OM", "-s:^(first|mail)$", sBase});
  EXPECT_EQ(rUpper.sOut, "From jo@example.org Tue Feb 25 00:00:00 1997\n" + QuotedFirst() + "\n" +
                             "From ann@example.net Wed Feb 26 00:00:00 1997\n" + kMsgs[1] + "\n");
}

// Standard output is the mailbox: no hits is an empty one, and the
// sentence goes to standard error.
TEST(MboxProgram, NothingSelectedIsAnEmptyMailbox) {
  ScratchDir dir;
  std::string sBase = dir.Write("base.9x", soupread::V9Base(kMsgs));
  RunResult r = Zelk({"-Om", "-sno such subject", sBase});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, "");
  EXPECT_EQ(r.sErr, cgitest::kNone);
  EXPECT_FALSE(r.Has("AREAS"));
}

// Python's mailbox module reads the messages back; it keeps the mboxrd
// quotes, so the script takes one off as an mboxrd reader does.
TEST(MboxProgram, PythonMailboxReadsTheSelectedMessages) {
  ScratchDir dir;
  std::string sBase = dir.Write("base.9x", soupread::V9Base(kMsgs));
  RunResult r = Zelk({"-Om", sBase});
  ASSERT_EQ(r.iExit, 0);
  std::string sMbox = dir.Write("found.mbox", r.sOut);
  std::string sScript = dir.Write("read.py", R"(
import mailbox, re, sys
box = mailbox.mbox(sys.argv[1], create=False)
for key in box.keys():
    msg = box.get_message(key)
    raw = re.sub(rb'(?m)^>(>*From )', rb'\1', box.get_bytes(key))
    print(msg.get_from())
    print(msg['Subject'], msg['From'])
    print(raw.hex())
)");
  RunOptions opt;
  opt.args = {sScript, sMbox};
  RunResult py = testutil::Run("/usr/bin/python3", opt);
  ASSERT_EQ(py.iExit, 0) << py.sErr;
  auto Hex = [](const std::string& s) {
    static const char* const kDigits = "0123456789abcdef";
    std::string sHex;
    for (unsigned char c : s) sHex += {kDigits[c >> 4], kDigits[c & 15]};
    return sHex;
  };
  // The message without a final LF comes back with one: an mbox cannot
  // tell it from a message that had it.
  EXPECT_EQ(py.sOut,
            "MAILER-DAEMON Thu Jan  1 00:00:00 1970\nanon None\n" + Hex(kMsgs[2]) +
                "\njo@example.org Tue Feb 25 00:00:00 1997\nfirst Jo Smith "
                "<jo@example.org>\n" +
                Hex(kMsgs[0]) +
                "\nann@example.net Wed Feb 26 00:00:00 1997\nmail ann@example.net (Ann)\n" +
                Hex(kMsgs[1]) + "\nb@example.org Thu Feb 27 00:00:00 1997\ncut b@example.org\n" +
                Hex(kMsgs[3] + "\n") + "\n");
}

// The -Oh lines without the base's path and the message's offset: number,
// date, size and the listing text (subject, sender, newsgroups).
std::string Listing(const std::string& sPage) {
  static const std::regex reLink(R"(file=[^&]*&start=\d+&)");
  return std::regex_replace(sPage, reLink, "");
}

// An mbox cut at its envelope lines, sorted.
std::vector<std::string> Messages(const std::string& sMbox) {
  std::vector<std::string> a;
  size_t i = 0;
  for (size_t j; (j = sMbox.find("\nFrom ", i)) != std::string::npos; i = j + 1)
    a.push_back(sMbox.substr(i, j + 1 - i));
  a.push_back(sMbox.substr(i));
  std::sort(a.begin(), a.end());
  return a;
}

// -Om, mkbase --mbox, then both bases listed by -Oh and written by -Om
// again: the same messages, byte for byte, at the same sizes.
void ExpectRoundTrip(const std::vector<std::string>& asBases, const std::string& sDir) {
  std::vector<std::string> asArgs = {"-Om"};
  asArgs.insert(asArgs.end(), asBases.begin(), asBases.end());
  RunResult rMbox = Zelk(asArgs);
  ASSERT_EQ(rMbox.iExit, 0) << rMbox.sErr;
  ASSERT_NE(rMbox.sOut, cgitest::kNone);
  const std::string sMbox = sDir + "/found.mbox";
  const std::string sBack = sDir + "/back.9x";
  {
    FILE* pf = fopen(sMbox.c_str(), "wb");
    ASSERT_NE(pf, nullptr);
    fwrite(rMbox.sOut.data(), 1, rMbox.sOut.size(), pf);
    fclose(pf);
  }
  RunResult rMk = MkBase({"--mbox", sMbox, "-o", sBack});
  ASSERT_EQ(rMk.iExit, 0) << rMk.sErr;

  std::vector<std::string> asHtml = {"-Oh"};
  asHtml.insert(asHtml.end(), asBases.begin(), asBases.end());
  RunResult rOrig = Zelk(asHtml);
  RunResult rBack = Zelk({"-Oh", sBack});
  ASSERT_EQ(rOrig.iExit, 0);
  ASSERT_EQ(rBack.iExit, 0);
  // One base in place of several: the file numbers of the keys differ, so
  // messages of one date may list in another order; compare as sets then.
  std::string sOrig = Listing(rOrig.sOut), sBackList = Listing(rBack.sOut);
  if (asBases.size() == 1) {
    EXPECT_EQ(sBackList, sOrig);
  } else {
    auto Lines = [](const std::string& s) {
      std::vector<std::string> a;
      static const std::regex reNumber(R"(^ *\d+\. )");
      for (size_t i = 0, j; (j = s.find('\n', i)) != std::string::npos; i = j + 1)
        a.push_back(std::regex_replace(s.substr(i, j - i), reNumber, ""));
      std::sort(a.begin(), a.end());
      return a;
    };
    EXPECT_EQ(Lines(sBackList), Lines(sOrig));
  }
  // Messages of equal keys (one date, size and excerpts) come in reverse
  // order of their base, so a second round lists them the other way round.
  if (asBases.size() == 1) {
    RunResult rAgain = Zelk({"-Om", sBack});
    EXPECT_EQ(rAgain.sOut.size(), rMbox.sOut.size());
    EXPECT_TRUE(Messages(rAgain.sOut) == Messages(rMbox.sOut))
        << "the second mbox holds other messages than the first";
  }
}

TEST(MboxProgram, RoundTripThroughMkbaseOnTheSampleBases) {
  ScratchDir dir;
  const std::string sSample = ZELK_SAMPLE_DIR;
  for (const char* psz : {"/sample.9x", "/sample.8x"}) {
    SCOPED_TRACE(psz);
    ExpectRoundTrip({sSample + psz}, dir.path());
  }
  ExpectRoundTrip({sSample + "/sample.9x", sSample + "/sample.8x"}, dir.path());
}

TEST(MboxProgram, RoundTripThroughMkbaseOnTheCorpus) {
  const std::string sCorpus = std::string(ZELK_SOURCE_DIR) + "/../shared/corpus";
  struct stat st {};
  if (stat((sCorpus + "/news-mini").c_str(), &st) != 0 ||
      stat((sCorpus + "/mail-ham/easy_ham-20021010.mbox").c_str(), &st) != 0)
    GTEST_SKIP() << "optional corpus test: no corpus at " << sCorpus;
  ScratchDir dir;
  ASSERT_EQ(MkBase({"--dir", sCorpus + "/news-mini", "-o", dir / "news.9x"}).iExit, 0);
  ASSERT_EQ(
      MkBase({"--mbox", sCorpus + "/mail-ham/easy_ham-20021010.mbox", "-o", dir / "mail.9x"}).iExit,
      0);
  for (const char* psz : {"news.9x", "mail.9x"}) {
    SCOPED_TRACE(psz);
    ExpectRoundTrip({dir / psz}, dir.path());
  }
}

// The web download: the page's form with FORMAT=mbox gives the mbox of the
// command line behind its own headers; every other answer is the page the
// form gives without the field, byte for byte.
// Form fields naming n files outside the root, each worth a log record.
std::string Outside(const ScratchDir& other, int n) {
  std::string s = "SUBJECT=:.";
  for (int i = 0; i < n; ++i) s += "&FILE=" + other.Write("m" + std::to_string(i) + ".9x", "x");
  return s;
}

TEST(MboxProgram, WebDownloadIsTheCommandLineMboxAndPagesStayAsTheyWere) {
  ScratchDir dir, other;
  std::string sBase = dir.Write("base.9x", soupread::V9Base(kMsgs));
  RunResult rCli = Zelk({"-Om", sBase});
  RunResult rDown = cgitest::PostZelk("FILE=" + sBase + "&format=MBOX", dir.path());
  EXPECT_EQ(rDown.iExit, 0);
  EXPECT_EQ(rDown.sOut, kMboxHeaders + rCli.sOut);

  const std::string asForm[] = {
      "FILE=" + sBase + "&SUBJECT=nothing",                  // nothing found
      "FILE=" + sBase + "&SUBJECT=:(",                       // a bad expression
      "FILE=" + sBase + "&STARTDATE=1998",                   // a bad date
      "SUBJECT=first",                                       // no file
      "FILE=" + dir / "no-such.9x",                          // a file that is not there
      "FILE=" + sBase + "&BODY=" + std::string(70000, 'x'),  // a form too long
      Outside(other, 120) + "&FILE=" + sBase,  // the log capped before the download: the page
  };
  for (const std::string& sForm : asForm) {
    SCOPED_TRACE(sForm);
    RunResult rPage = cgitest::PostZelk(sForm, dir.path());
    RunResult rAsked = cgitest::PostZelk(sForm + "&FORMAT=mbox", dir.path());
    EXPECT_EQ(rAsked.sOut, rPage.sOut);
    EXPECT_EQ(rAsked.iExit, rPage.iExit);
    EXPECT_EQ(rPage.sOut.rfind(cgitest::kType + cgitest::kZelkHead, 0), 0u) << rPage.sOut;
  }
  EXPECT_NE(cgitest::PostZelk(asForm[std::size(asForm) - 1] + "&FORMAT=mbox", dir.path())
                .sOut.find("Too many log records for one request"),
            std::string::npos);
  // Without the field the page is the command line's -Oh page behind its
  // content type.
  RunResult rOh = Zelk({"-Oh", sBase});
  EXPECT_EQ(cgitest::PostZelk("FILE=" + sBase, dir.path()).sOut, cgitest::kType + rOh.sOut);
}

TEST(MboxProgram, OutputSwitchesDoNotCombine) {
  ScratchDir dir;
  std::string sBase = dir.Write("base.9x", soupread::V9Base(kMsgs));
  RunResult r = Zelk({"-Om", "-Oh", sBase});
  EXPECT_EQ(r.iExit, 3);
  EXPECT_NE(r.sErr.find("-Oh, -Om and -Oj cannot be combined"), std::string::npos) << r.sErr;
  EXPECT_EQ(Zelk({"-Om", "-om", sBase}).sOut, kWantMbox);
}

}  // namespace
