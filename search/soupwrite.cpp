// The SOUP packet after the scan: a forward walk of the selection index,
// one area per group (the keys of a group lie together), each message copied
// by offset and size from its message-base file in chunks through achMsg.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/byteorder.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/module.h"
#include "search/options.h"
#include "search/outbuf.h"
#include "search/selkey.h"
#include "search/soup.h"
#include "search/soupcopy.h"

namespace {

[[noreturn]] void WriteFailed() {
  perror("Error writing extended records to output file");
  StopExit(3);
}

[[noreturn]] void BadKey(const char* pszKey) {
  LogMsg(LOG_FILE, 0, "Bad key in index file:", pszKey, MODULE, __LINE__);
  Terminate("Bad key in index file", MODULE, __LINE__);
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
    Terminate("More than 9999999 areas needed for the SOUP packet", MODULE, __LINE__);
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
  unsigned char ab[4];
  EncodeBe32(ab, static_cast<uint32_t>(cbSize));
  fwrite(ab, 1, sizeof ab, gSoup.pfArea);
}

void SelectInput(int iFile, const char* pszKey, const Selection& sel) {
  if (iFile == gSoup.iCurFile) return;
  if (gSoup.pfIn != nullptr) fclose(gSoup.pfIn);
  gSoup.pfIn = nullptr;
  const char* pszFile = sel.FileName(iFile);
  if (pszFile == nullptr) BadKey(pszKey);
  gSoup.pfIn = fopen(pszFile, "rb");
  if (gSoup.pfIn == nullptr) Terminate("late open error", MODULE, __LINE__);
  gSoup.iCurFile = iFile;
}

void CopyMessage(long lOfs, long cbSize) {
  switch (CopyMessageBytes(fileno(gSoup.pfIn), lOfs, cbSize, gSoup.pfArea, gSoup.achMsg)) {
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

void WriteSoupEntry(const index_entry* pe, const Selection& sel) {
  SOUPKEY key;
  if (!ParseSoupKey(pe->szKey, &key)) BadKey(pe->szKey);

  if (key.iGroupNo != gSoup.iCurGroup) {
    CloseArea();
    if (key.iGroupNo > 0) {
      const GDNODE* pGD = sel.groups.Group(key.iGroupNo);
      if (pGD == nullptr) BadKey(pe->szKey);
      gSoup.iCurGroup = key.iGroupNo;
      OpenNewsArea(pGD->szName);
    } else {
      gSoup.iCurGroup = 0;
      OpenMailArea();
    }
  }

  if (key.cbSize < 0) BadKey(pe->szKey);
  WriteSeparator(key.cbSize);
  SelectInput(key.iFileNo, pe->szKey, sel);
  CopyMessage(pe->lRecPtr, key.cbSize);
}

void FinishSoupPacket() {
  if (gSoup.pfArea != nullptr && fflush(gSoup.pfArea) != 0) WriteFailed();
  if (gSoup.pfAreas != nullptr && fflush(gSoup.pfAreas) != 0) {
    perror("Error writing to AREAS file");
    StopExit(3);
  }
}

void WriteSoupPacket(Selection* pSel) {
  if (!gOpt.fQuiet) {
    fputs("\n", stdout);
    LogMsg(LOG_PROGRESS, 1, "Writing SOUP output", "", MODULE, __LINE__);
  }
  index_entry entry{};
  if (first_key(&entry, &pSel->ixSel) != 1) Terminate("first_key error", MODULE, __LINE__);
  do {
    WriteSoupEntry(&entry, *pSel);
  } while (next_key(&entry, &pSel->ixSel) == 1);
  FinishSoupPacket();
}
