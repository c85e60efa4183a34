#include "search/run.h"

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
#include "search/cgifront.h"
#include "search/findfile.h"
#include "search/html.h"
#include "search/groups.h"
#include "search/keys.h"
#include "search/mbox.h"
#include "search/module.h"
#include "search/options.h"
#include "search/scanpar.h"
#include "search/soup.h"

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

void CatchStopSignals() {
  if (gLog.ulLogLevel >= LOG_KEEPINDEX) return;  // the index is kept anyway
  struct sigaction sa {};
  sa.sa_handler = RemoveIndexOnSignal;
  sa.sa_flags = SA_RESETHAND;
  sigfillset(&sa.sa_mask);
  for (int iSig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) {
    // A web run's client gone has a handler of its own, which logs it.
    if (iSig == SIGPIPE && gOpt.fCgi) continue;
    struct sigaction old {};
    // A run started with the signal ignored (nohup) keeps ignoring it.
    if (sigaction(iSig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(iSig, &sa, nullptr);
  }
}

// The index gets a fresh name of its own with mkstemp, so no other process
// can slip a file in between choosing the name and creating it; the index
// is then made on the descriptor mkstemp opened, never on the name again (in
// a TMPDIR without the sticky bit another user could swap the name for a
// link to a file of ours). Returns that descriptor.
int MakeIndexName() {
  const char* pszDir = getenv("TMPDIR");
  if (!pszDir || !*pszDir) pszDir = "/tmp";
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

void MakeIndex(Selection* pSel) {
  CatchStopSignals();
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


void ReportEnd(long cMsgsFound) {
  if (gLog.ulLogLevel < LOG_PROGRESS) return;
  char szText[96];
  struct stat st {};
  if (stat(gIndex.szIndexName, &st) == 0) {
    snprintf(szText, sizeof szText, "Final index file size = %ld", static_cast<long>(st.st_size));
    LogMsg(LOG_PROGRESS, !gOpt.fQuiet, szText, "", MODULE, __LINE__);
  }
  if (cMsgsFound != 0) {
    snprintf(szText, sizeof szText, "Zelk complete after parsing %ld messages", cMsgsFound);
    LogMsg(LOG_PROGRESS, !gOpt.fQuiet, szText, "", MODULE, __LINE__);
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

bool RepeatedPattern(size_t iPattern) {
  for (size_t i = 0; i < iPattern; ++i) {
    if (strcmp(gOpt.nsargv[i], gOpt.nsargv[iPattern]) == 0) return true;
  }
  return false;
}

// A web search opens at most FILES_MAX files; past them one record and page
// line say so, and the files found so far are listed.
bool MayOpenAnother(SearchRun* pRun) {
  if (!gOpt.fCgi || pRun->cFilesTried < FILES_MAX) {
    ++pRun->cFilesTried;
    return true;
  }
  char szMax[24];
  snprintf(szMax, sizeof szMax, "%d", FILES_MAX);
  LogMsg(LOG_FATAL, gOpt.iOutMode != OUT_MBOX,
         "Too many files to search; files passed over after the first", szMax,
         MODULE, __LINE__);
  return false;
}

// A file that cannot be scanned is reported and passed over; it keeps the
// number it was given.
// From a shell that is one "zelk:" line like every file passed over.
void ReportOpenError(const char* pszPath) {
  if (gStop.pszSayName)
    Say("cannot open %s: %s", pszPath, strerror(errno));
  else if (!gOpt.fQuiet)
    perror(pszPath);
  if (gLog.ulLogLevel >= LOG_FILE)
    LogMsg(LOG_FILE, 0, "File open error", pszPath, MODULE, __LINE__);
}

// One line at the end of a packet: what was written, and where.
void SaySoupSummary(const SOUPSUMMARY& sum) {
  char szDir[PATH_MAX_LEN];
  if (!getcwd(szDir, sizeof szDir)) snprintf(szDir, sizeof szDir, "the current directory");
  Say("SOUP packet of %ld message%s in %u area%s written to %s (AREAS and %u .MSG file%s)",
      sum.cMsgs, sum.cMsgs == 1 ? "" : "s", sum.cAreas, sum.cAreas == 1 ? "" : "s", szDir,
      sum.cAreas, sum.cAreas == 1 ? "" : "s");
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

void SearchFile(SearchRun* pRun, MessageSink* pSink, int iFile) {
  const char* pszPath = pRun->sel.FileName(iFile);
  int fd;
  if (gOpt.fCgi) {
    // A CGI user names files in a form: only the message-base root is
    // served, and what is checked is the file actually opened.
    fd = OpenInsideRoot(pszPath, MsgBaseRoot());
    if (fd >= 0 && SearchedBefore(pRun, fd)) {
      close(fd);
      return;
    }
  } else {
    fd = open(pszPath, O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    ReportOpenError(pszPath);
    return;
  }
  ++pRun->cFilesOpened;
  pRun->sel.cMsgsFound += ExtractMessages(gOpt, pRun->pBuf.get(), fd, pszPath, iFile, pSink);
  close(fd);
}

// The header lines every run needs: Date always. In HTML mode the listing
// shows From, Newsgroups and Subject: they are read where present, but
// only a criterion on one of them makes it required, as in a SOUP run, so
// mail (which has no Newsgroups line) is listed too.
void ForceOptions() {
  gOpt.afHdrNeed[HDR_DATE] = 1;
  gOpt.fHdrScan = 1;
  gOpt.fTest = 1;
  if (gOpt.iOutMode != OUT_SOUP) {  // the mbox selects as the listing does
    gOpt.afHdrShow[HDR_FROM] = 1;
    gOpt.afHdrShow[HDR_NEWSGROUPS] = 1;
    gOpt.afHdrShow[HDR_SUBJECT] = 1;
  }
}

int RunSearch() {
  SearchRun run;
  return RunSearch(&run);
}

int RunSearch(SearchRun* pRun) {
  Selection& sel = pRun->sel;
  if (gOpt.iOutMode == OUT_SOUP) OpenSoupPacket(&pRun->pfNewsrc);
  ForceOptions();
  ReadScanThreads();
  MakeIndex(&sel);
  LogMsg(LOG_PROGRESS, !gOpt.fQuiet, "Zelk version 4.01 beginning to process files", "", MODULE,
         __LINE__);

  // The sink of the output mode, set once for the whole run.
  HtmlKeySink htmlSink(gOpt, &sel);
  SoupKeySink soupSink(&sel, pRun->pfNewsrc.get());
  MessageSink* pSink = pRun->pSink;
  if (pSink == nullptr)
    // The mbox is written from the listing's keys, in the listing's order.
    pSink = gOpt.iOutMode == OUT_SOUP ? static_cast<MessageSink*>(&soupSink) : &htmlSink;

  bool fFull = false;
  for (size_t i = 0; i < gOpt.nsargv.size() && !fFull; ++i) {
    if (gOpt.fCgi && RepeatedPattern(i)) continue;
    const char* pszPattern = gOpt.nsargv[i];
    FileSearch* hSearch = nullptr;
    std::string sPath;
    while (NextFileName(pszPattern, &hSearch, &sPath)) {
      if (!MayOpenAnother(pRun)) {
        delete hSearch;
        fFull = true;
        break;
      }
      sel.asFiles.push_back(sPath);
      SearchFile(pRun, pSink, static_cast<int>(sel.asFiles.size()) - 1);
    }
  }

  if (sel.cMsgsFound == 0) {
    StartCgiPage();  // a web download that finds nothing is answered by the page
    // From a shell the mbox is standard output, and no hits is an empty one.
    fputs("No messages found meeting the specified criteria\n",
          gOpt.iOutMode == OUT_MBOX && !gOpt.fCgi ? stderr : stdout);
    DiscardEmptyPacket();
  } else if (gOpt.iOutMode == OUT_HTML) {
    WriteHtmlList(&sel);
  } else if (gOpt.iOutMode == OUT_MBOX) {
    StartCgiMbox();
    WriteMboxFile(&sel, gOpt.fCgi ? MsgBaseRoot() : nullptr, stdout);
  } else {
    SOUPSUMMARY sum = WriteSoupPacket(&sel);
    if (!gOpt.fQuiet) SaySoupSummary(sum);
  }
  HtmlTrailer();

  // An index that is deleted next, with no one to report its size, need
  // not get its held blocks nor be committed: for a large selection that is
  // most of the file, written and synced for nothing.
  gIndex.fIndexClosed = 1;
  if (gLog.ulLogLevel >= LOG_PROGRESS)
    close_index(&sel.ixSel);
  else
    discard_index(&sel.ixSel);
  ReportEnd(sel.cMsgsFound);
  if (gLog.ulLogLevel < LOG_KEEPINDEX) {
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
  if (!gOpt.fCgi && pRun->cFilesOpened == 0) {
    LogMsg(LOG_FILE, 0, "None of the files named could be opened", "", MODULE, __LINE__);
    SayWhy("none of the files named could be opened");
    StopExit(EXIT_NO_INPUT);
  }
  return 0;
}
