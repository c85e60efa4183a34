// Placeholder until this module is built; replaced by its implementation.
#include "search/findfile.h"
int FindFirst(const char*, FileSearch*) { return 0; }
bool FindNext(FileSearch*, std::string*) { return false; }
void NextFileName(const char*, FileSearch** ph) { *ph = nullptr; }
