// zelk as a CGI program over real message bases: a posted form selects what
// the same switches select on a command line, and only inside the root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/testutil/run_program.h"

namespace {

using namespace cgitest;

// Three messages of our own; two subjects begin with "Re", one body holds
// characters that HTML reserves.
const char* const kMessages[][2] = {
    {"m1",
     "From: alice@example.org\nNewsgroups: comp.test\nPath: news!alice\n"
     "Subject: Re: hello\nDate: Mon, 02 Mar 1998 10:00:00 GMT\n\nfirst body\n"},
    {"m2",
     "From: bob@example.org\nNewsgroups: comp.other\nPath: news!bob\n"
     "Subject: hello world\nDate: Tue, 03 Mar 1998 10:00:00 GMT\n\nsecond body\n"},
    {"m3",
     "From: carol@example.org\nNewsgroups: comp.test\nPath: news!carol\n"
     "Subject: Re: other\nDate: Wed, 04 Mar 1998 10:00:00 GMT\n\nthird a < b & c\n"},
};

class ZelkCgiSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& m : kMessages) msgs_.Write(m[0], m[1]);
    sBase_ = MakeBase(root_ / "news/base.9x");
  }

  // A version-9 message base at sPath of the messages in sDir (the three
  // test messages by default).
  std::string MakeBase(const std::string& sPath, std::string sDir = "") {
    if (sDir.empty()) sDir = msgs_.path();
    std::filesystem::create_directories(std::filesystem::path(sPath).parent_path());
    testutil::RunOptions opt;
    opt.args = {"--version", "9", "--dir", sDir, "-o", sPath};
    auto r = testutil::Run("mkbase", opt);
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    return sPath;
  }

  testutil::RunResult Command(std::vector<std::string> args) {
    testutil::RunOptions opt;
    opt.args = std::move(args);
    return testutil::Run("zelk", opt);
  }

  testutil::ScratchDir msgs_;
  testutil::ScratchDir root_;
  std::string sBase_;
};

// Each form gives the page that the matching command line gives with -Oh,
// behind the content-type line.
TEST_F(ZelkCgiSearchTest, FormFieldsSelectLikeTheirSwitches) {
  const struct {
    std::string sForm;                 // the base's FILE field is appended
    std::vector<std::string> switches;
    int cLinks;
  } cases[] = {
      {"SUBJECT=%3A%5ERe", {"-s:^Re"}, 2},
      {"from=alice", {"-falice"}, 1},
      {"Body=%5CTHIRD", {"-b\\THIRD"}, 1},
      {"NEWSGROUPS=%21comp.test", {"-n!comp.test"}, 1},
      {"PATH=news%21bob", {"-pnews!bob"}, 1},
      {"HEADER=Re%3A", {"-hRe:"}, 2},
      {"WHOLE=body", {"-wbody"}, 2},
      {"ENDDATE=19980303", {"-de19980303"}, 2},
      {"STARTDATE=19980303&ENDDATE=19980303", {"-ds19980303", "-de19980303"}, 1},
      {"SUBJECT=hello+world", {"-shello world"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sForm);
    auto rCgi = PostZelk(c.sForm + "&FILE=" + sBase_, root_.path());
    std::vector<std::string> args{"-Oh"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.push_back(sBase_);
    auto rCmd = Command(args);
    EXPECT_EQ(rCgi.iExit, 0);
    EXPECT_EQ(rCgi.sOut, kType + rCmd.sOut);
    EXPECT_EQ(CountLinks(rCgi.sOut), c.cLinks);
    EXPECT_EQ(rCgi.sOut.substr(0, kType.size() + kZelkHead.size()), kType + kZelkHead);
  }
}

// A base named under the root, as the page names it, is the same base;
// MAXSIZE is the size limit, and a value with anything but digits is not
// taken (letters after a number would be read as more switches).
TEST_F(ZelkCgiSearchTest, NamesUnderTheRootAndTheSizeLimit) {
  auto rAbs = PostZelk("FILE=" + sBase_, root_.path());
  auto rRel = PostZelk("FILE=news%2Fbase.9x", root_.path());
  EXPECT_EQ(rRel.iExit, 0);
  EXPECT_EQ(CountLinks(rRel.sOut), 3);
  EXPECT_EQ(rRel.sOut, rAbs.sOut);

  const size_t cbSmallest = std::string(kMessages[0][1]).size();
  auto rCmd = Command({"-Oh", "-G" + std::to_string(cbSmallest), sBase_});
  auto rSize = PostZelk("MAXSIZE=" + std::to_string(cbSmallest) + "&FILE=" + sBase_, root_.path());
  EXPECT_EQ(rSize.sOut, kType + rCmd.sOut);
  EXPECT_LT(CountLinks(rSize.sOut), 3);
  EXPECT_GE(CountLinks(rSize.sOut), 1);

  auto rBad = PostZelk("MAXSIZE=1Oh&FILE=" + sBase_, root_.path());
  EXPECT_EQ(CountLinks(rBad.sOut), 3);
  EXPECT_EQ(LogRecords(rBad.File("zelk.log")),
            std::vector<std::string>{"{300} Could not decode variable MAXSIZE"});
}

TEST_F(ZelkCgiSearchTest, LowerCasePostAndEmptyFieldsAreServed) {
  auto r = PostZelk("BODY=&FROM=&SUBJECT=&junk=&FILE=" + sBase_ + "&submit=Search", root_.path(),
                    {}, {{"REQUEST_METHOD", "post"}});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(CountLinks(r.sOut), 3);
  EXPECT_EQ(r.sOut.substr(r.sOut.size() - kTrailer.size()), kTrailer);
  EXPECT_EQ(LogRecords(r.File("zelk.log")),
            std::vector<std::string>{"{300} Could not decode variable SUBMIT"});
}

TEST_F(ZelkCgiSearchTest, RelativeStartDateIsDaysBackFromToday) {
  // Two messages of our own, two and ten days old.
  testutil::ScratchDir recent;
  for (int cDays : {2, 10}) {
    time_t t = time(nullptr) - cDays * 86400;
    struct tm tmThen {};
    gmtime_r(&t, &tmThen);
    char szDate[64];
    strftime(szDate, sizeof szDate, "%a, %d %b %Y %H:%M:%S GMT", &tmThen);
    recent.Write("d" + std::to_string(cDays),
                 "From: dora@example.org\nNewsgroups: comp.test\nSubject: " +
                     std::to_string(cDays) + " days old\nDate: " + szDate + "\n\nbody\n");
  }
  std::string sRecent = MakeBase(root_ / "recent.9x", recent.path());
  auto rCgi = PostZelk("STARTDATE=-7&FILE=" + sRecent, root_.path());
  auto rCmd = Command({"-Oh", "-ds-7", sRecent});
  EXPECT_EQ(rCgi.iExit, 0);
  EXPECT_EQ(rCgi.sOut, kType + rCmd.sOut);
  EXPECT_EQ(CountLinks(rCgi.sOut), 1);
  EXPECT_NE(rCgi.sOut.find("2 days old"), std::string::npos);
}

TEST_F(ZelkCgiSearchTest, FileFieldsAreSearchedInFormOrder) {
  std::string sA = MakeBase(root_ / "a.9x");
  std::string sB = MakeBase(root_ / "b.9x");
  // Links that lead outside the root are opened and refused in turn, each
  // with its record: the records show the order of the fields.
  testutil::ScratchDir outside;
  std::string sOut = MakeBase(outside / "x.9x");
  for (const char* pszLink : {"l1.9x", "l2.9x"}) {
    ASSERT_EQ(symlink(sOut.c_str(), (root_ / pszLink).c_str()), 0);
  }
  auto r = PostZelk("FILE2=" + sB + "&FILEb=" + (root_ / "l2.9x") + "&FILE1=" + sA +
                        "&profile=" + sBase_ + "&file=-L600&filea=" + (root_ / "l1.9x"),
                    root_.path());
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(CountLinks(r.sOut), 9);
  EXPECT_EQ(LogRecords(r.File("zelk.log")),
            (std::vector<std::string>{"{300} Could not decode variable FILE",
                                      "{100} File open error " + (root_ / "l2.9x"),
                                      "{100} File open error " + (root_ / "l1.9x")}));
}

TEST_F(ZelkCgiSearchTest, FilesOutsideTheRootArePassedOver) {
  testutil::ScratchDir outside;
  std::string sOut = MakeBase(outside / "secret.9x");
  std::string sName = outside.path().substr(outside.path().rfind('/') + 1);
  ASSERT_EQ(symlink(sOut.c_str(), (root_ / "news/link.9x").c_str()), 0);
  const std::string paths[] = {
      sOut,
      root_ / ("news/../../" + sName + "/secret.9x"),
      root_ / "news/link.9x",
  };
  for (const auto& sPath : paths) {
    SCOPED_TRACE(sPath);
    auto r = PostZelk("FILE=" + sPath, root_.path());
    EXPECT_EQ(r.iExit, 0);
    EXPECT_EQ(r.sOut, kType + kZelkHead + kNone + kTrailer);
    EXPECT_EQ(LogRecords(r.File("zelk.log")),
              std::vector<std::string>{"{100} File open error " + sPath});
  }
  // A wildcard over the root finds the link too, and passes over it alone.
  auto r = PostZelk("FILE=" + (root_ / "news/*.9x"), root_.path());
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(CountLinks(r.sOut), 3);
  EXPECT_EQ(LogRecords(r.File("zelk.log")),
            std::vector<std::string>{"{100} File open error " + (root_ / "news/link.9x")});
}

TEST_F(ZelkCgiSearchTest, CommandLineRunsIgnoreTheRoot) {
  testutil::ScratchDir outside;
  std::string sOut = MakeBase(outside / "x.9x");
  testutil::RunOptions opt;
  opt.args = {"-Oh", sOut};
  opt.env = {{"MSGBASE_ROOT", root_.path()}};
  auto r = testutil::Run("zelk", opt);
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(CountLinks(r.sOut), 3);
}

}  // namespace
