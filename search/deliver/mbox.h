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

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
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
// The quoted form goes to an output out(pch, cb) in pieces: the input's
// bytes pass as one piece up to the next quote or the input's end, so a
// message costs one search for each line end and an output call for each
// quote.
class MboxQuoter {
 public:
  // Gives the quoted form of the bytes to out.
  template <typename Out>
  void PutTo(const char* pch, size_t cb, Out&& out);
  // Gives what a line start held back (a '>' run or part of "From ") when
  // the message ends there; then the quoter is ready for the next.
  template <typename Out>
  void FinishTo(Out&& out) {
    if (cGt_ + cFrom_ > 0) Release(out);
    fLineStart_ = true;
  }
  // The same, appended to *ps.
  void Put(const char* pch, size_t cb, std::string* ps) {
    PutTo(pch, cb, [ps](const char* p, size_t n) { ps->append(p, n); });
  }
  void Finish(std::string* ps) {
    FinishTo([ps](const char* p, size_t n) { ps->append(p, n); });
  }
  // The last byte the quoted message had, or -1 when it is empty so far.
  int LastByte() const { return iLast_; }

 private:
  static constexpr char FROM_LINE[] = "From ";
  static constexpr size_t FROM_LEN = 5;
  static constexpr char QUOTES[] = ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>";

  template <typename Out>
  void Release(Out& out) {
    for (size_t n = cGt_; n > 0;) {
      size_t cb = n < sizeof QUOTES - 1 ? n : sizeof QUOTES - 1;
      out(QUOTES, cb);
      n -= cb;
    }
    if (cFrom_ > 0) out(FROM_LINE, cFrom_);
    if (cGt_ + cFrom_ > 0) iLast_ = cFrom_ ? FROM_LINE[cFrom_ - 1] : '>';
    cGt_ = cFrom_ = 0;
    fLineStart_ = false;
  }

  bool fLineStart_ = true;  // no byte of the current line passed yet
  size_t cGt_ = 0;          // '>' held back at the line start
  size_t cFrom_ = 0;        // bytes of "From " matched after them
  int iLast_ = -1;
};

template <typename Out>
void MboxQuoter::PutTo(const char* pch, size_t cb, Out&& out) {
  const char* pchEnd = pch + cb;
  // A line start held back at the end of the last piece is settled byte by
  // byte.
  while (pch < pchEnd && fLineStart_ && cGt_ + cFrom_ > 0) {
    const char c = *pch;
    if (cFrom_ == 0 && c == '>') {
      ++cGt_;
      ++pch;
    } else if (c == FROM_LINE[cFrom_]) {
      ++pch;
      if (++cFrom_ == FROM_LEN) {
        ++cGt_;  // the quote
        Release(out);
      }
    } else {
      Release(out);  // the line goes on as it stands, from c
    }
  }
  // Then the piece's own lines: bytes pass as they stand from pchRun, and
  // only a quote or the piece's end gives them out.
  const char* pchRun = pch;
  auto give = [&](const char* pchFrom, const char* pchTo) {
    if (pchTo == pchFrom) return;
    out(pchFrom, static_cast<size_t>(pchTo - pchFrom));
    iLast_ = static_cast<unsigned char>(pchTo[-1]);
  };
  while (pch < pchEnd) {
    if (fLineStart_) {
      const char* pchAfter = pch;
      while (pchAfter < pchEnd && *pchAfter == '>') ++pchAfter;
      const size_t cbSeen = std::min<size_t>(static_cast<size_t>(pchEnd - pchAfter), FROM_LEN);
      fLineStart_ = false;
      if (memcmp(pchAfter, FROM_LINE, cbSeen) != 0) {
        pch = pchAfter;
      } else if (cbSeen == FROM_LEN) {
        give(pchRun, pch);
        give(QUOTES, QUOTES + 1);
        pchRun = pch;
        pch = pchAfter + FROM_LEN;
      } else {
        // The piece ends inside what may be a From line: held back.
        give(pchRun, pch);
        cGt_ = static_cast<size_t>(pchAfter - pch);
        cFrom_ = cbSeen;
        fLineStart_ = true;
        return;
      }
      continue;
    }
    const char* pchNl = static_cast<const char*>(memchr(pch, '\n', pchEnd - pch));
    if (pchNl == nullptr) {
      pch = pchEnd;
      break;
    }
    pch = pchNl + 1;
    // A line that starts with neither '>' nor 'F' needs no look.
    if (pch == pchEnd || *pch == '>' || *pch == 'F') fLineStart_ = true;
  }
  give(pchRun, pch);
}
