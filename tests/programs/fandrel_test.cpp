// fandrel run as the web server runs it: environment in, page and log out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/search/base_bytes.h"
#include "tests/testutil/run_program.h"

namespace {

// Tests compare the whole of standard output with this text, a body and kTrailer, so a change of
// one byte in the page's fixed parts fails nearly all of them. The blank line ends the CGI header,
// and the text stops inside the open <pre>, where the message or the reason for stopping follows.
const std::string kHead =
    "Content-type: text/html\n\n<html>\n<head>\n<title>Fandrel message read</title>\n"
    "</head>\n<body>\n<h1>Fandrel message read</h1>\n<hr>\n<p>\n<pre>\n";
using cgitest::kTrailer;

// The test base: a live message, a deleted one, and a live one with slack
// whose text holds control and high bytes.
const std::string kMsg1 = "From: a@b\nSubject: x\n\na < b & c \"q\" >END\n";
const std::string kMsg2 = "From: c@d\nSubject: gone\n\ndeleted text\n";
// 21 bytes: the 18 counted ones, a NUL and two more. The NUL is appended by count because a plain
// literal would end at it. None of the characters the page escapes occurs here, and the apostrophe
// is expected unescaped, so tests can compare the page with these bytes as they stand.
const std::string kMsg3 = std::string("Subject: y\n\n\x01\x1a\n\r\xff\xe9", 18) +
                          std::string(1, '\0') + "'\n";
// Offset in the file of the first message's text, not of its record.
constexpr long kStart1 = 32;
// From the end of one text to the start of the next lie 12 bytes of record data. With texts of 41
// and 38 bytes the second starts at 32 + 41 + 12 = 85 and the third at 85 + 38 + 12 = 135.
// Changing a message moves the later ones along with it.
const long kStart2 = kStart1 + static_cast<long>(kMsg1.size()) + 12;
const long kStart3 = kStart2 + static_cast<long>(kMsg2.size()) + 12;

// The zero passed to V9Raw makes the second record the deleted one, though its text is still in
// the file. The third record is given 21 + 7 = 28 bytes for a text of 21, and the seven NULs fill
// that slack, which must not be served as part of the message.
std::string Base9() {
  return basebytes::V9Header() + basebytes::V9Record(kMsg1) +
         basebytes::V9Raw(static_cast<int32_t>(kMsg2.size()), 0, kMsg2) +
         basebytes::V9Record(kMsg3, static_cast<int32_t>(kMsg3.size()) + 7) + std::string(7, '\0');
}

// Starts with '&', so it can only follow a file field. The first message gives
// "&start=32&size=41".
std::string Range(long lStart, size_t cb) {
  return "&start=" + std::to_string(lStart) + "&size=" + std::to_string(cb);
}

std::vector<std::string> LogRecords(const std::string& sLog) {
  return cgitest::LogRecords(sLog, "fandrel");
}

// Each test gets a new fixture, so files and links it adds under the root are not seen by the
// others.
class FandrelTest : public ::testing::Test {
 protected:
  void SetUp() override { sBase_ = root_.Write("news/base.9x", Base9()); }

  // The query is passed on as given, so a test that wants percent escapes must write them itself.
  testutil::RunResult Get(const std::string& sQuery) {
    return Run({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", sQuery}});
  }
  // With fRoot set, the scratch root replaces any MSGBASE_ROOT in env. A test of that variable
  // itself must pass false, or its own value is lost.
  testutil::RunResult Run(std::map<std::string, std::string> env, bool fRoot = true) {
    testutil::RunOptions opt;
    opt.env = std::move(env);
    if (fRoot) opt.env["MSGBASE_ROOT"] = root_.path();
    return testutil::Run("fandrel", opt);
  }
  // The page gives the bare reason. The log holds the same words behind a "{000} " mark, which the
  // tests spell out.
  static std::string Echo(const std::string& sReason) {
    return "Terminating:  " + sReason + "\n";
  }
  // The one answer of every refusal: nothing of the file's size or bytes.
  void ExpectRefused(const std::string& sQuery, const std::string& sFirstRecord) {
    // Names the query in a failure, since many cases share these checks.
    SCOPED_TRACE(sQuery);
    auto r = Get(sQuery);
    EXPECT_EQ(r.iExit, 3);
    EXPECT_EQ(r.sOut, kHead + Echo("No such message") + kTrailer);
    // The log must hold exactly two records: first the particular reason, which the page
    // withholds, then the general one that the page shows.
    EXPECT_EQ(LogRecords(r.File("fandrel.log")),
              (std::vector<std::string>{sFirstRecord, "{000} Terminating:  No such message"}));
  }

  testutil::ScratchDir root_;
  std::string sBase_;
};

TEST_F(FandrelTest, SendsTheMessageEscapedAndLogsNothing) {
  auto r = Get("file=" + sBase_ + Range(kStart1, kMsg1.size()));
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, kHead + "From: a@b\nSubject: x\n\na &lt; b &amp; c &quot;q&quot; &gt;END\n" +
                        kTrailer);
  EXPECT_EQ(r.File("fandrel.log"), "");
  // The log is created even when nothing goes wrong, so its being there is checked apart from its
  // being empty.
  EXPECT_TRUE(r.Has("fandrel.log"));
}

TEST_F(FandrelTest, NamesAndDecimalNumbersAsTheQueryGivesThem) {
  const std::string sSize = std::to_string(kMsg3.size());
  const std::string sStart = std::to_string(kStart3);
  // All of these must come down to the third message, start 135 and size 21. Field names match in
  // any case, a later value replaces an earlier one, and an empty value leaves the earlier one
  // standing. In the fifth query "%3" joins the first digit to make "%3135", which decodes to
  // "135".
  const std::string queries[] = {
      "FILE=" + sBase_ + "&START=" + sStart + "&SIZE=" + sSize,
      "File=" + sBase_ + "&Start=" + sStart + "&Size=" + sSize,
      "file=/nope&file=" + sBase_ + "&start=0&start=" + sStart + "&size=" + sSize,  // later wins
      "file=" + sBase_ + "&start=" + sStart + "&size=&size=" + sSize + "&start=",  // empty skipped
      "&&file=" + sBase_ + "&&start=%3" + sStart.substr(0, 1) + sStart.substr(1) + "&size=" + sSize,
      // A name under the root, as the page and the JSON listing give it.
      "file=news%2Fbase.9x&start=" + sStart + "&size=" + sSize,
  };
  for (const auto& q : queries) {
    SCOPED_TRACE(q);
    auto r = Get(q);
    EXPECT_EQ(r.iExit, 0);
    // Control and high bytes pass unchanged, NUL included.
    EXPECT_EQ(r.sOut, kHead + kMsg3 + kTrailer);
  }
}

TEST_F(FandrelTest, LowerCaseGetIsServed) {
  auto r = Run({{"REQUEST_METHOD", "get"},
                {"QUERY_STRING", "file=" + sBase_ + Range(kStart3, kMsg3.size())}});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, kHead + kMsg3 + kTrailer);
}

TEST_F(FandrelTest, UnknownFieldIsLoggedAndTheRunGoesOn) {
  // Only debug is logged. The trailing "flag" has no '=' and is passed over without a record.
  auto r = Get("debug=1&file=" + sBase_ + Range(kStart3, kMsg3.size()) + "&flag");
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, kHead + kMsg3 + kTrailer);
  EXPECT_EQ(LogRecords(r.File("fandrel.log")),
            std::vector<std::string>{"{300} Could not decode variable debug"});
}

TEST_F(FandrelTest, VersionEightRecordIsServed) {
  std::string sBase8 = root_.Write("news/base.8x", basebytes::V8Record(kMsg1) +
                                                       basebytes::V8Record(kMsg3));
  // In this format a text has just 4 bytes before it and the file has no header, so the second
  // text starts at 4 + 41 + 4 = 49.
  auto r = Get("file=" + sBase8 + Range(4 + static_cast<long>(kMsg1.size()) + 4, kMsg3.size()));
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, kHead + kMsg3 + kTrailer);
}

TEST_F(FandrelTest, MethodAndQueryFailures) {
  // The three runs follow the order of the program's checks: method present, page head sent,
  // method value, then query present. Here the run stops before the head, so the output begins
  // with the reason.
  auto rNoMethod = Run({{"QUERY_STRING", "file=x&start=0&size=1"}});
  EXPECT_EQ(rNoMethod.iExit, 3);
  EXPECT_EQ(rNoMethod.sOut, Echo("fandrel must be invoked as GET mode cgi-bin") + kTrailer);
  EXPECT_EQ(LogRecords(rNoMethod.File("fandrel.log")),
            std::vector<std::string>{
                "{000} Terminating:  fandrel must be invoked as GET mode cgi-bin"});

  // The head is out by now. The page names only the kind of failure, while the log also records
  // the value received.
  auto rPost = Run({{"REQUEST_METHOD", "POST"}, {"QUERY_STRING", "file=x&start=0&size=1"}});
  EXPECT_EQ(rPost.iExit, 3);
  EXPECT_EQ(rPost.sOut,
            kHead + Echo("Fandrel invoked as wrong kind of (not GET) cgi-bin") + kTrailer);
  EXPECT_EQ(LogRecords(rPost.File("fandrel.log")),
            (std::vector<std::string>{
                "{000} Received unexpected value for REQUEST_METHOD:  POST",
                "{000} Terminating:  Fandrel invoked as wrong kind of (not GET) cgi-bin"}));

  // A query that is not set has its own message. One that is set but empty counts as a missing
  // parameter, as the next test shows.
  auto rNoQuery = Run({{"REQUEST_METHOD", "GET"}});
  EXPECT_EQ(rNoQuery.iExit, 3);
  EXPECT_EQ(rNoQuery.sOut, kHead + Echo("QUERY_STRING environment variable not set") + kTrailer);
  EXPECT_EQ(LogRecords(rNoQuery.File("fandrel.log")),
            std::vector<std::string>{
                "{000} Terminating:  QUERY_STRING environment variable not set"});
}

TEST_F(FandrelTest, MissingParameterRows) {
  const std::string f = "file=" + sBase_;
  // A size of zero counts as missing, but a start of zero does not: the next test sends start=0
  // with a size and gets as far as the range check. Names without '=' give no value at all.
  const std::string queries[] = {
      "start=0&size=1",  f + "&start=0",         f + "&size=1",
      f + "&start=-1&size=1", f + "&start=0&size=", f + "&start=0&size=0",
      "file=&start=0&size=1", "",                "file&start&size",
      // Only decimal digits are numbers: hex, octal-looking, signs, trailing
      // text once reached the same range many ways ("abc" was 0).
      f + "&start=0x20&size=5",  f + "&start=32abc&size=5", f + "&start=abc&size=5",
      f + "&start=32&size=0X5",  f + "&start=+32&size=5",   f + "&start=32&size=-1",
      f + "&start= 32&size=5",
  };
  for (const auto& q : queries) {
    SCOPED_TRACE(q);
    auto r = Get(q);
    EXPECT_EQ(r.iExit, 3);
    EXPECT_EQ(r.sOut, kHead + Echo("Missing parameter") + kTrailer);
    EXPECT_EQ(LogRecords(r.File("fandrel.log")),
              std::vector<std::string>{"{000} Terminating:  Missing parameter"});
  }
}

// Everything but one whole live message of a base is refused alike.
TEST_F(FandrelTest, OnlyWholeLiveMessagesOfBasesAreServed) {
  const std::string f = "file=" + sBase_;
  const std::string sRefused = "{100} Not a message of a base: " + sBase_;
  // Builds the record for a range of the main base. A start of 33 and a size of 41 give the base's
  // path followed by " start 33 size 41: " and the reason.
  auto what = [&](long lStart, size_t cb, const char* pszWhy) {
    return sRefused + " start " + std::to_string(lStart) + " size " + std::to_string(cb) + ": " +
           pszWhy;
  };
  // This file, the one in a hidden directory and base.dat all hold a proper base, and the range
  // asked of them is a live message. Only the name can be the cause of the refusal.
  std::string sHidden = root_.Write("news/.hidden.9x", Base9());
  std::string sHiddenDir = root_.Write(".yarn/base.9x", Base9());
  // Has a base's name but plain text inside. The range asked for, bytes 9 to 19, lies within the
  // file, so its size cannot be the cause.
  std::string sText = root_.Write("news/text.9x", "machine example.org password secret\n" +
                                                      std::string(100, 'x'));
  std::string sOtherName = root_.Write("news/base.dat", Base9());
  std::string sBase8 = root_.Write("news/base.8x", basebytes::V8Record(kMsg1));
  const size_t cb1 = kMsg1.size();
  // Each query is paired with its first log record. The ranges miss a live message by one byte at
  // either end, take in the slack (135, size 28) or span several records (32, size 124). In the
  // version 8 file the text starts at 4, so start 5 with size 40 ends at the right place but
  // begins one byte late.
  const struct {
    std::string sQuery;
    std::string sRecord;
  } cases[] = {
      {f + Range(kStart1 + 1, cb1), what(kStart1 + 1, cb1, "not a message's range")},
      {f + Range(kStart1 - 1, cb1), what(kStart1 - 1, cb1, "not a message's range")},
      // A message's first bytes too: read as a record head, any four bytes of
      // text make a number of hundreds of millions, so "at least the size"
      // would let nearly any range of a large base through.
      {f + Range(kStart1, cb1 - 1), what(kStart1, cb1 - 1, "not a message's range")},
      {f + Range(kStart2, kMsg2.size()), what(kStart2, kMsg2.size(), "deleted message")},
      {f + Range(0, 20), what(0, 20, "not a message's range")},  // the file's first bytes
      {f + Range(kStart1, kStart3 - kStart1 + kMsg3.size()),     // two records and more
       what(kStart1, kStart3 - kStart1 + kMsg3.size(), "not a message's range")},
      {f + Range(kStart3, kMsg3.size() + 7),
       what(kStart3, kMsg3.size() + 7, "not a message's range")},
      {f + Range(kStart3, 100000), what(kStart3, 100000, "range outside the file")},
      {f + Range(4000000, 5), what(4000000, 5, "range outside the file")},
      {f + "&start=0&size=2147483647", what(0, 2147483647, "range outside the file")},
      {"file=" + sHidden + Range(kStart1, cb1),
       "{100} Not a message of a base: " + sHidden + " start 32 size " + std::to_string(cb1) +
           ": not named as a message base"},
      {"file=" + sHiddenDir + Range(kStart1, cb1),
       "{100} Not a message of a base: " + sHiddenDir + " start 32 size " + std::to_string(cb1) +
           ": not named as a message base"},
      {"file=" + sOtherName + Range(kStart1, cb1),
       "{100} Not a message of a base: " + sOtherName + " start 32 size " + std::to_string(cb1) +
           ": not named as a message base"},
      {"file=" + sText + "&start=9&size=11",
       "{100} Not a message of a base: " + sText + " start 9 size 11: not a message base"},
      {"file=" + sBase8 + Range(5, cb1 - 1),
       "{100} Not a message of a base: " + sBase8 + " start 5 size " + std::to_string(cb1 - 1) +
           ": not a message's range"},
      {"file=" + (root_ / "news/missing.9x") + Range(kStart1, cb1),
       "{100} File open error " + (root_ / "news/missing.9x")},
  };
  for (const auto& c : cases) ExpectRefused(c.sQuery, c.sRecord);
}

TEST_F(FandrelTest, FilesOutsideTheRootAreRefused) {
  testutil::ScratchDir outside;
  // A proper base with a proper name, so only its place outside the root can make the program
  // refuse it.
  std::string sSecret = outside.Write("passwd.9x", Base9());
  ASSERT_EQ(symlink(sSecret.c_str(), (root_ / "news/link.9x").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (root_ / "news/out").c_str()), 0);
  // Climbs from news past the root, then down into the other scratch directory by its last path
  // part. With /tmp/a as root and /tmp/b outside, this is /tmp/a/news/../../b/passwd.9x, which
  // reaches the file because the two directories are siblings.
  std::string sUp = root_.path() + "/news/../../" +
                    outside.path().substr(outside.path().rfind('/') + 1) + "/passwd.9x";
  std::string sEncoded = root_.path() + "/news/%2e%2e/%2E%2E/" +
                         outside.path().substr(outside.path().rfind('/') + 1) + "/passwd.9x";
  const struct {
    std::string sFileField;  // as sent in the query
    std::string sLogged;     // as decoded
  } cases[] = {
      {sSecret, sSecret},
      {"/etc/passwd", "/etc/passwd"},
      {sUp, sUp},
      {sEncoded, sUp},
      {root_ / "news/link.9x", root_ / "news/link.9x"},
      {root_ / "news/out/passwd.9x", root_ / "news/out/passwd.9x"},
  };
  // The record is the same as for a file that does not exist, and it shows the name after percent
  // decoding, so the encoded path is logged with plain dots.
  for (const auto& c : cases)
    ExpectRefused("file=" + c.sFileField + Range(kStart1, kMsg1.size()),
                  "{100} File open error " + c.sLogged);
}

TEST_F(FandrelTest, LinkInsideTheRootIsServed) {
  // The relative target is resolved from the link's own directory, so it stays under the root.
  // Links as such are not refused, only those that lead out.
  ASSERT_EQ(symlink("base.9x", (root_ / "news/alias.9x").c_str()), 0);
  auto r = Get("file=" + (root_ / "news/alias.9x") + Range(kStart3, kMsg3.size()));
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, kHead + kMsg3 + kTrailer);
}

TEST_F(FandrelTest, RootUnsetStopsAfterTheHead) {
  // The word "unset" is a mark for leaving the variable out, while the empty string really sets it
  // to empty. Both must stop the run with the same message.
  for (const char* pszRoot : {"unset", ""}) {
    SCOPED_TRACE(pszRoot);
    std::map<std::string, std::string> env{{"REQUEST_METHOD", "GET"},
                                           {"QUERY_STRING",
                                            "file=" + sBase_ + Range(kStart1, kMsg1.size())}};
    if (std::string(pszRoot) != "unset") env["MSGBASE_ROOT"] = pszRoot;
    auto r = Run(env, false);
    EXPECT_EQ(r.iExit, 3);
    EXPECT_EQ(r.sOut, kHead + Echo("MSGBASE_ROOT environment variable not set") + kTrailer);
    EXPECT_EQ(LogRecords(r.File("fandrel.log")),
              std::vector<std::string>{
                  "{000} Terminating:  MSGBASE_ROOT environment variable not set"});
  }
}

}  // namespace
