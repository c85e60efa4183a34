// Header fields: values with RFC 2047 encoded words ("=?charset?B|Q?text?=")
// decoded and folded lines joined, and the parameters of a structured field
// (Content-Type), with RFC 2231's extended and continued forms. Nothing
// here allocates: scratch space and output come from the caller.
#pragma once

#include <cstdint>

#include "search/decode/charset.h"
#include "search/decode/textout.h"

// Two work areas of cbMax bytes each, at least as large as any value.
struct HeaderScratch {
  char* pchUnfold;  // the value with its line breaks taken out
  char* pchWord;    // the bytes of encoded words waiting for their charset
  int32_t cbMax;
};

// encword.cpp
// Appends the value as a reader shows it: unfolded (a line break before a
// blank goes, the blank stays), encoded words decoded wherever they stand
// (also inside a word), adjacent encoded words joined without the blanks
// between them, words of one charset converted together (so a character
// split between two words survives), and other 8-bit text read as UTF-8
// when valid, else as windows-1252. A malformed encoded word stays as text.
void DecodeHeaderValue(const char* pch, int32_t cb, const HeaderScratch& scratch,
                       CharsetConverter& conv, TextOut& out);

// params.cpp
struct MediaType {
  char szType[24];     // lower case, cut to fit; empty when the value has none
  char szSubtype[40];  // lower case, cut to fit
};
// The type and subtype at the start of a Content-Type value.
void ParseMediaType(const char* pch, int32_t cb, MediaType* pType);

// The value of parameter pszName (lower case) of a structured field's
// value: quoted or not; in RFC 2231 form its sections are joined in order,
// %XY escapes decoded and the charset'language' prefix dropped. Returns
// its length (cut to cbOut - 1, NUL-terminated), or -1 when it is absent.
int32_t FindParameter(const char* pch, int32_t cb, const char* pszName, char* pchOut,
                      int32_t cbOut);
