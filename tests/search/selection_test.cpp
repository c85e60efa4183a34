// Switches as a user types them, read by the switch reader, select the right
// messages of a small set: one check per kind of criterion.
#include <string>
#include <vector>

#include "selection_fixture.h"

namespace {

const char* const kaMsg[] = {
    // 0: news
    "Path: news.example!alpha\nFrom: Ann <ann@example.org>\nNewsgroups: comp.lang.c\n"
    "Subject: Re: Pointer question\nDate: Sun, 06 Nov 1994 08:49:37 GMT\n\nUse a const pointer.\n",
    // 1: mail
    "Return-Path: <bob@mail.example>\nFrom: Bob <bob@mail.example>\nSubject: Meeting on Friday\n"
    "Date: Mon, 24 Feb 1997 10:00:00 +0100\n\nThe meeting moves to room 4.\n",
    // 2: news, subject continued on a second line
    "Path: relay.example!beta\nFrom: Cy <cy@example.net>\nNewsgroups: rec.bicycles.tech\n"
    "Subject: Spoke tension\n\tand wheel truing\nDate: 25 Feb 1997 09:12:00 GMT\n\n"
    "Tension the SPOKES evenly.\n",
    // 3: no Date: line
    "Path: news.example!gamma\nFrom: Dee <dee@example.com>\nNewsgroups: comp.lang.c\n"
    "Subject: No date here\n\nA pointer.\n",
    // 4: a date nobody can read
    "Path: news.example!delta\nFrom: Eve <eve@example.com>\nNewsgroups: alt.test\n"
    "Subject: test\nDate: sometime last week\n\nPOINTER\n",
};

class SelectionBySwitchesTest : public SelectionTest {
 protected:
  // Indexes of the messages selected under the switches.
  std::string Selected(std::vector<std::string> args) {
    args.insert(args.begin(), "zelk");
    args.push_back("base.9x");
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    RunDesc desc;
    ReadSwitches(static_cast<int>(args.size()), argv.data(), &desc);
    desc.crit.afHdrNeed[HDR_DATE] = 1;  // as the run driver forces them
    desc.crit.fHdrScan = 1;
    std::string sSel;
    for (size_t i = 0; i < std::size(kaMsg); ++i) {
      std::string sText = kaMsg[i];
      if (TestMessage(desc.crit, sText.data(), static_cast<uint32_t>(sText.size()), &view_))
        sSel += std::to_string(i);
    }
    return sSel;
  }
};

TEST_F(SelectionBySwitchesTest, EachKindOfCriterion) {
  const struct {
    std::vector<std::string> args;
    const char* pszWant;
  } aCase[] = {
      {{}, "0124"},
      {{"-s\\pointer"}, "0"},
      {{"-bpointer"}, "0"},
      {{"-b\\pointer"}, "04"},
      {{"-b!pointer"}, "124"},
      {{"-b\\!pointer"}, "12"},
      {{"-b!\\pointer"}, "0124"},  // '!' then '\': a negated plain "\pointer"
      {{"-s:truing$"}, "2"},
      {{"-s:^Spoke.*truing"}, ""},  // '.' does not cross the line end
      {{"-s\\:^re:"}, "0"},
      {{"-pnews.example"}, "04"},
      {{"-p\\MAIL.EXAMPLE"}, "1"},
      {{"-nrec.bicycles"}, "2"},
      {{"-fexample.org"}, "0"},
      {{"-hRe: Pointer"}, "0"},
      {{"-w\\room 4"}, "1"},
      {{"-DS19970225"}, "24"},
      {{"-DE19970224"}, "014"},
      {{"-DS19970224", "-DE19970225"}, "124"},
      {{"-bpointer", "-fAnn"}, "0"},
      {{"-bpointer", "-fBob"}, ""},
  };
  for (const auto& c : aCase) {
    std::string sArgs;
    for (const auto& s : c.args) sArgs += s + " ";
    EXPECT_EQ(c.pszWant, Selected(c.args)) << sArgs;
  }
}

}  // namespace
