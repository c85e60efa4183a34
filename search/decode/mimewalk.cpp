// The MIME structure of a message, walked depth first over the stored
// bytes: multipart bodies split at their delimiter lines, message/rfc822
// parts read as messages, text parts undone (transfer encoding, charset,
// HTML) into the output. Only a leaf part is ever copied (into the part
// scratch, without its transfer encoding), so nesting needs no more room.
#include <strings.h>

#include <cstring>

#include "search/decode/decode.h"
#include "search/decode/htmltext.h"
#include "search/decode/mimehdr.h"
#include "search/decode/transfer.h"

namespace {

inline bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// The end of the line that starts at i: just past its LF, or cb.
inline int32_t LineEnd(const char* pch, int32_t cb, int32_t i) {
  const char* p = static_cast<const char*>(memchr(pch + i, '\n', static_cast<size_t>(cb - i)));
  return p ? static_cast<int32_t>(p - pch) + 1 : cb;
}

inline bool IsEmptyLine(const char* pch, int32_t cb, int32_t i) {
  return i < cb && (pch[i] == '\n' || (pch[i] == '\r' && i + 1 < cb && pch[i + 1] == '\n'));
}

// The length of a field name at i followed by ':', or 0.
int32_t FieldName(const char* pch, int32_t cb, int32_t i) {
  int32_t j = i;
  while (j < cb && pch[j] > ' ' && pch[j] < 0x7F && pch[j] != ':') ++j;
  return (j > i && j < cb && pch[j] == ':') ? j - i : 0;
}

bool NameIs(const char* pch, int32_t cb, const char* psz) {
  return static_cast<size_t>(cb) == strlen(psz) &&
         strncasecmp(pch, psz, static_cast<size_t>(cb)) == 0;
}

struct EntityInfo {
  MediaType type{{'t', 'e', 'x', 't', '\0'}, {'p', 'l', 'a', 'i', 'n', '\0'}};
  const char* pchContentType = nullptr;  // the raw Content-Type value, for its parameters
  int32_t cbContentType = 0;
  TransferEncoding cte = CTE_IDENTITY;
};

}  // namespace

struct MimeDecoder::Walk {
  MimeDecoder& dec;
  TextOut& out;
  HeaderScratch scratch;
  unsigned fParts;
  const PartFilter* pFilter;

  // The header at pch: fields read (Content-Type, Content-Transfer-
  // Encoding) and, with fWrite, written decoded. Returns where the body
  // starts (cb when there is none).
  int32_t Header(const char* pch, int32_t cb, bool fWrite, EntityInfo* pInfo) {
    int32_t i = 0;
    while (i < cb && !IsEmptyLine(pch, cb, i)) {
      // One field: its first line and the lines that start with a blank.
      int32_t iStart = i;
      i = LineEnd(pch, cb, i);
      while (i < cb && IsBlank(pch[i])) i = LineEnd(pch, cb, i);
      int32_t cbField = i - iStart;
      while (cbField > 0 &&
             (pch[iStart + cbField - 1] == '\n' || pch[iStart + cbField - 1] == '\r'))
        --cbField;
      // Not written: only the two Content- fields matter.
      if (!fWrite && (pch[iStart] | 0x20) != 'c') continue;
      int32_t cbName = FieldName(pch, cb, iStart);
      const char* pchValue = pch + iStart + cbName + 1;
      int32_t cbValue = cbField - cbName - 1;
      if (cbName > 0) {
        if (NameIs(pch + iStart, cbName, "content-type")) {
          ParseMediaType(pchValue, cbValue, &pInfo->type);
          if (pInfo->type.szType[0] == '\0') {  // unreadable: text/plain
            TransferEncoding cte = pInfo->cte;
            *pInfo = EntityInfo();
            pInfo->cte = cte;
          }
          pInfo->pchContentType = pchValue;
          pInfo->cbContentType = cbValue;
        } else if (NameIs(pch + iStart, cbName, "content-transfer-encoding")) {
          pInfo->cte = LookupTransferEncoding(pchValue, cbValue);
        }
      }
      if (!fWrite) continue;
      if (cbName > 0) {
        out.Append(pch + iStart, cbName + 1);
        DecodeHeaderValue(pchValue, cbValue, scratch, dec.conv_, out);
      } else {
        dec.conv_.ToUtf8(ENC_NONE, pch + iStart, cbField, out);
      }
      out.Put('\n');
    }
    return i < cb ? LineEnd(pch, cb, i) : cb;
  }

  // A message or a part: its header, then its body. A part whose first
  // line is no field has no header (its text is all body).
  void Entity(const char* pch, int32_t cb, int iDepth, bool fDigest, bool fMessage, bool fTop) {
    EntityInfo info;
    if (fDigest) {
      strcpy(info.type.szType, "message");
      strcpy(info.type.szSubtype, "rfc822");
    }
    int32_t iBody = 0;
    // A body left out needs nothing of the header; a header left out is
    // still read for the body's Content-Type.
    if (fTop && (fParts & PART_HEADER) == 0) {
      if ((fParts & PART_BODY) != 0) iBody = Header(pch, cb, false, &info);
    } else if (fMessage || FieldName(pch, cb, 0) > 0) {
      iBody = Header(pch, cb, fMessage, &info);
    } else if (IsEmptyLine(pch, cb, 0)) {
      iBody = LineEnd(pch, cb, 0);
    }
    if (fTop) {
      dec.cbHeader_ = out.Size();
      out.Put('\n');
      dec.cbBodyStart_ = out.Size();
      if ((fParts & PART_BODY) == 0) return;
    }
    Body(pch + iBody, cb - iBody, info, iDepth);
  }

  void Body(const char* pch, int32_t cb, const EntityInfo& info, int iDepth) {
    if (cb <= 0 || iDepth > DECODE_DEPTH_MAX || out.Full()) return;
    const char* pszType = info.type.szType;
    const char* pszSub = info.type.szSubtype;
    if (strcmp(pszType, "multipart") == 0) return Multipart(pch, cb, info, iDepth);
    if (strcmp(pszType, "message") == 0) {
      bool fMessage = strcmp(pszSub, "rfc822") == 0 || strcmp(pszSub, "news") == 0 ||
                      strcmp(pszSub, "global") == 0;
      if (fMessage && info.cte == CTE_IDENTITY) Entity(pch, cb, iDepth + 1, false, true, false);
      return;
    }
    // text/plain and text/html only: other text types (diffs, calendars,
    // vCards) are attachments to the reader, like images.
    if (strcmp(pszType, "text") == 0 &&
        (strcmp(pszSub, "plain") == 0 || strcmp(pszSub, "html") == 0))
      Leaf(pch, cb, info, strcmp(pszSub, "html") == 0);
  }

  void Leaf(const char* pch, int32_t cb, const EntityInfo& info, bool fHtml) {
    if (cb > DECODE_INPUT_MAX) cb = DECODE_INPUT_MAX;
    char szCharset[64];
    Encoding enc = ENC_NONE;
    int32_t cbCharset = info.pchContentType ? FindParameter(info.pchContentType, info.cbContentType,
                                                            "charset", szCharset, sizeof szCharset)
                                            : -1;
    if (cbCharset > 0) enc = LookupCharset(szCharset, cbCharset);
    // -1: not judged yet.
    int iWanted = pFilter == nullptr ? 1 : -1;
    if (info.cte == CTE_QP) {
      if (iWanted < 0) iWanted = pFilter->WantsQuotedPrintable(enc, fHtml, pch, cb);
      if (iWanted == 0) {
        ++dec.cLeftOut_;
        return;
      }
      cb = DecodeQuotedPrintable(pch, cb, dec.pPart_.get());
      pch = dec.pPart_.get();
    } else if (info.cte == CTE_BASE64) {
      cb = DecodeBase64(pch, cb, dec.pPart_.get());
      pch = dec.pPart_.get();
    }
    if (iWanted < 0 && !pFilter->Wants(enc, fHtml, pch, cb)) {
      ++dec.cLeftOut_;
      return;
    }
    if (fHtml) {
      TextOut utf8(dec.pUtf8_.get(), DECODE_OUTPUT_MAX);
      dec.conv_.ToUtf8(enc, pch, cb, utf8);
      HtmlToText(utf8.Data(), utf8.Size(), out);
    } else {
      dec.conv_.ToUtf8(enc, pch, cb, out);
    }
    if (out.Last() != '\n') out.Put('\n');
  }

  // A delimiter line "--boundary" or "--boundary--" (blanks may follow)
  // at or after i: *piLine is where its line starts, *piNext where the line
  // after it starts. False when there is none.
  static bool FindDelimiter(const char* pch, int32_t cb, int32_t i, const char* pchDelim,
                            int32_t cbDelim, int32_t* piLine, int32_t* piNext, bool* pfClose) {
    // By memchr of '-' at a line start: memmem was a tenth of an all-MIME
    // run, and base64 and most text hold few '-'.
    while (i < cb) {
      const char* p = static_cast<const char*>(memchr(pch + i, '-', static_cast<size_t>(cb - i)));
      if (!p) return false;
      int32_t iAt = static_cast<int32_t>(p - pch);
      i = iAt + 1;
      if (iAt > 0 && pch[iAt - 1] != '\n') continue;
      if (cb - iAt < cbDelim || memcmp(p, pchDelim, static_cast<size_t>(cbDelim)) != 0) continue;
      int32_t j = iAt + cbDelim;
      bool fClose = cb - j >= 2 && pch[j] == '-' && pch[j + 1] == '-';
      if (fClose) j += 2;
      while (j < cb && (IsBlank(pch[j]) || pch[j] == '\r')) ++j;
      if (j < cb && pch[j] != '\n') continue;  // a longer boundary that starts alike
      *piLine = iAt;
      *piNext = j < cb ? j + 1 : cb;
      *pfClose = fClose;
      return true;
    }
    return false;
  }

  void Multipart(const char* pch, int32_t cb, const EntityInfo& info, int iDepth) {
    char achDelim[2 + 200];
    achDelim[0] = achDelim[1] = '-';
    int32_t cbBoundary = info.pchContentType
                             ? FindParameter(info.pchContentType, info.cbContentType, "boundary",
                                             achDelim + 2, sizeof achDelim - 2)
                             : -1;
    int32_t iLine, iNext;
    bool fClose;
    if (cbBoundary <= 0 ||
        !FindDelimiter(pch, cb, 0, achDelim, cbBoundary + 2, &iLine, &iNext, &fClose)) {
      // No boundary to split at: the body as readers show it, plain text.
      EntityInfo plain;
      plain.cte = info.cte;
      return Leaf(pch, cb, plain, false);
    }
    bool fDigest = strcmp(info.type.szSubtype, "digest") == 0;
    while (!fClose && iNext < cb && !out.Full()) {
      int32_t iPart = iNext;
      int32_t iEnd = cb;
      bool fMore = FindDelimiter(pch, cb, iPart, achDelim, cbBoundary + 2, &iLine, &iNext, &fClose);
      if (fMore) {
        // The line break before a delimiter belongs to the delimiter.
        iEnd = iLine;
        if (iEnd > iPart && pch[iEnd - 1] == '\n') --iEnd;
        if (iEnd > iPart && pch[iEnd - 1] == '\r') --iEnd;
      }
      Entity(pch + iPart, iEnd - iPart, iDepth + 1, fDigest, false, false);
      if (!fMore) break;  // never closed: the last part runs to the end
    }
  }
};

void MimeDecoder::Decode(const char* pch, int32_t cb, unsigned fParts,
                         const PartFilter* pFilter) {
  if (cb < 0) cb = 0;
  if (cb > DECODE_INPUT_MAX) cb = DECODE_INPUT_MAX;
  TextOut out(pchOut_, DECODE_OUTPUT_MAX);
  Walk walk{*this, out, HeaderScratch{pUnfold_.get(), pWord_.get(), DECODE_INPUT_MAX}, fParts,
            pFilter};
  cbHeader_ = cbBodyStart_ = 0;
  cLeftOut_ = 0;
  walk.Entity(pch, cb, 0, false, true, true);
  if (cbBodyStart_ == 0) {  // cut before the header ended
    cbHeader_ = out.Size();
    cbBodyStart_ = out.Size();
  }
  cbOut_ = out.Size();
  fTruncated_ = out.Full();
  pchOut_[cbOut_] = '\0';
}
