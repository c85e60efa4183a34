// Format and parse of the selection keys.
#include "search/deliver/keycodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "search/deliver/keysplit.h"
#include "search/deliver/outbuf.h"

namespace {

// The bytes an excerpt does not show as they stand.
constexpr struct ExcerptSpecial {
  bool af[256] = {};
  constexpr ExcerptSpecial() {
    for (unsigned char c : {'\n', '\0', '"', '&', '<', '>'}) af[c] = true;
  }
  bool operator[](unsigned char c) const { return af[c]; }
} kExcerptSpecial;

// The end of the run of bytes from pch (before pchEnd) that an excerpt
// shows as they stand: a key per selected message, three excerpts each, so
// sixteen bytes are tested at a time where the machine allows it.
const char* PlainRunEnd(const char* pch, const char* pchEnd) {
#if defined(__SSE2__)
  const __m128i vNl = _mm_set1_epi8('\n'), vNul = _mm_setzero_si128(), vQuot = _mm_set1_epi8('"'),
                vAmp = _mm_set1_epi8('&'), vLt = _mm_set1_epi8('<'), vGt = _mm_set1_epi8('>');
  while (pchEnd - pch >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch));
    const __m128i vHit =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, vNl), _mm_cmpeq_epi8(v, vNul)),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, vQuot), _mm_cmpeq_epi8(v, vAmp))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, vLt), _mm_cmpeq_epi8(v, vGt)));
    const int iMask = _mm_movemask_epi8(vHit);
    if (iMask != 0) return pch + __builtin_ctz(static_cast<unsigned>(iMask));
    pch += 16;
  }
#endif
  while (pch < pchEnd && !kExcerptSpecial[static_cast<unsigned char>(*pch)]) ++pch;
  return pch;
}

}  // namespace

size_t MakeExcerpt(const char* pchVal, int32_t cbVal, int iWidth, char* pchOut) {
  int32_t cbTake = 0;
  if (pchVal != nullptr && cbVal > 0) {
    // The final LF ends the line; it is not part of what is shown. A value
    // that ends the text without one keeps all its characters.
    cbTake = pchVal[cbVal - 1] == '\n' ? cbVal - 1 : cbVal;
    if (cbTake > iWidth) cbTake = iWidth;
  }
  char* pch = pchOut;
  for (int32_t i = 0; i < cbTake; i++) {
    // Most bytes stand for themselves: copy them in runs.
    const int32_t iEnd = static_cast<int32_t>(PlainRunEnd(pchVal + i, pchVal + cbTake) - pchVal);
    memcpy(pch, pchVal + i, static_cast<size_t>(iEnd - i));
    pch += iEnd - i;
    i = iEnd;
    if (i == cbTake) break;
    const char* pszEsc = nullptr;
    switch (pchVal[i]) {
      case '\n':
        *pch++ = '^';
        continue;  // a continuation line
      case '\0':
        *pch++ = ' ';
        continue;  // would end the key early
      case '"':
        pszEsc = "&quot;";
        break;
      case '&':
        pszEsc = "&amp;";
        break;
      case '<':
        pszEsc = "&lt;";
        break;
      default:  // '>'
        pszEsc = "&gt;";
        break;
    }
    size_t cb = strlen(pszEsc);
    memcpy(pch, pszEsc, cb);
    pch += cb;
  }
  memset(pch, ' ', iWidth - cbTake);
  pch += iWidth - cbTake;
  return pch - pchOut;
}

namespace {

// KeyDateText, returning the length of what it wrote.
size_t PutKeyDate(const char* pszDate, char* pszOut) {
  if (pszDate == nullptr || pszDate[0] == '\0') {
    strcpy(pszOut, " ");
    return 1;
  }
  size_t i = 0;
  for (; i < 8 && pszDate[i] != '\0'; i++) {
    unsigned char c = pszDate[i];
    bool fUnsafe = c < 0x20 || c >= 0x7f || c == ',' || c == '>' || c == '<' || c == '&' || c == '"';
    pszOut[i] = fUnsafe ? '?' : static_cast<char>(c);
  }
  pszOut[i] = '\0';
  return i;
}

}  // namespace

void KeyDateText(const char* pszDate, char* pszOut) { PutKeyDate(pszDate, pszOut); }

int FormatHtmlKey(char* pszOut, const char* pszDate, int iFileNo, int32_t cbMsg,
                  const char* pchSubject, int32_t cbSubject, const char* pchFrom, int32_t cbFrom,
                  const char* pchGroups, int32_t cbGroups) {
  // Put together by hand: a key per selected message, and vfprintf was a
  // tenth of what a listing of a whole base cost.
  char* pch = pszOut + PutKeyDate(pszDate, pszOut);
  *pch++ = '>';
  pch = PutDecimal(pch, iFileNo);
  *pch++ = '>';
  pch = PutDecimal(pch, cbMsg);
  *pch++ = '>';
  int cb = static_cast<int>(pch - pszOut);
  cb += MakeExcerpt(pchSubject, cbSubject, SUBJECT_WIDTH, pszOut + cb);
  pszOut[cb++] = ' ';
  cb += MakeExcerpt(pchFrom, cbFrom, FROM_WIDTH, pszOut + cb);
  pszOut[cb++] = ' ';
  cb += MakeExcerpt(pchGroups, cbGroups, GROUPS_WIDTH, pszOut + cb);
  pszOut[cb] = '\0';
  return cb;
}

int HtmlKeyCut(const char* pszKey, int cbKey) {
  if (cbKey <= KEY_CUT) return cbKey;
  // Every '&' of the excerpts opens an escape of at most six bytes; if the
  // last one that starts within the cut has no ';' before the cut, the cut
  // falls inside it and moves to just before it.
  for (int i = KEY_CUT - 1; i >= 0 && i > KEY_CUT - ESCAPE_MAX; i--) {
    if (pszKey[i] == ';') break;
    if (pszKey[i] == '&') return i;
  }
  return KEY_CUT;
}

int FormatSoupKey(char* pszOut, int iGroupNo, const char* pszDate, int iFileNo, int32_t cbMsg) {
  char* pch = PutDecimal(pszOut, iGroupNo);
  *pch++ = ',';
  pch += PutKeyDate(pszDate, pch);
  *pch++ = ',';
  pch = PutDecimal(pch, iFileNo);
  *pch++ = ',';
  pch = PutDecimal(pch, cbMsg);
  *pch = '\0';
  return static_cast<int>(pch - pszOut);
}

namespace {

// "00" to "99", two digits a step: a key per selected message, 32 digits.
constexpr struct DigitPairs {
  char ach[200] = {};
  constexpr DigitPairs() {
    for (int i = 0; i < 100; ++i) {
      ach[2 * i] = static_cast<char>('0' + i / 10);
      ach[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
} kDigitPairs;

// Unsigned n as cDigits digits, zeros in front (its last cDigits digits).
char* PutFixed(char* pch, uint64_t n, int cDigits) {
  int i = cDigits;
  for (; i >= 2; i -= 2) {
    const auto iPair = static_cast<size_t>(n % 100);
    n /= 100;
    memcpy(pch + i - 2, kDigitPairs.ach + 2 * iPair, 2);
  }
  if (i == 1) pch[0] = static_cast<char>('0' + n % 10);
  return pch + cDigits;
}

// From 0001-01-01T00:00:00Z to the epoch: keeps every time a reader can
// write (years 1 to 9999) positive and within twelve digits.
constexpr int64_t UTC_BIAS = 62135596800;

}  // namespace

int FormatJsonKey(char* pszOut, bool fDated, int64_t lUtc, int iFileNo, int32_t lMsgOfs,
                  int64_t lLineOfs, int32_t cbLine) {
  char* pch = pszOut;
  if (fDated)
    pch = PutFixed(pch, static_cast<uint64_t>(lUtc + UTC_BIAS), 12);
  else
    *pch++ = ' ';  // below every digit: last in the backward walk
  *pch++ = '>';
  pch = PutFixed(pch, static_cast<uint64_t>(INT32_MAX - iFileNo), 10);
  pch = PutFixed(pch, static_cast<uint64_t>(INT32_MAX - lMsgOfs), 10);
  *pch++ = '>';
  pch = PutDecimal(pch, lLineOfs);
  *pch++ = '>';
  pch = PutDecimal(pch, cbLine);
  *pch = '\0';
  return static_cast<int>(pch - pszOut);
}

namespace {

// strtol's value of a field (base 10, no end pointer). A key per listed
// message: the plain digits the codec writes are read here, anything else
// (blanks, a sign, a damaged field) by strtol itself, so the value is the
// same either way.
long ReadNumber(const char* psz) {
  long l = 0;
  int i = 0;
  for (; i < 9 && psz[i] >= '0' && psz[i] <= '9'; i++) l = l * 10 + (psz[i] - '0');
  if (i > 0 && psz[i] == '\0') return l;
  return strtol(psz, nullptr, 10);
}

}  // namespace

bool ParseHtmlKey(const char* pszKey, HTMLKEY* pKey) {
  char* apszField[HTML_FIELDS] = {};
  int c = SplitKey(pszKey, '>', pKey->achWork, apszField, HTML_FIELDS);
  pKey->pszDate = apszField[0];
  pKey->iFileNo = apszField[1] != nullptr ? static_cast<int>(ReadNumber(apszField[1])) : -1;
  pKey->pszSize = apszField[2];
  pKey->pszListing = apszField[3];
  return c == HTML_FIELDS;
}

bool ParseSoupKey(const char* pszKey, SOUPKEY* pKey) {
  char achWork[KEY_MAX + 1];
  char* apszField[SOUP_FIELDS] = {};
  if (SplitKey(pszKey, ',', achWork, apszField, SOUP_FIELDS) < SOUP_FIELDS) return false;
  pKey->iGroupNo = static_cast<int>(ReadNumber(apszField[0]));
  pKey->iFileNo = static_cast<int>(ReadNumber(apszField[2]));
  pKey->cbSize = ReadNumber(apszField[3]);
  return true;
}

bool ParseJsonKey(const char* pszKey, JSONKEY* pKey) {
  // Read in place, as strtoll would read the last two fields: the writer
  // reads one key per line of a listing of a hundred thousand.
  const char* apchField[JSON_FIELDS] = {pszKey};
  int c = 1;
  for (const char* p = pszKey; *p != '\0' && c < JSON_FIELDS; ++p) {
    if (*p == '>') apchField[c++] = p + 1;
  }
  if (c < JSON_FIELDS) return false;
  auto Read = [](const char* p, bool* pfNegative) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    *pfNegative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t l = 0;
    for (; *p >= '0' && *p <= '9' && l < INT64_MAX / 10 - 9; ++p) l = 10 * l + (*p - '0');
    return l;
  };
  bool fNegOfs = false, fNegCb = false;
  pKey->lLineOfs = Read(apchField[2], &fNegOfs);
  const int64_t cb = Read(apchField[3], &fNegCb);
  pKey->cbLine = static_cast<int32_t>(cb > INT32_MAX ? INT32_MAX : cb);
  return !(fNegOfs && pKey->lLineOfs != 0) && !(fNegCb && cb != 0);
}
