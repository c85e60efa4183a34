// The SOUP packet written to a disk that fills up: zelk must stop with the
// area-file write error and exit 3, whether the space runs out at the first
// byte, inside an area or at the very last byte, and must never announce a
// finished run. What did reach the disk is a prefix of the real packet.
#include <gtest/gtest.h>

#include <string>

#include "tests/faults/fault_fixture.h"

namespace {

using faulttest::FaultDir;

constexpr const char* WRITE_ERROR =
    "Error writing extended records to output file: No space left on device\n";

class SoupFullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sBase_ = dir_.SynthBase(200);
    sBaseBytes_ = testutil::ReadFile(sBase_);
    clean_ = dir_.Zelk({"-L400", sBase_});
    ASSERT_EQ(clean_.iExit, 0) << clean_.sOut;
    ASSERT_NE(clean_.sOut.find("Zelk complete"), std::string::npos);
    for (const auto& [sName, sBytes] : clean_.files)
      if (sName.find(".MSG") != std::string::npos) cbPacket_ += static_cast<long>(sBytes.size());
    ASSERT_GT(cbPacket_, 70000) << "the packet must outgrow one 64 KB buffer";
    dir_.Clear();
  }

  // The run stopped on the write error, and every area file it left is a
  // prefix of the same area in the clean run.
  void ExpectStoppedOnFullDisk(const testutil::RunResult& r) {
    EXPECT_EQ(r.iExit, 3) << r.sOut;
    EXPECT_NE(r.sErr.find(WRITE_ERROR), std::string::npos) << r.sErr;
    EXPECT_EQ(r.sOut.find("Zelk complete"), std::string::npos);
    EXPECT_EQ(r.File("zelk.log").find("Zelk complete"), std::string::npos);
    long cbWritten = 0;
    for (const auto& [sName, sBytes] : r.files) {
      if (sName.find(".MSG") == std::string::npos) continue;
      cbWritten += static_cast<long>(sBytes.size());
      EXPECT_EQ(clean_.File(sName).compare(0, sBytes.size(), sBytes), 0) << sName;
    }
    EXPECT_LT(cbWritten, cbPacket_);
    EXPECT_EQ(testutil::ReadFile(sBase_), sBaseBytes_) << "message base changed";
  }

  FaultDir dir_;
  std::string sBase_, sBaseBytes_;
  testutil::RunResult clean_;
  long cbPacket_ = 0;
};

TEST_F(SoupFullDiskTest, WriteErrorAndExitThreeWhereverTheSpaceRunsOut) {
  const struct {
    const char* pszWhat;
    long cbSpace;
  } cases[] = {
      {"no space at all", 0},
      {"space for part of the first buffer", 3000},
      {"space ends between two buffers", 65536},
      {"one byte short of the packet", cbPacket_ - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    auto r = dir_.Zelk({"-L400", sBase_}, {{"ZELK_FAULT_MSG_SPACE", std::to_string(c.cbSpace)}});
    ExpectStoppedOnFullDisk(r);
    dir_.Clear();
  }
}

TEST_F(SoupFullDiskTest, PacketOnAFullTmpfs) {
  faulttest::SmallTmpfs fs(dir_ / "small", "64k");
  if (!fs.ok()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  auto r = dir_.Zelk({"-L400", sBase_}, {}, {}, dir_ / "small");
  ExpectStoppedOnFullDisk(r);
}

}  // namespace
