// The part probe: which text parts of a message a decoded test can skip.
// When every criterion that reads the decoded body (-B, and the whole
// message) is positive and plain, only a text part that can hold one of
// their patterns matters; the others need no charset conversion and no
// HTML to text. A part is judged on its bytes after the transfer encoding:
//   text/plain, in an encoding that keeps ASCII where it stands: the
//     longest run of the pattern that only ASCII can give (exactly, or
//     with ASCII case folded) must be in the bytes;
//   text/html, likewise: the run's rarest letters or digits must be in the
//     bytes (tags may stand between them), unless a numeric character
//     reference ("&#") could give them.
// Invariant: Wants is false only for a part whose decoded text cannot hold
// any of the patterns, so leaving it out changes no test's result (a
// pattern without a line break cannot reach from one part into the next:
// each part's text ends with one).
#pragma once

#include <cstdint>
#include <string>

#include "search/decode/decode.h"

struct Criteria;

class PartProbe : public PartFilter {
 public:
  // Set from the criteria's decoded patterns; off when some criterion that
  // reads the body is negated or an expression, or its pattern has no run
  // to look for.
  void Make(const Criteria& crit);
  bool Active() const { return cLit_ > 0; }

  bool Wants(Encoding enc, bool fHtml, const char* pch, int32_t cb) const override;
  // Quoted-printable undone in the mind: a character the pattern needs
  // comes from its own byte, or from an escape ("=XY" of an ASCII byte) or
  // across a soft line break, which are rare; only when one of those may
  // give it is the part undone and judged by Wants.
  int WantsQuotedPrintable(Encoding enc, bool fHtml, const char* pch, int32_t cb) const override;

  // The longest run of the pattern (folded first when fFold) that only the
  // same ASCII can give in the decoded text: no byte of 0x80 or more, no
  // line end, none of FOLD_TARGETS when folded, and with fNoBlanks no blank
  // (unfolded header lines join at blanks). Upper-cased when fFold, for
  // FindLiteral. Empty when there is none.
  static std::string AsciiRun(const std::string& sTyped, bool fFold, bool fNoBlanks);

  // The ASCII letters that letters outside ASCII fold to (U+0130 and
  // U+0131 to 'i', the Kelvin sign to 'k', long s to 's'): a folded run
  // leaves them out, as the bytes need not hold them.
  static constexpr const char* FOLD_TARGETS = "iks";

 private:
  struct Literal {
    std::string sRun;   // upper-cased when fFold
    int32_t iRare = 0;  // sRun's byte looked for first
    bool fFold = false;
    char achHtml[3] = {};  // the run's rarest letters or digits, rarest first
    int cHtml = 0;
  };
  // Bytes that matter in quoted-printable: each literal's run (in both
  // cases when folded), and for HTML its letters, '&' and '#'.
  bool afText_[256] = {};
  bool afHtml_[256] = {};
  // Makes a literal of a decoded pattern; false when it has no run.
  static bool MakeLiteral(const std::string& sTyped, bool fFold, Literal* pLit);
  static bool HtmlMayHold(const Literal& lit, const char* pch, int32_t cb);

  Literal aLit_[2];
  int cLit_ = 0;
};
