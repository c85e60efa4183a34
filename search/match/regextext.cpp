// Reading of regular-expression texts: the compiler's cost, back-references
// and the literal prefilter, over one lexer of bracket expressions.
#include "search/match/regextext.h"

#include <cstring>

#include "search/match/regex.h"

namespace {

constexpr long ATOMS_CAP = REGEX_ATOMS_MAX + 1;
constexpr long ANCHORS_CAP = REGEX_ANCHORS_MAX + 1;
// An empty group or alternative costs the compiler about three atoms.
constexpr long EMPTY_ALT_ATOMS = 3;

long AddSat(long a, long b, long cap) { return a + b < cap ? a + b : cap; }
long MulSat(long a, long b, long cap) {
  if (a <= 0 || b <= 0) return 0;
  return a > cap / b ? cap : a * b < cap ? a * b : cap;
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The closing ']' of a bracket expression that starts at p ('['), or the
// NUL that ends the text first. A ']' first (after '^') is a member; "[:",
// "[." and "[=" open classes that end at ":]", ".]" and "=]".
const char* BracketEnd(const char* p) {
  const char* q = p + 1;
  if (*q == '^') ++q;
  if (*q == ']') ++q;
  while (*q && *q != ']') {
    if (*q == '[' && (q[1] == ':' || q[1] == '.' || q[1] == '=')) {
      char chEnd = q[1];
      q += 2;
      while (*q && !(q[0] == chEnd && q[1] == ']')) ++q;
      if (*q) q += 2;
    } else {
      ++q;
    }
  }
  return q;
}

// For the readers that step on by one: the closing ']', or the last
// character when the text ends first.
const char* SkipBracket(const char* p) {
  const char* q = BracketEnd(p);
  return *q ? q : q - 1;
}

// A bound "{m}", "{m,}", "{m,n}", "{,n}" or "{,}" starting at p ('{'), read
// as the compiler reads it: a backslash and a character stand for that
// character ("\\,", "\\5"), except that "\\}" does not close the bound.
// Returns its closing '}', or null when the text is no bound (the compiler
// rejects it). Numbers saturate at lCap.
struct BOUND {
  long lMin = 0;
  long lMax = 0;  // lMin + 1 (at least 2) for "{m,}": one more copy and a star
};
const char* ReadBound(const char* p, long lCap, BOUND* pb) {
  const char* q = p + 1;
  long alNum[2] = {0, 0};
  bool afDigits[2] = {false, false};
  int iNum = 0;
  for (;;) {
    if (!*q) return nullptr;
    bool fEsc = *q == '\\' && q[1];
    char ch = fEsc ? q[1] : *q;
    const char* pszAt = q;
    q += fEsc ? 2 : 1;
    if (ch == '}' && !fEsc) {
      if (iNum == 0 && !afDigits[0]) return nullptr;
      pb->lMin = alNum[0] < lCap ? alNum[0] : lCap;
      pb->lMax = iNum == 0       ? pb->lMin
                 : afDigits[1]   ? alNum[1]
                 : pb->lMin + 1 < 2 ? 2
                                    : pb->lMin + 1;
      if (pb->lMax > lCap) pb->lMax = lCap;
      return pszAt;
    }
    if (ch == ',' && iNum == 0) {
      iNum = 1;
    } else if (IsDigit(ch)) {
      long& l = alNum[iNum];
      l = l < lCap ? l * 10 + (ch - '0') : lCap;
      afDigits[iNum] = true;
    } else {
      return nullptr;
    }
  }
}

bool IsAnchorEscape(char ch) {
  return ch == 'b' || ch == 'B' || ch == '<' || ch == '>' || ch == '`' || ch == '\'';
}

// One group being read (the whole expression is the outermost).
struct GROUP {
  long cTotal = 0;          // atoms so far
  long cLast = 0;           // atoms of the last item, which a repetition repeats
  long cAnchors = 0;        // anchors so far
  long cLastAnchors = 0;    // anchors of the last item
  bool fLastEmpty = false;  // the last item can match nothing
  bool fLastBare = false;   // the last item is an anchor standing alone: a
                            // repetition of it is the compiler's error
  bool fAltEmpty = true;    // the current alternative holds no item yet
  bool fBeforeLastNullable = true;  // every item before the last one of the
                                    // current alternative can match nothing
  bool fAltNullable = true;  // every item of the current alternative can match nothing
  bool fNullable = false;   // a finished alternative can match nothing
  bool fHadAlt = false;     // a '|' was read in the group
};

class CostReader {
 public:
  REGEXCOST Read(const char* psz);

 private:
  static constexpr int MAX_DEPTH = 64;
  GROUP& Top() { return aStack_[iTop_]; }
  void Item(long cAtoms, long cAnchors, bool fEmpty, bool fBare);
  void Repeat(long lTimes, bool fMinZero);
  void EndAlternative();
  GROUP Close();

  GROUP aStack_[MAX_DEPTH];
  int iTop_ = 0;
  bool fEmptyLoop_ = false;
};

void CostReader::Item(long cAtoms, long cAnchors, bool fEmpty, bool fBare) {
  GROUP& g = Top();
  g.cLast = cAtoms < ATOMS_CAP ? cAtoms : ATOMS_CAP;
  g.cTotal = AddSat(g.cTotal, g.cLast, ATOMS_CAP);
  g.cLastAnchors = cAnchors < ANCHORS_CAP ? cAnchors : ANCHORS_CAP;
  g.cAnchors = AddSat(g.cAnchors, g.cLastAnchors, ANCHORS_CAP);
  g.fLastEmpty = fEmpty;
  g.fLastBare = fBare;
  g.fAltEmpty = false;
  g.fBeforeLastNullable = g.fAltNullable;
  g.fAltNullable = g.fAltNullable && fEmpty;
}

// The last item written out lTimes times in all.
void CostReader::Repeat(long lTimes, bool fMinZero) {
  GROUP& g = Top();
  if (g.fAltEmpty || g.fLastBare) return;  // nothing to repeat: the compiler's error
  if (lTimes < 1) lTimes = 1;
  if (g.fLastEmpty && g.cLastAnchors > 0) fEmptyLoop_ = true;
  g.cTotal = AddSat(g.cTotal, MulSat(g.cLast, lTimes - 1, ATOMS_CAP), ATOMS_CAP);
  g.cLast = MulSat(g.cLast, lTimes, ATOMS_CAP);
  g.cAnchors = AddSat(g.cAnchors, MulSat(g.cLastAnchors, lTimes - 1, ANCHORS_CAP), ANCHORS_CAP);
  g.cLastAnchors = MulSat(g.cLastAnchors, lTimes, ANCHORS_CAP);
  if (fMinZero) {
    g.fLastEmpty = true;
    g.fAltNullable = g.fBeforeLastNullable;
  }
}

void CostReader::EndAlternative() {
  GROUP& g = Top();
  if (g.fAltEmpty) g.cTotal = AddSat(g.cTotal, EMPTY_ALT_ATOMS, ATOMS_CAP);
  g.fNullable = g.fNullable || g.fAltNullable;
  g.fAltEmpty = true;
  g.fBeforeLastNullable = true;
  g.fAltNullable = true;
  g.cLast = 0;
  g.cLastAnchors = 0;
  g.fLastEmpty = false;
  g.fLastBare = false;
}

GROUP CostReader::Close() {
  EndAlternative();
  return aStack_[iTop_--];
}

REGEXCOST CostReader::Read(const char* psz) {
  bool fAfterRepeat = false;  // the item before is itself a repetition
  for (const char* p = psz; *p; ++p) {
    bool fRepeat = false;
    switch (*p) {
      case '(':
        if (iTop_ + 1 >= MAX_DEPTH) return {ATOMS_CAP, ANCHORS_CAP, true};
        aStack_[++iTop_] = GROUP{};
        break;
      case ')':
        if (iTop_ > 0) {
          GROUP g = Close();
          Item(g.cTotal, g.cAnchors, g.fNullable, false);
        } else {
          Item(1, 0, false, false);  // a lone ')' is an ordinary character
        }
        break;
      case '|':
        EndAlternative();
        Top().fHadAlt = true;
        break;
      case '^':
      case '$':
        Item(1, 1, true, true);
        break;
      case '\\':
        if (IsAnchorEscape(p[1])) {
          // \b and \B are an alternative of two anchors to the compiler.
          Item(1, p[1] == 'b' || p[1] == 'B' ? 2 : 1, true, true);
        } else {
          // A back-reference may match nothing.
          Item(1, 0, p[1] >= '1' && p[1] <= '9', false);
        }
        if (p[1]) ++p;
        break;
      case '[':
        p = SkipBracket(p);
        Item(1, 0, false, false);
        break;
      case '{': {
        BOUND b;
        const char* pszEnd = ReadBound(p, ATOMS_CAP, &b);
        if (!pszEnd) {
          Item(1, 0, false, false);
          break;
        }
        Repeat(b.lMax, b.lMin == 0);
        fRepeat = true;
        p = pszEnd;
        break;
      }
      case '+':  // written out as the item and the item starred
      case '*':
      case '?':
        // Written straight after another repetition the compiler copies the
        // whole chain again for each: about x3.5 in time and memory per '+'
        // ("zo*++++++++++" takes it a third of a second and 60 MB), while a
        // group in between stops the growth ("((o+)+)+" is cheap).
        Repeat(fAfterRepeat ? 4 : 2, *p != '+');
        fRepeat = true;
        break;
      default:
        Item(1, 0, false, false);
    }
    fAfterRepeat = fRepeat;
  }
  // Unclosed groups (the compiler rejects them) fold into the outermost.
  while (iTop_ > 0) {
    GROUP g = Close();
    Item(g.cTotal, g.cAnchors, g.fNullable, false);
  }
  // A '|' at the very end leaves an empty alternative too.
  GROUP& g = aStack_[0];
  if (g.fAltEmpty && g.fHadAlt) g.cTotal = AddSat(g.cTotal, EMPTY_ALT_ATOMS, ATOMS_CAP);
  return {g.cTotal, g.cAnchors, fEmptyLoop_};
}

// ---- the literal prefilter ----

bool IsSpecial(char ch) { return ch != '\0' && strchr(".[]()*+?{}|^$\\", ch) != nullptr; }

// Past a bracket expression that starts at p ('['), or at the NUL.
const char* PastBracket(const char* p) {
  const char* q = BracketEnd(p);
  return *q ? q + 1 : q;
}

// Past a group that starts at p ('('), or at the NUL.
const char* SkipGroup(const char* p) {
  int cDepth = 0;
  while (*p != '\0') {
    if (*p == '\\') {
      p += p[1] != '\0' ? 2 : 1;
    } else if (*p == '[') {
      p = PastBracket(p);
    } else {
      if (*p == '(') ++cDepth;
      if (*p == ')' && --cDepth == 0) return p + 1;
      ++p;
    }
  }
  return p;
}

// Past the quantifiers at p; *pfOptional tells whether they allow zero
// repeats ('*', '?', or an interval, which may start at 0), *pfRepeat
// whether they allow more than one.
const char* SkipQuantifiers(const char* p, bool* pfOptional, bool* pfRepeat) {
  *pfOptional = *pfRepeat = false;
  for (;;) {
    if (*p == '*' || *p == '?') {
      *pfOptional = true;
      *pfRepeat = *pfRepeat || *p == '*';
      ++p;
    } else if (*p == '+') {
      *pfRepeat = true;
      ++p;
    } else if (*p == '{') {
      *pfOptional = *pfRepeat = true;
      while (*p != '\0' && *p != '}') ++p;
      if (*p == '}') ++p;
    } else {
      return p;
    }
  }
}

}  // namespace

REGEXCOST RegexCost(const char* pszRegex) {
  CostReader reader;
  return reader.Read(pszRegex ? pszRegex : "");
}

bool HasBackReference(const char* pszRegex) {
  for (const char* p = pszRegex; p && *p; ++p) {
    if (*p == '[') {
      p = SkipBracket(p);
    } else if (*p == '{') {
      BOUND b;
      if (const char* pszEnd = ReadBound(p, ATOMS_CAP, &b)) p = pszEnd;
    } else if (*p == '\\' && p[1]) {
      if (p[1] >= '1' && p[1] <= '9') return true;
      ++p;
    }
  }
  return false;
}


int32_t RequiredLiteral(const char* pszRegex, char* pchOut, int32_t cbOut) {
  if (pszRegex == nullptr || cbOut <= 0) return 0;
  int32_t cbBest = 0;
  char achRun[RegexLiteral::MAX];
  int32_t cbRun = 0;
  auto endRun = [&] {
    if (cbRun > cbBest) {
      cbBest = cbRun < cbOut ? cbRun : cbOut;
      memcpy(pchOut, achRun, static_cast<size_t>(cbBest));
    }
    cbRun = 0;
  };
  const char* p = pszRegex;
  while (*p != '\0') {
    char chLit;
    if (*p == '|') {
      return 0;                                  // alternatives at the top: no run is certain
    } else if (*p == '\\' && IsSpecial(p[1])) {  // a quoted special stands for itself
      chLit = p[1];
      p += 2;
    } else if (*p == '\\') {  // back-references and GNU escapes
      endRun();
      p += p[1] != '\0' ? 2 : 1;
      continue;
    } else if (*p == '[') {
      endRun();
      p = PastBracket(p);
      continue;
    } else if (*p == '(') {
      endRun();
      p = SkipGroup(p);
      continue;
    } else if (*p == '{') {
      // A bound after a group, a bracket expression, '.' or an escape: its
      // digits are counts, not characters of the text.
      endRun();
      while (*p != '\0' && *p != '}') ++p;
      if (*p == '}') ++p;
      continue;
    } else if (IsSpecial(*p) || static_cast<unsigned char>(*p) >= 0x80) {
      endRun();  // '.', anchors, quantifiers, and bytes case folding may not know
      ++p;
      continue;
    } else {
      chLit = *p++;
    }
    bool fOptional, fRepeat;
    p = SkipQuantifiers(p, &fOptional, &fRepeat);
    if (fOptional) {
      endRun();  // the character may be absent
    } else {
      if (cbRun < RegexLiteral::MAX) achRun[cbRun++] = chLit;
      if (fRepeat) endRun();  // present, but what follows may repeat it
    }
  }
  endRun();
  return cbBest >= 2 ? cbBest : 0;
}
