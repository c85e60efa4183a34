// SOUP set-up and packet bytes, written entry by entry as the index walk
// delivers them.
#include "search/deliver/soupwrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/byteorder.h"
#include "search/deliver/newsrc.h"
#include "tests/search/output_fixture.h"

namespace {

using outtest::OutputTest;
using outtest::StopCode;

// The 4-byte length that stands before each mail message in an Email area.
std::string Be32(uint32_t ul) {
  std::string s;
  PutBe32(&s, ul);
  return s;
}

// A news message as an area file holds it: a line with the size in decimal, then the text. It
// takes the size from sMsg, so tests of padded messages write the line by hand.
std::string Rnews(const std::string& sMsg) {
  return "#! rnews " + std::to_string(sMsg.size()) + "\n" + sMsg;
}

// A writer on a fresh AREAS, driven one entry at a time.
class SoupWriterTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    NewPacket();
  }
  // The writer was given sel_ and the address of gSoup, so it goes before the fixture they belong
  // with is taken down.
  void TearDown() override {
    pWriter_.reset();
    OutputTest::TearDown();
  }
  // Starts over with an empty AREAS; a test may call it again for another packet. The old writer
  // is destroyed before ResetSoup changes the state it points to. Numbering continues after
  // cAreasBefore, so 0 makes the first area 0000001.
  void NewPacket(uint32_t cAreasBefore = 0) {
    pWriter_.reset();
    ResetSoup();
    gSoup.pfAreas = fopen("AREAS", "wb");
    ASSERT_NE(gSoup.pfAreas, nullptr);
    pWriter_ = std::make_unique<SoupWriter>(sel_, &gSoup, cAreasBefore);
  }
  // Passes one index entry to the writer. The key reads group number, date, file number, size,
  // with group 0 for mail; lOfs is where the message starts in its file. "1,19970101,1,3" with
  // offset 7 means 3 bytes at offset 7 of file 1, for the first group.
  void Entry(const char* pszKey, int32_t lOfs) {
    index_entry e{};
    snprintf(e.szKey, sizeof e.szKey, "%s", pszKey);
    e.lRecPtr = lOfs;
    pWriter_->WriteEntry(&e);
  }
  // Flushes stdout as well, so that a test capturing it gets the complete text.
  void Finish() {
    pWriter_->Finish();
    fflush(stdout);
  }
  std::unique_ptr<SoupWriter> pWriter_;
};

TEST_F(SoupWriterTest, MailOnlyGivesOneEmailAreaWithBigEndianLengths) {
  Files({"AAAAABBBBBBB"});
  Entry("0,19970101,0,5", 0);
  Entry("0,19970102,0,7", 5);
  Finish();
  EXPECT_EQ(Read("AREAS"), "0000001\tEmail\tbn\n");
  EXPECT_EQ(Read("0000001.MSG"), Be32(5) + "AAAAA" + Be32(7) + "BBBBBBB");
  // Checks the helper itself, as the other expectations rest on it: 300 is 0x012C. The explicit
  // length of 4 is needed because the string starts with zero bytes.
  EXPECT_EQ(Be32(300), std::string("\0\0\x01\x2C", 4));
}

// Entries arrive in the text order of their keys, where "10" sorts before "2". Areas are numbered
// as their groups turn up, so g10 gets 0000003 and g2 0000004.
TEST_F(SoupWriterTest, AreasNumberedInKeyOrderOfTheGroups) {
  Files({"mail.one\nnews1\nnews10\nnews2\n"});
  Groups({"g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8", "g9", "g10"});
  Entry("0,19970101,0,9", 0);
  Entry("1,19970101,0,6", 9);
  Entry("10,19970101,0,7", 15);
  Entry("2,19970101,0,6", 22);
  Finish();
  EXPECT_EQ(Read("AREAS"),
            "0000001\tEmail\tbn\n0000002\tg1\tun\n0000003\tg10\tun\n0000004\tg2\tun\n");
  EXPECT_EQ(Read("0000001.MSG"), Be32(9) + "mail.one\n");
  EXPECT_EQ(Read("0000002.MSG"), Rnews("news1\n"));
  EXPECT_EQ(Read("0000003.MSG"), Rnews("news10\n"));
  EXPECT_EQ(Read("0000004.MSG"), Rnews("news2\n"));
}

TEST_F(SoupWriterTest, SizesZeroAndAroundTheChunkSize) {
  std::string sBase(65540, '\0');
  // The period of 23 does not divide 65536, so a chunk written twice or taken from the wrong place
  // would change the text.
  for (size_t i = 0; i < sBase.size(); i++) sBase[i] = static_cast<char>('a' + i % 23);
  Files({sBase});
  Groups({"alt.test"});
  // An empty message still gets its size line or length field. 65536 bytes fill one chunk exactly
  // and 65537 need a second one for a single byte. Mail comes after news here and so gets the
  // second area number.
  Entry("1, ,0,0", 0);
  Entry("1, ,0,65536", 0);
  Entry("1, ,0,65537", 1);
  Entry("0, ,0,0", 0);
  Entry("0, ,0,65537", 2);
  Finish();
  EXPECT_EQ(Read("AREAS"), "0000001\talt.test\tun\n0000002\tEmail\tbn\n");
  EXPECT_EQ(Read("0000001.MSG"),
            "#! rnews 0\n" + Rnews(sBase.substr(0, 65536)) + Rnews(sBase.substr(1, 65537)));
  EXPECT_EQ(Read("0000002.MSG"), Be32(0) + Be32(65537) + sBase.substr(2, 65537));
}

TEST_F(SoupWriterTest, MessagesOfTwoFilesInAnyOrderComeFromTheirOffsets) {
  Files({"0123456789", "abcdefghij"});
  Groups({"a.b"});
  Entry("1,19970101,1,3", 7);  // file 1, then back to file 0 and 1 again
  Entry("1,19970102,0,4", 2);
  Entry("1,19970103,0,2", 6);  // back to back: no seek needed
  Entry("1,19970104,0,2", 0);  // backwards in the same file
  Entry("1,19970105,1,2", 0);
  Finish();
  EXPECT_EQ(Read("0000001.MSG"),
            Rnews("hij") + Rnews("2345") + Rnews("67") + Rnews("01") + Rnews("ab"));
}

// The size is written ahead of the text, so missing bytes are made up with 0x1A to keep it true
// and the next message in its place. The first entry asks for 10 bytes, gets "abcd" and is filled
// with 6.
TEST_F(SoupWriterTest, FileEndingEarlyIsPaddedAndReported) {
  Files({"abcd", std::string(65536, 'x') + "yyy"});
  Groups({"a.b"});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Entry("1, ,0,10", 0);
  Entry("1, ,0,2", 1);  // the same file again after its end
  // The file has 65539 bytes. The first chunk of 65536 is complete and the second asks for 4 and
  // gets 3, so the report speaks of the chunk and not of the whole message.
  Entry("1, ,1,65540", 0);
  Finish();
  std::string sOut = testing::internal::GetCapturedStdout();
  std::string sErr = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sOut,
            "Requested: 10, Actual: 4 -- Writing actual\n"
            "Requested: 4, Actual: 3 -- Writing actual\n");
  EXPECT_EQ(sErr, "Abnormal end of input file\nAbnormal end of input file\n");
  EXPECT_EQ(Read("0000001.MSG"), "#! rnews 10\nabcd" + std::string(6, '\x1A') + Rnews("bc") +
                                     "#! rnews 65540\n" + std::string(65536, 'x') + "yyy\x1A");
}

TEST_F(SoupWriterTest, StaleAreaFilesAreOverwritten) {
  dir_.Write("0000001.MSG", std::string(1000, 'z'));
  dir_.Write("0000002.MSG", "old");
  Files({"hello"});
  Entry("0, ,0,5", 0);
  Finish();
  // Nothing of the 1000 old bytes remains behind the new message, so the file is emptied on
  // opening.
  EXPECT_EQ(Read("0000001.MSG"), Be32(5) + "hello");
  EXPECT_EQ(Read("0000002.MSG"), "old");  // not an area of this packet
}

// The key's numbers are checked against the lists of files and groups, and a key with missing
// fields is refused. All four cases stop the run with code 3.
TEST_F(SoupWriterTest, FailuresStopTheRun) {
  struct Case {
    const char* pszName;
    const char* pszKey;
    int fMissingFile;
    const char* pszOut;
  } aCases[] = {
      {"file gone", "0, ,0,1", 1, "Terminating:  late open error\n"},
      {"file number beyond the list", "0, ,5,1", 0, "Terminating:  Bad key in index file\n"},
      {"group beyond the list", "3, ,0,1", 0, "Terminating:  Bad key in index file\n"},
      {"field missing", "1,19970101", 0, "Terminating:  Bad key in index file\n"},
  };
  for (const Case& c : aCases) {
    // A stop leaves the writer in the middle of an entry, so the next case gets a new one.
    NewPacket();
    if (c.fMissingFile)
      SetPaths({dir_ / "missing.9x"});
    else
      Files({"x"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(StopCode([&] { Entry(c.pszKey, 0); }), 3) << c.pszName;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.pszOut) << c.pszName;
  }
  // The log has grown over all the cases, so the record of the first one is still found here.
  EXPECT_NE(Read("zelk.log").find("{000} Terminating:  late open error zelk("), std::string::npos);
}

TEST_F(SoupWriterTest, AreaFileThatCannotBeCreatedIsFatal) {
  // A directory of that name makes the creation of the area file fail.
  ASSERT_EQ(mkdir("0000001.MSG", 0755), 0);
  Files({"x"});
  testing::internal::CaptureStdout();
  EXPECT_EQ(StopCode([&] { Entry("0, ,0,1", 0); }), 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open new output file.\n");
  EXPECT_EQ(Read("zelk.log"), "");  // no log record on this path
}

TEST_F(SoupWriterTest, FullDiskIsAnErrorNotAShortPacket) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  // On Linux, writes to /dev/full fail with "no space left on device".
  ASSERT_EQ(symlink("/dev/full", "0000001.MSG"), 0);
  Files({"hello"});
  testing::internal::CaptureStderr();
  int iCode = StopCode([&] {
    Entry("0, ,0,5", 0);
    // Belongs inside StopCode: a few bytes can wait in the stream's buffer, and then the write
    // error does not show before the writer finishes.
    Finish();
  });
  EXPECT_EQ(iCode, 3);
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find("Error writing extended records to output file"),
      std::string::npos);
}

TEST_F(SoupWriterTest, AreaNumbersNeverPassSevenDigits) {
  Files({"ab"});
  Groups({"a.b"});
  // One number is left: the mail entry takes 9999999, and the first news entry would need an
  // eighth digit.
  NewPacket(AREA_MAX - 1);
  Entry("0, ,0,1", 0);
  EXPECT_EQ(Read("AREAS"), "");  // still buffered
  testing::internal::CaptureStdout();
  EXPECT_EQ(StopCode([&] { Entry("1, ,0,1", 1); }), 3);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Terminating:  More than 9999999 areas"),
            std::string::npos);
  // The area opened before the stop is still completed, and its line reaches AREAS at this point.
  Finish();
  EXPECT_EQ(Read("AREAS"), "9999999\tEmail\tbn\n");
  EXPECT_EQ(Read("9999999.MSG"), Be32(1) + "a");
  EXPECT_FALSE(Exists("10000000.MSG"));
}

// The set-up before the scan, with HOME set by each test.
class SoupSetupTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    const char* psz = getenv("HOME");
    // Kept apart from the value, so that TearDown can tell an unset HOME from an empty one.
    fHadHome_ = psz != nullptr;
    if (psz) sHome_ = psz;
  }
  void TearDown() override {
    if (fHadHome_)
      setenv("HOME", sHome_.c_str(), 1);
    else
      unsetenv("HOME");
    OutputTest::TearDown();
  }
  // Runs OpenSoupPacket; returns the exit code (-1: it returned) and stdout.
  int Open(std::string* psOut) {
    testing::internal::CaptureStdout();
    // StopCode gives -1 when the call returns normally; the result of 1 is then checked inside.
    int iCode = StopCode([this] { EXPECT_EQ(OpenSoupPacket(&pfNewsrc_), 1); });
    fflush(stdout);
    *psOut = testing::internal::GetCapturedStdout();
    return iCode;
  }

 private:
  bool fHadHome_ = false;
  std::string sHome_;
};

TEST_F(SoupSetupTest, OpensNewsrcUnderHomeAndCreatesAnEmptyAreas) {
  dir_.Write("home/yarn/newsrc", "comp.b: 1-10\n");
  setenv("HOME", (dir_ / "home").c_str(), 1);
  std::string sOut;
  EXPECT_EQ(Open(&sOut), -1);
  EXPECT_EQ(sOut, "");
  // A colon after the group name marks it as subscribed in a newsrc file. The query also shows
  // that the stream handed back is open and readable.
  EXPECT_EQ(IsSubscribed(pfNewsrc_.get(), "comp.b"), 1);
  EXPECT_TRUE(Exists("AREAS"));
  EXPECT_EQ(Read("AREAS"), "");
}

// An empty packet is removed, but only the AREAS this run created; one
// that an area was written to stays.
TEST_F(SoupSetupTest, EmptyPacketIsDiscardedOnlyWhenItIsThisRunsOwn) {
  dir_.Write("home/yarn/newsrc", "");
  setenv("HOME", (dir_ / "home").c_str(), 1);
  std::string sOut;
  ASSERT_EQ(Open(&sOut), -1);
  DiscardEmptyPacket();
  EXPECT_FALSE(Exists("AREAS"));
  EXPECT_EQ(gSoup.pfAreas, nullptr);

  ResetSoup();
  ASSERT_EQ(Open(&sOut), -1);
  // The run's own file moves aside and a different one takes its name, so the name alone must not
  // decide what is removed.
  ASSERT_EQ(rename("AREAS", "AREAS.ours"), 0);
  dir_.Write("AREAS", "someone else's\n");
  DiscardEmptyPacket();
  EXPECT_EQ(Read("AREAS"), "someone else's\n");

  ResetSoup();
  ASSERT_EQ(unlink("AREAS"), 0);
  ASSERT_EQ(Open(&sOut), -1);
  SoupWriter writer(sel_, &gSoup);
  // The area's line can still be in the stream's buffer when DiscardEmptyPacket runs, so an empty
  // file on disk does not prove that the packet is empty.
  writer.OpenMailArea();
  DiscardEmptyPacket();
  writer.Finish();
  EXPECT_EQ(Read("AREAS"), "0000001\tEmail\tbn\n");
}

TEST_F(SoupSetupTest, HomeUnsetStops) {
  unsetenv("HOME");
  std::string sOut;
  EXPECT_EQ(Open(&sOut), 3);
  EXPECT_EQ(sOut, "Terminating:  HOME environment variable must be set to find newsrc file\n");
  EXPECT_FALSE(Exists("AREAS"));
}

TEST_F(SoupSetupTest, MissingNewsrcIsLoggedOnlyWithThePathAsJoined) {
  // HOME ends in a slash and the path is joined with another, hence the "//" in the expected
  // record.
  setenv("HOME", (dir_ / "nohome/").c_str(), 1);
  std::string sOut;
  EXPECT_EQ(Open(&sOut), 3);
  EXPECT_EQ(sOut, "");
  std::string sLog = Read("zelk.log");
  EXPECT_NE(
      sLog.find("{000} File (newsrc) open error " + dir_.path() + "/nohome//yarn/newsrc zelk("),
      std::string::npos)
      << sLog;
  EXPECT_EQ(sLog.find("Terminating"), std::string::npos);
  // newsrc is opened before AREAS is created, so a failed start leaves no file that would block
  // the next run.
  EXPECT_FALSE(Exists("AREAS"));
}

TEST_F(SoupSetupTest, ExistingAreasIsLeftUntouched) {
  // The newsrc has to be there, or the run would stop before it gets to AREAS.
  dir_.Write("home/yarn/newsrc", "");
  setenv("HOME", (dir_ / "home").c_str(), 1);
  const char* pszStop =
      "Terminating:  AREAS file already exists. Terminating to avoid corruption\n";
  dir_.Write("AREAS", "0000001\tEmail\tbn\n");
  std::string sOut;
  EXPECT_EQ(Open(&sOut), 3);
  EXPECT_EQ(sOut, pszStop);
  EXPECT_EQ(Read("AREAS"), "0000001\tEmail\tbn\n");

  // A dangling link named AREAS is refused too, and its target not created.
  ResetSoup();
  ASSERT_EQ(unlink("AREAS"), 0);
  // A check that follows the link would find no file and then create the target, so the link
  // itself has to count as existing.
  ASSERT_EQ(symlink((dir_ / "elsewhere").c_str(), "AREAS"), 0);
  EXPECT_EQ(Open(&sOut), 3);
  EXPECT_EQ(sOut, pszStop);
  EXPECT_FALSE(Exists("elsewhere"));
}

}  // namespace

namespace {

using outtest::OutputTest;
using outtest::StopCode;

// Keys made by AddSoupKey, walked by WriteSoupPacket through a real index.
class SoupPacketTest : public OutputTest {
 protected:
  // Opens AREAS directly, without OpenSoupPacket, so these tests need neither HOME nor a newsrc.
  void SetUp() override {
    OutputTest::SetUp();
    MakeIndex();
    gSoup.pfAreas = fopen("AREAS", "wb");
    ASSERT_NE(gSoup.pfAreas, nullptr);
  }
  // Appends a message to the base text and selects it.
  void Add(const std::string& sText, const char* pszDate) {
    // The message's offset is the length of the base so far, so it must be taken before the text
    // is appended.
    Selected(sText, 0, static_cast<int32_t>(sBase_.size()), pszDate);
    sBase_ += sText;
    AddSoupKey();
  }
  // Call it after the last Add: the offsets in the keys refer to the complete base text, which is
  // written out here as file 0.
  void Write() {
    Files({sBase_});
    WriteSoupPacket(&sel_, opt_.fQuiet);
    fflush(stdout);
  }
  static std::string News(const std::string& sGroups, const std::string& sTag) {
    return "From: a@b\nNewsgroups: " + sGroups + "\nSubject: " + sTag + "\n\n" + sTag + "\n";
  }
  std::string sBase_;
};

TEST_F(SoupPacketTest, OneAreaPerGroupInTheTextOrderOfGroupNumbers) {
  for (int i = 1; i <= 10; i++)
    Add(News("g" + std::to_string(i), "first" + std::to_string(i)), "19970110");
  // The "Newsgroups:" line stands in the body, after the blank line, so the message counts as
  // mail.
  std::string sMail = "From: c@d\nSubject: mail\n\nNewsgroups: not.a.header\n";
  Add(sMail, "19970103");
  Add(News("g2", "late"), "19970120");
  Add(News("g2", "undated"), " ");
  Add(News("g2", "early"), "19970101");
  Add(News("x.new,g10", "cross"), "19970111");  // g10 is in the list: no new group
  // Within a group the date decides, and a blank date sorts before the digits. For g2 that gives
  // undated, 19970101, 19970110, 19970120, whatever the order of adding.
  Write();
  EXPECT_EQ(Read("AREAS"),
            "0000001\tEmail\tbn\n0000002\tg1\tun\n0000003\tg10\tun\n0000004\tg2\tun\n"
            "0000005\tg3\tun\n0000006\tg4\tun\n0000007\tg5\tun\n0000008\tg6\tun\n"
            "0000009\tg7\tun\n0000010\tg8\tun\n0000011\tg9\tun\n");
  EXPECT_EQ(Read("0000001.MSG"), Be32(static_cast<uint32_t>(sMail.size())) + sMail);
  EXPECT_EQ(Read("0000003.MSG"), Rnews(News("g10", "first10")) + Rnews(News("x.new,g10", "cross")));
  EXPECT_EQ(Read("0000004.MSG"), Rnews(News("g2", "undated")) + Rnews(News("g2", "early")) +
                                     Rnews(News("g2", "first2")) + Rnews(News("g2", "late")));
}

TEST_F(SoupPacketTest, EqualKeysAreAllKeptTheLaterAddedFirst) {
  Add(News("a.b", "one"), "19970101");
  Add(News("a.b", "two"), "19970101");  // same size, date, file and group
  Write();
  EXPECT_EQ(Read("0000001.MSG"), Rnews(News("a.b", "two")) + Rnews(News("a.b", "one")));
}

TEST_F(SoupPacketTest, ProgressLineOnlyWhenNotQuiet) {
  Add(News("a.b", "one"), "19970101");
  Files({sBase_});
  gLog.ulLogLevel = 400;
  opt_.fQuiet = 0;
  testing::internal::CaptureStdout();
  // The index can be walked again, and the second pass below writes the same message. The
  // threshold stays at 400, so fQuiet alone silences both the line and its log record.
  WriteSoupPacket(&sel_, opt_.fQuiet);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nWriting SOUP output \n");
  EXPECT_NE(Read("zelk.log").find("{400} Writing SOUP output  zelk("), std::string::npos);

  ResetSoup();
  ASSERT_EQ(unlink("zelk.log"), 0);
  gSoup.pfAreas = fopen("AREAS", "wb");
  opt_.fQuiet = 1;
  testing::internal::CaptureStdout();
  WriteSoupPacket(&sel_, opt_.fQuiet);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Read("zelk.log"), "");
  EXPECT_EQ(Read("0000001.MSG"), Rnews(News("a.b", "one")));
}

TEST_F(SoupPacketTest, NewsgroupsAfterABlankIsTakenWithAWarningEvenWhenQuiet) {
  const std::string sMsg = "From: a@b\nOld Newsgroups: a.b\nSubject: s\n\nbody\n";
  testing::internal::CaptureStdout();
  // The warning comes while the key is made, not while the packet is written, so the capture
  // surrounds Add.
  Add(sMsg, "19970101");
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning, 'Newsgroups:' identifier not at beginning of line\n");
  Write();
  EXPECT_EQ(Read("AREAS"), "0000001\ta.b\tun\n");
  EXPECT_EQ(Read("0000001.MSG"), Rnews(sMsg));
}

// No key was added, so the walk finds no first entry and the run stops with code 3.
TEST_F(SoupPacketTest, EmptyIndexStops) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(StopCode([this] { WriteSoupPacket(&sel_, opt_.fQuiet); }), 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Terminating:  first_key error\n");
}

}  // namespace
