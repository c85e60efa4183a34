// Date header parser: the value of a Date: line becomes the date text
// YYYYMMDD (eight ASCII digits), or a single blank when it cannot be read,
// and is compared with the -DS/-DE limits. Six textual forms are known.
#pragma once

#include <cstdint>

#include "search/match/criteria.h"
#include "search/match/testreport.h"

// The date test: parses the value (its first 255 bytes) into pszDateText
// (9 bytes) and returns 1 when the date lies within the -DS/-DE limits of
// crit or could not be read, else 0. The parser's notes go to rep.
int TestDate(const Criteria& crit, const char* pchValue, int32_t cbValue, char* pszDateText,
             TestReporter& rep = LogAtOnce());

// Parses text into out (9 bytes). Returns 0, or a negative code; its notes
// are logged at once.
int ParseDate(char* pszOut, const char* pszText);

// Reads the first eight bytes of a date text as YYYYMMDD into its year,
// month and day; true when they are digits naming a day of the calendar
// (leap years counted). What follows them is not looked at.
bool ReadDateText(const char* pszText, int* piYear, int* piMonth, int* piDay);

// Month 1-12 from the first letter at or after p, or -1; *ppCursor is set
// three characters after that letter.
int MonthNumber(const char* p, const char** ppCursor);
