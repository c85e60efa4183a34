// A listing line "%4d. %s <a href=\"/cgi-bin/fandrel.exe?file=%s&
// start=%d&size=%s\">%s</a>\n" put together without printf, the path
// percent-encoded (every byte but A-Z a-z 0-9 - . _ ~ / as %XX).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the path as it goes into a link at pch (room for 3 * cb bytes);
// returns the end.
char* PutPercentEncoded(char* pch, const char* pchPath, size_t cb);

// Appends one listing line to *ps, whose other bytes stay. The path comes
// percent-encoded already (PutPercentEncoded): a listing encodes each file's
// path once, not once a line.
void AppendHtmlLine(std::string* ps, int iLine, const char* pszDate, const std::string& sLinkPath,
                    int32_t lOfs, const char* pszSize, const char* pszText);
