// JSON string text for the JSON listing: any bytes become a valid JSON
// string. Valid UTF-8 stands as it is; each byte of an invalid sequence
// (overlong forms, surrogates, values past U+10FFFF, a cut sequence)
// becomes U+FFFD; '"' and '\' are escaped with a backslash, every control
// byte (below 0x20, and DEL) as \u00XX. Nothing is allocated: the caller
// sizes the output (JSON_ESCAPE_MAX bytes for each input byte).
#pragma once

#include <cstddef>

constexpr size_t JSON_ESCAPE_MAX = 6;  // "\u001f"; U+FFFD for one byte is 3

// Writes the string's text, without its quotes, at pch; returns the end.
char* PutJsonText(char* pch, const char* pchText, size_t cb);

// The same with the quotes around it.
char* PutJsonString(char* pch, const char* pchText, size_t cb);
