// Date header parser: the value of a Date: line becomes the date text
// YYYYMMDD (eight ASCII digits), or a single blank when it cannot be read,
// and is compared with the -DS/-DE limits. Six textual forms are known.
#pragma once

#include <cstdint>

#include "search/options.h"

// The date test: parses the value (its first 255 bytes) into pszDateText
// (9 bytes) and returns 1 when the date lies within the -DS/-DE limits of
// opt or could not be read, else 0.
int TestDate(const OptionState& opt, const char* pchValue, int32_t cbValue, char* pszDateText);

// Parses text into out (9 bytes). Returns 0, or a negative code.
int ParseDate(char* pszOut, const char* pszText);

// Month 1-12 from the first letter at or after p, or -1; *ppCursor is set
// three characters after that letter.
int MonthNumber(const char* p, const char** ppCursor);
