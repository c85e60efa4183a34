// Placeholder until this module is built; replaced by its implementation.
#include "search/datehdr.h"
int TestDate(const char*, int32_t) { return 1; }
int ParseDate(char*, const char*) { return -1; }
int MonthNumber(const char*, const char**) { return -1; }
