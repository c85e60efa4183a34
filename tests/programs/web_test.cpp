// The search page through a real web server (lighttpd) and a real browser
// (headless Chromium, with and without JavaScript, and axe-core inside it),
// and the query-string attack through lighttpd and Apache: the scripts in
// tests/web/ do the work; these tests run them against this build and fail
// with their report. They are skipped when the server, the browser or
// axe-core is not installed (scripts/test installs them all).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/testutil/run_program.h"

namespace {

bool Installed(const char* pszPath) { return access(pszPath, X_OK) == 0; }

std::string BuildDir() {
  std::string s = ZELK_BIN_DIR;
  return s.substr(0, s.rfind('/'));
}

testutil::RunResult RunScript(const std::string& sScript,
                              const std::vector<std::string>& aExtra = {}) {
  testutil::RunOptions opt;
  opt.args = {std::string(ZELK_SOURCE_DIR) + "/tests/web/" + sScript, "--source",
              ZELK_SOURCE_DIR, "--build", BuildDir()};
  opt.args.insert(opt.args.end(), aExtra.begin(), aExtra.end());
  opt.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"}};
  if (const char* pszHome = getenv("HOME")) opt.env["HOME"] = pszHome;
  if (const char* pszTmp = getenv("TMPDIR")) opt.env["TMPDIR"] = pszTmp;
  opt.iTimeoutSec = 900;  // a hang guard: a busy machine may be slow
  return testutil::Run("/usr/bin/python3", opt);
}

bool BrowserInstalled() {
  return Installed("/usr/sbin/lighttpd") && Installed("/usr/bin/chromium") &&
         Installed("/usr/bin/chromedriver");
}

TEST(WebServer, FormLinksRootAndParallelClientsThroughLighttpd) {
  if (!Installed("/usr/sbin/lighttpd") || !Installed("/usr/bin/curl")) {
    GTEST_SKIP() << "lighttpd or curl not installed";
  }
  auto r = RunScript("server_test.py");
  EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
  EXPECT_NE(r.sOut.find("server test passed"), std::string::npos) << r.sOut;
}

TEST(WebServer, QueryStringSwitchesIgnoredThroughApacheAndLighttpd) {
  if (!Installed("/usr/sbin/apache2") || !Installed("/usr/sbin/lighttpd")) {
    GTEST_SKIP() << "apache2 or lighttpd not installed";
  }
  auto r = RunScript("query_string_test.py");
  EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
  EXPECT_NE(r.sOut.find("query string test passed"), std::string::npos) << r.sOut;
}

TEST(WebServer, SearchSlotsWallClockAndDownloadCapThroughLighttpd) {
  if (!Installed("/usr/sbin/lighttpd")) GTEST_SKIP() << "lighttpd not installed";
  auto r = RunScript("limits_test.py");
  EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
  EXPECT_NE(r.sOut.find("limits test passed"), std::string::npos) << r.sOut;
}

TEST(WebBrowser, SearchAndReadWithoutJavaScript) {
  if (!BrowserInstalled()) GTEST_SKIP() << "lighttpd, chromium or chromium-driver not installed";
  auto r = RunScript("browser_test.py");
  EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
  EXPECT_NE(r.sOut.find("browser test passed"), std::string::npos) << r.sOut;
}

TEST(WebBrowser, FrontEndSearchesPagesSortsAndReads) {
  if (!BrowserInstalled()) GTEST_SKIP() << "lighttpd, chromium or chromium-driver not installed";
  auto r = RunScript("frontend_test.py");
  EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
  EXPECT_NE(r.sOut.find("frontend test passed"), std::string::npos) << r.sOut;
}

TEST(WebBrowser, ArchiveRowsThreadsLastingLinksMarksAndPhone) {
  if (!BrowserInstalled()) GTEST_SKIP() << "lighttpd, chromium or chromium-driver not installed";
  auto r = RunScript("archive_test.py");
  EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
  EXPECT_NE(r.sOut.find("archive test passed"), std::string::npos) << r.sOut;
}

TEST(WebBrowser, FrontEndHasNoSeriousAccessibilityViolation) {
  if (!BrowserInstalled()) GTEST_SKIP() << "lighttpd, chromium or chromium-driver not installed";
  std::string sAxe = std::string(ZELK_SOURCE_DIR) + "/tests/web/node_modules/axe-core/axe.min.js";
  if (access(sAxe.c_str(), R_OK) != 0) {
    GTEST_SKIP() << "axe-core not installed (scripts/test runs npm ci in tests/web)";
  }
  auto r = RunScript("a11y_test.py", {"--axe", sAxe});
  EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
  EXPECT_NE(r.sOut.find("accessibility test passed"), std::string::npos) << r.sOut;
}

}  // namespace
