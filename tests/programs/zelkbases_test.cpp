// zelkbases writes the list of bases the search page offers: every *.8x and
// *.9x file under the root, and nothing that leads outside it.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/testutil/run_program.h"

namespace {

// Runs zelkbases on folder trees built in a scratch folder and checks the JSON list, the messages
// on standard error and the exit code. The root is a subfolder of the scratch folder, which leaves
// room beside it for files that must not be listed. Root() just forms the path, so a test has to
// create the folder before the run.
class ZelkbasesTest : public ::testing::Test {
 protected:
  testutil::RunResult Run(std::vector<std::string> args) {
    testutil::RunOptions opt;
    opt.args = std::move(args);
    return testutil::Run("zelkbases", opt);
  }
  testutil::ScratchDir dir_;
  std::string Root() const { return dir_ / "root"; }
};

TEST_F(ZelkbasesTest, ListsBasesBelowTheRootAndNothingThatLeadsOutside) {
  // Names starting with a dot are left out, as is what lies below such a folder. folder.9x is a
  // folder and gets no entry itself, but the base inside it does. C.9X shows that the ending's
  // case does not matter.
  for (const char* pszName : {"a.9x", "sub/b.8x", "sub/deeper/C.9X", "notes.txt", ".hidden.9x",
                              ".git/x.9x", "q\"\\.9x", "folder.9x/inner.8x", "\xe9t\xe9.9x"}) {
    dir_.Write(std::string("root/") + pszName, "data");
  }
  dir_.Write("outside/secret.9x", "private");
  // A relative target is resolved from the link's own folder, so this one stays inside the root
  // and is listed under the link's name.
  ASSERT_EQ(symlink("a.9x", (Root() + "/link-in.9x").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "outside/secret.9x").c_str(), (Root() + "/link-out.9x").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), (Root() + "/dirlink").c_str()), 0);
  ASSERT_EQ(symlink("../sub", (Root() + "/sub/deeper/loop").c_str()), 0);

  auto r = Run({Root()});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  // Paths are relative to the root and in byte order, with quote and backslash escaped for JSON.
  EXPECT_EQ(r.sOut, "{\"bases\": [\n"
                        "  \"a.9x\",\n"
                        "  \"folder.9x/inner.8x\",\n"
                        "  \"link-in.9x\",\n"
                        "  \"q\\\"\\\\.9x\",\n"
                        "  \"sub/b.8x\",\n"
                        "  \"sub/deeper/C.9X\"\n"
                        " ]}\n");
  EXPECT_NE(r.sErr.find("passed over link-out.9x: it leads outside the root"), std::string::npos)
      << r.sErr;
  EXPECT_NE(r.sErr.find("not plain UTF-8"), std::string::npos) << r.sErr;
  // The message names the link but must not reveal its target.
  EXPECT_EQ(r.sErr.find("secret"), std::string::npos) << r.sErr;
}

TEST_F(ZelkbasesTest, WritesTheFileWholeWithMinusO) {
  dir_.Write("root/only.9x", "data");
  std::string sOut = dir_ / "bases.json";
  // An existing list must be replaced, not appended to.
  dir_.Write("bases.json", "old list");
  auto r = Run({"-o", sOut, Root()});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "");
  EXPECT_EQ(testutil::ReadFile(sOut),
            "{\"bases\": [\n  \"only.9x\"\n ]}\n");
  EXPECT_NE(access((sOut + ".tmp").c_str(), F_OK), 0);
}

TEST_F(ZelkbasesTest, EmptyRootAndBadArguments) {
  // Nothing is written below the root here, so without this call the run would end with "is not a
  // folder".
  mkdir(Root().c_str(), 0755);
  auto r = Run({Root()});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, "{\"bases\": []}\n");

  // Exit code 2 means wrong arguments, 1 a folder or output file that cannot be used.
  struct Case {
    std::vector<std::string> args;
    int iExit;
    const char* pszErr;
  } aCases[] = {
      {{}, 2, "usage: zelkbases [-o FILE] ROOT"},
      {{"-x", Root()}, 2, "usage:"},
      {{Root(), Root()}, 2, "usage:"},
      {{dir_ / "missing"}, 1, "is not a folder"},
      {{"-o", dir_ / "no/such/dir/bases.json", Root()}, 1, "cannot write"},
  };
  for (const auto& c : aCases) {
    auto rc = Run(c.args);
    EXPECT_EQ(rc.iExit, c.iExit) << c.pszErr;
    EXPECT_NE(rc.sErr.find(c.pszErr), std::string::npos) << rc.sErr;
    // A failed run prints no list, not even an empty one.
    EXPECT_EQ(rc.sOut, "");
  }
}

}  // namespace
