// Placeholder until this module is built; replaced by its implementation.
#include "common/cgiform.h"
CGIENTRY* ReadFormData(int) { return nullptr; }
CGIENTRY* SplitQueryString(const char*) { return nullptr; }
char* PlusToSpace(char* p) { return p; }
char* UnescapePercent(char* p) { return p; }
int HexDigitValue(int) { return 0; }
