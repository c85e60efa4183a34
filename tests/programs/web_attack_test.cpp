// The catalogue of attacks on the two CGI programs, run against the built
// programs with the environment a web server gives them: each request, the
// page line it must get, the exit code, the log records, and a bound on its
// CPU time and memory. The bounds only guard against the old behaviour
// (minutes of CPU, gigabytes); the page and the records decide. Every row
// also checks that nothing was left in the programs' TMPDIR.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/search/base_bytes.h"
#include "tests/testutil/run_program.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELK_TEST_ASAN 1
#endif
#endif

// Rows name only the fields they set; the rest keep their defaults, which
// g++ 12 warns about with designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace cgitest;

const std::string kFandrelHead =
    "<html>\n<head>\n<title>Fandrel message read</title>\n</head>\n<body>\n"
    "<h1>Fandrel message read</h1>\n<hr>\n<p>\n<pre>\n";
// The sample base holds one message whose Date: line the parser cannot read;
// each scan of it notes that.
const std::string kDateNote = "{200} Invalid time format \"sometime next week\\n\" ";
constexpr double CPU_BOUND_SEC = 20;      // the attacks took 7 s to hours
constexpr long RSS_BOUND_KB = 300 * 1024;  // and up to 4 GB

std::string TooBigRecords(std::vector<std::string>* pRecords) {
  *pRecords = {"{000} Bad regular expression:  Regular expression too big",
               "{000} Terminating due to error code 15 "};
  return "Terminating due to error code 15 \n";
}

std::string Times(const std::string& s, int c) {
  std::string out;
  for (int i = 0; i < c; ++i) out += s;
  return out;
}

struct ATTACK {
  std::string sWhat;                  // the attack, as the catalogue names it
  bool fFandrel = false;              // else zelk
  std::string sRequest;               // POST body, or fandrel's query string
  std::map<std::string, std::string> env;  // added to the server's environment
  std::vector<std::string> args;      // arguments a server might pass
  std::string sPage;                  // between the page head and its trailer
  int iExit = 0;
  std::vector<std::string> records;   // the log, without stamps
};

class WebAttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sBase_ = root_ / "news/sample.9x";
    std::filesystem::create_directories(root_ / "news");
    std::filesystem::copy_file(std::string(ZELK_SAMPLE_DIR) + "/sample.9x", sBase_);
    outside_.Write("secret.9x", testutil::ReadFile(sBase_));
    ASSERT_EQ(symlink(outside_.path().c_str(), (root_ / "out").c_str()), 0);
    ASSERT_EQ(mkfifo((root_ / "fifo.9x").c_str(), 0600), 0);
    ASSERT_EQ(symlink("news/sample.9x", (root_ / "alias.9x").c_str()), 0);
  }

  testutil::RunResult Request(const ATTACK& a) {
    testutil::RunOptions opt;
    opt.env = {{"MSGBASE_ROOT", root_.path()}, {"TMPDIR", tmp_.path()}};
    if (a.fFandrel) {
      opt.env["REQUEST_METHOD"] = "GET";
      opt.env["QUERY_STRING"] = a.sRequest;
    } else {
      opt.env["REQUEST_METHOD"] = "POST";
      opt.env["CONTENT_LENGTH"] = std::to_string(a.sRequest.size());
      opt.sStdin = a.sRequest;
    }
    for (const auto& [k, v] : a.env) opt.env[k] = v;
    opt.args = a.args;
    opt.iTimeoutSec = 120;
    return testutil::Run(a.fFandrel ? "fandrel" : "zelk", opt);
  }

  // The page a plain search of the form gets.
  std::string Listing(const std::string& sForm) {
    ATTACK a;
    a.sRequest = sForm;
    auto r = Request(a);
    EXPECT_EQ(r.iExit, 0);
    EXPECT_NE(CountLinks(r.sOut), 0);
    return r.sOut.substr(kType.size() + kZelkHead.size(),
                         r.sOut.size() - kType.size() - kZelkHead.size() - kTrailer.size());
  }

  void Check(const ATTACK& a) {
    SCOPED_TRACE(a.sWhat);
    auto r = Request(a);
    EXPECT_EQ(r.sOut, (a.fFandrel ? kType + kFandrelHead : kType + kZelkHead) + a.sPage + kTrailer);
    EXPECT_EQ(r.iExit, a.iExit) << "signal " << r.iSignal;
    EXPECT_EQ(LogRecords(r.File(a.fFandrel ? "fandrel.log" : "zelk.log")), a.records);
    EXPECT_LT(r.dCpuSec, CPU_BOUND_SEC);
    EXPECT_LT(r.lMaxRssKb, RSS_BOUND_KB);
    // The search slots' folder stays, by design; nothing else may.
    for (const auto& ent : std::filesystem::directory_iterator(tmp_.path())) {
      if (ent.path().filename() == "zelk-slots") continue;
      ADD_FAILURE() << "left in TMPDIR: " << ent.path();
      std::filesystem::remove_all(ent.path());
    }
  }

  testutil::ScratchDir root_;
  testutil::ScratchDir outside_;
  testutil::ScratchDir tmp_;
  std::string sBase_;
};

TEST_F(WebAttackTest, Catalogue) {
  const std::string sFile = "&FILE=" + sBase_;
  const std::string sListing = Listing("FILE=" + sBase_);
  const std::string kFileErr = "{100} File open error ";
  std::vector<ATTACK> rows;
  auto add = [&rows](ATTACK a) { rows.push_back(std::move(a)); };

  // 1. Back-references: exponential matching. 5 groups took over 600 s.
  add({.sWhat = "back-references",
       .sRequest = "BODY=:(.*)(.*)(.*)(.*)(.*)\\5\\4\\3\\2\\1" + sFile,
       .sPage = Echo("Back-references are not allowed in web searches"),
       .iExit = 3,
       .records = {"{000} Terminating:  Back-references are not allowed in web searches"}});

  // 2. Cheap to write, dear to compile: refused before the compiler runs.
  for (const std::string& sRegex :
       {std::string("($){1,1000}"), std::string("(^){1,1000}"), std::string("(){1,4999}"),
        std::string("(|a){1,4999}"), Times("\\b", 200), Times("(\\b)*", 20)}) {
    ATTACK a{.sWhat = "expression " + sRegex, .sRequest = "SUBJECT=:" + sRegex + sFile};
    a.sPage = TooBigRecords(&a.records);
    a.iExit = 15;
    add(a);
  }
  {
    std::string sForm = "FILE=" + sBase_;
    for (const char* pszField : {"BODY", "FROM", "HEADER", "NEWSGROUPS", "PATH", "SUBJECT", "WHOLE"})
      sForm += std::string("&") + pszField + "=:.{1,4999}";
    ATTACK a{.sWhat = "seven fields of .{1,4999}", .sRequest = sForm};
    a.sPage = TooBigRecords(&a.records);
    a.iExit = 15;
    add(a);
  }

  // 4. Switches from the command line, as Apache makes them of a query
  // string without '=': ignored, so no trace records and no kept index.
  add({.sWhat = "arguments -L600 -U -L500",
       .sRequest = "FILE=" + sBase_,
       .args = {"-L600", "-U", "-L500"},
       .sPage = sListing,
       .records = {kDateNote}});

  // 5. A FIFO inside the root cannot hold fandrel.
  add({.sWhat = "FIFO inside the root",
       .fFandrel = true,
       .sRequest = "file=" + (root_ / "fifo.9x") + "&start=0&size=10",
       .sPage = Echo("No such message"),
       .iExit = 3,
       .records = {kFileErr + (root_ / "fifo.9x"), "{000} Terminating:  No such message"}});

  // 6. Wildcards over folders outside the root: as if they did not exist,
  // whether they exist or not, without a record per file.
  for (const std::string& sPattern :
       {std::string("/usr/bin/*"), std::string("/root/*"), std::string("/no/such/folder/*"),
        outside_ / "*", root_ / "out/*", std::string("../*")}) {
    add({.sWhat = "wildcard " + sPattern, .sRequest = "FILE=" + sPattern, .sPage = kNone});
  }
  // A relative name is taken under the root, never the program's own
  // folder: "*" is the bases at the root's top.
  add({.sWhat = "wildcard * under the root",
       .sRequest = "FILE=*",
       .sPage = Listing("FILE=" + (root_ / "alias.9x")),
       .records = {kDateNote}});

  // 7. Caps: the body, the fields, the files, the log records.
  add({.sWhat = "body over 64 KiB",
       .sRequest = "FILE=" + sBase_ + "&x=" + std::string(65537, 'a'),
       .sPage = Echo("Form data too long (more than 65536 bytes)"),
       .iExit = 3,
       .records = {"{000} Terminating:  Form data too long (more than 65536 bytes)"}});
  add({.sWhat = "CONTENT_LENGTH of 300 MB",
       .sRequest = "FILE=" + sBase_,
       .env = {{"CONTENT_LENGTH", "300000000"}},
       .sPage = Echo("Form data too long (more than 65536 bytes)"),
       .iExit = 3,
       .records = {"{000} Terminating:  Form data too long (more than 65536 bytes)"}});
  add({.sWhat = "257 fields",
       .sRequest = "FILE=" + sBase_ + Times("&x=1", 256),
       .sPage = Echo("Too many form fields (more than 256)"),
       .iExit = 3,
       .records = {"{000} Terminating:  Too many form fields (more than 256)"}});
  {
    ATTACK a{.sWhat = "256 fields, 255 of them unknown",
             .sRequest = "FILE=" + (root_ / "none.9x") + Times("&x=1", 255),
             .sPage = "Too many log records for one request; the rest are left out\n" + kNone};
    a.records.assign(100, "{300} Could not decode variable X");
    a.records.push_back("{000} Log records left out after the first 100: 155");
    add(a);
  }
  add({.sWhat = "200 identical FILE fields",
       .sRequest = Times("FILE=" + sBase_ + "&", 200),
       .sPage = sListing,
       .records = {kDateNote}});
  add({.sWhat = "the same base through a link and a wildcard",
       .sRequest = "FILE=" + sBase_ + "&FILE=" + (root_ / "alias.9x") + "&FILE=" +
                   (root_ / "news/*") + "&FILE=" + (root_ / "news/../news/sample.9x"),
       .sPage = sListing,
       .records = {kDateNote}});
  {
    std::filesystem::create_directories(root_ / "many");
    for (int i = 0; i < 1001; ++i) {
      std::filesystem::create_hard_link(sBase_, root_ / ("many/" + std::to_string(1000 + i)));
    }
    add({.sWhat = "1001 files",
         .sRequest = "FILE=" + (root_ / "many/*"),
         .sPage = "Too many files to search; files passed over after the first 1000\n" +
                  Listing("FILE=" + (root_ / "many/1000")),
         .records = {kDateNote,
                     "{000} Too many files to search; files passed over after the first 1000"}});
  }

  // 9. fandrel ranges outside the file, or not a message: one answer that
  // tells nothing of the file (its size was once found by bisection).
  add({.sWhat = "fandrel negative size",
       .fFandrel = true,
       .sRequest = "file=" + sBase_ + "&start=0&size=-1",
       .sPage = Echo("Missing parameter"),
       .iExit = 3,
       .records = {"{000} Terminating:  Missing parameter"}});
  for (const char* pszRange : {"start=0&size=99999999", "start=2000000&size=5", "start=0&size=20"}) {
    add({.sWhat = std::string("fandrel ") + pszRange,
         .fFandrel = true,
         .sRequest = "file=" + sBase_ + "&" + pszRange,
         .sPage = Echo("No such message"),
         .iExit = 3,
         .records = {"{100} Not a message of a base: " + sBase_ + " " +
                         std::regex_replace(std::string(pszRange),
                                            std::regex("start=(\\d+)&size=(\\d+)"),
                                            "start $1 size $2") +
                         (std::string(pszRange) == "start=0&size=20" ? ": not a message's range"
                                                                     : ": range outside the file"),
                     "{000} Terminating:  No such message"}});
  }

  // A limit setting that is no number: the default, and a warning.
  add({.sWhat = "ZELK_CPU_SECONDS=abc",
       .sRequest = "FILE=" + sBase_,
       .env = {{"ZELK_CPU_SECONDS", "abc"}},
       .sPage = sListing,
       .records = {"{300} Resource limit setting is not a number, default used: "
                   "ZELK_CPU_SECONDS=abc",
                   kDateNote}});

  for (const ATTACK& a : rows) Check(a);
}

// 3. A search that would run for minutes ends at its CPU limit with a page
// that says so. The expression is cheap to compile and allowed; matching it
// against a long line of a's and b's builds states without end.
TEST_F(WebAttackTest, CpuLimitEndsTheRunWithAPageLine) {
  std::string sBody;
  unsigned uSeed = 1;
  for (int i = 0; i < 60000; ++i) {
    uSeed = uSeed * 1103515245 + 12345;
    sBody += (i % 70 == 69) ? '\n' : "ab"[(uSeed >> 16) & 1];
  }
  std::string sMsg = "From: x@y\nNewsgroups: a.b\nSubject: ab\nDate: 1 Jan 1999 00:00:00 GMT\n\n" +
                     sBody + "\n";
  std::string sSlow = root_.Write("slow.9x", basebytes::V9Header() + basebytes::V9Record(sMsg) +
                                                 basebytes::V9Record(sMsg));
  // A download asked for (FORMAT=mbox) waits for its first message: the
  // limit reached in the scan gives the same page.
  for (const char* pszFormat : {"", "&FORMAT=mbox"}) {
    Check({.sWhat = std::string("CPU limit") + pszFormat,
           .sRequest = "BODY=:(a|b)*a(a|b){20}c&FILE=" + sSlow + pszFormat,
           .env = {{"ZELK_CPU_SECONDS", "1"}},
           .sPage = Echo("CPU time limit of 1 s reached"),
           .iExit = 3,
           .records = {"{000} Terminating:  CPU time limit of 1 s reached"}});
  }
}

// 3. An address-space limit: the compiler's memory runs out, and the page
// says which limit was reached.
TEST_F(WebAttackTest, MemoryLimitEndsTheRunWithAPageLine) {
#ifdef ZELK_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer builds set no address-space limit: the sanitizer's shadow "
                  "memory alone is larger than any such limit";
#endif
  for (const char* pszFormat : {"", "&FORMAT=mbox"}) {
    Check({.sWhat = std::string("memory limit") + pszFormat,
           .sRequest = "SUBJECT=:x{1,4000}&FILE=" + sBase_ + pszFormat,
           .env = {{"ZELK_MEMORY_MB", "64"}},
           .sPage = Echo("Memory limit of 64 MiB reached"),
           .iExit = 3,
           .records = {"{000} Terminating:  Memory limit of 64 MiB reached"}});
  }
  // Without a limit of ours the same search compiles.
  Check({.sWhat = "no memory limit",
         .sRequest = "SUBJECT=:~~x{1,4000}&FILE=" + sBase_,
         .env = {{"ZELK_MEMORY_MB", "0"}},
         .sPage = kNone,
         .records = {kDateNote}});
}

}  // namespace
