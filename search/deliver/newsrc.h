// Lookups in Yarn's newsrc: one line per newsgroup, the name followed by
// ':' when subscribed or '!' when not, then the ranges of articles read.
#pragma once

#include <cstdio>

constexpr int NEWSRC_LINE = 1023;  // newsrc lookup buffer: 1,022 characters
constexpr int SKIP_PIECE = 256;    // pieces read past an over-long line

// 1 when the newsrc stream has a line "name:" (blanks allowed before the
// colon) before any line "name!"; 0 otherwise (or without a stream).
// Rewinds the stream first.
int IsSubscribed(FILE* pfNewsrc, const char* pszGroup);

// One line of the stream without its LF; 0 at end of file. A line longer
// than the buffer gives its first cbBuf - 1 characters; the rest is skipped.
int ReadLine(FILE* pf, char* pszBuf, int cbBuf);

// Replaces the first LF with NUL; 1 when there was one.
int StripNewline(char* psz);

// Reads up to and including the next LF (or to end of file).
void SkipLineRest(FILE* pf);
