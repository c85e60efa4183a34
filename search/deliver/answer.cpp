#include "search/deliver/answer.h"

#include <cstdio>

#include "common/cgilimits.h"
#include "common/cgipage.h"
#include "common/limitstop.h"
#include "common/log.h"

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

const char* PageHeadLines() {
  FormatPageHead(gAnswer.szHeadLines, sizeof gAnswer.szHeadLines, PAGE_TITLE, false);
  return gAnswer.szHeadLines;
}

void HtmlTrailer() {
  if (gAnswer.fPageOpen) PrintPageTrailer();
}
