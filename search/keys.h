// The key sinks: each selected message becomes one selection key (its
// layout in selkey.h). An HTML key needs the message's view; a SOUP key
// needs its group, chosen from its Newsgroups line against the groups met so
// far and Yarn's newsrc (a new group is named after the first subscribed
// name of the line, else its first name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "search/options.h"
#include "search/selection.h"
#include "search/selkey.h"
#include "search/sink.h"

constexpr size_t NEWSGROUPS_BUF = 4096;  // a Newsgroups text: 4,095 characters
constexpr int NEWSRC_LINE = 1023;  // newsrc lookup buffer: 1,022 characters
constexpr int SKIP_PIECE = 256;    // pieces read past an over-long line

// The sinks the run driver chooses between: each selected message becomes
// one key in the selection index.
class HtmlKeySink : public MessageSink {
 public:
  HtmlKeySink(const OptionState& opt, Selection* pSel) : opt_(opt), pSel_(pSel) {}
  void Take(const FOUNDMSG& msg) override;

 private:
  const OptionState& opt_;
  Selection* pSel_;
};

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

// keys.cpp ---------------------------------------------------------------

// Builds the HTML key of a selected message and adds it to the selection
// index; stops the run when it cannot be added.
void AddHtmlKey(const OptionState& opt, const FOUNDMSG& msg, Selection* pSel);

// groups.cpp -------------------------------------------------------------

// Finds the Newsgroups line of a message text and copies its text (after
// "Newsgroups:", up to the LF, at most 4,095 characters) into pszOut
// (NEWSGROUPS_BUF bytes). Returns 1 when found, 0 when the message has none (pszOut empty).
// *pfWarn is set when the line did not start at a line start.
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

// newsrc.cpp -------------------------------------------------------------

// 1 when the newsrc stream has a line "name:" (blanks allowed before the
// colon) before any line "name!"; 0 otherwise (or without a stream).
// Rewinds the stream first.
int IsSubscribed(FILE* pfNewsrc, const char* pszGroup);

// One line of the stream without its LF; 0 at end of file. A line longer
// than the buffer gives its first cbBuf - 1 characters; the rest is skipped.
int ReadLine(FILE* pf, char* pszBuf, int cbBuf);

// Replaces the first LF with NUL; 1 when there was one.
int StripNewline(char* psz);

// Reads up to and including the next LF (or to end of file).
void SkipLineRest(FILE* pf);
