// Selection keys and the group list. HTML key "%s>%d>%d>%s %s %s": date
// text, file number, size, then 50/15/15-position excerpts of Subject, From
// and Newsgroups (HTML-escaped, LF as '^', blank-padded); cut to at most 119
// bytes, never inside an escape. SOUP key "%d,%s,%d,%d": group number (0 =
// mail), date text, file number, size. The record pointer is the message
// offset. Invariant: no key field holds its key's separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "search/options.h"
#include "search/selection.h"
#include "search/sink.h"

constexpr int KEY_CUT = 119;       // longest key the index takes
constexpr int SUBJECT_WIDTH = 50;  // excerpt positions
constexpr int FROM_WIDTH = 15;
constexpr int GROUPS_WIDTH = 15;
constexpr int ESCAPE_MAX = 6;  // "&quot;": bytes one position may take
// Longest full HTML key: date, two numbers of up to 11 characters, three
// separators, three excerpts of six bytes a position, two blanks and NUL.
constexpr size_t HTML_KEY_BUF =
    8 + 3 + 2 * 11 + ESCAPE_MAX * (SUBJECT_WIDTH + FROM_WIDTH + GROUPS_WIDTH) + 2 + 1;
constexpr size_t SOUP_KEY_BUF = 11 + 1 + 8 + 1 + 11 + 1 + 11 + 1;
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

// Writes the excerpt of a header value (with its final LF counted in cbVal)
// of iWidth positions into pchOut, which holds ESCAPE_MAX * iWidth bytes.
// Returns the bytes written; no NUL is added. A null value is empty.
size_t MakeExcerpt(const char* pchVal, int32_t cbVal, int iWidth, char* pchOut);

// Copies a date text into pszOut (9 bytes) so that it is safe as a key field
// and as page text: empty becomes " "; ',', '>', '<', '&', '"' and control
// bytes become '?'.
void KeyDateText(const char* pszDate, char* pszOut);

// Formats the full HTML key into pszOut (HTML_KEY_BUF bytes); returns its
// length.
int FormatHtmlKey(char* pszOut, const char* pszDate, int iFileNo, int32_t cbMsg,
                  const char* pchSubject, int32_t cbSubject, const char* pchFrom, int32_t cbFrom,
                  const char* pchGroups, int32_t cbGroups);

// The length an HTML key of cbKey bytes is cut to: cbKey when it fits in
// KEY_CUT, else KEY_CUT or less so that no escape is cut in two.
int HtmlKeyCut(const char* pszKey, int cbKey);

// Formats the SOUP key into pszOut (SOUP_KEY_BUF bytes); returns its length.
int FormatSoupKey(char* pszOut, int iGroupNo, const char* pszDate, int iFileNo, int32_t cbMsg);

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
