// The selection keys: how a selected message is written into the selection
// index and read back by the writers, both layouts side by side. The record
// pointer of every key is the message offset.
//
//   HTML  "%s>%d>%d>%s %s %s"  HTML_FIELDS = 4 fields split at '>': date
//         text, file number, size, listing (the excerpts of Subject, From and
//         Newsgroups, 50/15/15 positions, HTML-escaped, LF as '^',
//         blank-padded); cut to KEY_CUT bytes, never inside an escape.
//         Built in HTML_KEY_BUF bytes.
//   SOUP  "%d,%s,%d,%d"        SOUP_FIELDS = 4 fields split at ',': group
//         number (0 = mail), date text, file number, size.
//         Built in SOUP_KEY_BUF bytes.
//   JSON  "%s>%010d%010d>%lld>%d"  JSON_FIELDS = 4 fields split at '>':
//         the time (the UTC seconds since 0001-01-01, twelve digits, or " "
//         when the date cannot be read), the file order reversed (INT32_MAX
//         less the file number, then less the offset), the object's offset
//         in the run's listing file and its length. Walked backward: newest
//         first, messages of one second (and the undated) in file order.
//         Built in JSON_KEY_BUF bytes.
//
// Invariant: no key field holds its key's separator (the date text is made
// safe by KeyDateText, the excerpts escape '>'). The index orders keys as
// byte strings, so the date text leads both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "btree/btree.h"

constexpr size_t DECIMAL_DIGITS = 20;  // a 64-bit number
constexpr int HTML_FIELDS = 4;
constexpr int SOUP_FIELDS = 4;
constexpr int JSON_FIELDS = 4;
constexpr int KEY_CUT = 119;       // longest key the index takes
constexpr int SUBJECT_WIDTH = 50;  // excerpt positions
constexpr int FROM_WIDTH = 15;
constexpr int GROUPS_WIDTH = 15;
constexpr int ESCAPE_MAX = 6;  // "&quot;": bytes one position may take
// Longest full HTML key: date, two numbers of up to 11 characters, three
// separators, three excerpts of six bytes a position, two blanks and NUL.
constexpr size_t HTML_KEY_BUF =
    8 + 3 + 2 * 11 + ESCAPE_MAX * (SUBJECT_WIDTH + FROM_WIDTH + GROUPS_WIDTH) + 2 + 1;
constexpr size_t SOUP_KEY_BUF = 11 + 1 + 8 + 1 + 11 + 1 + 11 + 1;
constexpr size_t JSON_KEY_BUF = 12 + 1 + 20 + 1 + DECIMAL_DIGITS + 1 + DECIMAL_DIGITS + 1;
static_assert(KEY_CUT <= KEY_MAX && SOUP_KEY_BUF <= KEY_MAX + 1 && JSON_KEY_BUF <= KEY_MAX + 1);

// ---- format ---------------------------------------------------------------

// Writes the excerpt of a header value (with its final LF counted in cbVal)
// of iWidth positions into pchOut, which holds ESCAPE_MAX * iWidth bytes.
// Returns the bytes written; no NUL is added. A null value is empty.
size_t MakeExcerpt(const char* pchVal, int32_t cbVal, int iWidth, char* pchOut);

// Copies a date text into pszOut (9 bytes) so that it is safe as a key field
// and as page text: empty becomes " "; ',', '>', '<', '&', '"' and control
// bytes become '?'.
void KeyDateText(const char* pszDate, char* pszOut);

// Formats the full HTML key into pszOut (HTML_KEY_BUF bytes); returns its
// length.
int FormatHtmlKey(char* pszOut, const char* pszDate, int iFileNo, int32_t cbMsg,
                  const char* pchSubject, int32_t cbSubject, const char* pchFrom, int32_t cbFrom,
                  const char* pchGroups, int32_t cbGroups);

// The length an HTML key of cbKey bytes is cut to: cbKey when it fits in
// KEY_CUT, else KEY_CUT or less so that no escape is cut in two.
int HtmlKeyCut(const char* pszKey, int cbKey);

// Formats the SOUP key into pszOut (SOUP_KEY_BUF bytes); returns its length.
int FormatSoupKey(char* pszOut, int iGroupNo, const char* pszDate, int iFileNo, int32_t cbMsg);

// Formats the JSON key into pszOut (JSON_KEY_BUF bytes); fDated false for
// a date that could not be read (lUtc is not looked at). Returns its length.
int FormatJsonKey(char* pszOut, bool fDated, int64_t lUtc, int iFileNo, int32_t lMsgOfs,
                  int64_t lLineOfs, int32_t cbLine);

// ---- parse ----------------------------------------------------------------

// An HTML key read back; the texts point into achWork.
struct HTMLKEY {
  char achWork[KEY_MAX + 1];
  const char* pszDate;     // date text
  int iFileNo;             // -1 when the field is missing
  const char* pszSize;     // size, as written
  const char* pszListing;  // the excerpts
};

// Splits a key into its fields; false when it has fewer than HTML_FIELDS.
bool ParseHtmlKey(const char* pszKey, HTMLKEY* pKey);

// A SOUP key read back (numbers as atoi and strtol read them: a damaged
// field reads as 0, a size may come out negative).
struct SOUPKEY {
  int iGroupNo;
  int iFileNo;
  long cbSize;
};

// Splits a key into its fields; false when it has fewer than SOUP_FIELDS.
bool ParseSoupKey(const char* pszKey, SOUPKEY* pKey);

// A JSON key read back: where the message's object lies in the listing file.
struct JSONKEY {
  int64_t lLineOfs;
  int32_t cbLine;
};

// Splits a key into its fields; false when it has fewer than JSON_FIELDS or
// a negative place.
bool ParseJsonKey(const char* pszKey, JSONKEY* pKey);
