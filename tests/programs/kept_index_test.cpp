// The index file zelk keeps at log level 500, byte for byte: for a table of
// selections (none, one, a few hundred, tens of thousands with equal keys,
// keys cut at 119 bytes) its length and digest are those the index gave
// before its blocks were held in memory (each block then went to the file
// when its cache slot was taken). The bases are made here, the same bytes
// every time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "tests/programs/soup_reader.h"
#include "tests/testutil/run_program.h"

namespace {

// FNV-1a, 64 bits.
uint64_t Digest(const std::string& s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

const char* const kMon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Message i of a family of n distinct ones: senders, groups, subjects and
// dates repeat with different periods, so keys share long prefixes.
std::string Message(int i) {
  char sz[400];
  std::snprintf(sz, sizeof sz,
                "From: user%d@example.org (User %d)\nNewsgroups: comp.test.group%d%s\n"
                "Subject: %sTopic %d of the kept index\nDate: %d %s %d %02d:%02d:00 GMT\n"
                "Message-ID: <%d@kept.test>\n\n%s\n",
                i % 37, i % 37, i % 11, i % 5 == 0 ? ",alt.test" : "", i % 3 == 0 ? "Re: " : "",
                i % 53, 1 + i % 28, kMon[i % 12], 1993 + i % 7, i % 24, i % 60, i,
                std::string(20 + i % 200, static_cast<char>('a' + i % 26)).c_str());
  return sz;
}

// Subject, sender and groups full of characters the listing escapes: keys
// longer than 119 bytes, cut before the escape the cut would split, so they
// end up 115 to 119 bytes long.
std::string LongKeyMessage(int i) {
  std::string sAmps(40 + i % 10, '&');
  return "From: \"<" + sAmps + ">\" <x" + std::to_string(i) + "@example.org>\nNewsgroups: " +
         "a&b<c>d" + std::to_string(i % 9) + "\nSubject: " + std::string(i % 5, 'x') + sAmps +
         "<>" + std::to_string(i) +
         "\nDate: " + std::to_string(1 + i % 28) + " Mar 1998 10:00:00 GMT\n\nbody\n";
}

// The one index file a run with TMPDIR at sTmp left there, or "".
std::string KeptIndex(const std::string& sTmp) {
  std::vector<std::string> a;
  if (DIR* pd = opendir(sTmp.c_str())) {
    while (const dirent* pe = readdir(pd))
      if (pe->d_name[0] != '.') a.push_back(sTmp + "/" + pe->d_name);
    closedir(pd);
  }
  return a.size() == 1 ? a[0] : "";
}

struct Bases {
  testutil::ScratchDir dir;
  std::string sDistinct, sRepeated, sLongKeys;
  Bases() {
    std::vector<std::string> a;
    for (int i = 0; i < 3000; ++i) a.push_back(Message(i));
    sDistinct = dir.Write("distinct.9x", soupread::V9Base(a));
    a.clear();
    for (int i = 0; i < 24000; ++i) a.push_back(Message(i % 400));  // each one 60 times
    sRepeated = dir.Write("repeated.9x", soupread::V9Base(a));
    a.clear();
    for (int i = 0; i < 600; ++i) a.push_back(LongKeyMessage(i));
    sLongKeys = dir.Write("longkeys.9x", soupread::V9Base(a));
  }
};

TEST(KeptIndex, SameBytesAsBeforeTheBlocksWereHeld) {
  Bases bases;
  const struct {
    const char* pszName;
    std::vector<std::string> asArgs;
    size_t cbWant;
    uint64_t ulWant;  // made by zelk at commit ade1b5c
  } aCases[] = {
      // clang-format off
      {"none", {"-Oh", "-Snothing like this", bases.sDistinct}, 1032, 0xda2db844f5fc53ec},
      {"one, in the root", {"-Oh", "-H<17@kept.test>", bases.sDistinct}, 1032, 0x9ea827bf08c94e52},
      {"a few hundred", {"-Oh", "-Ncomp.test.group3", bases.sDistinct}, 43016, 0x0a4982d470a1dfbe},
      {"all of 3,000 as a packet", {bases.sDistinct}, 129032, 0xd1f9dd0a8e0896f6},
      {"24,000 with equal keys", {"-Oh", bases.sRepeated}, 5420040, 0x1709c1f00dfa9860},
      {"24,000 with equal keys as a packet", {bases.sRepeated}, 983048, 0x23f88d2c83ec099e},
      {"keys cut at 119 bytes", {"-Oh", bases.sLongKeys}, 111624, 0x1bfddd00480ca678},
      // clang-format on
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.pszName);
    testutil::ScratchDir dir;
    dir.Write("home/yarn/newsrc", "");
    mkdir((dir / "tmp").c_str(), 0755);
    mkdir((dir / "run").c_str(), 0755);
    testutil::RunOptions opt;
    opt.args = {"-q", "-L500"};
    opt.args.insert(opt.args.end(), c.asArgs.begin(), c.asArgs.end());
    opt.sDir = dir / "run";
    opt.env = {{"HOME", dir / "home"}, {"TMPDIR", dir / "tmp"}};
    auto r = testutil::Run("zelk", opt);
    ASSERT_EQ(r.iExit, 0) << r.sOut;
    const std::string sKept = KeptIndex(dir / "tmp");
    ASSERT_NE(sKept, "");
    std::string sIndex = testutil::ReadFile(sKept);
    char szDigest[24];
    std::snprintf(szDigest, sizeof szDigest, "0x%016llx",
                  static_cast<unsigned long long>(Digest(sIndex)));
    EXPECT_EQ(sIndex.size(), c.cbWant);
    EXPECT_EQ(Digest(sIndex), c.ulWant) << szDigest;
    // The dump tool finds it consistent.
    testutil::RunOptions optDump;
    optDump.args = {sKept};
    auto dump = testutil::Run("btreedump", optDump);
    EXPECT_EQ(dump.iExit, 0) << dump.sOut.substr(dump.sOut.size() > 500 ? dump.sOut.size() - 500 : 0);
  }
}

}  // namespace
