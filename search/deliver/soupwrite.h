// The SOUP packet after the scan (its format in soup.h): a forward walk of
// the selection index through a SoupWriter, one area per group.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "btree/btree.h"
#include "search/deliver/selection.h"
#include "search/deliver/soup.h"
#include "search/deliver/soupcopy.h"
#include "search/scan/baseinput.h"

// What a packet holds, for the line that ends a run.
struct SOUPSUMMARY {
  long cMsgs = 0;       // messages written
  uint32_t cAreas = 0;  // areas listed in AREAS
};

// Walks the selection index forward and writes the packet, through a
// SoupWriter of its own on the packet of gSoup; unless fQuiet it says so
// first.
SOUPSUMMARY WriteSoupPacket(Selection* pSel, int fQuiet);

// The writer's working state for one packet: the area counter, the open
// area file (with its buffer) and its group, the message-base file being
// copied from. Entries come in key order, so each group's area is opened
// once. The destructor closes the area and input files; Finish flushes
// first. While it lives, gSoup's clean-up writes what its area holds.
class SoupWriter {
 public:
  // Areas are listed in pPacket->pfAreas and numbered after cAreasBefore
  // (0 for a new packet).
  SoupWriter(const Selection& sel, SoupPacketState* pPacket, uint32_t cAreasBefore = 0);
  ~SoupWriter();
  SoupWriter(const SoupWriter&) = delete;
  SoupWriter& operator=(const SoupWriter&) = delete;

  // Writes one index entry (a SOUP key and the message offset) to the
  // packet: opens the area of its group when the group changes, then the
  // separator and the message bytes, read from the file the key numbers in
  // the selection's table. A key naming no file or group of it stops the run.
  void WriteEntry(const index_entry* pe);

  // Flushes the area file and AREAS; a failure stops the run (exit 3).
  void Finish();

  // Areas opened so far (the last area's number, less cAreasBefore).
  uint32_t AreasOpened() const { return cAreas_ - cAreasBefore_; }

  // Open the next area (news with its group name, or the mail area); return
  // 1 or end the run.
  int OpenNewsArea(const char* pszName);
  int OpenMailArea();

 private:
  int OpenArea(const char* pszName, const char* pszKind);
  void CloseArea();
  void WriteSeparator(long cbSize);
  void SelectInput(int iFile, const char* pszKey);
  void CopyMessage(long lOfs, long cbSize);

  const Selection& sel_;
  SoupPacketState* pPacket_;
  uint32_t cAreasBefore_;    // areas of the packet before this writer
  uint32_t cAreas_;          // number of the area opened last
  AreaFile area_;            // the current area file
  int iCurGroup_ = -1;       // group of the current area, -1 none
  FILE* pfIn_ = nullptr;     // message-base file being copied from
  int iCurFile_ = -1;        // its file number
};
