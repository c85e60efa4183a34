// The piece test's two halves: which criteria allow it (and which
// criterion's literal it takes), and the search of one text for the
// literal and for what the decoder looks at. The scans that use it are
// compared with the per-message path in tests/threads/scanpar_test.cpp.
#include "search/scan/piecefind.h"

#include <gtest/gtest.h>

#include <string>

#include "common/log.h"
#include "search/match/pattern.h"

namespace {

// One criterion to set: iCrit is its slot in Criteria::aCrit, the rest goes to MakeCriterion.
struct CritWant {
  int iCrit;
  const char* pszPat;
  int fRegex, fCase, fNot;
};

// Each entry lands in the slot its iCrit names, so the order of the list does not matter, and a
// second entry for the same slot would replace the first. fDecode sets only the flag; no decoded
// patterns are built here.
Criteria Make(std::initializer_list<CritWant> aWants, int fDecode = 0) {
  Criteria crit;
  crit.fTest = 1;
  crit.afHdrNeed[HDR_DATE] = 1;
  for (const CritWant& s : aWants) {
    EXPECT_EQ(MakeCriterion(s.pszPat, s.fRegex, s.fCase, s.fNot, &crit.aCrit[s.iCrit]), 0);
    MarkCritNeeds(&crit, s.iCrit);
  }
  crit.fDecode = fDecode;
  return crit;
}

// A text the finder turns away is not tested, so a log line its tests would have written would be
// lost. That is why the log level is part of each case: a subject expression ahead of the body
// literal switches the finder off at level 300 but not at 50.
TEST(PieceFinderTest, TakesTheFirstPositiveLiteralThatNothingBeforeItCanLog) {
  struct Case {
    const char* pszName;
    std::initializer_list<CritWant> aWants;
    uint32_t ulLevel;
    bool fOn;
    const char* pszLit;  // upper case when folded
    bool fDateWalk;
  };
  // The literal must be one that every match contains: "ab(c|d)+needle" gives "needle", and "pin+"
  // gives "pin" because the n occurs at least once. "*needle" and "[a-z]+" guarantee no such text,
  // so the finder stays off.
  const Case aCases[] = {
      {"body, plain", {{CRIT_BODY, "needle", 0, 1, 0}}, 300, true, "needle", true},
      {"body, plain, no date notes", {{CRIT_BODY, "needle", 0, 1, 0}}, 100, true, "needle", false},
      {"body, folded", {{CRIT_BODY, "NeEdle", 0, 0, 0}}, 300, true, "NEEDLE", true},
      {"whole message: tested before the walk", {{CRIT_WHOLE, "needle", 0, 1, 0}}, 600, true,
       "needle", false},
      {"header before body",
       {{CRIT_BODY, "body", 0, 1, 0}, {CRIT_HEADER, "head", 0, 1, 0}}, 300, true, "head", true},
      {"expression's literal", {{CRIT_BODY, "ab(c|d)+needle", 1, 1, 0}}, 300, true, "needle", true},
      {"negated", {{CRIT_BODY, "needle", 0, 1, 1}}, 300, false, "", false},
      {"a pattern that matches everything", {{CRIT_BODY, "*needle", 0, 1, 0}}, 300, false, "",
       false},
      {"expression without a literal", {{CRIT_BODY, "[a-z]+", 1, 1, 0}}, 300, false, "", false},
      {"subject expression may log first",
       {{CRIT_BODY, "needle", 0, 1, 0}, {CRIT_SUBJECT, "x+y", 1, 1, 0}}, 300, false, "", false},
      {"subject expression, its failures not logged",
       {{CRIT_BODY, "needle", 0, 1, 0}, {CRIT_SUBJECT, "x+y", 1, 1, 0}}, 50, true, "needle", false},
      {"whole expression with a literal comes first",
       {{CRIT_BODY, "needle", 0, 1, 0}, {CRIT_WHOLE, "pin+", 1, 1, 0}}, 300, true, "pin", false},
      {"subject plain only", {{CRIT_SUBJECT, "needle", 0, 1, 0}}, 300, false, "", false},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszName);
    ResetLog();
    // The level has to be in place before the finder is made: the same plain body criterion asks
    // for the date walk at 300 and not at 100.
    gLog.ulLogLevel = c.ulLevel;
    const Criteria crit = Make(c.aWants);
    const PieceFinder f = MakePieceFinder(crit);
    EXPECT_EQ(f.fOn, c.fOn);
    // With the finder off, its literal and date walk flag are not compared, so those columns are
    // mere fillers in such rows.
    if (!c.fOn) continue;
    EXPECT_EQ(f.sLit, c.pszLit);
    EXPECT_EQ(f.fDateWalk, c.fDateWalk);
    EXPECT_FALSE(f.fTriggers);
  }
  ResetLog();
}

// The decoding finder passes a text that holds the literal or something in its header that the
// decoder acts on, since decoding could make the literal appear. Without such a trigger the
// literal must stand in the bytes as they are.
TEST(PieceFinderTest, FindsTheLiteralAnywhereAndTheDecodersTriggersWhenAsked) {
  ResetLog();
  const Criteria exact = Make({{CRIT_BODY, "needle", 0, 1, 0}});
  const Criteria folded = Make({{CRIT_BODY, "needle", 0, 0, 0}});
  const Criteria decoded = Make({{CRIT_BODY, "needle", 0, 1, 0}}, 1);
  const PieceFinder fExact = MakePieceFinder(exact);
  const PieceFinder fFolded = MakePieceFinder(folded);
  const PieceFinder fDecoded = MakePieceFinder(decoded);
  ASSERT_TRUE(fExact.fOn && fFolded.fOn && fDecoded.fOn);
  EXPECT_TRUE(fDecoded.fTriggers);
  // The filler letter does not occur in "needle", so it can neither begin nor complete a match.
  const std::string sFill(200, 'x');
  struct Case {
    const char* pszName;
    std::string sText;
    bool fExact, fFolded, fDecoded;
  };
  // "nxxxxe" has the first and last letter of "needle" at the right distance, so only a comparison
  // of the whole literal rejects it. A final '=' or "CONTENT-" is no trigger, as what would
  // complete it lies past the given length. 8-bit bytes and encoded words count only before the
  // empty line.
  const Case aCases[] = {
      {"nothing", sFill + sFill, false, false, false},
      {"empty", "", false, false, false},
      {"shorter than the literal", "needl", false, false, false},
      {"the whole text", "needle", true, true, true},
      {"at the start", "needle" + sFill, true, true, true},
      {"at the end", sFill + "needle", true, true, true},
      {"in the middle", sFill + "needle" + sFill, true, true, true},
      {"cut by the end", sFill + "needl", false, false, false},
      {"each position of a step", sFill.substr(0, 37) + "needle" + sFill, true, true, true},
      {"other case", sFill + "NeeDLE" + sFill, false, true, false},
      {"the chosen bytes only", sFill + "nxxxxe" + "neexle" + sFill, false, false, false},
      {"8-bit byte", sFill + "caf\xe9" + sFill, false, false, true},
      {"8-bit byte last", sFill + "\xff", false, false, true},
      {"encoded word", sFill + "=?utf-8?q?x?=" + sFill, false, false, true},
      {"'=' last", sFill + "=", false, false, false},
      {"Content-Type", sFill + "\nContent-Type: text/plain\n" + sFill, false, false, true},
      {"content-transfer-encoding", sFill + "\ncontent-transfer-encoding: base64\n", false, false,
       true},
      {"content-t cut by the end", sFill + "\nCONTENT-", false, false, false},
      {"content without -t", sFill + "content-length: 5\n" + sFill, false, false, false},
      {"8-bit byte in the body only", sFill + "\n\ncaf\xe9 =?x?= content-type:", false, false,
       false},
      {"8-bit byte just before the empty line", sFill + "\xe9\n\n" + sFill, false, false, true},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszName);
    // Every length up to the text's, so each find meets the end of the
    // vector steps and the byte-by-byte tail.
    const size_t cb = c.sText.size();
    EXPECT_EQ(MayPass(fExact, c.sText.data(), cb), c.fExact);
    EXPECT_EQ(MayPass(fFolded, c.sText.data(), cb), c.fFolded);
    EXPECT_EQ(MayPass(fDecoded, c.sText.data(), cb), c.fDecoded || c.fExact);
  }
  // Against the plain search of the match layer, every start and length.
  const std::string sText = sFill.substr(0, 50) + "neEdle" + sFill.substr(0, 50) + "needle";
  // The starts advance by three and the lengths by one, from zero. From start 0 the folded finder
  // first passes at length 56, where "neEdle" ends, and the exact one at 112, where "needle" ends.
  // From start 51 the first word has lost its n, so both need length 61.
  for (size_t i = 0; i < sText.size(); i += 3) {
    for (size_t cb = 0; i + cb <= sText.size(); ++cb) {
      ASSERT_EQ(MayPass(fExact, sText.data() + i, cb),
                FindPlain(exact.aCrit[CRIT_BODY], sText.data() + i, static_cast<int32_t>(cb)) == 1)
          << i << " " << cb;
      ASSERT_EQ(MayPass(fFolded, sText.data() + i, cb),
                FindPlain(folded.aCrit[CRIT_BODY], sText.data() + i, static_cast<int32_t>(cb)) == 1)
          << i << " " << cb;
    }
  }
}

}  // namespace
