// Optional: a SOUP packet of every article of the real news corpus, when it
// is present beside the source tree. Each article must arrive in exactly one
// area, and each area must be a newsgroup that its articles were posted to.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/programs/soup_reader.h"
#include "tests/testutil/run_program.h"

namespace {

const std::string kCorpus = std::string(ZELK_SOURCE_DIR) + "/../shared/corpus/news-mini";

void ListFiles(const std::string& sDir, std::vector<std::string>* pas) {
  DIR* pd = opendir(sDir.c_str());
  if (pd == nullptr) return;
  while (dirent* pe = readdir(pd)) {
    std::string sName = pe->d_name;
    if (sName == "." || sName == "..") continue;
    std::string sPath = sDir + "/" + sName;
    struct stat st {};
    if (stat(sPath.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      ListFiles(sPath, pas);
    else if (S_ISREG(st.st_mode))
      pas->push_back(sPath);
  }
  closedir(pd);
}

// The header lines of an article (up to its first empty line).
std::string Header(const std::string& s) {
  size_t i = s.find("\n\n");
  return i == std::string::npos ? s : s.substr(0, i + 1);
}

bool HasLine(const std::string& sHeader, const std::string& sName) {
  return sHeader.compare(0, sName.size(), sName) == 0 ||
         sHeader.find("\n" + sName) != std::string::npos;
}

// The names of the Newsgroups line, split at blanks, tabs, CRs and commas.
std::vector<std::string> GroupNames(const std::string& sHeader) {
  std::vector<std::string> a;
  size_t i = sHeader.compare(0, 11, "Newsgroups:") == 0 ? 0 : sHeader.find("\nNewsgroups:");
  if (i == std::string::npos) return a;
  i = sHeader.find(':', i) + 1;
  std::string sLine = sHeader.substr(i, sHeader.find('\n', i) - i);
  std::string sName;
  for (char c : sLine + " ") {
    if (c == ' ' || c == ',' || c == '\t' || c == '\r') {
      if (!sName.empty()) a.push_back(sName);
      sName.clear();
    } else {
      sName += c;
    }
  }
  return a;
}

TEST(CorpusSoup, EveryArticleInOneAreaOfAGroupItWasPostedTo) {
  struct stat st {};
  if (stat(kCorpus.c_str(), &st) != 0) GTEST_SKIP() << "optional corpus test: no corpus at " << kCorpus;
  testutil::ScratchDir dir;
  dir.Write("home/yarn/newsrc", "");
  dir.Write("run/.keep", "");

  testutil::RunOptions mk;
  mk.args = {"--version", "9", "--dir", kCorpus, "-o", dir / "news.9x"};
  testutil::RunResult r = testutil::Run("mkbase", mk);
  ASSERT_EQ(r.iExit, 0) << r.sErr;

  testutil::RunOptions opt;
  opt.args = {"-q", "-S*", dir / "news.9x"};
  opt.env["HOME"] = dir / "home";
  opt.sDir = dir / "run";
  r = testutil::Run("zelk", opt);
  ASSERT_EQ(r.iExit, 0) << r.sOut;

  // What should be selected: every article with a Subject and a Date line.
  std::vector<std::string> asFiles;
  ListFiles(kCorpus, &asFiles);
  std::map<std::string, int> expected;
  for (const std::string& sPath : asFiles) {
    std::string s = testutil::ReadFile(sPath);
    std::string sHeader = Header(s);
    if (HasLine(sHeader, "Subject: ") && HasLine(sHeader, "Date: ")) expected[s]++;
  }
  ASSERT_GT(expected.size(), 1000u);

  std::map<std::string, int> got;
  for (const soupread::Area& area : soupread::ParseAreas(r.File("AREAS"))) {
    std::string sArea = r.File(area.sNumber + ".MSG");
    if (area.sKind == "bn") {
      for (const std::string& s : soupread::ReadBinaryMail(sArea)) {
        got[s]++;
        EXPECT_TRUE(GroupNames(Header(s)).empty()) << "news filed as mail:\n" << Header(s);
      }
      continue;
    }
    for (const std::string& s : soupread::ReadRnews(sArea)) {
      got[s]++;
      std::vector<std::string> asNames = GroupNames(Header(s));
      EXPECT_NE(std::find(asNames.begin(), asNames.end(), area.sName), asNames.end())
          << "filed in " << area.sName << ":\n"
          << Header(s);
    }
  }
  EXPECT_TRUE(got == expected) << got.size() << " distinct articles in the packet, "
                               << expected.size() << " expected";

  if (soupread::SnSpool::Bin().empty()) GTEST_SKIP() << "sn could not be fetched";
  soupread::CheckWithSn(r.files);
}

}  // namespace
