// Wildcard expansion of one file argument, in place of a directory search:
// '*', '?' and '[...]' in the last path component (fnmatch rules, a
// backslash quotes); regular files only (a symbolic link counts as what it
// points to), in byte order of their names; dot-files only when the
// pattern's name starts with '.'. A pattern without wildcards delivers the
// regular file it names. The path delivered is the pattern's directory part
// (up to and including its last '/') followed by the name.
#pragma once

#include <string>
#include <vector>

struct FileSearch {
  std::vector<std::string> aNames;  // matches still to deliver, sorted
  size_t iNext = 0;
  std::string sDir;                 // directory part of the pattern
};

// Starts a search. Returns 0 and fills the search (possibly empty: nothing
// matches, or no such directory), or the errno of any other failure. With
// pszRoot (a web search) only that folder and the folders inside it are
// listed; any other folder is one that does not exist.
int FindFirst(const char* pszPattern, FileSearch* pfs, const char* pszRoot = nullptr);

// Delivers the next path into sPath; false when the search is exhausted.
bool FindNext(FileSearch* pfs, std::string* psPath);

// Delivers the next path of the pattern into *psPath; false when no file is
// left. Handle null starts a new search; it is null again once the search
// is exhausted. A search failure stops the run with the system's errno as
// exit code.
bool NextFileName(const char* pszPattern, FileSearch** phSearch, std::string* psPath,
                  const char* pszRoot = nullptr);
