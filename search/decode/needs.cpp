// The quick look that spares most messages any decoding: one walk over the
// header lines, comparing only the lines that start with 'C' or 'c'.
#include <strings.h>

#include <cstring>

#include "search/decode/decode.h"
#include "search/decode/mimehdr.h"
#include "search/decode/transfer.h"

namespace {

// Eight bytes at a time, without a branch per word: headers are short and
// mostly ASCII, so reading to the end costs less than testing each word.
inline bool AnyHighBit(const char* pch, int32_t cb) {
  uint64_t acc = 0;
  int32_t i = 0;
  for (; i + 8 <= cb; i += 8) {
    uint64_t w;
    memcpy(&w, pch + i, 8);
    acc |= w;
  }
  for (; i < cb; ++i) acc |= static_cast<unsigned char>(pch[i]);
  return (acc & 0x8080808080808080ULL) != 0;
}

// "=?" somewhere: a memchr for each '=' (headers have few), several times
// faster than glibc's memmem on a two-byte needle (8 ns against 340 on an
// 800-byte header).
inline bool HasEncodedWordStart(const char* pch, int32_t cb) {
  const char* pEnd = pch + cb;
  while (pch < pEnd) {
    const char* p = static_cast<const char*>(memchr(pch, '=', static_cast<size_t>(pEnd - pch)));
    if (!p || p + 1 >= pEnd) return false;
    if (p[1] == '?') return true;
    pch = p + 1;
  }
  return false;
}

constexpr char kType[] = "content-type:";
constexpr char kCte[] = "content-transfer-encoding:";
constexpr int32_t CB_TYPE = sizeof kType - 1;
constexpr int32_t CB_CTE = sizeof kCte - 1;

// A charset that needs no conversion: its stored bytes are what is read.
bool IsPlainCharset(const char* pch, int32_t cb) {
  if (cb == 0) return true;
  Encoding enc = LookupCharset(pch, cb);
  if (enc == ENC_UTF8) return true;
  return cb == 8 && strncasecmp(pch, "us-ascii", 8) == 0;
}

}  // namespace

unsigned NeedsDecoding(const char* pch, int32_t cb, bool fBody8Bit) {
  if (cb > DECODE_INPUT_MAX) cb = DECODE_INPUT_MAX;
  unsigned fNeed = 0;
  bool fCharset = false;  // a charset was declared
  int32_t i = 0;
  while (i < cb) {
    if (pch[i] == '\n' || (pch[i] == '\r' && i + 1 < cb && pch[i + 1] == '\n')) break;  // the empty line
    int32_t iStart = i;
    const char* pLf = static_cast<const char*>(memchr(pch + i, '\n', static_cast<size_t>(cb - i)));
    i = pLf ? static_cast<int32_t>(pLf - pch) + 1 : cb;
    if ((pch[iStart] | 0x20) != 'c') continue;
    int32_t cbName = 0;
    if (i - iStart > CB_TYPE && strncasecmp(pch + iStart, kType, CB_TYPE) == 0)
      cbName = CB_TYPE;
    else if (i - iStart > CB_CTE && strncasecmp(pch + iStart, kCte, CB_CTE) == 0)
      cbName = CB_CTE;
    if (cbName == 0) continue;
    // The value with its continuation lines.
    while (i < cb && (pch[i] == ' ' || pch[i] == '\t')) {
      pLf = static_cast<const char*>(memchr(pch + i, '\n', static_cast<size_t>(cb - i)));
      i = pLf ? static_cast<int32_t>(pLf - pch) + 1 : cb;
    }
    const char* pchValue = pch + iStart + cbName;
    int32_t cbValue = i - iStart - cbName;
    if (cbName == CB_CTE) {
      TransferEncoding cte = LookupTransferEncoding(pchValue, cbValue);
      if (cte == CTE_QP) fNeed |= NEED_QP;
      if (cte == CTE_BASE64) fNeed |= NEED_BASE64;
      continue;
    }
    MediaType type;
    ParseMediaType(pchValue, cbValue, &type);
    if (strcmp(type.szType, "multipart") == 0 || strcmp(type.szType, "message") == 0)
      fNeed |= NEED_MULTIPART;
    if (strcmp(type.szType, "text") == 0 && strcmp(type.szSubtype, "html") == 0) fNeed |= NEED_HTML;
    char szCharset[64];
    int32_t cbCharset = FindParameter(pchValue, cbValue, "charset", szCharset, sizeof szCharset);
    if (cbCharset >= 0) {
      fCharset = true;
      // Quotes and blanks around the label do not make it another charset.
      const char* p = szCharset;
      while (cbCharset > 0 && (*p == '"' || *p == ' ')) ++p, --cbCharset;
      while (cbCharset > 0 && (p[cbCharset - 1] == '"' || p[cbCharset - 1] == ' ')) --cbCharset;
      if (!IsPlainCharset(p, cbCharset)) fNeed |= NEED_CHARSET;
    }
  }
  int32_t cbHeader = i;
  if (HasEncodedWordStart(pch, cbHeader)) fNeed |= NEED_ENCODED_WORD;
  // Valid UTF-8 reads as it is stored; other 8-bit text as windows-1252.
  if (AnyHighBit(pch, cbHeader) && !IsValidUtf8(pch, cbHeader)) fNeed |= NEED_8BIT_HEADER;
  if (fBody8Bit && !fCharset && i < cb && AnyHighBit(pch + i, cb - i) &&
      !IsValidUtf8(pch + i, cb - i))
    fNeed |= NEED_8BIT_BODY;
  return fNeed;
}
