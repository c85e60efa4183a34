// Conversion to UTF-8. A table for each single-byte encoding is made by
// converting its 128 upper bytes one at a time through iconv, so tables and
// iconv agree; bytes that iconv refuses read as U+FFFD (in windows-1252 as
// the C1 control of the same number, as browsers read them).
#include "search/decode/charset.h"

#include <cerrno>
#include <cstring>

namespace {

// The end of the ASCII run at i, read eight bytes at a time.
inline int32_t AsciiRun(const unsigned char* pb, int32_t i, int32_t cb) {
  for (; i + 8 <= cb; i += 8) {
    uint64_t w;
    memcpy(&w, pb + i, 8);
    if (w & 0x8080808080808080ULL) break;
  }
  while (i < cb && pb[i] < 0x80) ++i;
  return i;
}

}  // namespace

CharsetConverter::~CharsetConverter() {
  for (ByteTable* p : apTable_) delete p;
  for (int i = 0; i < ENC_COUNT; ++i)
    if (afTried_[i] && aCd_[i] != reinterpret_cast<iconv_t>(-1)) iconv_close(aCd_[i]);
}

iconv_t CharsetConverter::Handle(Encoding enc) {
  if (!afTried_[enc]) {
    afTried_[enc] = true;
    const char* pszName = IconvName(enc);
    aCd_[enc] = pszName ? iconv_open("UTF-8", pszName) : reinterpret_cast<iconv_t>(-1);
  }
  return aCd_[enc];
}

const CharsetConverter::ByteTable* CharsetConverter::Table(Encoding enc) {
  if (apTable_[enc]) return apTable_[enc];
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  if (enc != ENC_X_USER_DEFINED) {
    cd = Handle(enc);
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  }
  auto* pTable = new ByteTable;
  for (int b = 0; b < 256; ++b) {
    uint32_t cp = 0xFFFD;
    if (b < 0x80) {
      cp = static_cast<uint32_t>(b);
    } else if (enc == ENC_X_USER_DEFINED) {
      cp = 0xF780 + static_cast<uint32_t>(b - 0x80);
    } else {
      char chIn = static_cast<char>(b);
      char achOut[8];
      char* pIn = &chIn;
      char* pOut = achOut;
      size_t cbIn = 1, cbOut = sizeof achOut;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &pIn, &cbIn, &pOut, &cbOut) != static_cast<size_t>(-1) && cbIn == 0 &&
          pOut - achOut <= 3 && pOut > achOut) {
        int32_t n = static_cast<int32_t>(pOut - achOut);
        pTable->acb[b] = static_cast<unsigned char>(n);
        memcpy(pTable->ach[b], achOut, static_cast<size_t>(n));
        continue;
      }
      if (enc == ENC_WINDOWS_1252) cp = static_cast<uint32_t>(b);
    }
    char ach[4];
    TextOut one(ach, 3);
    one.PutCodePoint(cp);
    pTable->acb[b] = static_cast<unsigned char>(one.Size());
    memcpy(pTable->ach[b], ach, static_cast<size_t>(one.Size()));
  }
  apTable_[enc] = pTable;
  return pTable;
}

void CharsetConverter::ThroughTable(const ByteTable& table, const char* pch, int32_t cb,
                                    TextOut& out) {
  auto pb = reinterpret_cast<const unsigned char*>(pch);
  int32_t i = 0;
  while (i < cb && !out.Full()) {
    int32_t iEnd = AsciiRun(pb, i, cb);
    out.Append(pch + i, iEnd - i);
    int32_t iHigh = iEnd;
    while (iEnd < cb && pb[iEnd] >= 0x80) ++iEnd;
    // Three bytes of room per character: each entry is copied whole and
    // the next one written over its unused tail. No entry holds a CR.
    if (char* pchTo = out.Room(3 * (iEnd - iHigh))) {
      char* p = pchTo;
      for (int32_t k = iHigh; k < iEnd; ++k) {
        memcpy(p, table.ach[pb[k]], 3);
        p += table.acb[pb[k]];
      }
      out.Commit(static_cast<int32_t>(p - pchTo));
    } else {
      for (int32_t k = iHigh; k < iEnd; ++k)
        out.Append(reinterpret_cast<const char*>(table.ach[pb[k]]), table.acb[pb[k]]);
    }
    i = iEnd;
  }
}

// Straight into the output's free room: glibc's iconv is several times
// slower when it runs out of room often (4 KiB at a time: 127 MB/s against
// 349 for EUC-JP on this machine).
void CharsetConverter::ThroughIconv(iconv_t cd, const char* pch, int32_t cb, TextOut& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* pIn = const_cast<char*>(pch);
  size_t cbIn = static_cast<size_t>(cb);
  while (!out.Full()) {
    int32_t cbLeft;
    char* pOutStart = out.Tail(&cbLeft);
    char* pOut = pOutStart;
    size_t cbOut = static_cast<size_t>(cbLeft);
    size_t r = iconv(cd, &pIn, &cbIn, &pOut, &cbOut);
    int iErr = r == static_cast<size_t>(-1) ? errno : 0;
    out.CommitText(static_cast<int32_t>(pOut - pOutStart));
    if (iErr == E2BIG) {
      out.SetFull();
      break;
    }
    if (iErr == EILSEQ) {
      // One byte of a sequence the encoding does not know: U+FFFD for it,
      // and the state back to the start, so the next byte is read afresh.
      out.PutReplacement();
      ++pIn, --cbIn;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    if (iErr == EINVAL) out.PutReplacement();  // a sequence cut by the end of the text
    break;
  }
}

void CharsetConverter::ToUtf8(Encoding enc, const char* pch, int32_t cb, TextOut& out) {
  if (cb <= 0) return;
  if (enc > ENC_UTF8 && enc < ENC_FIRST_MULTIBYTE) {
    if (const ByteTable* pTable = Table(enc)) return ThroughTable(*pTable, pch, cb, out);
    enc = ENC_NONE;
  } else if (enc >= ENC_FIRST_MULTIBYTE && enc < ENC_COUNT) {
    iconv_t cd = Handle(enc);
    if (cd != reinterpret_cast<iconv_t>(-1)) return ThroughIconv(cd, pch, cb, out);
    enc = ENC_NONE;
  }
  if (enc == ENC_UTF8 || IsValidUtf8(pch, cb)) return CopyUtf8(pch, cb, out);
  if (const ByteTable* pTable = Table(ENC_WINDOWS_1252)) return ThroughTable(*pTable, pch, cb, out);
  CopyUtf8(pch, cb, out);
}
