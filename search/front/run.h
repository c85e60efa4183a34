// Run driver of the search program: output set-up, the temporary index,
// wildcard expansion of each file argument (files numbered from 0 in the
// order found), one scan per file into the sink of the output mode, the
// writer, and the tidy-up. The driver owns the run's selection and hands it
// to the modules below; none of them reads the driver's state.
// Invariant: a file's number is its place in the selection's table of
// files, so a file that cannot be opened still takes its number; fIndexMade
// is 1 from the moment the index file exists.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <memory>
#include <utility>
#include <vector>

#include "btree/btree.h"
#include "search/scan/scan.h"
#include "search/front/rundesc.h"
#include "search/deliver/selection.h"
#include "search/scan/sink.h"
#include "search/deliver/soup.h"

constexpr size_t PATH_MAX_LEN = 4096;
constexpr int FILES_MAX = 1000;   // files one web search may open

// What the stop routines need of a run: the temporary index, to close and
// delete it however the run ends.
struct TempIndexState {
  char szIndexName[PATH_MAX_LEN] = {};  // temporary index file
  int fIndexMade = 0;          // the index exists: stops must close and delete it
  int fIndexClosed = 0;        // the normal end closed it already
  volatile sig_atomic_t fIndexNamed = 0;  // szIndexName is ours on disk: a
                                          // stop signal removes it
  index_descriptor* pixSel = nullptr;     // the open index (the run's selection)
};
extern TempIndexState gIndex;

void ResetIndexState();

// One run's working state, owned by whoever starts the run.
struct SearchRun {
  Selection sel;
  std::unique_ptr<ScanBuffer> pBuf{new ScanBuffer};  // the scan's input buffer
  ScanThreadState threads = gScanThreads;  // how large bases are scanned
  MessageSink* pSink = nullptr;  // null: the key sink of the output mode (tests set one)
  // Web searches: the files opened (device, inode), each scanned once, and
  // how many files the search has tried to open.
  std::vector<std::pair<dev_t, ino_t>> aSearched;
  int cFilesTried = 0;
  int cFilesOpened = 0;  // files opened for a scan: none, and a run from a
                         // shell ends with EXIT_NO_INPUT
};

// The whole run the description asks for; returns the exit code (0).
// From a shell, a run that could open none of the files named exits
// EXIT_NO_INPUT after its usual output.
int RunSearch(RunDesc desc);
int RunSearch(RunDesc desc, SearchRun* pRun);

// Adds what every run needs to the criteria (the Date: header, the field
// tests, and with fShowValues, when the output mode shows them, the
// reading of the From:, Newsgroups: and Subject: headers).
void ForceOptions(RunDesc* pDesc, bool fShowValues);

// Opens file number iFile of the selection read-only and scans it into the
// sink. A file that cannot be opened (or, in CGI mode, lies outside
// the message-base root) is reported and passed over; in CGI mode a file
// scanned before is passed over silently.
void SearchFile(const RunDesc& run, const ScanReport& report, SearchRun* pRun, MessageSink* pSink,
                int iFile);

// Closes and deletes the index once made. RemoveIndexFile is the same for a
// signal handler: it only unlinks the file (below log threshold 500).
void CleanupIndex();
void RemoveIndexFile();
// Clean-up registered with the stop routines: the index, and an AREAS file
// this run made but wrote no area to.
void CleanupRun();
