// SOUP packet: "AREAS" lists one line per area ("%07d\t%s\tun\n" for a
// newsgroup in rnews batch form, "%07d\tEmail\tbn\n" for the mail area in
// binary form); each area is the file "%07d.MSG". News messages are preceded
// by "#! rnews %ld\n", mail by a 4-byte big-endian length.
#pragma once

#include <cstdio>

struct SoupState {
  FILE* pfNewsrc = nullptr;   // Yarn's newsrc, open for the whole run
  FILE* pfAreas = nullptr;    // the area list, open for the whole run
  unsigned long cAreas = 0;   // number of the area opened last
  FILE* pfArea = nullptr;     // the current area file
  int iCurGroup = -1;         // group of the current area, -1 none
  FILE* pfIn = nullptr;       // message-base file being copied from
  int iCurFile = -1;          // its file number
};
extern SoupState gSoup;

void ResetSoup();

// Opens newsrc through HOME and creates AREAS; stops on failure.
int OpenSoupPacket();

// Walks the selection index forward and writes the packet.
void WriteSoupPacket();
