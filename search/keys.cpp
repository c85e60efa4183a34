// Placeholder until this module is built; replaced by its implementation.
#include "search/keys.h"
KeyState gKeys;
void ResetKeys() {}
void AddHtmlKey() {}
void AddSoupKey() {}
int IsSubscribed(const char*) { return 0; }
int ReadLine(FILE*, char*, int) { return 0; }
