// Wildcard expansion of one file argument, in place of a directory search:
// '*', '?' and '[...]' in the last path component; regular files only (a
// symbolic link counts as what it points to), sorted by name; dot-files only
// when the pattern's name starts with '.'. The path delivered is the
// pattern's directory part (up to and including its last '/') plus the name.
#pragma once

#include <string>
#include <vector>

struct FileSearch {
  std::vector<std::string> aNames;  // matches still to deliver, sorted
  size_t iNext = 0;
  std::string sDir;                 // directory part of the pattern
};

// Starts a search. Returns 0 and fills the search (possibly empty), or the
// errno of a failure other than "nothing matches" / "no such directory".
int FindFirst(const char* pszPattern, FileSearch* pfs);

// Delivers the next path into sPath; false when the search is exhausted.
bool FindNext(FileSearch* pfs, std::string* psPath);

// Delivers the next path of the pattern and appends it to the file list
// (handle 0 starts a new search). Returns with *phSearch 0 at the end.
void NextFileName(const char* pszPattern, FileSearch** phSearch);
