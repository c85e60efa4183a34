// SOUP packet: "AREAS" lists one line per area ("%07d\t%s\tun\n" for a
// newsgroup in rnews batch form, "%07d\tEmail\tbn\n" for the mail area in
// binary form); each area is the file "%07d.MSG". News messages are preceded
// by "#! rnews %ld\n", mail by a 4-byte big-endian length; then exactly that
// many bytes copied from the message base. Invariant: area numbers run from
// 1 without gaps or repeats, and never pass AREA_MAX.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "btree/btree.h"
#include "search/baseinput.h"
#include "search/selection.h"

constexpr uint32_t AREA_MAX = 9999999;  // seven digits in the file name
constexpr size_t AREA_BUF = 65536;      // buffer of the area file
constexpr char NEWSRC_SUFFIX[] = "/yarn/newsrc";

struct SoupState {
  FILE* pfNewsrc = nullptr;   // Yarn's newsrc, open for the whole run
  FILE* pfAreas = nullptr;    // the area list, open for the whole run
  dev_t devAreas = 0;         // the AREAS file this run created, so that
  ino_t inoAreas = 0;         // only that one is ever removed
  uint32_t cAreas = 0;        // number of the area opened last
  FILE* pfArea = nullptr;     // the current area file
  int iCurGroup = -1;         // group of the current area, -1 none
  FILE* pfIn = nullptr;       // message-base file being copied from
  int iCurFile = -1;          // its file number
  char achAreaBuf[AREA_BUF];  // full buffering for the one open area file
  char achMsg[MSG_BUF];       // the copy buffer of the messages
};
extern SoupState gSoup;

// Closes what is open (tests) and empties the state.
void ResetSoup();

// soupsetup.cpp: opens newsrc through HOME and creates AREAS; stops on
// failure. Returns 1.
int OpenSoupPacket();

// A run that wrote no area leaves no packet: closes AREAS and removes it,
// if the file of that name is still the one this run created. Nothing when
// an area was written or no AREAS was made.
void DiscardEmptyPacket();

// soupwrite.cpp --------------------------------------------------------

// Walks the selection index forward and writes the packet.
void WriteSoupPacket(Selection* pSel);

// Writes one index entry (a SOUP key and the message offset) to the packet:
// opens the area of its group when the group changes, then the separator
// and the message bytes, read from the file the key numbers in the
// selection's table. A key naming no file or group of it stops the run.
void WriteSoupEntry(const index_entry* pe, const Selection& sel);

// Flushes the area file and AREAS; a failure stops the run (exit 3).
void FinishSoupPacket();

// Open the next area (news with its group name, or the mail area); return
// 1 or end the run.
int OpenNewsArea(const char* pszName);
int OpenMailArea();
