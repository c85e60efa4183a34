// A message base cut short after the scan and before the packet is written
// (another program rewrote it meanwhile): every message the scan announced
// still gets exactly its announced size in the area file, the bytes that
// are gone replaced by 0x1A, each short chunk reported, and the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/faults/fault_fixture.h"
#include "tests/programs/soup_reader.h"

namespace {

using faulttest::FaultDir;

constexpr long CHUNK = 65536;
constexpr long V9_HEADER = 20, V9_WRAPPER = 12;

std::string Article(const std::string& sTag, int iDay, size_t cbBody) {
  std::string sBody(cbBody, 'x');
  for (size_t i = 79; i < sBody.size(); i += 80) sBody[i] = '\n';
  return "From: a@example.org\nNewsgroups: alt.test\nSubject: " + sTag + "\nDate: 0" +
         std::to_string(iDay) + " Mar 1998 12:00:00 GMT\n\n" + sBody;
}

TEST(TruncatedBase, MissingBytesArePaddedAndEachShortChunkReported) {
  // The third message spans two copy chunks.
  const std::vector<std::string> asMsgs = {Article("one", 1, 300), Article("two", 2, 500),
                                           Article("three", 3, 70000)};
  std::vector<long> aOfs;
  long lOfs = V9_HEADER;
  for (const auto& s : asMsgs) {
    aOfs.push_back(lOfs + V9_WRAPPER);
    lOfs += V9_WRAPPER + static_cast<long>(s.size());
  }
  const struct {
    const char* pszWhat;
    long cbKeep;
  } cases[] = {
      {"cut inside the second message", aOfs[1] + 10},
      {"cut between two records", aOfs[2] - V9_WRAPPER},
      {"cut inside the second chunk of the third", aOfs[2] + CHUNK + 464},
      {"emptied", 0},
  };
  FaultDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    std::string sPath = dir / "bases/cut.9x";
    {
      std::string sBytes = soupread::V9Base(asMsgs);
      FILE* pf = fopen(sPath.c_str(), "wb");
      ASSERT_NE(pf, nullptr);
      fwrite(sBytes.data(), 1, sBytes.size(), pf);
      fclose(pf);
    }
    // The scan reads the base through open(2); the packet writer's fopen of
    // it, after the scan, is the first.
    auto r = dir.Zelk({"-L400", sPath},
                      {{"ZELK_FAULT_TRUNCATE", "1:" + std::to_string(c.cbKeep) + ":" + sPath}});
    EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
    EXPECT_NE(r.sOut.find("Zelk complete after parsing 3 messages"), std::string::npos) << r.sOut;

    std::string sWantReports;
    std::vector<std::string> asWant;
    for (size_t i = 0; i < asMsgs.size(); i++) {
      long cbMsg = static_cast<long>(asMsgs[i].size());
      long cbThere = std::clamp(c.cbKeep - aOfs[i], 0L, cbMsg);
      asWant.push_back(asMsgs[i].substr(0, cbThere) + std::string(cbMsg - cbThere, '\x1A'));
      for (long lChunk = 0; lChunk < cbMsg; lChunk += CHUNK) {
        long cbChunk = std::min(CHUNK, cbMsg - lChunk);
        long cbGot = std::clamp(cbThere - lChunk, 0L, cbChunk);
        if (cbGot < cbChunk)
          sWantReports += "Requested: " + std::to_string(cbChunk) +
                          ", Actual: " + std::to_string(cbGot) + " -- Writing actual\n";
      }
    }
    std::string sReports;
    for (size_t i = r.sOut.find("Requested: "); i != std::string::npos;
         i = r.sOut.find("Requested: ", i + 1))
      sReports += r.sOut.substr(i, r.sOut.find('\n', i) + 1 - i);
    EXPECT_EQ(sReports, sWantReports);
    EXPECT_NE(r.sErr.find("Abnormal end of input file"), std::string::npos) << r.sErr;
    EXPECT_EQ(r.File("AREAS"), "0000001\talt.test\tun\n");
    EXPECT_EQ(soupread::ReadRnews(r.File("0000001.MSG")), asWant);
    EXPECT_TRUE(faulttest::ListDir(dir.Tmp()).empty());
    dir.Clear();
  }
}

// The same cut under -Om: each message ends with what could be read, one
// report on standard error and one level-100 record name it, and every
// message still ends in its blank line, so the mbox stays well formed.
TEST(TruncatedBase, MboxMessagesEndWithWhatCouldBeRead) {
  const std::vector<std::string> asMsgs = {Article("one", 1, 300), Article("two", 2, 500),
                                           Article("three", 3, 70000)};
  const char* const apszDate[] = {"Sun Mar  1", "Mon Mar  2", "Tue Mar  3"};
  std::vector<long> aOfs;
  long lOfs = V9_HEADER;
  for (const auto& s : asMsgs) {
    aOfs.push_back(lOfs + V9_WRAPPER);
    lOfs += V9_WRAPPER + static_cast<long>(s.size());
  }
  const long acbKeep[] = {aOfs[1] + 10, aOfs[2] - V9_WRAPPER, aOfs[2] + CHUNK + 464,
                          aOfs[2] + CHUNK, 0};
  FaultDir dir;
  for (long cbKeep : acbKeep) {
    SCOPED_TRACE(cbKeep);
    std::string sPath = dir / "bases/cut.9x";
    {
      std::string sBytes = soupread::V9Base(asMsgs);
      FILE* pf = fopen(sPath.c_str(), "wb");
      ASSERT_NE(pf, nullptr);
      fwrite(sBytes.data(), 1, sBytes.size(), pf);
      fclose(pf);
    }
    // As for the packet: the scan reads through open(2), the mbox writer's
    // fopen after it is the first.
    auto r = dir.Zelk({"-Om", sPath},
                      {{"ZELK_FAULT_TRUNCATE", "1:" + std::to_string(cbKeep) + ":" + sPath}});
    EXPECT_EQ(r.iExit, 0) << r.sErr;

    std::string sWant, sWantErr;
    int cShort = 0;
    for (size_t i = 0; i < asMsgs.size(); i++) {
      const long cbMsg = static_cast<long>(asMsgs[i].size());
      const long cbThere = std::clamp(cbKeep - aOfs[i], 0L, cbMsg);
      // "From: a@example.org\n": the address is what was read of it.
      const std::string sAddr =
          cbThere <= 6 ? "MAILER-DAEMON" : asMsgs[i].substr(6, std::min(cbThere, 19L) - 6);
      std::string sText = asMsgs[i].substr(0, cbThere);
      if (sText.empty() || sText.back() != '\n') sText += '\n';
      sWant += "From " + sAddr + " " + apszDate[i] + " 00:00:00 1998\n" + sText + "\n";
      if (cbThere < cbMsg) {
        ++cShort;
        const long lChunk = cbThere / CHUNK * CHUNK;
        sWantErr += "Abnormal end of input file\nRequested: " +
                    std::to_string(std::min(CHUNK, cbMsg - lChunk)) +
                    ", Actual: " + std::to_string(cbThere - lChunk) + " -- Writing actual\n";
      }
    }
    EXPECT_TRUE(r.sOut == sWant) << "the mbox differs from what could be read";
    EXPECT_EQ(r.sErr, sWantErr);
    const std::string sLog = r.File("zelk.log");
    int cRecords = 0;
    for (size_t i = sLog.find("{100} Message base ends inside a message: " + sPath);
         i != std::string::npos; i = sLog.find("{100} Message base ends inside a message:", i + 1))
      ++cRecords;
    EXPECT_EQ(cRecords, cShort) << sLog;
    EXPECT_FALSE(r.Has("AREAS"));
    EXPECT_TRUE(faulttest::ListDir(dir.Tmp()).empty());
    dir.Clear();
  }
}

}  // namespace
