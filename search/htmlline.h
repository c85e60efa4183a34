// The pieces of a listing line: a key split into its fields the way strtok
// splits it (a run of separators counts as one, none leading, none
// trailing), and the line "%4d. %s <a href=\"/cgi-bin/fandrel.exe?file=%s&
// start=%d&size=%s\">%s</a>\n" put together without printf, the path
// percent-encoded (every byte but A-Z a-z 0-9 - . _ ~ / as %XX).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "btree/btree.h"

// Splits the first KEY_MAX bytes of pszKey at chSep into achWork (KEY_MAX + 1
// bytes): apszField gets up to cFields fields, the rest null. Returns the
// number of fields found.
int SplitKey(const char* pszKey, char chSep, char* achWork, char** apszField, int cFields);

// Writes the path as it goes into a link at pch (room for 3 * cb bytes);
// returns the end.
char* PutPercentEncoded(char* pch, const char* pchPath, size_t cb);

// Appends one listing line to *ps, whose other bytes stay.
void AppendHtmlLine(std::string* ps, int iLine, const char* pszDate, const char* pszPath,
                    int32_t lOfs, const char* pszSize, const char* pszText);
