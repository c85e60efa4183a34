// Load through a real web server: tests/web/load_test.py sends message
// retrievals and searches from 8 parallel clients to lighttpd and checks
// every page, both logs and the CGI programs' TMPDIR; this test runs it
// against this build and fails with its report. Skipped when lighttpd is
// not installed (scripts/test installs it).
//
// The release build takes the full 10,000 retrievals and 500 searches. A
// sanitized build runs each program several times slower, so it takes a
// fifth of that: the checks are the same, the load smaller. The time bounds
// only catch a hang; a slow, busy machine must still pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/testutil/run_program.h"

namespace {

#ifdef ZELK_SANITIZED
constexpr int kRetrievals = 2000;
constexpr int kSearches = 100;
#else
constexpr int kRetrievals = 10000;
constexpr int kSearches = 500;
#endif
constexpr int kHangSeconds = 1500;  // the whole load; ctest allows 1800

TEST(WebLoad, ParallelRetrievalsAndSearchesFromEightClients) {
  if (access("/usr/sbin/lighttpd", X_OK) != 0) GTEST_SKIP() << "lighttpd not installed";
  std::string sBuild = ZELK_BIN_DIR;
  sBuild = sBuild.substr(0, sBuild.rfind('/'));
  testutil::RunOptions opt;
  opt.args = {std::string(ZELK_SOURCE_DIR) + "/tests/web/load_test.py",
              "--source",
              ZELK_SOURCE_DIR,
              "--build",
              sBuild,
              "--retrievals",
              std::to_string(kRetrievals),
              "--searches",
              std::to_string(kSearches),
              "--time-limit",
              std::to_string(kHangSeconds)};
  opt.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
             {"PYTHONDONTWRITEBYTECODE", "1"}};
  if (const char* pszTmp = getenv("TMPDIR")) opt.env["TMPDIR"] = pszTmp;
  opt.iTimeoutSec = kHangSeconds + 200;  // the reference requests, start and stop
  auto r = testutil::Run("/usr/bin/python3", opt);
  EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
  EXPECT_NE(r.sOut.find("load test passed"), std::string::npos) << r.sOut;
  std::cout << r.sOut;  // the figures, in ctest's output
}

}  // namespace
