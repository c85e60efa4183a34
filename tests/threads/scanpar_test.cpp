// The threaded scan against the one-thread scan, in process: for every base
// of the table (sound ones and one per record fault of the scanner) and
// every thread count and piece size, the same messages reach the sink with
// the same texts and header values, and standard output, standard error,
// the log (without its time stamps) and the count are the same bytes. Small
// pieces put message texts across many piece boundaries. A stop raised by
// the sink ends the threaded scan at the same message.
#include <dlfcn.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/stop.h"
#include "search/match/pattern.h"
#include "search/scan/piecefind.h"
#include "search/front/rundesc.h"
#include "tests/search/scan_report.h"
#include "search/scan/scan.h"
#include "search/scan/threadedscan.h"
#include "tests/search/base_bytes.h"
#include "tests/search/fn_sink.h"
#include "tests/testutil/run_program.h"
#include "tests/testutil/stop_unwind.h"

// A read error at a chosen byte of the base: read(2) of this test program
// delivers the bytes before it and then fails with EIO.
struct ReadFault {
  int fd = -1;          // the descriptor that fails; -1: none
  int64_t cbLeft = 0;   // bytes it still delivers
};
ReadFault gReadFault;

extern "C" ssize_t read(int fd, void* pv, size_t cb) {
  using ReadFn = ssize_t (*)(int, void*, size_t);
  static const auto pfnRead = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
  if (fd != gReadFault.fd) return pfnRead(fd, pv, cb);
  if (gReadFault.cbLeft <= 0) {
    errno = EIO;
    return -1;
  }
  if (static_cast<int64_t>(cb) > gReadFault.cbLeft) cb = static_cast<size_t>(gReadFault.cbLeft);
  const ssize_t cbGot = pfnRead(fd, pv, cb);
  if (cbGot > 0) gReadFault.cbLeft -= cbGot;
  return cbGot;
}

namespace {

using namespace basebytes;

// What a selected message showed the sink.
struct Seen {
  int32_t lOfs;
  int32_t cbMsg;
  std::string sText;  // the tested text
  std::string sDate, sFrom, sSubject;
  bool fNulAfter;     // the text ended with a NUL, as the sink is promised
  bool operator==(const Seen&) const = default;
};

std::string Value(const char* pch, int32_t cb) { return pch ? std::string(pch, cb) : "<none>"; }

struct Outcome {
  std::vector<Seen> aSeen;
  long cSelected = -1;
  int iStop = -1;  // exit code of a stop, -1 none
  std::string sOut, sErr, sLog;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* pos) {
  *pos << o.aSeen.size() << " seen, count " << o.cSelected << ", stop " << o.iStop << "\nout:\n"
       << o.sOut.substr(0, 400) << "\nerr:\n" << o.sErr << "\nlog:\n" << o.sLog.substr(0, 800);
}

// The log without the "MM/DD/YY hh:mm:ss " that begins each record.
std::string WithoutStamps(const std::string& sLog) {
  std::istringstream in(sLog);
  std::string sLine, sOut;
  while (std::getline(in, sLine)) sOut += (sLine.size() > 18 ? sLine.substr(18) : sLine) + "\n";
  return sOut;
}

// One message with the lines the tests read; every seventh date is one the
// parser notes in the log (level 200), every fifth body long.
std::string Message(int i) {
  static const char* const apszDates[] = {
      "Tue, 10 Feb 1998 11:11:11 GMT", "2 Apr 93 17:02:05 GMT", "Mon, 19 Apr 1993 16:01:34 -0400",
      "Fri, 30 Apr 93 10:00 EDT", "Thu, 22 Apr 1993 00:04:11 GMT", "Sat, 1 May 1993 2:3:4",
      "yesterday, about noon"};
  std::string s = "Path: a!b!c\nFrom: user" + std::to_string(i) + "@host\nNewsgroups: comp.test\n";
  s += "Subject: " + std::string(i % 3 == 0 ? "Re: " : "") + "topic " + std::to_string(i % 11) +
       (i % 4 == 0 ? " clipper" : "") + "\n\tcontinued\n";
  s += "Date: " + std::string(apszDates[i % 7]) + "\n\n";
  s += "Body of message " + std::to_string(i) + ".\n";
  if (i % 5 == 0) s += std::string(static_cast<size_t>(300 + 37 * i), 'x') + "\nend with needle\n";
  return s;
}

std::string V9Messages(int iFirst, int n) {
  std::string s;
  for (int i = iFirst; i < iFirst + n; ++i) s += V9Record(Message(i), i % 6 == 0 ? -1 : static_cast<int32_t>(Message(i).size() + i % 40));
  return s;
}

class ScanParTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opt_ = RunDesc{};
    ResetLog();
    ResetStop();
    threads_ = ScanThreadState{};
    gStop.pfnExit = testutil::ThrowOnStop;
    snprintf(gLog.szLogName, sizeof gLog.szLogName, "%s", (dir_ / "zelk.log").c_str());
    for (int i = 0; i < NUM_HDR; ++i) opt_.crit.acbHdr[i] = static_cast<int32_t>(strlen(apszHdr[i]));
    opt_.crit.afHdrNeed[HDR_DATE] = 1;
    opt_.crit.fTest = 1;
    opt_.crit.fHdrScan = 1;
    opt_.iOutMode = OUT_SOUP;
    opt_.fQuiet = 0;
  }
  void TearDown() override {
    threads_ = ScanThreadState{};
    opt_ = RunDesc{};
  }

  void Criterion(int iCrit, const char* pszPat, int fRegex, int fCase) {
    ASSERT_EQ(MakeCriterion(pszPat, fRegex, fCase, 0, &opt_.crit.aCrit[iCrit]), 0);
    MarkCritNeeds(&opt_.crit, iCrit);
  }

  // Scans the file with the thread count and piece size (1: one thread).
  Outcome Scan(const std::string& sPath, int cThreads, size_t cbPiece, int iStopAt = 0,
               int64_t lFaultAt = -1) {
    threads_.cThreads = cThreads;
    threads_.cbPiece = cbPiece;
    threads_.cbMinBase = 0;
    Outcome o;
    FnSink sink([&o, iStopAt](const FOUNDMSG& msg) {
      const MSGVIEW& v = *msg.pView;
      o.aSeen.push_back(Seen{msg.lMsgOfs, msg.cbMsg, std::string(msg.pchText, msg.cbGot),
                             v.szDateText, Value(v.pchFromVal, v.cbFromVal),
                             Value(v.pchSubjectVal, v.cbSubjectVal), msg.pchText[msg.cbGot] == 0});
      // A record of the sink's own, so the log shows it in order with the
      // records of the tests.
      LogMsg(LOG_FATAL, 0, "taken", std::to_string(msg.lMsgOfs).c_str(), "test", 1);
      if (static_cast<int>(o.aSeen.size()) == iStopAt)
        Terminate("Could not add key to index file", "zelk", 1);
    });
    unlink(gLog.szLogName);
    int fd = open(sPath.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    if (lFaultAt >= 0) gReadFault = ReadFault{fd, lFaultAt};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    o.iStop = testutil::StopCode(
        [&] { o.cSelected = ExtractMessages(opt_.crit, ReportOf(opt_), threads_, pBuf_.get(), fd, "base", 3, &sink); });
    gReadFault = ReadFault{};
    fflush(stdout);
    o.sOut = ::testing::internal::GetCapturedStdout();
    o.sErr = ::testing::internal::GetCapturedStderr();
    close(fd);
    o.sLog = WithoutStamps(testutil::ReadFile(gLog.szLogName));
    gStop.fStopping = 0;
    return o;
  }

  // Every thread count and piece size gives what one thread gives that
  // tests every message (without the piece test).
  void ExpectSameOnEveryCount(const std::string& sPath, int iStopAt = 0, int64_t lFaultAt = -1) {
    threads_.fPieceTest = false;
    const Outcome one = Scan(sPath, 1, PIECE_BYTES, iStopAt, lFaultAt);
    threads_.fPieceTest = true;
    for (int cThreads : {1, 2, 3, 8}) {
      for (size_t cbPiece : {size_t{1}, size_t{300}, size_t{5000}, PIECE_BYTES}) {
        SCOPED_TRACE(std::to_string(cThreads) + " threads, pieces of " + std::to_string(cbPiece));
        EXPECT_EQ(Scan(sPath, cThreads, cbPiece, iStopAt, lFaultAt), one);
      }
    }
  }

  testutil::ScratchDir dir_;
  RunDesc opt_;  // the run description under test
  ScanThreadState threads_;  // one thread unless a test says otherwise
  std::unique_ptr<ScanBuffer> pBuf_{new ScanBuffer};
};

struct BaseCase {
  const char* pszName;
  std::string sBytes;
  int fUnused = 0;
  uint32_t ulLogLevel = 300;
};

std::vector<BaseCase> FaultCases() {
  const std::string sHead = V9Header() + V9Messages(0, 40);
  const std::string sTail = V9Messages(40, 40);
  std::string sV8;
  for (int i = 0; i < 60; ++i) sV8 += V8Record(Message(i));
  const std::string sBig = V9Record(Message(7) + std::string(70000, 'b')) +
                           V9Record(Message(8) + std::string(100000, 'B')) +
                           V9Record(Message(9) + std::string(65536 - Message(9).size(), 'c'));
  const std::string sDeleted = V9Raw(static_cast<int32_t>(Message(3).size()), 0, Message(3)) +
                               V9Raw(20000, 0, Message(5) + std::string(20000 - Message(5).size(), 'd'));
  return {
      {"sound version 9", sHead + sTail},
      {"sound version 8", sV8},
      {"negative wrapper size", sHead + V9Raw(-1, 10, "") + sTail},
      {"negative usage", sHead + V9Raw(40, -5, std::string(40, 'x')) + sTail},
      {"usage greater than its wrapper", sHead + V9Raw(40, 41, std::string(40, 'x')) + sTail},
      {"message beyond the end of the file", sHead + V9Record(Message(99)).substr(0, 60)},
      {"end of file inside a record head", sHead + V9Record(Message(99)).substr(0, 7)},
      {"end of file inside a deleted record's rest", sHead + V9Raw(3000, 0, std::string(100, 'd'))},
      {"messages over 64 KiB", sHead + sBig + sTail, 0, 400},
      {"deleted records", sHead + sDeleted + sTail},
      {"deleted records under -U", sHead + sDeleted + sTail, 1},
      {"version 8, negative length", sV8 + Le32(static_cast<uint32_t>(-3)) + V8Record(Message(1))},
      {"base shorter than a head", V9Header() + "\x01\x02\x03"},
      {"base shorter than its header", std::string(12, 'x')},
  };
}

TEST_F(ScanParTest, EveryRecordFaultEndsTheScanAsOneThreadDoes) {
  for (const BaseCase& c : FaultCases()) {
    SCOPED_TRACE(c.pszName);
    opt_.crit.fUnused = c.fUnused;
    gLog.ulLogLevel = c.ulLogLevel;
    ExpectSameOnEveryCount(dir_.Write("base", c.sBytes));
  }
}

TEST_F(ScanParTest, SelectionsAndTheirHeaderValuesAreThoseOfOneThread) {
  const std::string sPath = dir_.Write("base", V9Header() + V9Messages(0, 150));
  struct Case {
    const char* pszName;
    int iCrit;
    const char* pszPat;
    int fRegex, fCase, fHex, iMode;
  };
  const Case aCases[] = {
      {"everything, progress marks", -1, nullptr, 0, 1, 0, OUT_SOUP},
      {"offsets as progress marks", -1, nullptr, 0, 1, 1, OUT_SOUP},
      {"body, plain", CRIT_BODY, "needle", 0, 1, 0, OUT_SOUP},
      {"body, no case, no match", CRIT_BODY, "Q1X9ZZ", 0, 0, 0, OUT_HTML},
      {"subject expression", CRIT_SUBJECT, "^re:.*(clipper|topic 3)", 1, 0, 0, OUT_HTML},
      {"whole message expression", CRIT_WHOLE, "user1[0-9]+@", 1, 1, 0, OUT_SOUP},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszName);
    opt_ = RunDesc{};
    SetUp();
    opt_.fHexOfs = c.fHex;
    opt_.iOutMode = c.iMode;
    if (c.iMode == OUT_HTML) {
      for (int iHdr : {HDR_FROM, HDR_NEWSGROUPS, HDR_SUBJECT}) opt_.crit.afHdrShow[iHdr] = 1;
    }
    if (c.iCrit >= 0) Criterion(c.iCrit, c.pszPat, c.fRegex, c.fCase);
    ExpectSameOnEveryCount(sPath);
  }
  // Date limits parse every date where the test meets it, notes and all.
  opt_ = RunDesc{};
  SetUp();
  snprintf(opt_.crit.szStartDate, sizeof opt_.crit.szStartDate, "19930420");
  snprintf(opt_.crit.szEndDate, sizeof opt_.crit.szEndDate, "19930430");
  gLog.ulLogLevel = 600;
  ExpectSameOnEveryCount(sPath);
}

// A base whose messages put the literal "needle" where the piece test could
// go wrong: at the first and last byte of a text, cut by the end of a text
// with the rest in the record's slack, in the header only, in the last
// tested byte and past the first 64 KiB, in deleted records, in another
// case, only in the decoded text, with dates the parser notes in the log;
// between them messages without it, so that small pieces end everywhere.
std::string NeedleBase() {
  auto msg = [](const std::string& sHdr, const std::string& sBody,
                const char* pszDate = "2 Apr 93 17:02:05 GMT") {
    return "Path: a!b\nFrom: x@y\nNewsgroups: comp.test\nSubject: s\n" + sHdr + "Date: " +
           pszDate + "\n\n" + sBody;
  };
  const std::string sHead = msg("", "");
  const std::string sCut = msg("", "ends with the nee");
  std::vector<std::string> aRecs = {
      V9Record("needle: at the very start\n" + msg("", "body\n")),
      V9Record(msg("", "ends with the needle")),
      // Cut by the end of its text: the rest of the literal is slack.
      V9Raw(static_cast<int32_t>(sCut.size() + 8), static_cast<int32_t>(sCut.size()),
            sCut + "dle     "),
      V9Record(msg("X-Tag: needle\n", "the body has none\n")),
      V9Record(msg("", std::string(65536 - sHead.size() - 6, 'x') + "needle")),
      V9Record(msg("", std::string(65536 - sHead.size() - 5, 'x') + "needle more")),
      V9Record(msg("", std::string(70000, 'y') + " needle")),
      V9Raw(static_cast<int32_t>(msg("", "deleted needle\n").size()), 0, msg("", "deleted needle\n")),
      V9Raw(static_cast<int32_t>(msg("", "deleted, none\n").size()), 0, msg("", "deleted, none\n")),
      V9Record(msg("", "a NeEdLe in capitals\n")),
      V9Record(msg("Subject: =?utf-8?b?bmVlZGxl?=\n", "encoded subject\n")),
      V9Record(msg("MIME-Version: 1.0\nContent-Transfer-Encoding: base64\n",
                   "dGhlIG5lZWRsZSBoZXJlCg==\n")),
      V9Record(msg("", "caf\xe9 without it\n")),
      V9Record(msg("", "no date either\n", "yesterday, about noon")),
      V9Record(msg("", "a needle and a bad date\n", "Fri, 30 Apr 93 10:00 EDT")),
      V9Record(msg("", "bad date, no find\n", "Sat, 1 May 1993")),
      // Date: lines the walk meets, or does not: continued, after another
      // name that ends in "Date: ", after the header, after a NUL, twice.
      V9Record(msg("", "continued date\n", "Fri, 30\n\tApr 93\n 10:00 EDT")),
      V9Record("X-Date: Mon, 1 Foo 1997\nDate: 1 Foo 93\n\nDate: 2 Bar 93\n"),
      V9Record("Subject: s\n\nDate: 3 Bar 93\n"),
      V9Record(std::string("Subject: s\0\nDate: 4 Bar 93\n\n", 29)),
      V9Record("Date: 5 Bar 93\nDate: 6 Bar 93\nD\nDate: 7 Bar 93\n\nbody\n"),
      V9Record("Date: 8 Bar 93"),
      V9Record("Date: 9 Bar 93\0more"),
  };
  std::string s = V9Header();
  for (size_t i = 0; i < aRecs.size(); ++i) s += aRecs[i] + V9Messages(static_cast<int>(i) * 7, 7);
  return s;
}

TEST_F(ScanParTest, ThePieceTestSelectsAndLogsWhatEveryMessagesTestsDo) {
  const std::string sPath = dir_.Write("base", NeedleBase());
  struct Case {
    const char* pszName;
    int iCrit;
    const char* pszPat;
    int fRegex, fCase, fNot;
    bool fNotContinued = false;  // and a whole-message "!continued"
    bool fDates = false;         // and date limits
  };
  const Case aCases[] = {
      {"body", CRIT_BODY, "needle", 0, 1, 0},
      {"body, no 'continued' in the message", CRIT_BODY, "needle", 0, 1, 0, true},
      {"header, April 1993", CRIT_HEADER, "needle", 0, 1, 0, false, true},
      {"body, any case", CRIT_BODY, "needle", 0, 0, 0},
      {"header", CRIT_HEADER, "needle", 0, 1, 0},
      {"whole message", CRIT_WHOLE, "needle", 0, 1, 0},
      {"body expression", CRIT_BODY, "n[e]+dle( |$)", 1, 1, 0},
      {"whole expression, any case", CRIT_WHOLE, "NEE+DLE", 1, 0, 0},
      {"negated body", CRIT_BODY, "needle", 0, 1, 1},
      {"nothing matches", CRIT_BODY, "q1x9zz", 0, 1, 0},
      // Most texts hold it: a piece's rest goes to the message test unsearched.
      {"a literal nearly every text holds", CRIT_BODY, "e", 0, 1, 0},
  };
  for (const Case& c : aCases) {
    for (int fRaw : {0, 1}) {
      for (int fUnused : {0, 1}) {
        for (uint32_t ulLevel : {100u, 300u, 600u}) {
          SCOPED_TRACE(std::string(c.pszName) + (fRaw ? ", raw" : ", decoded") +
                       (fUnused ? ", -U" : "") + ", log " + std::to_string(ulLevel));
          opt_ = RunDesc{};
          SetUp();
          gLog.ulLogLevel = ulLevel;
          opt_.crit.fUnused = fUnused;
          opt_.crit.fRaw = fRaw;
          ASSERT_EQ(MakeCriterion(c.pszPat, c.fRegex, c.fCase, c.fNot, &opt_.crit.aCrit[c.iCrit]),
                    0);
          MarkCritNeeds(&opt_.crit, c.iCrit);
          if (c.fNotContinued) {
            ASSERT_EQ(MakeCriterion("continued", 0, 1, 1, &opt_.crit.aCrit[CRIT_WHOLE]), 0);
          }
          if (c.fDates) {
            snprintf(opt_.crit.szStartDate, sizeof opt_.crit.szStartDate, "19930401");
            snprintf(opt_.crit.szEndDate, sizeof opt_.crit.szEndDate, "19930430");
          }
          int iRefused = -1;
          char szErr[100];
          if (!fRaw) {
            ASSERT_TRUE(MakeDecodedPatterns(&opt_.crit, &iRefused, szErr, sizeof szErr));
          }
          ExpectSameOnEveryCount(sPath);
        }
      }
    }
  }
  // The base holds what the cases are about.
  opt_ = RunDesc{};
  SetUp();
  Criterion(CRIT_BODY, "needle", 0, 1);
  int iRefused = -1;
  char szErr[100];
  ASSERT_TRUE(MakeDecodedPatterns(&opt_.crit, &iRefused, szErr, sizeof szErr));
  const Outcome o = Scan(sPath, 2, 300);
  EXPECT_THAT(o.sLog, ::testing::HasSubstr("Invalid time format"));
  std::string sBodies;
  for (const Seen& seen : o.aSeen) sBodies += seen.sText.substr(seen.sText.find("\n\n")) + "|";
  EXPECT_THAT(sBodies, ::testing::HasSubstr("ends with the needle|"));
  EXPECT_THAT(sBodies, ::testing::HasSubstr("xneedle|"));
  EXPECT_THAT(sBodies, ::testing::HasSubstr("dGhlIG5lZWRsZSBoZXJlCg=="));
  EXPECT_THAT(sBodies, ::testing::Not(::testing::HasSubstr("ends with the nee|")));
  EXPECT_THAT(sBodies, ::testing::Not(::testing::HasSubstr("deleted")));
  EXPECT_THAT(sBodies, ::testing::Not(::testing::HasSubstr("yyy")));
}

TEST_F(ScanParTest, AStopInTheSinkEndsTheRunAtTheSameMessage) {
  const std::string sPath = dir_.Write("base", V9Header() + V9Messages(0, 120));
  for (int iStopAt : {1, 17, 100}) {
    SCOPED_TRACE(iStopAt);
    ExpectSameOnEveryCount(sPath, iStopAt);
    Outcome o = Scan(sPath, 3, 300, iStopAt);
    EXPECT_EQ(o.iStop, 3);
    EXPECT_EQ(static_cast<int>(o.aSeen.size()), iStopAt);
    EXPECT_THAT(o.sLog, ::testing::HasSubstr("{000} Terminating:  Could not add key to index file"));
  }
}

TEST_F(ScanParTest, AReadErrorEndsTheRunAtTheSameRecord) {
  // A read error in a record head or a text stops the run with "bad input
  // file"; one while the rest of a record is read and passed over exits 3.
  const std::string sHead = V9Header() + V9Messages(0, 60);
  const std::string sPath = dir_.Write(
      "base", sHead + V9Raw(9000, 30, Message(1).substr(0, 30) + std::string(8970, 'r')) +
                  V9Messages(60, 20));
  const auto lLastHead = static_cast<int64_t>(sHead.size() - V9Messages(59, 1).size());
  const int64_t lRest = static_cast<int64_t>(sHead.size()) + 12 + 30;
  struct Case {
    const char* pszName;
    int64_t lFaultAt;
    const char* pszErr;
    const char* pszLog;
  };
  const Case aCases[] = {
      {"in a record head", lLastHead + 5, "Error reading from input file: Input/output error\n",
       "{000} Terminating:  bad input file"},
      {"in a text", lLastHead + 12 + 40, "Error reading from input file: Input/output error\n",
       "{000} Terminating:  bad input file"},
      {"in the rest of a record", lRest + 4000,
       "Error reading from input file in unselected message: Input/output error\n", ""},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszName);
    ExpectSameOnEveryCount(sPath, 0, c.lFaultAt);
    const Outcome o = Scan(sPath, 2, 300, 0, c.lFaultAt);
    EXPECT_EQ(o.iStop, 3);
    EXPECT_EQ(o.sErr, c.pszErr);
    EXPECT_EQ(o.aSeen.size(), c.lFaultAt < lRest ? 59u : 60u);
    EXPECT_THAT(o.sLog, ::testing::HasSubstr(c.pszLog));
  }
}

TEST_F(ScanParTest, SmallBasesAndOtherFilesStayOnOneThread) {
  threads_.cThreads = 4;
  struct stat st {};
  st.st_mode = S_IFREG;
  st.st_size = THREADED_BASE_MIN - 1;
  EXPECT_FALSE(UseThreads(threads_, st));
  st.st_size = THREADED_BASE_MIN;
  EXPECT_TRUE(UseThreads(threads_, st));
  st.st_mode = S_IFIFO;
  EXPECT_FALSE(UseThreads(threads_, st));
  threads_.cThreads = 1;
  st.st_mode = S_IFREG;
  EXPECT_FALSE(UseThreads(threads_, st));
}

TEST_F(ScanParTest, ThreadCountSetting) {
  struct Case {
    const char* pszValue;  // null: unset
    int cWant;             // 0: the default
    bool fWarn;
  };
  const Case aCases[] = {{nullptr, 0, false}, {"", 0, false},   {"1", 1, false},
                         {"3", 3, false},     {"64", 64, false}, {"65", 0, true},
                         {"0", 0, true},      {"two", 0, true},  {"-2", 0, true},
                         {"99999999999999999999", 0, true}};
  ResetLog();
  snprintf(gLog.szLogName, sizeof gLog.szLogName, "%s", (dir_ / "zelk.log").c_str());
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszValue ? c.pszValue : "unset");
    if (c.pszValue) {
      setenv("ZELK_THREADS", c.pszValue, 1);
    } else {
      unsetenv("ZELK_THREADS");
    }
    unlink(gLog.szLogName);
    ReadScanThreads(&threads_);
    const int cDefault = threads_.cThreads;
    if (c.cWant != 0) {
      EXPECT_EQ(threads_.cThreads, c.cWant);
    } else {
      EXPECT_GE(cDefault, 1);
      EXPECT_LE(cDefault, THREADS_DEFAULT_MAX);
    }
    const std::string sLog = testutil::ReadFile(gLog.szLogName);
    if (c.fWarn) {
      EXPECT_THAT(sLog, ::testing::HasSubstr(
                            "{300} Thread count setting is not a number from 1 to 64, default "
                            "used: ZELK_THREADS=" + std::string(c.pszValue)));
    } else {
      EXPECT_EQ(sLog, "");
    }
  }
  unsetenv("ZELK_THREADS");
}

}  // namespace
