// The SOUP packet after the scan: a forward walk of the selection index,
// one area per group (the keys of a group lie together), each message copied
// by offset and size from its message-base file in chunks through achMsg.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/stop.h"
#include "search/keys.h"
#include "search/keysplit.h"
#include "search/options.h"
#include "search/outbuf.h"
#include "search/run.h"
#include "search/scan.h"
#include "search/soup.h"
#include "search/soupcopy.h"

namespace {

constexpr int SOUP_FIELDS = 4;  // group, date text, file number, size

[[noreturn]] void WriteFailed() {
  perror("Error writing extended records to output file");
  StopExit(3);
}

[[noreturn]] void BadKey(const char* pszKey) {
  LogMsg(LOG_FILE, 0, "Bad key in index file:", pszKey, "zelk", __LINE__);
  Terminate("Bad key in index file", "zelk", __LINE__);
}

// The buffered bytes of an area reach the disk only here or at exit; a full
// disk shows up now, and must not pass for a complete packet.
void CloseArea() {
  if (gSoup.pfArea == nullptr) return;
  int iRc = fclose(gSoup.pfArea);
  gSoup.pfArea = nullptr;
  if (iRc != 0) WriteFailed();
}

int OpenArea(const char* pszName, const char* pszKind) {
  // Seven digits name the file; a larger number would repeat a name.
  if (gSoup.cAreas >= AREA_MAX)
    Terminate("More than 9999999 areas needed for the SOUP packet", "zelk", __LINE__);
  gSoup.cAreas++;
  fprintf(gSoup.pfAreas, "%07u\t%s\t%s\n", gSoup.cAreas, pszName, pszKind);
  char szFile[24];
  snprintf(szFile, sizeof szFile, "%07u.MSG", gSoup.cAreas);
  gSoup.pfArea = fopen(szFile, "wb");
  if (gSoup.pfArea == nullptr) FatalMsg("Can't open new output file.\n");
  if (setvbuf(gSoup.pfArea, gSoup.achAreaBuf, _IOFBF, AREA_BUF) != 0)
    FatalMsg("Unable to set output buffer\n");
  return 1;
}

void WriteSeparator(long cbSize) {
  if (gSoup.iCurGroup != 0) {
    constexpr char RNEWS[] = "#! rnews ";
    char ach[sizeof RNEWS + DECIMAL_MAX + 1];
    char* pch = PutDecimal(PutText(ach, RNEWS, sizeof RNEWS - 1), cbSize);
    *pch++ = '\n';
    fwrite(ach, 1, static_cast<size_t>(pch - ach), gSoup.pfArea);
    return;
  }
  uint32_t ul = static_cast<uint32_t>(cbSize);
  unsigned char ab[4] = {static_cast<unsigned char>(ul >> 24), static_cast<unsigned char>(ul >> 16),
                         static_cast<unsigned char>(ul >> 8), static_cast<unsigned char>(ul)};
  fwrite(ab, 1, sizeof ab, gSoup.pfArea);
}

void SelectInput(int iFile, const char* pszKey) {
  if (iFile == gSoup.iCurFile) return;
  if (gSoup.pfIn != nullptr) fclose(gSoup.pfIn);
  gSoup.pfIn = nullptr;
  if (iFile < 0 || iFile > gRun.iFileNo || gRun.apszFiles == nullptr ||
      gRun.apszFiles[iFile] == nullptr)
    BadKey(pszKey);
  gSoup.pfIn = fopen(gRun.apszFiles[iFile], "rb");
  if (gSoup.pfIn == nullptr) Terminate("late open error", "zelk", __LINE__);
  gSoup.iCurFile = iFile;
}

void CopyMessage(long lOfs, long cbSize) {
  switch (CopyMessageBytes(fileno(gSoup.pfIn), lOfs, cbSize, gSoup.pfArea, gScan.achMsg)) {
    case CopyResult::kDone:
      break;
    case CopyResult::kReadError:
      perror("Error reading from input file");
      StopExit(3);
    case CopyResult::kWriteError:
      WriteFailed();
  }
}

}  // namespace

int OpenNewsArea(const char* pszName) { return OpenArea(pszName, "un"); }

int OpenMailArea() { return OpenArea("Email", "bn"); }

void WriteSoupEntry(const index_entry* pe) {
  char achWork[KEY_MAX + 1];
  char* apszField[SOUP_FIELDS];
  if (SplitKey(pe->szKey, ',', achWork, apszField, SOUP_FIELDS) < SOUP_FIELDS) BadKey(pe->szKey);

  int iGroup = atoi(apszField[0]);
  if (iGroup != gSoup.iCurGroup) {
    CloseArea();
    if (iGroup > 0) {
      GDNODE* pGD = gKeys.pGDList;
      for (int i = 1; i < iGroup && pGD != nullptr; i++) pGD = pGD->pNext;
      if (pGD == nullptr) BadKey(pe->szKey);
      gSoup.iCurGroup = iGroup;
      OpenNewsArea(pGD->szName);
    } else {
      gSoup.iCurGroup = 0;
      OpenMailArea();
    }
  }

  long cbSize = strtol(apszField[3], nullptr, 10);
  if (cbSize < 0) BadKey(pe->szKey);
  WriteSeparator(cbSize);
  SelectInput(atoi(apszField[2]), pe->szKey);
  CopyMessage(pe->lRecPtr, cbSize);
}

void FinishSoupPacket() {
  if (gSoup.pfArea != nullptr && fflush(gSoup.pfArea) != 0) WriteFailed();
  if (gSoup.pfAreas != nullptr && fflush(gSoup.pfAreas) != 0) {
    perror("Error writing to AREAS file");
    StopExit(3);
  }
}

void WriteSoupPacket() {
  if (!gOpt.fQuiet) {
    fputs("\n", stdout);
    LogMsg(LOG_PROGRESS, 1, "Writing SOUP output", "", "zelk", __LINE__);
  }
  index_entry entry{};
  if (first_key(&entry, &gRun.ixSel) != 1) Terminate("first_key error", "zelk", __LINE__);
  do {
    WriteSoupEntry(&entry);
  } while (next_key(&entry, &gRun.ixSel) == 1);
  FinishSoupPacket();
}
