#include "search/run.h"

#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/stop.h"
#include "common/webroot.h"
#include "search/cgifront.h"
#include "search/findfile.h"
#include "search/html.h"
#include "search/mbox.h"
#include "search/options.h"
#include "search/scan.h"
#include "search/soup.h"

RunState gRun;

void ResetRun() {
  gRun.pFNList = nullptr;
  gRun.pCurFN = nullptr;
  gRun.pLastFN = nullptr;
  gRun.cFiles = 0;
  gRun.iFileNo = 0;
  gRun.apszFiles = nullptr;
  gRun.szIndexName[0] = '\0';
  gRun.fIndexMade = 0;
  gRun.fIndexClosed = 0;
  gRun.fIndexNamed = 0;
  gRun.ixSel = index_descriptor{};
  gRun.aSearched.clear();
  gRun.cFilesTried = 0;
}

namespace {

constexpr const char* MODULE = "zelk";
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
  int cch = snprintf(gRun.szIndexName, sizeof gRun.szIndexName, "%s%s", pszDir, INDEX_TEMPLATE);
  int fd = -1;
  if (cch > 0 && static_cast<size_t>(cch) < sizeof gRun.szIndexName)
    fd = mkstemp(gRun.szIndexName);
  if (fd < 0) {
    gRun.szIndexName[0] = '\0';
    Terminate("Could not generate a unique filename for an index file", MODULE, __LINE__);
  }
  gRun.fIndexNamed = 1;
  return fd;
}

void MakeIndex() {
  CatchStopSignals();
  int fd = MakeIndexName();
  if (make_index_handle(gRun.szIndexName, fd, &gRun.ixSel, 1) != 1) {
    gRun.fIndexNamed = 0;
    remove(gRun.szIndexName);  // the empty file mkstemp made
    Terminate("Could not create index file", MODULE, __LINE__);
  }
  gRun.fIndexMade = 1;
  if (gLog.ulLogLevel >= LOG_PROGRESS)
    LogMsg(LOG_PROGRESS, 0, "Created index file", gRun.szIndexName, MODULE, __LINE__);
}


void BuildFileTable() {
  gRun.apszFiles = static_cast<char**>(calloc(static_cast<size_t>(gRun.cFiles) + 1, sizeof(char*)));
  if (!gRun.apszFiles) Terminate("apszFiles malloc failure", MODULE, __LINE__);
  int i = 0;
  for (FNNODE* p = gRun.pFNList; p; p = p->pNext) gRun.apszFiles[i++] = p->szName;
}

void ReportEnd() {
  if (gLog.ulLogLevel < LOG_PROGRESS) return;
  char szText[96];
  struct stat st {};
  if (stat(gRun.szIndexName, &st) == 0) {
    snprintf(szText, sizeof szText, "Final index file size = %ld", static_cast<long>(st.st_size));
    LogMsg(LOG_PROGRESS, !gOpt.fQuiet, szText, "", MODULE, __LINE__);
  }
  if (gScan.cMsgsFound != 0) {
    snprintf(szText, sizeof szText, "Zelk complete after parsing %ld messages", gScan.cMsgsFound);
    LogMsg(LOG_PROGRESS, !gOpt.fQuiet, szText, "", MODULE, __LINE__);
  }
}

// A web search scans each file once, however many fields or patterns name
// it: repeated fields must not multiply the work and the page.
bool SearchedBefore(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  for (const auto& [dev, ino] : gRun.aSearched) {
    if (dev == st.st_dev && ino == st.st_ino) return true;
  }
  gRun.aSearched.emplace_back(st.st_dev, st.st_ino);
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
bool MayOpenAnother() {
  if (!gOpt.fCgi || gRun.cFilesTried < FILES_MAX) {
    ++gRun.cFilesTried;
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
void ReportOpenError(const char* pszPath) {
  if (!gOpt.fQuiet)
    perror(pszPath);
  else
    Say("cannot open %s: %s", pszPath, strerror(errno));
  if (gLog.ulLogLevel >= LOG_FILE)
    LogMsg(LOG_FILE, 0, "File open error", pszPath, MODULE, __LINE__);
}

}  // namespace

void RemoveIndexFile() {
  if (gRun.fIndexNamed && gLog.ulLogLevel < LOG_KEEPINDEX) unlink(gRun.szIndexName);
}

void CleanupIndex() {
  if (!gRun.fIndexMade) return;
  if (!gRun.fIndexClosed) {
    gRun.fIndexClosed = 1;
    close_index(&gRun.ixSel);
  }
  gRun.fIndexNamed = 0;
  remove(gRun.szIndexName);
}

void CleanupRun() {
  CleanupIndex();
  DiscardEmptyPacket();
}

void SearchFile(const char* pszPath) {
  FILE* pFile = nullptr;
  if (gOpt.fCgi) {
    // A CGI user names files in a form: only the message-base root is
    // served, and what is checked is the file actually opened.
    int fd = OpenInsideRoot(pszPath, MsgBaseRoot());
    if (fd >= 0 && SearchedBefore(fd)) {
      close(fd);
      return;
    }
    if (fd >= 0 && !(pFile = fdopen(fd, "rb"))) close(fd);
  } else {
    pFile = fopen(pszPath, "rb");
  }
  if (!pFile) {
    ReportOpenError(pszPath);
    return;
  }
  if (setvbuf(pFile, gRun.achInBuf, _IOFBF, sizeof gRun.achInBuf) != 0)
    FatalMsg("Unable to set input buffer\n");
  __fsetlocking(pFile, FSETLOCKING_BYCALLER);  // one thread: no stream locks
  ExtractMessages(pFile, pszPath);
  fclose(pFile);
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
  if (gOpt.iOutMode == OUT_SOUP) OpenSoupPacket();
  ForceOptions();
  MakeIndex();
  LogMsg(LOG_PROGRESS, !gOpt.fQuiet, "Zelk version 4.01 beginning to process files", "", MODULE,
         __LINE__);

  bool fFull = false;
  for (size_t i = 0; i < gOpt.nsargv.size() && !fFull; ++i) {
    if (gOpt.fCgi && RepeatedPattern(i)) continue;
    const char* pszPattern = gOpt.nsargv[i];
    FileSearch* hSearch = nullptr;
    NextFileName(pszPattern, &hSearch);
    while (hSearch) {
      if (!MayOpenAnother()) {
        delete hSearch;
        fFull = true;
        break;
      }
      SearchFile(gRun.pCurFN->szName);
      NextFileName(pszPattern, &hSearch);
    }
  }

  if (gScan.cMsgsFound == 0) {
    StartCgiPage();  // a web download that finds nothing is answered by the page
    fputs("No messages found meeting the specified criteria\n", stdout);
    DiscardEmptyPacket();
  } else {
    BuildFileTable();
    if (gOpt.iOutMode == OUT_HTML) {
      WriteHtmlList();
    } else if (gOpt.iOutMode == OUT_MBOX) {
      StartCgiMbox();
      WriteMboxFile(&gRun.ixSel, gRun.apszFiles, gRun.cFiles, gOpt.fCgi ? MsgBaseRoot() : nullptr,
                    stdout);
    } else {
      WriteSoupPacket();
    }
  }
  HtmlTrailer();

  gRun.fIndexClosed = 1;
  close_index(&gRun.ixSel);
  ReportEnd();
  if (gLog.ulLogLevel < LOG_KEEPINDEX) {
    gRun.fIndexNamed = 0;
    remove(gRun.szIndexName);
  }
  // The listing (or the report) that never reached its reader, say through
  // a redirection to a full disk, must not end as a success.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    perror("Error writing to standard output");
    StopExit(3);
  }
  return 0;
}
