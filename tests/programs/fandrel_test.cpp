// fandrel run as the web server runs it: environment in, page and log out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/testutil/run_program.h"

namespace {

const std::string kHead =
    "Content-type: text/html\n\n<html>\n<head>\n<title>Fandrel message read</title>\n"
    "</head>\n<body>\n<h1>Fandrel message read</h1>\n<hr>\n<p>\n<pre>\n";
using cgitest::kTrailer;

// The 39 bytes of the test base: offsets 0-9 digits, 16 "G", 21 "a", 35 ">".
const std::string kBase = "0123456789ABCDEFGHIJ a < b & c \"q\" >END";

std::vector<std::string> LogRecords(const std::string& sLog) {
  return cgitest::LogRecords(sLog, "fandrel");
}

class FandrelTest : public ::testing::Test {
 protected:
  void SetUp() override { sBase_ = root_.Write("news/base.9x", kBase); }

  testutil::RunResult Get(const std::string& sQuery) {
    return Run({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", sQuery}});
  }
  testutil::RunResult Run(std::map<std::string, std::string> env, bool fRoot = true) {
    testutil::RunOptions opt;
    opt.env = std::move(env);
    if (fRoot) opt.env["MSGBASE_ROOT"] = root_.path();
    return testutil::Run("fandrel", opt);
  }
  static std::string Echo(const std::string& sReason) {
    return "Terminating:  " + sReason + "\n";
  }

  testutil::ScratchDir root_;
  std::string sBase_;
};

TEST_F(FandrelTest, SendsTheRangeEscapedAndLogsNothing) {
  auto r = Get("file=" + sBase_ + "&start=21&size=18");
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, kHead + "a &lt; b &amp; c &quot;q&quot; &gt;END" + kTrailer);
  EXPECT_EQ(r.File("fandrel.log"), "");
  EXPECT_TRUE(r.Has("fandrel.log"));
}

TEST_F(FandrelTest, NumbersAndNamesAsTheQueryGivesThem) {
  const struct {
    std::string sQuery;
    std::string sBody;
  } cases[] = {
      {"FILE=" + sBase_ + "&START=0x10&SIZE=3", "GHI"},
      {"File=" + sBase_ + "&Start=010&Size=0X2", "89"},
      {"file=" + sBase_ + "&start=12abc&size=2", "CD"},
      {"file=/nope&file=" + sBase_ + "&start=0&size=1", "0"},    // later value wins
      {"file=" + sBase_ + "&start=5&size=&size=1&start=", "5"},  // empty values skipped
      {"&&file=" + sBase_ + "&&start=%30&size=%31&", "0"},       // values decoded
      {"file=" + sBase_ + "&start=abc&size=2", "01"},            // no number gives 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sQuery);
    auto r = Get(c.sQuery);
    EXPECT_EQ(r.iExit, 0);
    EXPECT_EQ(r.sOut, kHead + c.sBody + kTrailer);
  }
}

TEST_F(FandrelTest, LowerCaseGetIsServed) {
  auto r = Run({{"REQUEST_METHOD", "get"}, {"QUERY_STRING", "file=" + sBase_ + "&start=0&size=2"}});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, kHead + "01" + kTrailer);
}

TEST_F(FandrelTest, UnknownFieldIsLoggedAndTheRunGoesOn) {
  auto r = Get("debug=1&file=" + sBase_ + "&start=0&size=1&flag");
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, kHead + "0" + kTrailer);
  EXPECT_EQ(LogRecords(r.File("fandrel.log")),
            std::vector<std::string>{"{300} Could not decode variable debug"});
}

TEST_F(FandrelTest, MethodAndQueryFailures) {
  auto rNoMethod = Run({{"QUERY_STRING", "file=x&start=0&size=1"}});
  EXPECT_EQ(rNoMethod.iExit, 3);
  EXPECT_EQ(rNoMethod.sOut, Echo("fandrel must be invoked as GET mode cgi-bin") + kTrailer);
  EXPECT_EQ(LogRecords(rNoMethod.File("fandrel.log")),
            std::vector<std::string>{
                "{000} Terminating:  fandrel must be invoked as GET mode cgi-bin"});

  auto rPost = Run({{"REQUEST_METHOD", "POST"}, {"QUERY_STRING", "file=x&start=0&size=1"}});
  EXPECT_EQ(rPost.iExit, 3);
  EXPECT_EQ(rPost.sOut,
            kHead + Echo("Fandrel invoked as wrong kind of (not GET) cgi-bin") + kTrailer);
  EXPECT_EQ(LogRecords(rPost.File("fandrel.log")),
            (std::vector<std::string>{
                "{000} Received unexpected value for REQUEST_METHOD:  POST",
                "{000} Terminating:  Fandrel invoked as wrong kind of (not GET) cgi-bin"}));

  auto rNoQuery = Run({{"REQUEST_METHOD", "GET"}});
  EXPECT_EQ(rNoQuery.iExit, 3);
  EXPECT_EQ(rNoQuery.sOut, kHead + Echo("QUERY_STRING environment variable not set") + kTrailer);
  EXPECT_EQ(LogRecords(rNoQuery.File("fandrel.log")),
            std::vector<std::string>{
                "{000} Terminating:  QUERY_STRING environment variable not set"});
}

TEST_F(FandrelTest, MissingParameterRows) {
  const std::string f = "file=" + sBase_;
  const std::string queries[] = {
      "start=0&size=1",  f + "&start=0",         f + "&size=1",
      f + "&start=-1&size=1", f + "&start=0&size=", f + "&start=0&size=0",
      "file=&start=0&size=1", "",                "file&start&size",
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

TEST_F(FandrelTest, FileThatCannotBeOpenedGivesAnEmptyPage) {
  std::string sMissing = root_ / "news/missing.9x";
  auto r = Get("file=" + sMissing + "&start=0&size=10");
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, kHead + kTrailer);
  EXPECT_EQ(LogRecords(r.File("fandrel.log")),
            std::vector<std::string>{"{100} File open error " + sMissing});
}

TEST_F(FandrelTest, RangeOutsideTheFileIsRefusedBeforeAByteIsSent) {
  const std::string f = "file=" + sBase_;
  const std::string queries[] = {
      f + "&start=35&size=100",  // larger than the rest
      f + "&start=35&size=5",    // one byte more than the rest
      f + "&start=0&size=-1",    // negative: once the whole file
      f + "&start=36&size=-1",
      f + "&start=4000&size=1",  // start beyond the end
      f + "&start=39&size=1",    // start at the end
      f + "&start=-5&size=3",    // a start that cannot be sought
      f + "&start=0&size=0x7fffffff",
  };
  for (const auto& q : queries) {
    SCOPED_TRACE(q);
    auto r = Get(q);
    EXPECT_EQ(r.iExit, 3);
    EXPECT_EQ(r.sOut, kHead + Echo("Unexpected end of file") + kTrailer);
    EXPECT_EQ(LogRecords(r.File("fandrel.log")),
              std::vector<std::string>{"{000} Terminating:  Unexpected end of file"});
  }
}

TEST_F(FandrelTest, RangeUpToTheLastByteIsServed) {
  auto r = Get("file=" + sBase_ + "&start=35&size=4");
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, kHead + "&gt;END" + kTrailer);
}

TEST_F(FandrelTest, ControlAndHighBytesPassUnchanged) {
  std::string sBytes = std::string("\x01\x1a\n\r\xff\xe9", 6) + std::string(1, '\0') + "'";
  std::string sPath = root_.Write("bin.9x", sBytes);
  auto r = Get("file=" + sPath + "&start=0&size=8");
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, kHead + sBytes + kTrailer);
}

TEST_F(FandrelTest, FilesOutsideTheRootTakeTheOpenErrorPath) {
  testutil::ScratchDir outside;
  std::string sSecret = outside.Write("passwd", "root:x:0:0\n");
  ASSERT_EQ(symlink(sSecret.c_str(), (root_ / "news/link.9x").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (root_ / "news/out").c_str()), 0);
  std::string sUp = root_.path() + "/news/../../" +
                    outside.path().substr(outside.path().rfind('/') + 1) + "/passwd";
  std::string sEncoded = root_.path() + "/news/%2e%2e/%2E%2E/" +
                         outside.path().substr(outside.path().rfind('/') + 1) + "/passwd";
  const struct {
    std::string sFileField;  // as sent in the query
    std::string sLogged;     // as decoded
  } cases[] = {
      {sSecret, sSecret},
      {"/etc/passwd", "/etc/passwd"},
      {sUp, sUp},
      {sEncoded, sUp},
      {root_ / "news/link.9x", root_ / "news/link.9x"},
      {root_ / "news/out/passwd", root_ / "news/out/passwd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sFileField);
    auto r = Get("file=" + c.sFileField + "&start=0&size=4");
    EXPECT_EQ(r.iExit, 0);
    EXPECT_EQ(r.sOut, kHead + kTrailer);
    EXPECT_EQ(LogRecords(r.File("fandrel.log")),
              std::vector<std::string>{"{100} File open error " + c.sLogged});
  }
}

TEST_F(FandrelTest, LinkInsideTheRootIsServed) {
  ASSERT_EQ(symlink("base.9x", (root_ / "news/alias.9x").c_str()), 0);
  auto r = Get("file=" + (root_ / "news/alias.9x") + "&start=10&size=3");
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, kHead + "ABC" + kTrailer);
}

TEST_F(FandrelTest, RootUnsetStopsAfterTheHead) {
  for (const char* pszRoot : {"unset", ""}) {
    SCOPED_TRACE(pszRoot);
    std::map<std::string, std::string> env{{"REQUEST_METHOD", "GET"},
                                           {"QUERY_STRING", "file=" + sBase_ + "&start=0&size=1"}};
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
