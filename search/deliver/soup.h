// SOUP packet: "AREAS" lists one line per area ("%07d\t%s\tun\n" for a
// newsgroup in rnews batch form, "%07d\tEmail\tbn\n" for the mail area in
// binary form); each area is the file "%07d.MSG". News messages are preceded
// by "#! rnews %ld\n", mail by a 4-byte big-endian length; then exactly that
// many bytes copied from the message base. Invariant: area numbers run from
// 1 without gaps or repeats, and never pass AREA_MAX.
// This header: the packet before the scan (soup.cpp) and what a stop must
// reach of it; the writer after the scan is soupwrite.h.
// State: the writer's own (area counter, open area and input files, buffers)
// lives in a SoupWriter that WriteSoupPacket owns; Yarn's newsrc belongs to
// the caller of OpenSoupPacket; only AREAS, which a stop's clean-up must
// close or remove, is process-wide (gSoup).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>


constexpr uint32_t AREA_MAX = 9999999;  // seven digits in the file name
constexpr size_t AREA_BUF = size_t{1} << 20;  // buffer of the area file: a write a MiB
constexpr char NEWSRC_SUFFIX[] = "/yarn/newsrc";

// What the clean-up after a stop needs of the packet: the AREAS file this
// run created, open for the whole run, and whether an area was written to
// it. The only process-wide state of the packet.
class AreaFile;

struct SoupPacketState {
  FILE* pfAreas = nullptr;  // the area list, open for the whole run
  dev_t devAreas = 0;       // the AREAS file this run created, so that
  ino_t inoAreas = 0;       // only that one is ever removed
  int fAreaWritten = 0;     // an area was listed: the packet is not empty
  AreaFile* pAreaHeld = nullptr;  // the area a writer fills: a stop writes
                                  // what its buffer holds
};
extern SoupPacketState gSoup;

// A stream closed when its owner goes.
struct FileCloser {
  void operator()(FILE* pf) const { fclose(pf); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Closes AREAS if open (tests) and empties the state.
void ResetSoup();

// Opens Yarn's newsrc through HOME into *ppfNewsrc (the
// caller's, read by the group choice during the scan) and creates AREAS;
// stops on failure. Returns 1.
int OpenSoupPacket(FilePtr* ppfNewsrc);

// A run that wrote no area leaves no packet: closes AREAS and removes it,
// if the file of that name is still the one this run created. Nothing when
// an area was written or no AREAS was made. Called by a stop's clean-up as
// well: the bytes an area's buffer holds are written first.
void DiscardEmptyPacket();
