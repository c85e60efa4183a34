// The literal prefilter of a regular expression: a run of characters that
// every match must contain, read from the expression's text. It is found
// only where that is certain (no alternation; a character with '*', '?' or
// an interval after it is optional; groups, brackets, anchors, '.' and
// escapes other than a quoted special end a run), so a text without it
// cannot match and regexec need not run.
#include "search/regexlit.h"

#include <cstring>

#include "search/regex.h"

namespace {

bool IsSpecial(char ch) { return ch != '\0' && strchr(".[]()*+?{}|^$\\", ch) != nullptr; }

// Past a bracket expression that starts at p ('['), or at the NUL.
const char* SkipBracket(const char* p) {
  ++p;
  if (*p == '^') ++p;
  if (*p == ']') ++p;  // a ']' first in the list is a member
  while (*p != '\0' && *p != ']') {
    if (p[0] == '[' && (p[1] == ':' || p[1] == '.' || p[1] == '=')) {
      const char chEnd = p[1];
      p += 2;
      while (*p != '\0' && !(p[0] == chEnd && p[1] == ']')) ++p;
      if (*p != '\0') p += 2;
    } else {
      ++p;
    }
  }
  return *p == ']' ? p + 1 : p;
}

// Past a group that starts at p ('('), or at the NUL.
const char* SkipGroup(const char* p) {
  int cDepth = 0;
  while (*p != '\0') {
    if (*p == '\\') {
      p += p[1] != '\0' ? 2 : 1;
    } else if (*p == '[') {
      p = SkipBracket(p);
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
      p = SkipBracket(p);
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
