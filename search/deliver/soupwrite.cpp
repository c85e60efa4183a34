// The SOUP packet after the scan: a forward walk of the selection index,
// one area per group (the keys of a group lie together), each message copied
// by offset and size from its message-base file in chunks through the
// writer's copy buffer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/byteorder.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/module.h"
#include "search/deliver/outbuf.h"
#include "search/deliver/keycodec.h"
#include "search/deliver/soupwrite.h"
#include "search/deliver/soupcopy.h"

namespace {

[[noreturn]] void WriteFailed() {
  perror("Error writing extended records to output file");
  StopExit(3);
}

[[noreturn]] void BadKey(const char* pszKey) {
  LogMsg(LOG_FILE, 0, "Bad key in index file:", pszKey, MODULE, __LINE__);
  Terminate("Bad key in index file", MODULE, __LINE__);
}

}  // namespace

SoupWriter::SoupWriter(const Selection& sel, SoupPacketState* pPacket, uint32_t cAreasBefore)
    : sel_(sel),
      pPacket_(pPacket),
      cAreasBefore_(cAreasBefore),
      cAreas_(cAreasBefore) {
  pPacket_->pAreaHeld = &area_;
}

// Finish has flushed what a complete packet holds; a writer left by a stop
// writes what its area holds and lets go of its files.
SoupWriter::~SoupWriter() {
  if (pPacket_->pAreaHeld == &area_) pPacket_->pAreaHeld = nullptr;
  if (pfIn_ != nullptr) fclose(pfIn_);
}

// The buffered bytes of an area reach the disk when the buffer fills, here
// or in Finish; a full disk shows up then, and must not pass for a complete
// packet.
void SoupWriter::CloseArea() {
  if (!area_.IsOpen()) return;
  if (!area_.Close()) WriteFailed();
}

int SoupWriter::OpenArea(const char* pszName, const char* pszKind) {
  // Seven digits name the file; a larger number would repeat a name.
  if (cAreas_ >= AREA_MAX)
    Terminate("More than 9999999 areas needed for the SOUP packet", MODULE, __LINE__);
  cAreas_++;
  pPacket_->fAreaWritten = 1;
  fprintf(pPacket_->pfAreas, "%07u\t%s\t%s\n", cAreas_, pszName, pszKind);
  char szFile[24];
  snprintf(szFile, sizeof szFile, "%07u.MSG", cAreas_);
  if (!area_.Open(szFile)) FatalMsg("Can't open new output file.\n");
  return 1;
}

void SoupWriter::WriteSeparator(long cbSize) {
  if (iCurGroup_ != 0) {
    constexpr char RNEWS[] = "#! rnews ";
    char ach[sizeof RNEWS + DECIMAL_MAX + 1];
    char* pch = PutDecimal(PutText(ach, RNEWS, sizeof RNEWS - 1), cbSize);
    *pch++ = '\n';
    if (!area_.Put(ach, static_cast<size_t>(pch - ach))) WriteFailed();
    return;
  }
  unsigned char ab[4];
  EncodeBe32(ab, static_cast<uint32_t>(cbSize));
  if (!area_.Put(ab, sizeof ab)) WriteFailed();
}

void SoupWriter::SelectInput(int iFile, const char* pszKey) {
  if (iFile == iCurFile_) return;
  if (pfIn_ != nullptr) fclose(pfIn_);
  pfIn_ = nullptr;
  const char* pszFile = sel_.FileName(iFile);
  if (pszFile == nullptr) BadKey(pszKey);
  pfIn_ = fopen(pszFile, "rb");
  if (pfIn_ == nullptr) Terminate("late open error", MODULE, __LINE__);
  iCurFile_ = iFile;
}

void SoupWriter::CopyMessage(long lOfs, long cbSize) {
  switch (area_.Copy(fileno(pfIn_), lOfs, cbSize)) {
    case CopyResult::kDone:
      break;
    case CopyResult::kReadError: {
      // What the area holds goes out, as a stream's buffer would at exit.
      int iErr = errno;
      area_.Flush();
      errno = iErr;
      perror("Error reading from input file");
      StopExit(3);
    }
    case CopyResult::kWriteError:
      WriteFailed();
  }
}

int SoupWriter::OpenNewsArea(const char* pszName) { return OpenArea(pszName, "un"); }

int SoupWriter::OpenMailArea() { return OpenArea("Email", "bn"); }

void SoupWriter::WriteEntry(const index_entry* pe) {
  SOUPKEY key;
  if (!ParseSoupKey(pe->szKey, &key)) BadKey(pe->szKey);

  if (key.iGroupNo != iCurGroup_) {
    CloseArea();
    if (key.iGroupNo > 0) {
      const GDNODE* pGD = sel_.groups.Group(key.iGroupNo);
      if (pGD == nullptr) BadKey(pe->szKey);
      iCurGroup_ = key.iGroupNo;
      OpenNewsArea(pGD->szName);
    } else {
      iCurGroup_ = 0;
      OpenMailArea();
    }
  }

  if (key.cbSize < 0) BadKey(pe->szKey);
  WriteSeparator(key.cbSize);
  SelectInput(key.iFileNo, pe->szKey);
  CopyMessage(pe->lRecPtr, key.cbSize);
}

void SoupWriter::Finish() {
  if (area_.IsOpen() && !area_.Flush()) WriteFailed();
  if (pPacket_->pfAreas != nullptr && fflush(pPacket_->pfAreas) != 0) {
    perror("Error writing to AREAS file");
    StopExit(3);
  }
}

SOUPSUMMARY WriteSoupPacket(Selection* pSel, int fQuiet) {
  if (!fQuiet) {
    fputs("\n", stdout);
    LogMsg(LOG_PROGRESS, 1, "Writing SOUP output", "", MODULE, __LINE__);
  }
  index_entry entry{};
  if (pSel->FirstKey(&entry) != 1) Terminate("first_key error", MODULE, __LINE__);
  SoupWriter writer(*pSel, &gSoup);
  SOUPSUMMARY sum;
  do {
    writer.WriteEntry(&entry);
    ++sum.cMsgs;
  } while (pSel->NextKey(&entry) == 1);
  writer.Finish();
  sum.cAreas = writer.AreasOpened();
  return sum;
}
