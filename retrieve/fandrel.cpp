// Placeholder until this module is built; replaced by its implementation.
#include "retrieve/fandrel.h"
FandrelState gFandrel;
void ResetFandrel() { gFandrel = FandrelState{}; }
int FandrelMain() { return 0; }
void SendMessageText(const char*) {}
void CopyEscaped(FILE*) {}
void PageTrailer() {}
