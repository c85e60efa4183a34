#include "search/scan/scan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/log.h"
#include "common/stop.h"
#include "search/scan/baseformat.h"
#include "search/scan/baseinput.h"
#include "search/match/headerwalk.h"
#include "search/module.h"
#include "search/scan/threadedscan.h"
#include "search/scan/recordcursor.h"

namespace {

bool IsAsciiLetter(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// The four bytes after a version-8 length start the first header line:
// 'Path', 'From', '>Fro', 'X-Ne', 'To: ', 'Re: ' all pass.
bool LooksLikeHeaderStart(const unsigned char* pb) {
  return (IsAsciiLetter(pb[0]) || pb[0] == '>') && (IsAsciiLetter(pb[1]) || pb[1] == '-') &&
         (IsAsciiLetter(pb[2]) || pb[2] == ':') && (IsAsciiLetter(pb[3]) || pb[3] == ' ');
}

// Recognises the layout from the first 20 bytes. Returns 8 or 9 with the
// stream at the first record, or 0 when the file is passed over.
int RecogniseVersion(const FileScan& scan) {
  unsigned char abHead[V9_HEADER];
  size_t cbGot = scan.in.Read(abHead, sizeof abHead);
  if (cbGot < sizeof abHead) {
    if (!scan.in.Error()) return 0;  // shorter than a header: nothing to say
    if (!scan.report.Quiet()) perror("Error reading from input file");
    LogMsg(LOG_WARN, scan.Echo(), "Error reading from input file, skipping ", scan.pszPath,
           MODULE, __LINE__);
    return 0;
  }
  if (DecodeLe32(abHead + V9_MAGIC_OFS) == V9_MAGIC && DecodeLe32(abHead + V9_ZERO_OFS) == 0)
    return 9;
  if (GetBaseNumber(abHead) <= scan.cbFile && LooksLikeHeaderStart(abHead + 4)) {
    if (!scan.in.Rewind()) RecordReadError(scan);
    return 8;
  }
  LogMsg(LOG_WARN, scan.Echo(), "Input file does not seem to be v.8 or v.9, skipping ",
         scan.pszPath, MODULE, __LINE__);
  return 0;
}

// The one-thread scan: each item acted on where the walk meets it.
void ScanOnOneThread(FileScan* pScan, int iVersion) {
  RecordCursor cursor(pScan, iVersion);
  MSGVIEW view;  // each test starts it afresh
  for (const WALKITEM* pItem = &cursor.Next(); pItem->kind != WALKITEM::END;
       pItem = &cursor.Next()) {
    const WALKITEM& item = *pItem;
    if (item.kind != WALKITEM::MESSAGE) {
      ActOnReport(pScan, item);
      continue;
    }
    if (TestCandidate(pScan->crit, item.pchText, item.cbGot, &view, LogAtOnce()))
      DeliverSelected(pScan, view, item.pchText, item.cbGot, item.cbMsg, item.lMsgOfs);
  }
}

}  // namespace

long ExtractMessages(const Criteria& crit, const ScanReport& report,
                     const ScanThreadState& threads, ScanBuffer* pBuf, int fd, const char* pszPath,
                     int iFileNo, MessageSink* pSink) {
  struct stat st {};
  if (fstat(fd, &st) != 0) st.st_size = 0;

  if (!report.Quiet()) {
    printf("\nExtracting messages from file %s: ", pszPath);
    fflush(stdout);
  }
  if (gLog.ulLogLevel >= LOG_PROGRESS)
    LogMsg(LOG_PROGRESS, 0, "Extracting messages from file", pszPath, MODULE, __LINE__);

  if (st.st_size >= MAX_BASE_SIZE) {
    LogMsg(LOG_FILE, report.Echo(), "Message base of 2 GiB or more cannot be addressed, skipping ",
           pszPath, MODULE, __LINE__);
    return 0;
  }

  // A large base is read in pieces that several threads test; a file the
  // piece test applies to is read in pieces by one thread at least.
  std::unique_ptr<PieceScan> pPieces;
  PieceFinder finder;
  if (threads.fPieceTest && S_ISREG(st.st_mode)) finder = MakePieceFinder(crit);
  if (UseThreads(threads, st)) {
    pPieces = std::make_unique<PieceScan>(crit, threads, std::move(finder));
  } else if (finder.fOn) {
    ScanThreadState one = threads;
    one.cThreads = 1;
    if (one.cbPiece > ONE_THREAD_PIECE) one.cbPiece = ONE_THREAD_PIECE;
    pPieces = std::make_unique<PieceScan>(crit, one, std::move(finder));
  }
  BaseInput in(pPieces ? pPieces->FirstBuffer() : pBuf->achIn, fd, st.st_size,
               S_ISREG(st.st_mode), pPieces ? pPieces->BufferSize() : SCAN_BUF, pPieces != nullptr);
  FileScan scan{crit, report, in, pszPath, static_cast<int32_t>(st.st_size), iFileNo, pSink};
  const int iVersion = RecogniseVersion(scan);
  if (iVersion == 0) return 0;
  if (pPieces) {
    pPieces->Run(&scan, iVersion);
  } else {
    ScanOnOneThread(&scan, iVersion);
  }
  return scan.cSelected;
}
