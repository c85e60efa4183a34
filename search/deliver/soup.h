// SOUP packet: "AREAS" lists one line per area ("%07d\t%s\tun\n" for a
// newsgroup in rnews batch form, "%07d\tEmail\tbn\n" for the mail area in
// binary form); each area is the file "%07d.MSG". News messages are preceded
// by "#! rnews %ld\n", mail by a 4-byte big-endian length; then exactly that
// many bytes copied from the message base. Invariant: area numbers run from
// 1 without gaps or repeats, and never pass AREA_MAX.
// State: the writer's own (area counter, open area and input files, buffers)
// lives in a SoupWriter that WriteSoupPacket owns; Yarn's newsrc belongs to
// the caller of OpenSoupPacket; only AREAS, which a stop's clean-up must
// close or remove, is process-wide (gSoup).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "btree/btree.h"
#include "search/scan/baseinput.h"
#include "search/deliver/selection.h"

constexpr uint32_t AREA_MAX = 9999999;  // seven digits in the file name
constexpr size_t AREA_BUF = 65536;      // buffer of the area file
constexpr char NEWSRC_SUFFIX[] = "/yarn/newsrc";

// What the clean-up after a stop needs of the packet: the AREAS file this
// run created, open for the whole run, and whether an area was written to
// it. The only process-wide state of the packet.
struct SoupPacketState {
  FILE* pfAreas = nullptr;  // the area list, open for the whole run
  dev_t devAreas = 0;       // the AREAS file this run created, so that
  ino_t inoAreas = 0;       // only that one is ever removed
  int fAreaWritten = 0;     // an area was listed: the packet is not empty
};
extern SoupPacketState gSoup;

// A stream closed when its owner goes.
struct FileCloser {
  void operator()(FILE* pf) const { fclose(pf); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Closes AREAS if open (tests) and empties the state.
void ResetSoup();

// soupsetup.cpp: opens Yarn's newsrc through HOME into *ppfNewsrc (the
// caller's, read by the group choice during the scan) and creates AREAS;
// stops on failure. Returns 1.
int OpenSoupPacket(FilePtr* ppfNewsrc);

// A run that wrote no area leaves no packet: closes AREAS and removes it,
// if the file of that name is still the one this run created. Nothing when
// an area was written or no AREAS was made.
void DiscardEmptyPacket();

// soupwrite.cpp --------------------------------------------------------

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
// area file and its group, the message-base file being copied from, and the
// buffers. Entries come in key order, so each group's area is opened once.
// The destructor closes the area and input files; Finish flushes first.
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
  FILE* pfArea_ = nullptr;   // the current area file
  int iCurGroup_ = -1;       // group of the current area, -1 none
  FILE* pfIn_ = nullptr;     // message-base file being copied from
  int iCurFile_ = -1;        // its file number
  std::unique_ptr<char[]> pchAreaBuf_;  // AREA_BUF: full buffering of the area file
  std::unique_ptr<char[]> pchMsg_;      // MSG_BUF: the copy buffer of the messages
};
