// Reading of an extended regular expression's text, before and after it is
// compiled: what it will cost the C library's compiler, whether it holds a
// back-reference, and a literal every match contains (the matcher's
// prefilter). One lexer of bracket expressions serves all three.
//
// What an extended regular expression will cost the C library's compiler,
// read from its text before it is compiled, and whether it holds a
// back-reference. The compiler writes every repetition out and then builds
// the closure of each item that can match nothing over the items after it:
// a few thousand written-out items cost it about 200 MB, an empty group or
// alternative about three items' worth, and an anchor (^ $ \< \> \` \', and
// \b \B, which it turns into two) multiplies the closures it ends up in. A
// run of anchors costs it seconds to minutes and gigabytes after a few dozen
// ("\b" 200 times, "$" 1000 times), and a repetition of an item that can
// match nothing and holds an anchor ("($){1,1000}", "(\b|\B)*(\b|\B)*")
// after a handful.
#pragma once

#include <cstdint>

struct REGEXCOST {
  long cAtoms = 0;          // items once every repetition is written out
  long cAnchors = 0;        // anchors written out, \b and \B counting two
  bool fEmptyLoop = false;  // a repetition of an item that can match nothing
                            // and holds an anchor
};

// All expressions of one run together may write out this many atoms.
constexpr long REGEX_ATOMS_MAX = 5000;
// One expression may write out this many anchors (a few MB and milliseconds
// of the compiler's at most).
constexpr long REGEX_ANCHORS_MAX = 32;

// The counts saturate a little above their limits.
REGEXCOST RegexCost(const char* pszRegex);

// True when the expression holds a back-reference (\1 to \9 outside a
// bracket expression and a bound). Back-references are not part of POSIX
// extended expressions; the C library takes them, and matches them by
// trying every way through the text, which can take hours.
bool HasBackReference(const char* pszRegex);

// A run of characters every match of the extended expression contains,
// copied to pchOut (at most cbOut bytes); its length, or 0 when none of two
// characters or more is certain. It is found only where that is certain (no
// alternation; a character with '*', '?' or an interval after it is
// optional; groups, brackets, anchors, '.' and escapes other than a quoted
// special end a run), so a text without it cannot match.
int32_t RequiredLiteral(const char* pszRegex, char* pchOut, int32_t cbOut);
