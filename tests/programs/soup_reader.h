// Test helpers for packets and bases: version-9 message-base bytes written
// by hand, readers of the AREAS list and of both area forms, and Debian's
// sn news spool (fetched once per test run) as an independent rnews reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/byteorder.h"
#include "search/scan/baseformat.h"
#include "tests/testutil/run_program.h"

namespace soupread {

// A version-9 base of the given messages (layout in search/baseformat.h).
inline std::string V9Base(const std::vector<std::string>& asMsgs) {
  std::string s;
  PutV9Header(&s);
  for (const std::string& sMsg : asMsgs) {
    auto cb = static_cast<uint32_t>(sMsg.size());
    PutV9Wrapper(&s, cb, cb);
    s += sMsg;
  }
  return s;
}

struct Area {
  std::string sNumber;  // seven digits
  std::string sName;
  std::string sKind;  // "un" or "bn"
};

// Splits AREAS into its lines; a malformed line fails the test.
inline std::vector<Area> ParseAreas(const std::string& sAreas) {
  std::vector<Area> a;
  size_t i = 0;
  while (i < sAreas.size()) {
    size_t iEnd = sAreas.find('\n', i);
    EXPECT_NE(iEnd, std::string::npos) << "AREAS line without LF";
    if (iEnd == std::string::npos) break;
    std::string sLine = sAreas.substr(i, iEnd - i);
    size_t iTab1 = sLine.find('\t'), iTab2 = sLine.rfind('\t');
    EXPECT_TRUE(iTab1 == 7 && iTab2 > iTab1 && sLine.size() == iTab2 + 3) << sLine;
    if (iTab1 != 7 || iTab2 <= iTab1) break;
    a.push_back({sLine.substr(0, 7), sLine.substr(8, iTab2 - 8), sLine.substr(iTab2 + 1)});
    i = iEnd + 1;
  }
  return a;
}

// Messages of an rnews batch; a byte count that overruns fails the test.
inline std::vector<std::string> ReadRnews(const std::string& s) {
  std::vector<std::string> a;
  size_t i = 0;
  while (i < s.size()) {
    const std::string sTag = "#! rnews ";
    EXPECT_EQ(s.compare(i, sTag.size(), sTag), 0) << "no rnews line at " << i;
    size_t iLf = s.find('\n', i);
    if (s.compare(i, sTag.size(), sTag) != 0 || iLf == std::string::npos) break;
    size_t cb = std::strtoul(s.c_str() + i + sTag.size(), nullptr, 10);
    EXPECT_LE(iLf + 1 + cb, s.size()) << "rnews size overruns the area";
    a.push_back(s.substr(iLf + 1, cb));
    i = iLf + 1 + cb;
  }
  return a;
}

// Messages of a binary mail area: 4-byte big-endian length, then the bytes.
inline std::vector<std::string> ReadBinaryMail(const std::string& s) {
  std::vector<std::string> a;
  size_t i = 0;
  while (i < s.size()) {
    EXPECT_LE(i + 4, s.size()) << "length cut short";
    if (i + 4 > s.size()) break;
    uint32_t cb = DecodeBe32(reinterpret_cast<const unsigned char*>(s.data() + i));
    EXPECT_LE(i + 4 + cb, s.size()) << "mail size overruns the area";
    a.push_back(s.substr(i + 4, cb));
    i += 4 + cb;
  }
  return a;
}

// Debian's sn, unpacked (never installed) into a folder of this test run.
class SnSpool {
 public:
  // The sbin folder of sn, or "" when the package cannot be fetched here.
  static const std::string& Bin() {
    static std::unique_ptr<testutil::ScratchDir> pDir;
    static std::string sBin;
    static bool fTried = false;
    if (!fTried) {
      fTried = true;
      pDir = std::make_unique<testutil::ScratchDir>();
      std::string sCmd = "cd '" + pDir->path() +
                         "' && apt-get download sn >/dev/null 2>&1 && dpkg -x sn_*.deb root "
                         ">/dev/null 2>&1";
      if (std::system(sCmd.c_str()) == 0) sBin = pDir->path() + "/root/usr/sbin";
    }
    return sBin;
  }

  // Stores an rnews batch in a fresh spool that holds only the group, and
  // returns the number of articles the group then has (-1: snstore failed).
  static int StoreCount(const std::string& sGroup, const std::string& sBatch, std::string* psErr) {
    testutil::ScratchDir spool;
    std::map<std::string, std::string> env{{"SNROOT", spool.path()}};
    testutil::RunOptions opt;
    opt.env = env;
    opt.args = {sGroup};
    testutil::RunResult r = testutil::Run(Bin() + "/snnewgroup", opt);
    if (r.iExit != 0) {
      *psErr = "snnewgroup: " + r.sErr;
      return -1;
    }
    opt.args = {"-r"};
    opt.sStdin = sBatch;
    r = testutil::Run(Bin() + "/snstore", opt);
    if (r.iExit != 0) {
      *psErr = "snstore exit " + std::to_string(r.iExit) + ": " + r.sErr;
      return -1;
    }
    opt.args = {sGroup};
    opt.sStdin.clear();
    r = testutil::Run(Bin() + "/snscan", opt);
    int c = 0;
    for (char ch : r.sOut) c += ch == '\n';
    return c;
  }
};

// Every news area of a packet, stored by sn into a spool that holds only
// the area's group, must give as many articles as the area holds: sn drops
// an article that was not posted to the group, and stops on a wrong size.
inline void CheckWithSn(const std::map<std::string, std::string>& files) {
  auto itAreas = files.find("AREAS");
  ASSERT_NE(itAreas, files.end());
  for (const Area& area : ParseAreas(itAreas->second)) {
    if (area.sKind != "un") continue;
    auto itArea = files.find(area.sNumber + ".MSG");
    ASSERT_NE(itArea, files.end()) << area.sNumber;
    size_t cArticles = ReadRnews(itArea->second).size();
    std::string sErr;
    int c = SnSpool::StoreCount(area.sName, itArea->second, &sErr);
    EXPECT_EQ(c, static_cast<int>(cArticles)) << area.sName << " " << sErr;
  }
}

}  // namespace soupread
