// Selection keys and the group list. HTML key "%s>%d>%d>%s %s %s": date
// text, file number, size, then 50/15/15-position excerpts of Subject, From
// and Newsgroups (HTML-escaped, LF as '^', blank-padded); cut to 119 bytes.
// SOUP key "%d,%s,%d,%d": group number (0 = mail), date text, file number,
// size. The record pointer is the message offset.
#pragma once

#include <cstdio>

struct GDNODE {
  GDNODE* pNext;  // next group, in order of creation
  char* szName;   // newsgroup name
};

struct KeyState {
  GDNODE* pGDList = nullptr;  // groups met so far; group k is the k-th
  GDNODE* pCurGD = nullptr;   // group of the last SOUP key, null after mail
  int iGroupNo = 0;           // group number of the current message
  char szNewsgroups[4096] = {};  // Newsgroups line of the current message
};
extern KeyState gKeys;

void ResetKeys();

void AddHtmlKey();
void AddSoupKey();

// 1 when the newsrc stream marks the group subscribed.
int IsSubscribed(const char* pszGroup);

// One line of the stream without its LF; 0 at end of file.
int ReadLine(FILE* pf, char* pszBuf, int cbBuf);
