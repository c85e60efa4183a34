// The part probe: a search that leaves out the text parts that cannot hold
// its body pattern selects exactly what the search that decodes every part
// selects. Random mails are built from pieces chosen to meet the probe's
// edges: a pattern split by tags, given by a numeric character reference,
// cut by a soft line break or spelled with letters outside ASCII that fold
// to ASCII ones, and encodings that do not keep ASCII where it stands.
#include "search/match/partprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "search/decode/dmatch.h"
#include "search/match/criteria.h"
#include "search/match/headerwalk.h"
#include "search/match/pattern.h"
#include "search/scan/piecefind.h"

namespace {

struct Search {
  int iCrit;
  const char* pszPat;
  bool fCase, fNot, fRegex;
};

// Criteria as the switch reader builds them for one search, decoded too;
// with fProbe false their scratch carries no probe.
Criteria Make(const Search& s, bool fProbe) {
  Criteria crit;
  crit.afHdrNeed[HDR_DATE] = 1;
  crit.fHdrScan = 1;
  EXPECT_EQ(0, MakeCriterion(s.pszPat, s.fRegex, s.fCase, s.fNot, &crit.aCrit[s.iCrit]));
  MarkCritNeeds(&crit, s.iCrit);
  int iRefused;
  EXPECT_TRUE(MakeDecodedPatterns(&crit, &iRefused, nullptr, 0));
  Criteria::DecodeScratch* pScratch = crit.Scratch();
  EXPECT_NE(pScratch, nullptr);
  if (!fProbe && pScratch) pScratch->probe = PartProbe{};
  return crit;
}

int Select(const Criteria& crit, const std::string& sMsg) {
  std::vector<char> text(sMsg.begin(), sMsg.end());
  text.push_back('\0');
  MSGVIEW view;
  return TestMessage(crit, text.data(), static_cast<uint32_t>(sMsg.size()), &view);
}

// Quoted-printable with soft line breaks and needless escapes anywhere,
// often, seldom or never.
std::string Qp(const std::string& s, std::mt19937& rng) {
  static const char* const kHex = "0123456789ABCDEF";
  const uint32_t kOneIn[] = {8, 40, 0};
  const uint32_t n = kOneIn[rng() % 3];
  std::string o;
  for (unsigned char ch : s) {
    if (n != 0 && rng() % n == 0) o += rng() % 2 ? "=\n" : "= \r\n";
    if (ch == '=' || ch >= 0x80 || (n != 0 && rng() % n == 0)) {
      o += '=';
      o += kHex[ch >> 4];
      o += kHex[ch & 15];
    } else {
      o += static_cast<char>(ch);
    }
  }
  return o + "\n";
}

std::string Base64(const std::string& s) {
  static const char* const kAlpha =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string o;
  size_t cLine = 0;
  for (size_t i = 0; i < s.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(s[i]) << 16;
    if (i + 1 < s.size()) v |= static_cast<unsigned char>(s[i + 1]) << 8;
    if (i + 2 < s.size()) v |= static_cast<unsigned char>(s[i + 2]);
    o += kAlpha[(v >> 18) & 63];
    o += kAlpha[(v >> 12) & 63];
    o += i + 1 < s.size() ? kAlpha[(v >> 6) & 63] : '=';
    o += i + 2 < s.size() ? kAlpha[v & 63] : '=';
    if ((cLine += 4) >= 76) {
      o += '\n';
      cLine = 0;
    }
  }
  return o + "\n";
}

struct Charset {
  const char* pszLabel;  // null: no charset parameter
  std::vector<std::string> aPieces;
};

// Pieces of text in each charset's bytes. The ASCII ones are shared.
const std::vector<std::string> kAscii = {
    "q1x9zz", "Q1X9ZZ", "q1", "x9zz", "bar", "sky", "kiss", "stanbul", " ", "\n", "the of and ",
    "q1<b>x9</b>zz", "q&#49;x9zz", "&#x51;1X9ZZ", "q1&amp;x9zz", "<p>", "</p>", "<br>", "&lt;",
    "<!-- q1x9zz -->", "<script>q1x9zz</script>", "q1\r\nx9zz", "Kbar", "Sky"};
const std::vector<Charset> kCharsets = {
    {"utf-8", {"caf\xC3\xA9", "\xE2\x84\xAA" "bar", "\xC5\xBF" "ky", "\xC4\xB0" "stanbul", "\xE6\x9D\xB1"}},
    {"windows-1252", {"caf\xE9", "\xE9", "\x9F"}},
    {"iso-8859-9", {"\xDD" "stanbul", "\xFD" "stanbul"}},  // İ and dotless ı
    {"koi8-r", {"\xD0\xD2\xC9", "\xEB"}},
    {"shift_jis", {"\x93\x71", "\x82\xA0", "\x81" "x", "\x93"}},  // trails in ASCII's range
    {"gbk", {"\x81\x30\x81\x30", "\xC4\xE3", "\xA1" "q"}},
    {"iso-2022-jp", {"q1\x1B(Bx9zz", "\x1B$B\x45\x6C\x1B(B", "\x1B(J" "q1x9zz"}},
    {"utf-16le", {}},
    {nullptr, {"caf\xE9", "caf\xC3\xA9", "\xC4\xB0" "stanbul"}},
};

std::string PartText(const Charset& cs, std::mt19937& rng) {
  std::string s;
  // Some parts long enough for the widest vector steps of the probe.
  const int n = 1 + static_cast<int>(rng() % (rng() % 4 == 0 ? 60 : 12));
  for (int i = 0; i < n; ++i) {
    if (!cs.aPieces.empty() && rng() % 3 == 0) {
      s += cs.aPieces[rng() % cs.aPieces.size()];
    } else {
      s += kAscii[rng() % kAscii.size()];
    }
  }
  if (std::string(cs.pszLabel ? cs.pszLabel : "") == "utf-16le") {
    std::string w;
    for (char ch : s) {
      w += ch;
      w += '\0';
    }
    return w;
  }
  return s;
}

// One leaf part: its header lines and body.
std::string Part(std::mt19937& rng) {
  const Charset& cs = kCharsets[rng() % kCharsets.size()];
  const bool fHtml = rng() % 3 == 0;
  std::string sText = PartText(cs, rng);
  if (fHtml) sText = "<html><body>" + sText + "</body></html>";
  std::string sHead = std::string("Content-Type: text/") + (fHtml ? "html" : "plain");
  if (cs.pszLabel) sHead += std::string("; charset=") + cs.pszLabel;
  sHead += "\n";
  switch (rng() % 3) {
    case 0:
      return sHead + "Content-Transfer-Encoding: quoted-printable\n\n" + Qp(sText, rng);
    case 1:
      return sHead + "Content-Transfer-Encoding: base64\n\n" + Base64(sText);
    default:
      return sHead + "\n" + sText + "\n";
  }
}

std::string Mail(std::mt19937& rng) {
  static const char* const kSubjects[] = {"s", "q1\n x9zz", "=?utf-8?q?q1x9zz?=", "q1\r\n\tx9zz",
                                          "=?iso-2022-jp?b?cTEbKEJ4OXp6?=", "Q1X9ZZ"};
  const std::string sHead = std::string("From: a@example.org\nSubject: ") +
                            kSubjects[rng() % std::size(kSubjects)] +
                            "\nDate: Mon, 02 Feb 1998 10:00:00 +0000\nMIME-Version: 1.0\n";
  switch (rng() % 3) {
    case 0:
      return sHead + Part(rng);
    case 1: {
      std::string s = sHead + "Content-Type: multipart/alternative; boundary=\"zz\"\n\n";
      const int n = 1 + static_cast<int>(rng() % 3);
      for (int i = 0; i < n; ++i) s += "--zz\n" + Part(rng);
      return s + "--zz--\n";
    }
    default:
      return sHead + "Content-Type: message/rfc822\n\nFrom: b@example.org\nSubject: inner\n" +
             Part(rng);
  }
}

TEST(PartProbeTest, SelectsWhatDecodingEveryPartSelects) {
  const std::vector<Search> kSearches = {
      {CRIT_BODY, "q1x9zz", true, false, false},  {CRIT_BODY, "Q1X9ZZ", false, false, false},
      {CRIT_BODY, "kbar", false, false, false},   {CRIT_BODY, "sky", false, false, false},
      {CRIT_BODY, "istanbul", false, false, false},
      {CRIT_BODY, "caf\xC3\xA9", true, false, false},
      {CRIT_WHOLE, "x9zz", true, false, false},   {CRIT_BODY, "1x9", false, false, false},
      {CRIT_BODY, "q1x9zz", true, true, false},   {CRIT_BODY, "q1.9", true, false, true},
      {CRIT_WHOLE, "q1 x9zz", true, false, false}, {CRIT_WHOLE, "Q1X9", false, false, false},
  };
  std::mt19937 rng(26);
  std::vector<std::string> aMails;
  for (int i = 0; i < 1500; ++i) aMails.push_back(Mail(rng));
  for (const Search& s : kSearches) {
    const Criteria probed = Make(s, true);
    const Criteria full = Make(s, false);
    int cSelected = 0, cLeftOut = 0;
    for (const std::string& sMail : aMails) {
      const int iFull = Select(full, sMail);
      ASSERT_EQ(iFull, Select(probed, sMail)) << s.pszPat << " on\n" << sMail;
      cSelected += iFull;
      cLeftOut += probed.Scratch()->dec.PartsLeftOut() > 0;
    }
    // Both answers occur, and a probe that is on leaves parts out.
    EXPECT_GT(cSelected, 0) << s.pszPat;
    EXPECT_LT(cSelected, static_cast<int>(aMails.size())) << s.pszPat;
    const bool fOn = !s.fNot && !s.fRegex;
    EXPECT_EQ(fOn, probed.Scratch()->probe.Active()) << s.pszPat;
    if (fOn) {
      EXPECT_GT(cLeftOut, 0) << s.pszPat;
    }
  }
}

// Quoted-printable judged as stored: what an escape or a soft line break
// may give to the pattern is undone first.
TEST(PartProbeTest, QuotedPrintableCasesThatMatter) {
  const struct {
    const char* pszType;
    const char* pszBody;
    const char* pszPat;
    bool fCase;
    int iWant;
  } aCase[] = {
      {"plain", "q1=\nx9zz", "q1x9zz", true, 1},          // a soft break in the pattern
      {"plain", "q1 =  \r\nx9zz", "q1 x9zz", true, 1},   // blanks before and after it
      {"plain", "q=31x9zz", "q1x9zz", true, 1},            // an escape of an ASCII byte
      {"plain", "=51=31X9ZZ", "q1x9zz", false, 1},         // of both cases
      {"plain", "q1x9z=\nz", "q1x9zz", true, 1},          // one byte after the break
      {"plain", "=E9q1=\n=E9x9zz", "q1x9zz", true, 0},    // bytes between the halves
      {"plain", "q=41=\n1x9zz", "q1x9zz", true, 0},       // an escape before a break
      {"plain", "q1x9=3Dzz", "q1x9zz", true, 0},
      {"plain", "q1x9zz=\n", "q1x9zz", true, 1},
      {"html", "q=26#49;x9zz", "q1x9zz", true, 1},         // an escaped '&' of a reference
      {"html", "q&=\n#49;x9zz", "q1x9zz", true, 1},       // a reference cut by a soft break
      {"html", "=26#113;1x9zz", "q1x9zz", true, 1},        // the only 'q' from a reference
      {"html", "&=\n#113;1x9zz", "q1x9zz", true, 1},
      {"html", "=26#113;1X9ZZ", "Q1x9zz", false, 1},
      {"html", "q<b>=31</b>x9zz", "q1x9zz", true, 1},
      {"html", "q&=\n#x7a;x9zz", "qzx9zz", true, 1},
      {"html", "q<b>1</b>x9=\nzz", "q1x9zz", true, 1},
      {"html", "q=E9 1 x9", "q1x9zz", true, 0},
  };
  for (const auto& c : aCase) {
    const std::string sMail =
        std::string("From: a@example.org\nDate: Mon, 02 Feb 1998 10:00:00 +0000\n"
                    "Content-Type: text/") +
        c.pszType + "; charset=windows-1252\nContent-Transfer-Encoding: quoted-printable\n\n" +
        c.pszBody + "\n";
    const Search s{CRIT_BODY, c.pszPat, c.fCase, false, false};
    EXPECT_EQ(c.iWant, Select(Make(s, false), sMail)) << c.pszBody;
    EXPECT_EQ(c.iWant, Select(Make(s, true), sMail)) << c.pszBody;
  }
}

// Folded text is searched for the folded pattern; the bytes of a part need
// not hold the ASCII letters that letters outside ASCII fold to, so the
// probe's run leaves exactly those out.
TEST(PartProbeTest, OnlyTheFoldTargetsAreAsciiFoldsOfOtherLetters) {
  std::string sFound;
  for (uint32_t cp = 0x80; cp < 0x110000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char ach[4];
    TextOut one(ach, 4);
    one.PutCodePoint(cp);
    char achFold[8];
    const int32_t cb = FoldUtf8(ach, one.Size(), achFold, sizeof achFold);
    if (cb == 1 && sFound.find(achFold[0]) == std::string::npos) sFound += achFold[0];
  }
  std::sort(sFound.begin(), sFound.end());
  EXPECT_EQ(std::string(PartProbe::FOLD_TARGETS), sFound);
}

std::vector<std::string> RandomMails(int n) {
  std::mt19937 rng(2026);
  std::vector<std::string> aMails;
  for (int i = 0; i < n; ++i) aMails.push_back(Mail(rng));
  return aMails;
}

// Without what MayDecodeNewAscii looks for, every run of ASCII without
// blanks or line ends in the decoded text stands in the bytes.
TEST(PartProbeTest, WithoutNewAsciiTheDecodedRunsStandInTheBytes) {
  MimeDecoder dec;
  int cWithout = 0, cWith = 0;
  for (const std::string& sMail : RandomMails(3000)) {
    if (MayDecodeNewAscii(sMail.data(), static_cast<int32_t>(sMail.size()))) {
      ++cWith;
      continue;
    }
    ++cWithout;
    dec.Decode(sMail.data(), static_cast<int32_t>(sMail.size()));
    const std::string sText(dec.Text(), static_cast<size_t>(dec.Size()));
    for (size_t i = 0; i < sText.size();) {
      size_t j = i;
      while (j < sText.size() && static_cast<unsigned char>(sText[j]) > ' ' &&
             static_cast<unsigned char>(sText[j]) < 0x80)
        ++j;
      ASSERT_NE(sMail.find(sText.substr(i, j - i)), std::string::npos)
          << "'" << sText.substr(i, j - i) << "' of\n" << sText << "\nfrom\n" << sMail;
      i = j + 1;
    }
  }
  EXPECT_GT(cWithout, 150);
  EXPECT_GT(cWith, 300);
}

// The piece test with decoded matching: a text it turns away is one the
// message tests reject.
TEST(PartProbeTest, ThePieceTestTurnsAwayOnlyWhatTheTestsReject) {
  const std::vector<Search> kSearches = {
      {CRIT_BODY, "q1x9zz", true, false, false},  {CRIT_BODY, "Q1X9ZZ", false, false, false},
      {CRIT_WHOLE, "q1 x9zz", true, false, false}, {CRIT_WHOLE, "Q1X9", false, false, false},
      {CRIT_BODY, "kbar", false, false, false},   {CRIT_BODY, "istanbul", false, false, false},
  };
  const std::vector<std::string> aMails = RandomMails(3000);
  for (const Search& s : kSearches) {
    const Criteria crit = Make(s, true);
    const PieceFinder finder = MakePieceFinder(crit);
    ASSERT_TRUE(finder.fOn && finder.fSources) << s.pszPat;
    int cAway = 0, cSelected = 0;
    for (const std::string& sMail : aMails) {
      const int iTested = Select(crit, sMail);
      cSelected += iTested;
      if (!MayPass(finder, sMail.data(), sMail.size())) {
        ++cAway;
        ASSERT_EQ(0, iTested) << s.pszPat << " turned away\n" << sMail;
      }
    }
    EXPECT_GT(cAway, 0) << s.pszPat;
    EXPECT_GT(cSelected, 0) << s.pszPat;
  }
}

// Where the new-ASCII check says the date walk starts: the first line that
// begins "Date: " before a NUL or the LF pair ends the walk, else the end.
TEST(PartProbeTest, TheNewAsciiCheckFindsTheDateWalksFirstLine) {
  auto fnReference = [](const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (i == 0 || s[i - 1] == '\n') {
        if (s.compare(i, 6, "Date: ") == 0) return static_cast<int32_t>(i);
      }
      if (s[i] == '\0') break;
      if (s[i] == '\n' && i + 1 < s.size() && s[i + 1] == '\n') break;
    }
    return static_cast<int32_t>(s.size());
  };
  static const char* const kLines[] = {
      "Date: Mon, 02 Feb 1998 10:00:00 +0000\n", "Delivered-To: d@example.org\n",
      "Content-Type: text/plain; charset=iso-8859-1\n", "Cc: c@example.org\n", "X-Date: no\n",
      "Received: from a\n\tby b; Date: not a line start\n", "Subject: D\n",
      "Content-Type: multipart/mixed; boundary=b\n", "Date:no blank\n", "\n", "body\n", "D\n"};
  std::mt19937 rng(17);
  int cFalse = 0, cDated = 0;
  for (int k = 0; k < 20000; ++k) {
    std::string s;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      const uint32_t r = rng() % (std::size(kLines) + 1);
      s += r == std::size(kLines) ? std::string("N\0", 2) + "\n" : std::string(kLines[r]);
    }
    if (rng() % 4 == 0) s += std::string(rng() % 90, 'x');  // a step's edge, a text cut short
    int32_t iDate = -1;
    if (MayDecodeNewAscii(s.data(), static_cast<int32_t>(s.size()), &iDate)) continue;
    ++cFalse;
    ASSERT_EQ(fnReference(s), iDate) << s;
    cDated += iDate < static_cast<int32_t>(s.size());
  }
  EXPECT_GT(cFalse, 10000);
  EXPECT_GT(cDated, 3000);
}

}  // namespace

