// The SOUP key sink and the group choice: which newsgroup, and so which area
// of the packet, a selected message goes to. Its Newsgroups line is matched
// against the groups met so far (the current one first, then the list in
// order); a new group is named after the first subscribed name of the line
// in Yarn's newsrc, else its first name. A line without a name is mail
// (group 0).
#pragma once

#include <cstddef>
#include <cstdio>

#include "search/deliver/selection.h"
#include "search/deliver/keycodec.h"
#include "search/scan/sink.h"

constexpr size_t NEWSGROUPS_BUF = 4096;  // a Newsgroups text: 4,095 characters

// The group choice reads Yarn's newsrc (pfNewsrc, may be null: nothing is
// subscribed).
class SoupKeySink : public MessageSink {
 public:
  SoupKeySink(Selection* pSel, FILE* pfNewsrc) : pSel_(pSel), pfNewsrc_(pfNewsrc) {}
  void Take(const FOUNDMSG& msg) override;

 private:
  Selection* pSel_;
  FILE* pfNewsrc_;
};

// Finds the Newsgroups line of a message text and copies its text (after
// "Newsgroups:", up to the LF, at most 4,095 characters) into pszOut
// (NEWSGROUPS_BUF bytes). Returns 1 when found, 0 when the message has none
// (pszOut empty). *pfWarn is set when the line did not start at a line start.
int FindNewsgroupsLine(const char* pchText, size_t cbText, char* pszOut, int* pfWarn);

// 1 when the name equals one of the names of a Newsgroups text, which are
// split at blanks, tabs, CRs and commas.
int GroupsHoldName(const char* pszGroups, const char* pszName);

// Chooses the group of a Newsgroups text: the current group, then the list
// in order, then a new group (named after the first subscribed name in the
// newsrc, else the first name). Sets pCurGD and iGroupNo (0 and null when
// the text holds no name) and returns iGroupNo.
int ChooseGroup(GROUPLIST* pGroups, const char* pszGroups, FILE* pfNewsrc);

// Makes the group choice for a selected message, builds its SOUP key and
// adds it; stops the run when it cannot be added.
void AddSoupKey(const FOUNDMSG& msg, Selection* pSel, FILE* pfNewsrc);
