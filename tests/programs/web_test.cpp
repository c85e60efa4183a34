// The search page through a real web server (lighttpd) and a real browser
// (headless Chromium), and the query-string attack through lighttpd and
// Apache: the scripts in tests/web/ do the work; these tests run them against
// this build and fail with their report. They are skipped when the server or
// the browser is not installed (scripts/test installs them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/testutil/run_program.h"

namespace {

bool Installed(const char* pszPath) { return access(pszPath, X_OK) == 0; }

std::string BuildDir() {
  std::string s = ZELK_BIN_DIR;
  return s.substr(0, s.rfind('/'));
}

testutil::RunResult RunScript(const std::string& sScript) {
  testutil::RunOptions opt;
  opt.args = {std::string(ZELK_SOURCE_DIR) + "/tests/web/" + sScript, "--source",
              ZELK_SOURCE_DIR, "--build", BuildDir()};
  opt.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"}};
  if (const char* pszHome = getenv("HOME")) opt.env["HOME"] = pszHome;
  if (const char* pszTmp = getenv("TMPDIR")) opt.env["TMPDIR"] = pszTmp;
  opt.iTimeoutSec = 300;
  return testutil::Run("/usr/bin/python3", opt);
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

TEST(WebBrowser, SearchAndReadInHeadlessChromium) {
  if (!Installed("/usr/sbin/lighttpd") || !Installed("/usr/bin/chromium") ||
      !Installed("/usr/bin/chromedriver")) {
    GTEST_SKIP() << "lighttpd, chromium or chromium-driver not installed";
  }
  auto r = RunScript("browser_test.py");
  EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
  EXPECT_NE(r.sOut.find("browser test passed"), std::string::npos) << r.sOut;
}

}  // namespace
