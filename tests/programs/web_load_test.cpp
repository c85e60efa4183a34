// Load through a real web server: tests/web/load_test.py sends 10,000
// retrievals and 500 searches from 8 parallel clients to lighttpd and checks
// every page, both logs and the CGI programs' TMPDIR; this test runs it
// against this build and fails with its report. Skipped when lighttpd is
// not installed (scripts/test installs it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/testutil/run_program.h"

namespace {

TEST(WebLoad, TenThousandRetrievalsAndFiveHundredSearchesFromEightClients) {
  if (access("/usr/sbin/lighttpd", X_OK) != 0) GTEST_SKIP() << "lighttpd not installed";
  std::string sBuild = ZELK_BIN_DIR;
  sBuild = sBuild.substr(0, sBuild.rfind('/'));
  testutil::RunOptions opt;
  opt.args = {std::string(ZELK_SOURCE_DIR) + "/tests/web/load_test.py", "--source", ZELK_SOURCE_DIR,
              "--build", sBuild};
  opt.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
             {"PYTHONDONTWRITEBYTECODE", "1"}};
  if (const char* pszTmp = getenv("TMPDIR")) opt.env["TMPDIR"] = pszTmp;
  opt.iTimeoutSec = 540;  // a sanitized build takes about 2.5 minutes
  auto r = testutil::Run("/usr/bin/python3", opt);
  EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
  EXPECT_NE(r.sOut.find("load test passed"), std::string::npos) << r.sOut;
  std::cout << r.sOut;  // the figures, in ctest's output
}

}  // namespace
