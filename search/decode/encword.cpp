// Encoded words in header values. The value is unfolded first; then every
// "=?" that starts a well-formed word is decoded into a pending run of
// bytes, converted when a word of another charset or some plain text comes.
#include <strings.h>

#include <cstring>

#include "search/decode/mimehdr.h"
#include "search/decode/transfer.h"

namespace {

inline bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

struct EncodedWord {
  const char* pchCharset;
  int32_t cbCharset;  // without an RFC 2231 "*language"
  char chEncoding;    // 'B' or 'Q'
  const char* pchText;
  int32_t cbText;
  int32_t cbWhole;  // from "=?" to "?=", both included
};

// An encoded word at pch ("=?" there), or false.
bool ParseEncodedWord(const char* pch, int32_t cb, EncodedWord* pWord) {
  int32_t i = 2;
  int32_t iCharset = i;
  while (i < cb && pch[i] != '?' && !IsBlank(pch[i]) && i - iCharset < 64) ++i;
  if (i >= cb || pch[i] != '?' || i == iCharset) return false;
  pWord->pchCharset = pch + iCharset;
  const char* pchStar =
      static_cast<const char*>(memchr(pch + iCharset, '*', static_cast<size_t>(i - iCharset)));
  pWord->cbCharset = static_cast<int32_t>((pchStar ? pchStar : pch + i) - (pch + iCharset));
  if (i + 2 >= cb || pch[i + 2] != '?') return false;
  char chEnc = pch[i + 1];
  if (chEnc == 'b') chEnc = 'B';
  if (chEnc == 'q') chEnc = 'Q';
  if (chEnc != 'B' && chEnc != 'Q') return false;
  pWord->chEncoding = chEnc;
  int32_t iText = i + 3;
  const char* pchEnd =
      static_cast<const char*>(memchr(pch + iText, '?', static_cast<size_t>(cb - iText)));
  if (!pchEnd || pchEnd + 1 >= pch + cb || pchEnd[1] != '=') return false;
  pWord->pchText = pch + iText;
  pWord->cbText = static_cast<int32_t>(pchEnd - (pch + iText));
  pWord->cbWhole = static_cast<int32_t>(pchEnd + 2 - pch);
  return true;
}

bool AllBlank(const char* pch, int32_t cb) {
  for (int32_t i = 0; i < cb; ++i)
    if (!IsBlank(pch[i])) return false;
  return true;
}

}  // namespace

void DecodeHeaderValue(const char* pch, int32_t cb, const HeaderScratch& scratch,
                       CharsetConverter& conv, TextOut& out) {
  if (cb > scratch.cbMax) cb = scratch.cbMax;
  // Unfolded: CR and LF out, the blanks that follow a fold kept. Most
  // values are one line: copied, or not even copied when they hold no '='
  // and no 8-bit byte (nothing to decode, nothing to convert).
  const char* pchLf = static_cast<const char*>(memchr(pch, '\n', static_cast<size_t>(cb)));
  if (!pchLf && !memchr(pch, '=', static_cast<size_t>(cb))) {
    bool fHigh = false;
    for (int32_t i = 0; i < cb && !fHigh; ++i) fHigh = static_cast<unsigned char>(pch[i]) >= 0x80;
    if (!fHigh) return out.Append(pch, cb);
  }
  char* pchU = scratch.pchUnfold;
  int32_t cbU = 0;
  for (int32_t i = 0; i < cb;) {
    const char* p =
        i == 0 ? pchLf
               : static_cast<const char*>(memchr(pch + i, '\n', static_cast<size_t>(cb - i)));
    int32_t iEnd = p ? static_cast<int32_t>(p - pch) : cb;
    int32_t cbLine = iEnd - i;
    if (p && cbLine > 0 && pch[iEnd - 1] == '\r') --cbLine;
    memcpy(pchU + cbU, pch + i, static_cast<size_t>(cbLine));
    cbU += cbLine;
    i = iEnd + 1;
  }

  const char* pchWordCharset = nullptr;  // of the pending bytes
  int32_t cbWordCharset = 0;
  int32_t cbPending = 0;
  auto flush = [&] {
    if (cbPending > 0)
      conv.ToUtf8(LookupCharset(pchWordCharset, cbWordCharset), scratch.pchWord, cbPending, out);
    cbPending = 0;
  };

  int32_t iPlain = 0;       // start of the text not yet written
  bool fAfterWord = false;  // the last thing seen was an encoded word
  int32_t i = 0;
  while (i + 1 < cbU) {
    const char* pchEq =
        static_cast<const char*>(memchr(pchU + i, '=', static_cast<size_t>(cbU - i - 1)));
    if (!pchEq) break;
    i = static_cast<int32_t>(pchEq - pchU);
    EncodedWord word;
    if (pchU[i + 1] != '?' || !ParseEncodedWord(pchU + i, cbU - i, &word)) {
      ++i;
      continue;
    }
    // Plain text before the word: blanks alone between two words vanish.
    if (i > iPlain && !(fAfterWord && AllBlank(pchU + iPlain, i - iPlain))) {
      flush();
      conv.ToUtf8(ENC_NONE, pchU + iPlain, i - iPlain, out);
    }
    if (cbPending > 0 &&
        (word.cbCharset != cbWordCharset ||
         strncasecmp(word.pchCharset, pchWordCharset, static_cast<size_t>(cbWordCharset)) != 0))
      flush();
    pchWordCharset = word.pchCharset;
    cbWordCharset = word.cbCharset;
    char* pchTo = scratch.pchWord + cbPending;
    cbPending += word.chEncoding == 'B'
                     ? DecodeBase64(word.pchText, word.cbText, pchTo)
                     : DecodeQuotedPrintable(word.pchText, word.cbText, pchTo, true);
    i += word.cbWhole;
    iPlain = i;
    fAfterWord = true;
  }
  flush();
  if (iPlain < cbU) conv.ToUtf8(ENC_NONE, pchU + iPlain, cbU - iPlain, out);
}
