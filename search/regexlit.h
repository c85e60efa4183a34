// The literal prefilter of a regular expression, read from its text.
#pragma once

#include <cstdint>

// A run of characters every match of the extended expression contains,
// copied to pchOut (at most cbOut bytes); its length, or 0 when none of two
// characters or more is certain.
int32_t RequiredLiteral(const char* pszRegex, char* pchOut, int32_t cbOut);
