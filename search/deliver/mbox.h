// The selection as one mbox in the mboxrd form, oldest first (the result
// page's order reversed). Each message is
//   "From <address> <asctime date>\n"   the envelope line
//   the message bytes, copied whole by offset and size, every line that
//   matches ^>*From  given one more '>'
//   "\n"                                the blank line that ends it
// The address is that of the message's From: line, or MAILER-DAEMON; the
// date is the key's date text at midnight, or the epoch when the text is no
// date. A message whose last byte is not LF gets one before its blank line
// (an mbox cannot hold such a message exactly). A base that ends inside a
// message gives what could be read, a level-100 record and the report of
// the SOUP writer on standard error; the mbox itself stays well formed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "search/deliver/selection.h"

constexpr char MBOX_NO_SENDER[] = "MAILER-DAEMON";
constexpr char MBOX_NO_DATE[] = "Thu Jan  1 00:00:00 1970";

// Walks the selection's index (HTML keys, message offsets as record
// pointers) from the first key to the last and writes each message to
// pfOut, its base named by the selection's table of files. With pszRoot (a web search) a base is
// opened again only when it still lies inside that root, checked on what
// was opened: the download must not copy bytes from a file a link swapped
// in after the scan. Stops the run (Terminate) on an index error, a key
// that names no file, a base that cannot be opened again or a failed
// write; a read error exits 3 like the SOUP writer. A web download
// (gLimits.cbMboxMax set) ends before the first message that would take it
// past that cap, with a level-0 record; a time limit reached meanwhile
// ends it between two messages (StopIfLimitReached).
void WriteMboxFile(Selection* pSel, const char* pszRoot, FILE* pfOut);

// The envelope address of a message whose text begins with pchHead (the
// header, or as much of the message as was read): the address inside <...>
// of its From: line, else the line's first word outside comments; or
// MAILER-DAEMON when there is no From: line or no usable address.
std::string MboxSender(const char* pchHead, size_t cbHead);

// A date text (YYYYMMDD) in the asctime form at midnight, without the LF:
// "Tue Feb 25 00:00:00 1997". Anything that is no date gives MBOX_NO_DATE.
std::string MboxDate(const char* pszDateText);

// mboxrd quoting of one message, fed in pieces of any size: every line
// that begins with zero or more '>' and then "From " gets one more '>'.
class MboxQuoter {
 public:
  // Appends the quoted form of the bytes to *ps.
  void Put(const char* pch, size_t cb, std::string* ps);
  // Appends what a line start held back (a '>' run or part of "From ")
  // when the message ends there; then the quoter is ready for the next.
  void Finish(std::string* ps);
  // The last byte the quoted message had, or -1 when it is empty so far.
  int LastByte() const { return iLast_; }

 private:
  void Release(std::string* ps);
  bool fLineStart_ = true;  // no byte of the current line passed yet
  size_t cGt_ = 0;          // '>' held back at the line start
  size_t cFrom_ = 0;        // bytes of "From " matched after them
  int iLast_ = -1;
};
