// Vector steps of the base64 decoder: 16 (SSSE3) or 32 (AVX2) characters
// a step, each classified and turned into its six bits with nibble tables,
// four sixes packed into three bytes. They take only whole groups of four
// alphabet characters; line ends, junk and padding are the scalar
// decoder's. The build targets plain x86-64, so the level is chosen at run
// time from what the CPU has; elsewhere there is no vector step.
#pragma once

#include <cstdint>

enum VectorLevel { VECTOR_NONE, VECTOR_SSSE3, VECTOR_AVX2 };

// The best level this CPU runs (worked out on the first call).
VectorLevel CpuVectorLevel();

// The characters one step of `level` reads (0 for VECTOR_NONE).
int32_t VectorBlock(VectorLevel level);

// Decodes the groups of four alphabet characters that open pch: block
// after block while each is all alphabet, then the whole groups that open
// the first block that is not. Returns the characters taken (a multiple of
// four) and writes three bytes for every four of them at pchOut, no more.
// REQUIRES: level != VECTOR_NONE, the CPU runs it, cb >= VectorBlock(level).
int32_t DecodeBase64Groups(VectorLevel level, const char* pch, int32_t cb, char* pchOut);
