// URL-encoded form data ("name=value&..."): split into entries in order,
// '+' as blank and %XY escapes decoded in each value in place (a '%' without
// two following characters is kept). Names are not decoded. The working
// copy and the entries live until the program ends.
#pragma once

struct CGIENTRY {
  char* szName;      // text before the first '=', undecoded
  char* szValue;     // decoded text after it; null when the pair has no '='
  CGIENTRY* pNext;   // next pair, or null
};

CGIENTRY* ReadFormData(int cbLength);  // one line of standard input
CGIENTRY* SplitQueryString(const char* pszText);
char* PlusToSpace(char* psz);
char* UnescapePercent(char* psz);
int HexDigitValue(int c);
