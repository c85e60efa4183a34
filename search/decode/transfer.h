// Content transfer encodings undone, leniently, as mail readers undo them.
// Each decoder writes at most as many bytes as it reads, so an output
// buffer as large as the input always suffices; the body form of
// quoted-printable may write past its result within that size. Output and
// input must not overlap.
#pragma once

#include <cstdint>

#include "search/decode/base64vec.h"

enum TransferEncoding { CTE_IDENTITY, CTE_QP, CTE_BASE64 };

// The encoding a Content-Transfer-Encoding value names (7bit, 8bit, binary
// and anything unknown are the identity).
TransferEncoding LookupTransferEncoding(const char* pch, int32_t cb);

// Quoted-printable: "=XY" (either case of hex) is the byte XY; "=" at the
// end of a line (blanks after it allowed) joins the line to the next; "="
// followed by anything else stays as it is; blanks at a line's end go.
// fWord: the Q form of an encoded word, where '_' is a blank.
// Returns the length written at pchOut.
int32_t DecodeQuotedPrintable(const char* pch, int32_t cb, char* pchOut, bool fWord = false);
// The same, fWord false, run by run (what DecodeQuotedPrintable calls); it
// may write anywhere in pchOut[0, cb).
int32_t DecodeQuotedPrintableText(const char* pch, int32_t cb, char* pchOut);
// Quoted-printable read without undoing it: true when, by the rules above,
// an escape gives a byte marked in afWanted (256 entries) or a soft line
// break follows one (and may join it to the next line's bytes). When
// false, every marked byte of the undone text is one of the stored bytes,
// and no two of them stand together that did not as stored.
bool QuotedPrintableMayGive(const char* pch, int32_t cb, const bool* afWanted);

// Base64: characters outside the alphabet are skipped; a "=" ends the group
// of four it stands in (whatever came before it is kept) and decoding goes
// on after it, so pieces padded one after the other all decode; a last
// group of two or three characters without padding gives its one or two
// bytes. Returns the length written at pchOut.
// Whole groups go through the vector steps of the best level this CPU has.
int32_t DecodeBase64(const char* pch, int32_t cb, char* pchOut);
// The same with the vector steps of `level` (tests and benchmarks compare
// the levels); a level the CPU lacks is taken as the best it has.
int32_t DecodeBase64At(VectorLevel level, const char* pch, int32_t cb, char* pchOut);
