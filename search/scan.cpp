// Placeholder until this module is built; replaced by its implementation.
#include "search/scan.h"
ScanState gScan;
void ResetScan() {}
int ExtractMessages(FILE*, const char*) { return 0; }
