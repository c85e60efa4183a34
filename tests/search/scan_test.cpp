// Scanner: layout recognition, the record checks with their reports, the
// size limit, large messages and the progress marks. Bases are built byte by
// byte here so that each fault sits exactly where the case needs it.
#include "search/scan/scan.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/stop.h"
#include "search/front/rundesc.h"
#include "tests/search/scan_report.h"
#include "tests/search/base_bytes.h"
#include "tests/search/fn_sink.h"
#include "tests/testutil/run_program.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace basebytes;

// One message as the sink received it. lOfs is where the text starts, past the record head, so the
// first text of a version-9 base lies at 20 + 12 = 32. cbMsg is the message's full size and cbGot
// the bytes handed over; the two differ once a message is larger than 65536 bytes.
struct Selected {
  int32_t lOfs;
  int32_t cbMsg;
  uint32_t cbGot;
  std::string sStart;  // first bytes of the text the tests would see
  // Compares all four fields; the tests that match whole Selected values depend on it.
  bool operator==(const Selected&) const = default;
};

// A global because the recording functions below are plain functions that cannot reach the
// fixture. ScanPath empties it before a scan and copies it into the result afterwards.
std::vector<Selected> gaSelected;

// Keeps at most 8 bytes of the text, and fewer when cbGot is smaller, so that a short text is not
// read past its end.
void RecordSelected(const FOUNDMSG& msg) {
  gaSelected.push_back({msg.lMsgOfs, msg.cbMsg, msg.cbGot,
                        std::string(msg.pchText, msg.cbGot < 8 ? msg.cbGot : 8)});
}

// What one scan leaves behind. aSel is what reached the sink and cSelected is the scanner's own
// count, so a test can check one against the other.
struct ScanResult {
  std::vector<Selected> aSel;
  long cSelected = 0;  // as ExtractMessages counts them
  std::string sOut, sErr, sLog;
};

class ScanTest : public ::testing::Test {
 protected:
  // The starting point is a quiet SOUP run whose sink just records. Tests of echoed lines or
  // progress marks set fQuiet to 0 themselves, and a test may put another function into sink_.
  void SetUp() override {
    opt_ = RunDesc{};
    ResetLog();
    ResetStop();
    opt_.iOutMode = OUT_SOUP;
    opt_.fQuiet = 1;
    snprintf(gLog.szLogName, sizeof gLog.szLogName, "%s", (dir_ / "zelk.log").c_str());
    sink_.Set(RecordSelected);
    gaSelected.clear();
  }

  // Writes the same file name again on each call, so one test can scan several bases in turn.
  ScanResult ScanBytes(const std::string& sBytes) {
    return ScanPath(dir_.Write("base", sBytes));
  }

  // Scans one file with the settings opt_ has at the moment of the call. If the file cannot be
  // opened, the failure is recorded and an empty result returned, so the caller's checks still
  // run.
  ScanResult ScanPath(const std::string& sPath) {
    gaSelected.clear();
    FILE* pf = fopen(sPath.c_str(), "rb");
    EXPECT_NE(pf, nullptr);
    ScanResult r;
    if (!pf) return r;
    // Drops the log of an earlier scan. Without this, a case that expects an empty log would see
    // the records of the case before it.
    unlink(gLog.szLogName);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The scanner is told the name "base" whatever the path is, so the expected reports do not
    // depend on the scratch directory. It reads through the descriptor; the FILE serves to open
    // and close it.
    r.cSelected = ExtractMessages(opt_.crit, ReportOf(opt_), threads_, pBuf_.get(), fileno(pf), "base", 0, &sink_);
    r.sOut = ::testing::internal::GetCapturedStdout();
    r.sErr = ::testing::internal::GetCapturedStderr();
    fclose(pf);
    r.aSel = gaSelected;
    r.sLog = testutil::ReadFile(gLog.szLogName);
    return r;
  }

  testutil::ScratchDir dir_;
  RunDesc opt_;  // the run description under test
  ScanThreadState threads_;  // one thread unless a test says otherwise
  FnSink sink_;
  std::unique_ptr<ScanBuffer> pBuf_{new ScanBuffer};
};

std::string gsCutPath;  // file to cut short when the first message is selected
off_t glCutLength;      // its length after the cut

// Runs inside the scan, between the first message and the next record. The test for exactly one
// recorded message makes the cut happen once, even if more messages follow.
void CutFileAfterFirst(const FOUNDMSG& msg) {
  RecordSelected(msg);
  if (gaSelected.size() == 1) {
    EXPECT_EQ(truncate(gsCutPath.c_str(), glCutLength), 0);
  }
}

// ---- recognition ----

struct RecognitionCase {
  const char* pszName;
  std::string sBytes;
  int32_t lFirstOfs;    // message offset of the selected message, -1 none
  const char* pszLog;   // expected log text, "" none
};

// Fewer than twenty bytes end the scan without a log record, while twenty or more that fit neither
// layout are reported.
TEST_F(ScanTest, RecognisesTheLayoutFromTheFirstTwentyBytes) {
  const std::string sText = "Path: a!b\nSubject: x\n\nbody\n";
  // The ten 'y' bytes lift the short version-8 bases over the twenty-byte minimum: "Path:
  // a!b\n\nx\n" is 13 bytes, 17 with its length field, and 27 with the filler. In the last case
  // the text starts like a header, but the length of 5000 does not fit a file of 25 bytes.
  const RecognitionCase aCases[] = {
      {"empty", "", -1, ""},
      {"19 bytes", std::string(19, 'x'), -1, ""},
      {"version 9", V9Header() + V9Record(sText), 32, ""},
      {"v8 Path", V8Record("Path: a!b\n\nx\n" + std::string(10, 'y')), 4, ""},
      {"v8 From", V8Record("From: a@b\n\nx\n" + std::string(10, 'y')), 4, ""},
      {"v8 >Fro", V8Record(">From a@b\nx\n" + std::string(10, 'y')), 4, ""},
      {"v8 X-Ne", V8Record("X-News: y\n\nx\n" + std::string(10, 'y')), 4, ""},
      {"v8 To: ", V8Record("To: a@b\n\nx\n" + std::string(10, 'y')), 4, ""},
      {"v8 Re: x", V8Record("Re: x\n\nbody\n" + std::string(10, 'y')), 4, ""},
      {"v8 digits", V8Record("1234 is no header\n\n"),
       -1, "{300} Input file does not seem to be v.8 or v.9, skipping  base"},
      {"v8 length beyond the file", Le32(5000) + "Path: a!b\n\nbody text\n",
       -1, "{300} Input file does not seem to be v.8 or v.9, skipping  base"},
  };
  for (const RecognitionCase& c : aCases) {
    SCOPED_TRACE(c.pszName);
    ScanResult r = ScanBytes(c.sBytes);
    if (c.lFirstOfs < 0) {
      EXPECT_THAT(r.aSel, IsEmpty());
    } else {
      ASSERT_EQ(r.aSel.size(), 1u);
      EXPECT_EQ(r.aSel[0].lOfs, c.lFirstOfs);
    }
    // An empty pszLog demands an empty log. HasSubstr("") would match any text and so check
    // nothing.
    if (*c.pszLog) {
      EXPECT_THAT(r.sLog, HasSubstr(c.pszLog));
    } else {
      EXPECT_EQ(r.sLog, "");
    }
  }
}

TEST_F(ScanTest, NeitherVersionIsEchoedUnlessQuiet) {
  opt_.fQuiet = 0;
  // Forty bytes are enough for the layout test, so the file is rejected with a report. The
  // "Extracting" line has no line end of its own, which is why the report follows on the same
  // line.
  ScanResult r = ScanBytes(std::string(40, '7'));
  EXPECT_EQ(r.sOut,
            "\nExtracting messages from file base: "
            "Input file does not seem to be v.8 or v.9, skipping  base\n");
}

// The open succeeds and the first read fails, so this takes the read-error report and not the one
// for an unknown layout.
TEST_F(ScanTest, ReadErrorInTheFirstBytesPassesTheFileOver) {
  // Reading a directory fails with EISDIR on this platform.
  ScanResult r = ScanPath(dir_.path());
  EXPECT_THAT(r.aSel, IsEmpty());
  EXPECT_THAT(r.sLog, HasSubstr("{300} Error reading from input file, skipping  base"));
}

// ---- records ----

struct RecordCase {
  const char* pszName;
  std::string sBody;            // records after the version-9 header
  std::vector<std::pair<int32_t, int32_t>> aSel;  // offset, size
  const char* pszLog;           // expected log text, "" none
  // Copied to crit.fUnused; 1 has a record with usage 0 read at its full wrapper size.
  int fUnused = 0;
  // Largest size still selected; 0 sets no limit, as the cases that leave it out show.
  int32_t lMaxSize = 0;
};

// A fault in the usage field costs one record, because the wrapper size still leads to the next. A
// negative wrapper size or a message beyond the file's end aborts the base, since the next record
// can no longer be found.
TEST_F(ScanTest, RecordChecksReportAndSelectAsTheTableSays) {
  const std::string s60(60, 'a');
  const std::string sNext = V9Record("Next: message\n\n");  // 15 bytes of text
  // Offsets follow from 20 header bytes, 12 per record head and the wrapper size, not the usage.
  // In the first case the wrapper is 100 bytes for 60 of text, so the next text starts at 32 + 100
  // + 12 = 144.
  const RecordCase aCases[] = {
      {"slack after a message", V9Record(s60, 100) + sNext, {{32, 60}, {144, 15}}, ""},
      {"negative wrapper size", V9Record(s60) + V9Raw(-1, 10, "") + sNext, {{32, 60}},
       "{100} Message with negative size (wrapper) caused abort of file base"},
      {"negative usage", V9Raw(20, -5, std::string(20, 'x')) + sNext, {{64, 15}},
       "{300} Message with negative usage ignored  zelk"},
      {"usage greater than wrapper", V9Raw(20, 21, std::string(20, 'x')) + sNext, {{64, 15}},
       "{300} Message which claims to be larger than it's wrapper ignored  zelk"},
      {"usage 0 without -U", V9Raw(20, 0, std::string(20, 'x')) + sNext, {{64, 15}}, ""},
      {"usage 0 with -U reads the wrapper", V9Raw(20, 0, std::string(20, 'x')) + sNext,
       {{32, 20}, {64, 15}}, "", 1},
      {"size exactly at -G", V9Record(std::string(1000, 'g')) + sNext, {{32, 1000}, {1044, 15}},
       "", 0, 1000},
      {"size one over -G", V9Record(std::string(1001, 'g')) + sNext, {{1045, 15}}, "", 0, 1000},
      {"message ends at the file's end", sNext + V9Record(s60), {{32, 15}, {59, 60}}, ""},
      {"message one byte beyond the end", sNext + V9Record(s60).substr(0, 71), {{32, 15}},
       "{100} Message which exceeds file length caused abort of file base"},
      {"end of file inside a record head", sNext + V9Record(s60).substr(0, 7), {{32, 15}}, ""},
  };
  for (const RecordCase& c : aCases) {
    SCOPED_TRACE(c.pszName);
    // Both criteria are set for each case, so that a limit or flag of one case does not carry over
    // to the next.
    opt_.crit.fUnused = c.fUnused;
    opt_.crit.lMaxSize = c.lMaxSize;
    ScanResult r = ScanBytes(V9Header() + c.sBody);
    std::vector<std::pair<int32_t, int32_t>> aGot;
    for (const Selected& s : r.aSel) aGot.emplace_back(s.lOfs, s.cbMsg);
    EXPECT_THAT(aGot, ElementsAreArray(c.aSel));
    if (*c.pszLog) {
      EXPECT_THAT(r.sLog, HasSubstr(c.pszLog));
    } else {
      EXPECT_EQ(r.sLog, "");
    }
  }
}

TEST_F(ScanTest, RecordReportsAreEchoedUnlessQuiet) {
  opt_.fQuiet = 0;
  // The first fault is passed over and the second ends the scan, so one scan yields both lines.
  // The negative wrapper has to come last, as nothing after it is read.
  ScanResult r = ScanBytes(V9Header() + V9Raw(20, -5, std::string(20, 'x')) + V9Raw(-1, 0, ""));
  EXPECT_THAT(r.sOut, HasSubstr("Message with negative usage ignored \n"));
  EXPECT_THAT(r.sOut, HasSubstr("Message with negative size (wrapper) caused abort of file base\n"));
  opt_.fQuiet = 1;
  r = ScanBytes(V9Header() + V9Raw(20, -5, std::string(20, 'x')));
  EXPECT_EQ(r.sOut, "");
}

TEST_F(ScanTest, VersionEightRecordsAndNegativeLength) {
  const std::string sA = "Path: a!b\nSubject: one\n\nfirst\n";
  const std::string sB = "From: c@d\nSubject: two\n\nsecond\n";
  // A version-8 record is a 4-byte length and the text, with no file header. sA has 30 bytes, so
  // the second text starts at 4 + 30 + 4 = 38. The length of -3 aborts the base, and the valid
  // record after it is not selected.
  ScanResult r = ScanBytes(V8Record(sA) + V8Record(sB) + Le32(static_cast<uint32_t>(-3)) +
                           V8Record(sA));
  ASSERT_EQ(r.aSel.size(), 2u);
  EXPECT_EQ(r.aSel[0].lOfs, 4);
  EXPECT_EQ(r.aSel[0].cbMsg, static_cast<int32_t>(sA.size()));
  EXPECT_EQ(r.aSel[1].lOfs, static_cast<int32_t>(8 + sA.size()));
  EXPECT_EQ(r.aSel[1].sStart, "From: c@");
  EXPECT_THAT(r.sLog, HasSubstr("{100} Message with negative size (wrapper) caused abort of file base"));
}

TEST_F(ScanTest, LargeMessagesAreTestedOnTheirFirst64KAndPassedOver) {
  // The length record has level 400 and is not written at the threshold of 300, which the end of
  // this test checks.
  gLog.ulLogLevel = 400;
  const std::string sNext = V9Record("Next: message\n\n");
  // 65536 is the smallest size that gets the length record, although such a message still fits
  // whole. For 70000 the sink gets 65536 bytes, yet cbMsg stays 70000 and the next text is found
  // at 32 + 70000 + 12 = 70044.
  for (int32_t cb : {65536, 70000, 100000}) {
    SCOPED_TRACE(cb);
    ScanResult r = ScanBytes(V9Header() + V9Record(std::string(static_cast<size_t>(cb), 'L')) +
                             sNext);
    ASSERT_EQ(r.aSel.size(), 2u);
    EXPECT_EQ(r.aSel[0], (Selected{32, cb, 65536, "LLLLLLLL"}));
    EXPECT_EQ(r.aSel[1].lOfs, 32 + cb + 12);
    EXPECT_EQ(r.aSel[1].sStart, "Next: me");
    EXPECT_THAT(r.sLog, HasSubstr("{400} Message length of " + std::to_string(cb) + " found  zelk"));
  }
  gLog.ulLogLevel = 300;
  ScanResult r = ScanBytes(V9Header() + V9Record(std::string(70000, 'L')));
  EXPECT_EQ(r.sLog, "");
}

TEST_F(ScanTest, EndOfFileWhilePassingOverAnUnselectedRecord) {
  // A deleted record is not checked against the file length; its rest is
  // read (under 16 KB) and comes up short.
  ScanResult r = ScanBytes(V9Header() + V9Raw(100, 0, std::string(50, 'd')));
  // The wrapper claims 100 bytes and 50 are there. Both lines appear although the run is quiet,
  // and they go to standard output and standard error, not to the log.
  EXPECT_THAT(r.aSel, IsEmpty());
  EXPECT_EQ(r.sOut, "Requested: 100, Actual: 50\n");
  EXPECT_EQ(r.sErr, "Abnormal end of input file in unselected message\n");
}

TEST_F(ScanTest, FileCutShortDuringTheScanEndsItWithUnexpectedEof) {
  // The file is cut inside the second text once the first is selected. A
  // deleted record, passed over by a seek, puts that text beyond the bytes
  // the scanner took in before the cut.
  const auto cbFiller = static_cast<int32_t>(SCAN_BUF);
  const std::string sBefore = V9Header() + V9Record(std::string(100, 'a')) +
                              V9Raw(cbFiller, 0, std::string(SCAN_BUF, 'd'));
  // Leaves the second text's record head and the first 100 of its 20000 bytes.
  glCutLength = static_cast<off_t>(sBefore.size() + 12 + 100);
  gsCutPath = dir_.Write("cut", sBefore + V9Record(std::string(20000, 'b')) +
                                    V9Record("Path: c\n\n"));
  // Replaces the recording sink; the new one records too, so aSel is filled as usual.
  sink_.Set(CutFileAfterFirst);
  ScanResult r = ScanPath(gsCutPath);
  ASSERT_EQ(r.aSel.size(), 1u);
  EXPECT_EQ(r.aSel[0].lOfs, 32);
  EXPECT_THAT(r.sLog, HasSubstr("{100} Unexpected EOF caused abort of file base"));
}

TEST_F(ScanTest, ProgressMarksForSelectedSoupMessages) {
  const std::string sBase = V9Header() + V9Record("Path: x\n\n") + V9Record("Path: y\n\n");
  opt_.fQuiet = 0;
  opt_.fHexOfs = 1;
  // A mark shows the text's offset: 0x20 is 32, and with 9 bytes of text and a 12-byte head the
  // second is at 53, or 0x35.
  EXPECT_EQ(ScanBytes(sBase).sOut, "\nExtracting messages from file base: 0x20-0x35-");
  opt_.fHexOfs = 0;
  EXPECT_EQ(ScanBytes(sBase).sOut, "\nExtracting messages from file base: ..");
  opt_.fQuiet = 1;
  EXPECT_EQ(ScanBytes(sBase).sOut, "");
  opt_.fQuiet = 0;
  // The marks belong to SOUP output, as ReportOf passes them on for OUT_SOUP alone. The messages
  // are still selected and counted.
  opt_.iOutMode = OUT_HTML;
  ScanResult r = ScanBytes(sBase);
  EXPECT_EQ(r.sOut, "\nExtracting messages from file base: ");
  EXPECT_EQ(r.cSelected, 2);
}

TEST_F(ScanTest, ExtractingLineIsLoggedFromLevel400) {
  // The record is written even though the run is quiet.
  gLog.ulLogLevel = 400;
  ScanResult r = ScanBytes(V9Header());
  EXPECT_THAT(r.sLog, HasSubstr("{400} Extracting messages from file base zelk("));
}

TEST_F(ScanTest, BaseOfTwoGigabytesIsPassedOverWithARecord) {
  std::string sPath = dir_.Write("big", V9Header() + V9Record("Path: x\n\n"));
  // The file grows to the limit itself, which is already too large. Its valid first record is not
  // selected, so the size is checked before any message is delivered.
  ASSERT_EQ(truncate(sPath.c_str(), MAX_BASE_SIZE), 0);  // sparse: no disk used
  opt_.fQuiet = 0;
  ScanResult r = ScanPath(sPath);
  EXPECT_THAT(r.aSel, IsEmpty());
  EXPECT_THAT(r.sLog, HasSubstr("{100} Message base of 2 GiB or more cannot be addressed, skipping  base"));
  EXPECT_THAT(r.sOut, HasSubstr("cannot be addressed, skipping  base\n"));

  // One byte less is scanned; a deleted record fills the rest and is passed
  // over by one seek.
  const int64_t cbFirst = 20 + 12 + 9;
  sPath = dir_.Write("big", V9Header() + V9Record("Path: x\n\n") +
                                V9Raw(static_cast<int32_t>(MAX_BASE_SIZE - 1 - cbFirst - 12), 0, ""));
  ASSERT_EQ(truncate(sPath.c_str(), MAX_BASE_SIZE - 1), 0);
  r = ScanPath(sPath);
  EXPECT_THAT(r.aSel, ElementsAre(Selected{32, 9, 9, "Path: x\n"}));
  EXPECT_EQ(r.sLog, "");
}

}  // namespace
