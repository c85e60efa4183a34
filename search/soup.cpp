// Placeholder until this module is built; replaced by its implementation.
#include "search/soup.h"
SoupState gSoup;
void ResetSoup() {}
int OpenSoupPacket() { return 1; }
void WriteSoupPacket() {}
