// Run driver of the search program: output set-up, the temporary index,
// wildcard expansion of each file argument (files numbered from 0 in the
// order found), one scan per file, the writer, and the tidy-up.
#pragma once

#include <cstdio>

#include "btree/btree.h"

struct FNNODE {
  FNNODE* pNext;  // next file found, or null
  char* szName;   // path as delivered (directory part of the pattern + name)
};

constexpr size_t PATH_MAX_LEN = 4096;

struct RunState {
  FNNODE* pFNList = nullptr;   // every file found, in order; never freed
  int iFileNo = 0;             // number of the file being scanned
  char** apszFiles = nullptr;  // pFNList as an array indexed by file number
  char szIndexName[PATH_MAX_LEN] = {};  // temporary index file
  int fIndexMade = 0;          // the index exists: stops must close and delete it
  index_descriptor ixSel;      // the selection index
};
extern RunState gRun;

void ResetRun();

// The whole run after the switches were read; returns the exit code (0).
int RunSearch();

// Opens one found file with the 64 KB input buffer and scans it.
void SearchFile(const char* pszPath);

// Clean-up registered with the stop routines: closes and deletes the index
// once made. HtmlTrailer closes the page in HTML mode.
void CleanupIndex();
void HtmlTrailer();
