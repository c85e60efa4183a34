// The header pass of the piece test: one read of a text's header (up to the
// first LF pair, or all of a text without one) that finds what the decoder
// looks at (a byte of 0x80 or more, "=?", "content-t" in any case) and, when
// asked, where the date walk would meet its first "Date: " line (a line that
// begins so, before a NUL or the LF pair ends that walk). Three ways of
// reading give one answer: byte by byte (the definition, and every target),
// sixteen bytes a step (SSE2) and thirty-two (AVX2, where the processor has
// it). ScanHeader takes the fastest the processor runs.
#pragma once

#include <cstddef>

struct HeaderPass {
  bool fTrigger = false;  // something the decoder looks at
  // With dates asked and no trigger: the first Date: line the walk meets,
  // or the text's length when it meets none. Else 0.
  size_t iDate = 0;
};

enum class HeaderPassWay { BYTES, SSE2, AVX2 };

// The pass over the text's cb bytes (no NUL after them needed).
HeaderPass ScanHeader(const char* pch, size_t cb, bool fDates);

// The same pass read one given way: false when this build or processor
// cannot (the tests compare the ways).
bool ScanHeaderWay(HeaderPassWay way, const char* pch, size_t cb, bool fDates, HeaderPass* pPass);
