// Placeholder until this module is built; replaced by its implementation.
#include "search/run.h"
RunState gRun;
void ResetRun() {}
int RunSearch() { return 0; }
void SearchFile(const char*) {}
void CleanupIndex() {}
