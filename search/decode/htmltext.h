// HTML as the text a browser shows: tags out, character references
// decoded, script, style, title and template contents dropped, runs of
// white space as one blank (kept as they are inside pre), block elements
// and br as line breaks, table cells apart by a blank. No-break spaces read
// as blanks, so that a phrase typed with ordinary blanks finds them.
#pragma once

#include <cstdint>

#include "search/decode/textout.h"

// htmltext.cpp
// REQUIRES: the text is UTF-8 (converted from the part's charset first).
void HtmlToText(const char* pch, int32_t cb, TextOut& out);

// entities.cpp
// The code point of a named reference (name without '&' and ';'), or 0.
uint32_t LookupEntity(const char* pch, int32_t cb);
