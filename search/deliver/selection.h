// The selection of one run, owned by the run driver and handed to whoever
// adds to it or reads it: the index of selection keys, the table of files
// found (a file's number is its place in the table, so a file that cannot be
// opened still takes its number), the newsgroups met so far (group k is the
// k-th node of the list, from 1), and the count of selected messages.
// The keys are in the index, or, when pMem is set, held by a MemSelection
// (a run whose index nobody would see); the walks below go to whichever
// holds them, in the same order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "btree/btree.h"
#include "search/deliver/memselection.h"

struct GDNODE {
  GDNODE* pNext;  // next group, in order of creation
  char* szName;   // newsgroup name
};

// The newsgroups met so far, each an area of the SOUP packet.
struct GROUPLIST {
  GDNODE* pGDList = nullptr;  // groups in order of creation
  GDNODE* pCurGD = nullptr;   // group of the last SOUP key, null after mail
  int iGroupNo = 0;           // number of pCurGD, 0 after mail

  GROUPLIST() = default;
  GROUPLIST(const GROUPLIST&) = delete;
  GROUPLIST& operator=(const GROUPLIST&) = delete;
  ~GROUPLIST() { Clear(); }
  void Clear();
  // Node of group number iGroup (from 1), or null.
  const GDNODE* Group(int iGroup) const;
};

struct Selection {
  index_descriptor ixSel{};           // the selection index
  std::unique_ptr<MemSelection> pMem;  // set: the keys are held here, not in ixSel
  std::vector<std::string> asFiles;   // every file found, by number
  GROUPLIST groups;
  long cMsgsFound = 0;                // selected messages over the whole run
  std::vector<std::string> asRootNames;  // a web search's files below the root, by number
  bool fFilesCut = false;             // the file cap passed files over

  // The index's add_key and walks, on whichever holds the keys.
  int AddKey(index_entry* pe) { return pMem ? pMem->Add(pe) : add_key(pe, &ixSel); }
  int FirstKey(index_entry* pe) { return pMem ? pMem->First(pe) : first_key(pe, &ixSel); }
  int NextKey(index_entry* pe) { return pMem ? pMem->Next(pe) : next_key(pe, &ixSel); }
  int LastKey(index_entry* pe) { return pMem ? pMem->Last(pe) : last_key(pe, &ixSel); }
  int PrevKey(index_entry* pe) { return pMem ? pMem->Prev(pe) : prev_key(pe, &ixSel); }

  // Path of file number iFile, or null when no file has that number.
  const char* FileName(int iFile) const {
    return iFile >= 0 && static_cast<size_t>(iFile) < asFiles.size() ? asFiles[iFile].c_str()
                                                                     : nullptr;
  }
  // Name of file number iFile below the message-base root ("news/a.9x"),
  // or null when it was not opened in a web search.
  const char* RootName(int iFile) const {
    return iFile >= 0 && static_cast<size_t>(iFile) < asRootNames.size() &&
                   !asRootNames[iFile].empty()
               ? asRootNames[iFile].c_str()
               : nullptr;
  }
};
