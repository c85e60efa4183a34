#include "search/front/run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/stop.h"
#include "common/webroot.h"
#include "search/front/findfile.h"
#include "search/deliver/answer.h"
#include "search/module.h"
#include "search/front/rundesc.h"
#include "search/deliver/deliver.h"
#include "search/scan/threadedscan.h"
#include "search/deliver/soup.h"

TempIndexState gIndex;

void ResetIndexState() {
  gIndex.szIndexName[0] = '\0';
  gIndex.fIndexMade = 0;
  gIndex.fIndexClosed = 0;
  gIndex.fIndexNamed = 0;
  gIndex.pixSel = nullptr;
}

namespace {

constexpr const char* INDEX_TEMPLATE = "/zelkXXXXXX";

// A run ended by a signal (Ctrl-C, a web server giving up on a CGI run, a
// reader of the page that went away) would leave its temporary index behind.
// The handler removes the file, then the signal ends the process as it
// would have without the handler.
void RemoveIndexOnSignal(int iSig) {
  RemoveIndexFile();
  raise(iSig);  // delivered once this returns, with the default action back
}

void CatchStopSignals(bool fCgi) {
  if (gLog.ulLogLevel >= LOG_KEEPINDEX) return;  // the index is kept anyway
  struct sigaction sa {};
  sa.sa_handler = RemoveIndexOnSignal;
  sa.sa_flags = SA_RESETHAND;
  sigfillset(&sa.sa_mask);
  for (int iSig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) {
    // A web run's client gone has a handler of its own, which logs it.
    if (iSig == SIGPIPE && fCgi) continue;
    struct sigaction old {};
    // A run started with the signal ignored (nohup) keeps ignoring it.
    if (sigaction(iSig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(iSig, &sa, nullptr);
  }
}

// The directory of the temporary files: TMPDIR, or /tmp.
const char* TempDir() {
  const char* pszDir = getenv("TMPDIR");
  return pszDir && *pszDir ? pszDir : "/tmp";
}

// The index gets a fresh name of its own with mkstemp, so no other process
// can slip a file in between choosing the name and creating it; the index
// is then made on the descriptor mkstemp opened, never on the name again (in
// a TMPDIR without the sticky bit another user could swap the name for a
// link to a file of ours). Returns that descriptor.
int MakeIndexName() {
  const char* pszDir = TempDir();
  int cch = snprintf(gIndex.szIndexName, sizeof gIndex.szIndexName, "%s%s", pszDir, INDEX_TEMPLATE);
  int fd = -1;
  if (cch > 0 && static_cast<size_t>(cch) < sizeof gIndex.szIndexName)
    fd = mkstemp(gIndex.szIndexName);
  if (fd < 0) {
    gIndex.szIndexName[0] = '\0';
    Terminate("Could not generate a unique filename for an index file", MODULE, __LINE__);
  }
  gIndex.fIndexNamed = 1;
  return fd;
}

// The memory a selection held in memory may take before it spills:
// ZELK_SELECTION_KB when set to a number of KiB from 1 to 1 GiB's, else the
// default.
size_t SelectionMemCap() {
  const char* psz = getenv("ZELK_SELECTION_KB");
  if (psz && *psz) {
    char* pchEnd = nullptr;
    unsigned long cKiB = strtoul(psz, &pchEnd, 10);
    if (*pchEnd == '\0' && cKiB > 0 && cKiB <= (SELECTION_MEM_MAX >> 10))
      return static_cast<size_t>(cKiB) << 10;
  }
  return SELECTION_MEM_DEFAULT;
}

void MakeIndex(Selection* pSel, bool fCgi) {
  CatchStopSignals(fCgi);
  int fd = MakeIndexName();
  gIndex.pixSel = &pSel->ixSel;
  if (make_index_handle(gIndex.szIndexName, fd, &pSel->ixSel, 1) != 1) {
    gIndex.fIndexNamed = 0;
    remove(gIndex.szIndexName);  // the empty file mkstemp made
    Terminate("Could not create index file", MODULE, __LINE__);
  }
  gIndex.fIndexMade = 1;
  if (gLog.ulLogLevel >= LOG_PROGRESS)
    LogMsg(LOG_PROGRESS, 0, "Created index file", gIndex.szIndexName, MODULE, __LINE__);
}


void ReportEnd(const RunDesc& run, long cMsgsFound) {
  if (gLog.ulLogLevel < LOG_PROGRESS) return;
  char szText[96];
  struct stat st {};
  if (stat(gIndex.szIndexName, &st) == 0) {
    snprintf(szText, sizeof szText, "Final index file size = %ld", static_cast<long>(st.st_size));
    LogMsg(LOG_PROGRESS, !run.fQuiet, szText, "", MODULE, __LINE__);
  }
  if (cMsgsFound != 0) {
    snprintf(szText, sizeof szText, "Zelk complete after parsing %ld messages", cMsgsFound);
    LogMsg(LOG_PROGRESS, !run.fQuiet, szText, "", MODULE, __LINE__);
  }
}

// A web search scans each file once, however many fields or patterns name
// it: repeated fields must not multiply the work and the page.
bool SearchedBefore(SearchRun* pRun, int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  for (const auto& [dev, ino] : pRun->aSearched) {
    if (dev == st.st_dev && ino == st.st_ino) return true;
  }
  pRun->aSearched.emplace_back(st.st_dev, st.st_ino);
  return false;
}

bool RepeatedPattern(const RunDesc& run, size_t iPattern) {
  for (size_t i = 0; i < iPattern; ++i) {
    if (strcmp(run.nsargv[i], run.nsargv[iPattern]) == 0) return true;
  }
  return false;
}

// A web search opens at most FILES_MAX files; past them one record and page
// line say so, and the files found so far are listed.
bool MayOpenAnother(const RunDesc& run, const OutputMode& out, SearchRun* pRun) {
  if (!run.fCgi || pRun->cFilesTried < FILES_MAX) {
    ++pRun->cFilesTried;
    return true;
  }
  char szMax[24];
  snprintf(szMax, sizeof szMax, "%d", FILES_MAX);
  LogMsg(LOG_FATAL, out.EchoOnAnswer(),
         "Too many files to search; files passed over after the first", szMax,
         MODULE, __LINE__);
  pRun->sel.fFilesCut = true;
  return false;
}

// A file that cannot be scanned is reported and passed over; it keeps the
// number it was given.
// From a shell that is one "zelk:" line like every file passed over.
void ReportOpenError(const RunDesc& run, const char* pszPath) {
  if (gStop.pszSayName)
    Say("cannot open %s: %s", pszPath, strerror(errno));
  else if (!run.fQuiet)
    perror(pszPath);
  if (gLog.ulLogLevel >= LOG_FILE)
    LogMsg(LOG_FILE, 0, "File open error", pszPath, MODULE, __LINE__);
}

}  // namespace

void RemoveIndexFile() {
  if (gIndex.fIndexNamed && gLog.ulLogLevel < LOG_KEEPINDEX) unlink(gIndex.szIndexName);
}

void CleanupIndex() {
  if (!gIndex.fIndexMade) return;
  if (!gIndex.fIndexClosed && gIndex.pixSel != nullptr) {
    gIndex.fIndexClosed = 1;
    discard_index(gIndex.pixSel);  // deleted next: its blocks need not reach it
  }
  gIndex.fIndexNamed = 0;
  remove(gIndex.szIndexName);
}

void CleanupRun() {
  CleanupIndex();
  DiscardEmptyPacket();
}

void SearchFile(const RunDesc& run, const ScanReport& report, SearchRun* pRun, MessageSink* pSink,
                int iFile) {
  const char* pszPath = pRun->sel.FileName(iFile);
  int fd;
  if (run.fCgi) {
    // A CGI user names files in a form: only the message-base root is
    // served, and what is checked is the file actually opened.
    fd = OpenInsideRoot(pszPath, MsgBaseRoot());
    if (fd >= 0 && SearchedBefore(pRun, fd)) {
      close(fd);
      return;
    }
    // The name a listing may show: never the server's path.
    if (fd >= 0) {
      pRun->sel.asRootNames.resize(pRun->sel.asFiles.size());
      pRun->sel.asRootNames[iFile] = PathBelowRoot(fd, MsgBaseRoot());
    }
  } else {
    fd = open(pszPath, O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    ReportOpenError(run, pszPath);
    return;
  }
  ++pRun->cFilesOpened;
  pRun->sel.cMsgsFound += ExtractMessages(run.crit, report, pRun->threads, pRun->pBuf.get(), fd,
                                          pszPath, iFile, pSink);
  close(fd);
}

// The header lines every run needs: Date always. In HTML mode the listing
// shows From, Newsgroups and Subject: they are read where present, but
// only a criterion on one of them makes it required, as in a SOUP run, so
// mail (which has no Newsgroups line) is listed too.
void ForceOptions(RunDesc* pDesc, bool fShowValues) {
  Criteria& crit = pDesc->crit;
  crit.afHdrNeed[HDR_DATE] = 1;
  crit.fHdrScan = 1;
  crit.fTest = 1;
  if (fShowValues) {  // the mbox selects as the listing does
    crit.afHdrShow[HDR_FROM] = 1;
    crit.afHdrShow[HDR_NEWSGROUPS] = 1;
    crit.afHdrShow[HDR_SUBJECT] = 1;
  }
}

int RunSearch(RunDesc desc) {
  SearchRun run;
  return RunSearch(std::move(desc), &run);
}

namespace {

// The one place the output mode is chosen, for the whole run.
std::unique_ptr<OutputMode> ChooseOutput(const RunDesc& run, Selection* pSel) {
  switch (run.iOutMode) {
    case OUT_HTML:
      return std::make_unique<HtmlOutput>(pSel, run.fQuiet);
    case OUT_JSON:
      return std::make_unique<JsonOutput>(pSel, run.fQuiet, run.fCgi, &run.crit);
    case OUT_MBOX:
      return std::make_unique<MboxOutput>(pSel, run.fQuiet, run.fCgi,
                                          run.fCgi ? MsgBaseRoot() : nullptr);
    case OUT_TEXT:
      return std::make_unique<DecodedTextOutput>(pSel, run.fQuiet);
    default:
      return std::make_unique<SoupOutput>(pSel, run.fQuiet, run.fHexOfs);
  }
}

}  // namespace

int RunSearch(RunDesc desc, SearchRun* pRun) {
  Selection& sel = pRun->sel;
  std::unique_ptr<OutputMode> pOut = ChooseOutput(desc, &sel);
  pOut->Begin();
  ForceOptions(&desc, pOut->ShowsHeaderValues());
  const RunDesc& run = desc;
  ReadScanThreads(&pRun->threads);
  // Below the progress threshold the index would be deleted unread: the
  // keys are held in memory and sorted instead, in the index's order.
  const bool fIndexSeen = gLog.ulLogLevel >= LOG_PROGRESS;
  if (fIndexSeen)
    MakeIndex(&sel, run.fCgi);
  else
    sel.pMem = std::make_unique<MemSelection>(SelectionMemCap(), TempDir());
  LogMsg(LOG_PROGRESS, !run.fQuiet, "Zelk version 4.01 beginning to process files", "", MODULE,
         __LINE__);

  MessageSink* pSink = pRun->pSink != nullptr ? pRun->pSink : pOut->Sink();

  bool fFull = false;
  for (size_t i = 0; i < run.nsargv.size() && !fFull; ++i) {
    if (run.fCgi && RepeatedPattern(run, i)) continue;
    const char* pszPattern = run.nsargv[i];
    FileSearch* hSearch = nullptr;
    std::string sPath;
    while (NextFileName(pszPattern, &hSearch, &sPath, run.fCgi ? MsgBaseRoot() : nullptr)) {
      if (!MayOpenAnother(run, *pOut, pRun)) {
        delete hSearch;
        fFull = true;
        break;
      }
      // A file's number is its place in the table, opened or not.
      sel.asFiles.push_back(sPath);
      SearchFile(run, *pOut, pRun, pSink, static_cast<int>(sel.asFiles.size()) - 1);
    }
  }

  if (sel.cMsgsFound == 0)
    pOut->NothingFound();
  else
    pOut->Write(&sel);
  pOut->End();

  // The index is committed before its size is reported (and kept from 500).
  if (fIndexSeen) {
    gIndex.fIndexClosed = 1;
    close_index(&sel.ixSel);
  }
  ReportEnd(run, sel.cMsgsFound);
  if (fIndexSeen && gLog.ulLogLevel < LOG_KEEPINDEX) {
    gIndex.fIndexNamed = 0;
    remove(gIndex.szIndexName);
  }
  // The listing (or the report) that never reached its reader, say through
  // a redirection to a full disk, must not end as a success.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    perror("Error writing to standard output");
    StopExit(3);
  }
  // A search of nothing at all is no success, though its output is the
  // same as a search that found nothing.
  if (!run.fCgi && pRun->cFilesOpened == 0) {
    LogMsg(LOG_FILE, 0, "None of the files named could be opened", "", MODULE, __LINE__);
    SayWhy("none of the files named could be opened");
    StopExit(EXIT_NO_INPUT);
  }
  return 0;
}
