// HTML result listing: one numbered line per selected message, newest
// first, each a link "/cgi-bin/fandrel.exe?file=%s&start=%d&size=%s" to the
// retrieval program. The path is percent-encoded (every byte but A-Z a-z 0-9
// - . _ ~ / as %XX), so the form decoding gives back the exact path.
#pragma once

#include <string>

#include "btree/btree.h"
#include "search/deliver/selection.h"

// Walks the selection index backward and prints one line per entry; a key
// that cannot be read, or names no file of the selection, stops the run.
void WriteHtmlList(Selection* pSel);

// The line of one entry (an HTML key and the message offset), numbered
// iLine, its path taken from the selection's table of files.
std::string FormatHtmlLine(int iLine, const index_entry* pe, const Selection& sel);

// The path as it goes into a link.
std::string PercentEncodePath(const char* pszPath);
