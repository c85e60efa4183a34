// Placeholder until this module is built; replaced by its implementation.
#include "common/webroot.h"
const char* MsgBaseRoot() { return nullptr; }
int PathInsideRoot(const char*, const char*) { return 0; }
