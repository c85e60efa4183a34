// A message's Date: value read whole, with its time and zone, for the JSON
// listing: the ISO 8601 text in the header's own zone and the UTC seconds
// that order the listing. Known forms, blanks and commas between tokens:
//   [Wdy,] D Mon YY[YY] HH:MM[:SS] [zone]     (RFC 5322 and its elders)
//   [Weekday,] DD-Mon-YY HH:MM:SS [zone]      (RFC 850)
//   Wdy Mon D HH:MM:SS [zone] YYYY            (asctime, as some gateways wrote)
// The zone is +hhmm/-hhmm (or +hh) or UT, UTC, GMT, Z, EST, EDT, CST, CDT, MST, MDT,
// PST, PDT; a comment in parentheses is skipped; no zone counts as UTC.
// Two-digit years 70-99 are 1970-1999, 00-69 are 2000-2069.
#pragma once

#include <cstddef>
#include <cstdint>

struct MSGDATE {
  int iYear, iMonth, iDay, iHour, iMinute, iSecond;
  int iZoneMinutes;  // east of UTC
  int64_t lUtc;      // seconds since 1970-01-01T00:00:00Z
};

// Reads the value (its first DATE_VALUE_MAX bytes); false when it is no
// date of a known form or names no day of the calendar.
constexpr int32_t DATE_VALUE_MAX = 255;
bool ReadMessageDate(const char* pch, int32_t cb, MSGDATE* pDate);

// "1993-04-05T14:03:22-05:00", or "...Z" for a zone of +0000; at most
// ISO_DATE_MAX bytes, no NUL. Returns the end.
constexpr size_t ISO_DATE_MAX = 32;
char* PutIsoDate(char* pch, const MSGDATE& date);
