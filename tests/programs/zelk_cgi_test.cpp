// zelk's CGI front end: the page head, the refusals and the form fields that
// become nothing. Selection through the form is tested with real bases in
// zelk_cgi_search_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/testutil/run_program.h"

namespace {

using namespace cgitest;

// Runs the zelk program on small posted forms and checks what comes back: the page on standard
// output, the records in zelk.log and, where the run must stop, exit code 3. GoogleTest builds the
// fixture anew for each test, so the scratch folder passed as the base root is not shared. Page
// comparisons put the head before the reason, because zelk has already sent its head when it
// stops.
class ZelkCgiFrontTest : public ::testing::Test {
 protected:
  testutil::ScratchDir root_;
};

TEST_F(ZelkCgiFrontTest, GetIsRefusedAfterTheHead) {
  auto r = PostZelk("FILE=x", root_.path(), {}, {{"REQUEST_METHOD", "GET"}});
  EXPECT_EQ(r.iExit, 3);
  EXPECT_EQ(r.sOut, kType + kZelkHead + Echo("Zelk invoked as wrong kind of (not POST) cgi-bin") +
                        kTrailer);
  // The whole list is compared, so an extra record or a changed order fails too.
  EXPECT_EQ(LogRecords(r.File("zelk.log")),
            (std::vector<std::string>{
                "{000} Received unexpected value for REQUEST_METHOD:  GET",
                "{000} Terminating:  Zelk invoked as wrong kind of (not POST) cgi-bin"}));
}

TEST_F(ZelkCgiFrontTest, MissingSettingsStopAfterTheHead) {
  // Just the keys of env are used below; the empty values stand for nothing.
  const struct {
    std::map<std::string, std::string> env;
    std::string sReason;
  } cases[] = {
      {{{"MSGBASE_ROOT", ""}}, "MSGBASE_ROOT environment variable not set"},
      {{{"CONTENT_LENGTH", ""}}, "CONTENT_LENGTH environment variable not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sReason);
    testutil::RunOptions opt;
    // Start from a complete environment, so that each case lacks exactly one variable. The length
    // 6 is that of "FILE=x".
    opt.env = {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "6"}, {"MSGBASE_ROOT", root_.path()}};
    for (const auto& [k, v] : c.env) opt.env.erase(k);  // unset, not empty
    opt.sStdin = "FILE=x";
    auto r = testutil::Run("zelk", opt);
    EXPECT_EQ(r.iExit, 3);
    EXPECT_EQ(r.sOut, kType + kZelkHead + Echo(c.sReason) + kTrailer);
    EXPECT_EQ(LogRecords(r.File("zelk.log")),
              std::vector<std::string>{"{000} Terminating:  " + c.sReason});
  }
}

TEST_F(ZelkCgiFrontTest, UnknownAndDashFileFieldsAreLoggedUpperCased) {
  // -L600 as a file value would raise the threshold and fill the log with
  // progress lines; refused, the log holds the warnings only.
  auto r = PostZelk("submit=Search&Body=&junk=&FILE=-L600&myfile=-Oh&x%41=1", root_.path());
  // Body and junk are empty and leave no warning, though junk is no known field. The name x%41 is
  // logged as X%41, not XA: it is upper-cased without its escape being decoded.
  EXPECT_EQ(RecordsAt(r.File("zelk.log"), "300"),
            (std::vector<std::string>{"{300} Could not decode variable SUBMIT",
                                      "{300} Could not decode variable FILE",
                                      "{300} Could not decode variable MYFILE",
                                      "{300} Could not decode variable X%41"}));
  for (const char* pszLevel : {"400", "600"}) {
    EXPECT_EQ(RecordsAt(r.File("zelk.log"), pszLevel), std::vector<std::string>{});
  }
  EXPECT_EQ(r.sOut.find("Could not decode"), std::string::npos);  // log only
}

TEST_F(ZelkCgiFrontTest, NoUsableFileFieldStops) {
  // The last two cases do name a file, but a length of 0 or one that is no number ends like a form
  // without fields.
  const struct {
    std::string sForm;
    std::string sLength;  // "" = the body's length
  } cases[] = {
      {"SUBJECT=x", ""},
      {"FILE=&SUBJECT=x", ""},
      {"", ""},
      {"FILE=" + (root_ / "a.9x"), "0"},
      {"FILE=" + (root_ / "a.9x"), "abc"},
  };
  for (const auto& c : cases) {
    // The length is part of the trace because the last two cases share one form.
    SCOPED_TRACE(c.sForm + " length " + c.sLength);
    std::map<std::string, std::string> env;
    if (!c.sLength.empty()) env["CONTENT_LENGTH"] = c.sLength;
    auto r = PostZelk(c.sForm, root_.path(), {}, env);
    EXPECT_EQ(r.iExit, 3);
    EXPECT_EQ(r.sOut, kType + kZelkHead + Echo("no files to search were specified") + kTrailer);
  }
}

}  // namespace
