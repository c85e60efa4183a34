// Run driver of the search program: output set-up, the temporary index,
// wildcard expansion of each file argument (files numbered from 0 in the
// order found), one scan per file, the writer, and the tidy-up.
// Invariant: a file's number is the count of FNNODEs appended before its
// own, so a file that cannot be opened still takes its number; fIndexMade
// is 1 from the moment the index file exists.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <utility>
#include <vector>

#include "btree/btree.h"

struct FNNODE {
  FNNODE* pNext;  // next file found, or null
  char* szName;   // path as delivered (directory part of the pattern + name)
};

constexpr size_t PATH_MAX_LEN = 4096;
constexpr size_t IN_BUF = 65536;  // input buffer of each message-base file
constexpr int FILES_MAX = 1000;   // files one web search may open

struct RunState {
  FNNODE* pFNList = nullptr;   // every file found, in order; never freed
  FNNODE* pCurFN = nullptr;    // the node appended last
  FNNODE* pLastFN = nullptr;   // tail of pFNList, for appending
  int cFiles = 0;              // nodes in pFNList
  int iFileNo = 0;             // number of the file being scanned
  char** apszFiles = nullptr;  // pFNList as an array indexed by file number
  char szIndexName[PATH_MAX_LEN] = {};  // temporary index file
  int fIndexMade = 0;          // the index exists: stops must close and delete it
  int fIndexClosed = 0;        // the normal end closed it already
  volatile sig_atomic_t fIndexNamed = 0;  // szIndexName is ours on disk: a
                                          // stop signal removes it
  index_descriptor ixSel;      // the selection index
  // Web searches: the files opened (device, inode), each scanned once, and
  // how many files the search has tried to open.
  std::vector<std::pair<dev_t, ino_t>> aSearched;
  int cFilesTried = 0;
  char achInBuf[IN_BUF] = {};  // full buffering for the file being scanned
};
extern RunState gRun;

void ResetRun();

// The whole run after the switches were read; returns the exit code (0).
int RunSearch();

// Forces the options every run needs (the Date: header, the field tests,
// and in HTML mode the reading of the From:, Newsgroups: and Subject:
// headers for the listing).
void ForceOptions();

// Opens one found file read-only with the 64 KB input buffer and scans it.
// A file that cannot be opened (or, in CGI mode, lies outside the
// message-base root) is reported and passed over; in CGI mode a file scanned
// before is passed over silently.
void SearchFile(const char* pszPath);

// Closes and deletes the index once made. RemoveIndexFile is the same for a
// signal handler: it only unlinks the file (below log threshold 500).
void CleanupIndex();
void RemoveIndexFile();
// Clean-up registered with the stop routines: the index, and an AREAS file
// this run made but wrote no area to. HtmlTrailer closes the page in HTML
// mode.
void CleanupRun();
void HtmlTrailer();
