// HTML to text in one pass with a small state machine: text, a character
// reference, a tag (its name decides what it does), a comment, or the raw
// contents of script and style skipped up to their end tag.
#include "search/decode/htmltext.h"

#include <strings.h>

#include <cstring>

namespace {

inline bool IsHtmlSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f';
}
inline bool IsAlpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
inline bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// What browsers show for &#128; to &#159;: windows-1252's characters.
constexpr uint16_t kC1[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                              0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                              0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};

enum TagKind { TAG_INLINE, TAG_BLOCK, TAG_BREAK, TAG_CELL, TAG_SKIP, TAG_PRE };

// Tag names by their first letter, so a name is compared with a few
// candidates, not with them all.
TagKind KindOf(const char* psz) {
  static const char* const kBlock[] = {
      "address", "article",  "aside",      "blockquote", "caption", "center", "dd",   "div", "dl",
      "dt",      "fieldset", "figcaption", "figure",     "footer",  "form",   "h1",   "h2",  "h3",
      "h4",      "h5",       "h6",         "header",     "hr",      "li",     "main", "nav", "ol",
      "p",       "section",  "table",      "tr",         "ul",      "body",   "html"};
  static const char* const kSkip[] = {"script", "style", "title", "template"};
  const char ch = psz[0];
  if (ch == 'b' && strcmp(psz, "br") == 0) return TAG_BREAK;
  if (ch == 't' && (strcmp(psz, "td") == 0 || strcmp(psz, "th") == 0)) return TAG_CELL;
  if ((ch == 'p' && strcmp(psz, "pre") == 0) || (ch == 'l' && strcmp(psz, "listing") == 0) ||
      (ch == 't' && strcmp(psz, "textarea") == 0))
    return TAG_PRE;
  for (const char* p : kSkip)
    if (p[0] == ch && strcmp(psz, p) == 0) return TAG_SKIP;
  for (const char* p : kBlock)
    if (p[0] == ch && strcmp(psz, p) == 0) return TAG_BLOCK;
  return TAG_INLINE;
}

class Writer {
 public:
  explicit Writer(TextOut& out) : out_(out) {}
  void Space() { fSpace_ = true; }
  void LineBreak(bool fAlways) {
    if (fAlways || out_.Last() != '\n') out_.Put('\n');
    fSpace_ = false;
  }
  void Text(const char* pch, int32_t cb) {
    if (fSpace_ && out_.Last() != '\n' && out_.Last() != ' ') out_.Put(' ');
    fSpace_ = false;
    out_.Append(pch, cb);
  }
  void CodePoint(uint32_t cp) {
    char ach[4];
    TextOut one(ach, 4);
    one.PutCodePoint(cp);
    Text(ach, one.Size());
  }

 private:
  TextOut& out_;
  bool fSpace_ = false;  // blanks seen, written before the next text
};

// A character reference at pch ('&' there): its code point and length, or
// 0 when it is not one (the '&' is then text).
int32_t ReadReference(const char* pch, int32_t cb, uint32_t* pcp) {
  int32_t i = 1;
  if (i < cb && pch[i] == '#') {
    ++i;
    bool fHex = i < cb && (pch[i] == 'x' || pch[i] == 'X');
    if (fHex) ++i;
    int32_t iDigits = i;
    uint32_t cp = 0;
    for (; i < cb; ++i) {
      char ch = pch[i];
      int v = IsDigit(ch)                        ? ch - '0'
              : (fHex && ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
              : (fHex && ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                                 : -1;
      if (v < 0) break;
      if (cp <= 0x10FFFF) cp = cp * (fHex ? 16 : 10) + static_cast<uint32_t>(v);
    }
    if (i == iDigits) return 0;
    if (i < cb && pch[i] == ';') ++i;
    if (cp >= 0x80 && cp <= 0x9F) cp = kC1[cp - 0x80];
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    *pcp = cp;
    return i;
  }
  int32_t iName = i;
  while (i < cb && i - iName < 10 && (IsAlpha(pch[i]) || IsDigit(pch[i]))) ++i;
  uint32_t cp = LookupEntity(pch + iName, i - iName);
  if (cp == 0) return 0;
  if (i < cb && pch[i] == ';') ++i;
  *pcp = cp;
  return i;
}

// The end of the raw text of a skipped element: just past "</name ...>",
// or the end of the text.
int32_t SkipRawText(const char* pch, int32_t cb, int32_t i, const char* pszName) {
  size_t cbName = strlen(pszName);
  while (i < cb) {
    const char* p = static_cast<const char*>(memchr(pch + i, '<', static_cast<size_t>(cb - i)));
    if (!p) return cb;
    i = static_cast<int32_t>(p - pch) + 1;
    if (i < cb && pch[i] == '/' && cb - i - 1 >= static_cast<int32_t>(cbName) &&
        strncasecmp(pch + i + 1, pszName, cbName) == 0) {
      const char* pGt = static_cast<const char*>(memchr(pch + i, '>', static_cast<size_t>(cb - i)));
      return pGt ? static_cast<int32_t>(pGt - pch) + 1 : cb;
    }
  }
  return cb;
}

// Past the '>' that ends a tag whose attributes start at i; quoted
// attribute values may hold '>'.
int32_t SkipAttributes(const char* pch, int32_t cb, int32_t i) {
  char chPrev = ' ';
  while (i < cb) {
    char ch = pch[i++];
    if (ch == '>') return i;
    if ((ch == '"' || ch == '\'') && chPrev == '=') {
      const char* p = static_cast<const char*>(memchr(pch + i, ch, static_cast<size_t>(cb - i)));
      i = p ? static_cast<int32_t>(p - pch) + 1 : cb;
      chPrev = ch;
      continue;
    }
    if (!IsHtmlSpace(ch)) chPrev = ch;
  }
  return cb;
}

}  // namespace

void HtmlToText(const char* pch, int32_t cb, TextOut& out) {
  Writer w(out);
  int iPre = 0;  // depth of pre elements: white space kept
  int32_t i = 0;
  while (i < cb && !out.Full()) {
    char ch = pch[i];
    if (ch == '<' && i + 1 < cb) {
      char chNext = pch[i + 1];
      if (chNext == '!') {  // comment, or a declaration such as DOCTYPE
        if (cb - i >= 4 && memcmp(pch + i, "<!--", 4) == 0) {
          const char* p = static_cast<const char*>(
              memmem(pch + i + 4, static_cast<size_t>(cb - i - 4), "-->", 3));
          i = p ? static_cast<int32_t>(p - pch) + 3 : cb;
        } else {
          const char* p =
              static_cast<const char*>(memchr(pch + i, '>', static_cast<size_t>(cb - i)));
          i = p ? static_cast<int32_t>(p - pch) + 1 : cb;
        }
        continue;
      }
      if (chNext == '?') {
        const char* p = static_cast<const char*>(memchr(pch + i, '>', static_cast<size_t>(cb - i)));
        i = p ? static_cast<int32_t>(p - pch) + 1 : cb;
        continue;
      }
      bool fEnd = chNext == '/';
      int32_t iName = i + (fEnd ? 2 : 1);
      if (iName < cb && IsAlpha(pch[iName])) {
        char szName[16];
        int32_t n = 0, j = iName;
        while (j < cb && (IsAlpha(pch[j]) || IsDigit(pch[j]))) {
          char c = pch[j++];
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
          if (n < static_cast<int32_t>(sizeof szName) - 1) szName[n++] = c;
        }
        szName[n] = '\0';
        i = SkipAttributes(pch, cb, j);
        switch (KindOf(szName)) {
          case TAG_BREAK:
            w.LineBreak(true);
            break;
          case TAG_BLOCK:
            w.LineBreak(false);
            break;
          case TAG_CELL:
            w.Space();
            break;
          case TAG_PRE:
            w.LineBreak(false);
            iPre += fEnd ? (iPre > 0 ? -1 : 0) : 1;
            break;
          case TAG_SKIP:
            if (!fEnd) i = SkipRawText(pch, cb, i, szName);
            break;
          case TAG_INLINE:
            break;
        }
        continue;
      }
    }
    if (ch == '&') {
      uint32_t cp;
      int32_t n = ReadReference(pch + i, cb - i, &cp);
      if (n > 0) {
        if (cp == 0xA0)
          w.Space();
        else
          w.CodePoint(cp);
        i += n;
        continue;
      }
    }
    if (IsHtmlSpace(ch)) {
      if (iPre > 0) {
        if (ch != '\r') w.Text(&ch, 1);
      } else {
        w.Space();
      }
      ++i;
      continue;
    }
    // A run of plain text up to the next markup or blank; outside pre, a
    // single blank between two words is the one the writer would put there,
    // so the run goes on over it.
    int32_t j = i + 1;
    for (;;) {
      while (j < cb && pch[j] != '<' && pch[j] != '&' && !IsHtmlSpace(pch[j])) ++j;
      if (iPre == 0 && cb - j >= 2 && pch[j] == ' ' && pch[j + 1] != '<' && pch[j + 1] != '&' &&
          !IsHtmlSpace(pch[j + 1])) {
        j += 2;
        continue;
      }
      break;
    }
    w.Text(pch + i, j - i);
    i = j;
  }
}
