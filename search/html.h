// HTML result listing: one numbered line per selected message, newest
// first, each a link "/cgi-bin/fandrel.exe?file=%s&start=%d&size=%s" to the
// retrieval program. The path is percent-encoded (every byte but A-Z a-z 0-9
// - . _ ~ / as %XX), so the form decoding gives back the exact path.
#pragma once

#include <string>

#include "btree/btree.h"

constexpr int HTML_FIELDS = 4;  // date text, file number, size, listing text

// Copies an HTML key into achWork (KEY_MAX + 1 bytes) and splits it at '>'
// into its four fields; false when it has fewer.
bool SplitHtmlKey(const char* pszKey, char* achWork, char* apszField[HTML_FIELDS]);

// Walks the selection index backward and prints one line per entry.
void WriteHtmlList();

// The line of one entry (an HTML key and the message offset), numbered
// iLine. REQUIRES: gRun.apszFiles covers the file numbers.
std::string FormatHtmlLine(int iLine, const index_entry* pe);

// The path as it goes into a link.
std::string PercentEncodePath(const char* pszPath);
