/*
 * Takes a web answer from a held head to a page, an mbox download or JSON lines. The state sits in
 * gAnswer and is mirrored into gLimits and gLog, so the CPU-limit handler and the log act on the
 * same stage. HoldHead comes before the Start functions that use up the head, and HtmlTrailer ends
 * what they opened.
 */
#include "search/deliver/answer.h"

#include <cstdio>

#include "common/cgilimits.h"
#include "common/cgipage.h"
#include "common/limitstop.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/deliver/jsontext.h"

AnswerState gAnswer;

void ResetAnswer() { gAnswer = AnswerState{}; }

namespace {

void HeadPrinted() {
  gAnswer.fHeadPending = 0;
  gLimits.pszPendingHead = nullptr;
}

}  // namespace

void StartPendingPage() {
  if (gAnswer.fHeadPending) StartPage();
}

void HoldHead() {
  FormatPageHead(gAnswer.szPageHead, sizeof gAnswer.szPageHead, PAGE_TITLE, true);
  gAnswer.fHeadPending = 1;
  gLimits.pszPendingHead = gAnswer.szPageHead;
  gLog.pfnBeforeEcho = StartPendingPage;
}

void StartPage() {
  if (gAnswer.fPageOpen) return;
  // Read before HeadPrinted clears the flag; it decides whether the CGI header line is printed
  // too.
  const bool fType = gAnswer.fHeadPending != 0;
  HeadPrinted();
  PrintPageHead(PAGE_TITLE, fType);
  gAnswer.fPageOpen = 1;
}

void StartMboxDownload() {
  if (!gAnswer.fHeadPending) return;
  HeadPrinted();
  StartDownload();
  fputs(MBOX_HEADERS, stdout);
}

void StartJsonAnswer() {
  HeadPrinted();
  gLimits.fJson = 1;
  fputs(JSON_HEADERS, stdout);
  gAnswer.fJson = 1;
  gLog.pfnBeforeEcho = nullptr;
  gAnswer.pfSaid = open_memstream(&gAnswer.pchSaid, &gAnswer.cbSaid);
  gLog.pfEcho = gAnswer.pfSaid;  // null (no memory): echoes would break the lines
  if (gLog.pfEcho == nullptr) gLog.fNoEcho = 1;
}

namespace {

// {"error":"..."} with the last line the log echoed (the stop's reason).
void JsonErrorLine() {
  const char* pch = "";
  size_t cb = 0;
  // The flush brings pchSaid and cbSaid up to date; a memory stream sets them only then or on
  // closing.
  if (gAnswer.pfSaid != nullptr && fflush(gAnswer.pfSaid) == 0 && gAnswer.pchSaid != nullptr) {
    cb = gAnswer.cbSaid;
    while (cb > 0 && (gAnswer.pchSaid[cb - 1] == '\n' || gAnswer.pchSaid[cb - 1] == ' ')) --cb;
    size_t iStart = cb;
    while (iStart > 0 && gAnswer.pchSaid[iStart - 1] != '\n') --iStart;
    // With "a\nstop.\n" the trim leaves 7 bytes and iStart is 2, so "stop." remains.
    pch = gAnswer.pchSaid + iStart;
    cb -= iStart;
  }
  if (cb == 0) {
    pch = "Terminating";
    cb = 11;
  }
  fputs("{\"error\":", stdout);
  char ach[JSON_ESCAPE_MAX * 512 + 2];
  // Keeps the text within ach, sized for 512 bytes at JSON_ESCAPE_MAX each.
  if (cb > 512) cb = 512;
  fwrite(ach, 1, static_cast<size_t>(PutJsonString(ach, pch, cb) - ach), stdout);
  fputs("}\n", stdout);
}

}  // namespace

// The result points into gAnswer and is overwritten by the next call.
const char* PageHeadLines() {
  FormatPageHead(gAnswer.szHeadLines, sizeof gAnswer.szHeadLines, PAGE_TITLE, false);
  return gAnswer.szHeadLines;
}

void HtmlTrailer() {
  if (gAnswer.fJson && gStop.fStopping) JsonErrorLine();
  if (gAnswer.fPageOpen) PrintPageTrailer();
}
