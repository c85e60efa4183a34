// The decoder's buffers, made once, and the field lookup in its output.
#include <strings.h>

#include <cstring>

#include "search/decode/decode.h"

// Allocates the work buffers once per decoder and looks up header fields by name in the decoded
// output. The output buffer has one byte beyond DECODE_OUTPUT_MAX and starts as an empty string.
MimeDecoder::MimeDecoder()
    : pOut_(new char[DECODE_OUTPUT_MAX + 1]),
      pPart_(new char[DECODE_INPUT_MAX]),
      pUtf8_(new char[DECODE_OUTPUT_MAX]),
      pUnfold_(new char[DECODE_INPUT_MAX]),
      pWord_(new char[DECODE_INPUT_MAX]) {
  pchOut_ = pOut_.get();
  pchOut_[0] = '\0';
}

MimeDecoder::~MimeDecoder() = default;

// Resumes at *piPos and leaves it past the matched line, so repeated calls yield fields of the
// same name in order.
bool MimeDecoder::NextField(const char* pszName, int32_t* piPos, const char** ppchValue,
                            int32_t* pcbValue) const {
  size_t cbName = strlen(pszName);
  int32_t i = *piPos;
  while (i < cbHeader_) {
    const char* pLine = pchOut_ + i;
    const char* pLf =
        static_cast<const char*>(memchr(pLine, '\n', static_cast<size_t>(cbHeader_ - i)));
    int32_t iNext = pLf ? static_cast<int32_t>(pLf - pchOut_) + 1 : cbHeader_;
    // The length test keeps pLine[cbName] inside the line. "Subject: Hi\n" at 0 gives iNext 12,
    // value start 9, length 3 with its line feed.
    if (static_cast<size_t>(iNext - i) > cbName && strncasecmp(pLine, pszName, cbName) == 0 &&
        pLine[cbName] == ':') {
      int32_t iValue = i + static_cast<int32_t>(cbName) + 1;
      while (iValue < iNext && (pchOut_[iValue] == ' ' || pchOut_[iValue] == '\t')) ++iValue;
      *ppchValue = pchOut_ + iValue;
      *pcbValue = iNext - iValue;
      *piPos = iNext;
      return true;
    }
    i = iNext;
  }
  *piPos = i;
  return false;
}
