#include "search/deliver/deliver.h"

#include "search/deliver/answer.h"
#include "search/deliver/htmllist.h"
#include "search/deliver/mbox.h"
#include "search/deliver/soup.h"

void OutputMode::NothingFound() {
  StartPendingPage();  // a web download that finds nothing is answered by the page
  fputs("No messages found meeting the specified criteria\n", stdout);
}

void OutputMode::End() { HtmlTrailer(); }

SoupOutput::SoupOutput(Selection* pSel, int fQuiet, int fHexOfs)
    : OutputMode(fQuiet, 1, fHexOfs), pSel_(pSel) {}

void SoupOutput::Begin() {
  OpenSoupPacket(&pfNewsrc_);
  pSink_ = std::make_unique<SoupKeySink>(pSel_, pfNewsrc_.get());
}

void SoupOutput::NothingFound() {
  OutputMode::NothingFound();
  DiscardEmptyPacket();
}

void SoupOutput::Write(Selection* pSel) { WriteSoupPacket(pSel, Quiet()); }

void HtmlOutput::Write(Selection* pSel) { WriteHtmlList(pSel); }

// Standard output is the mailbox until a web download became the page.
int MboxOutput::EchoOnAnswer() const { return gAnswer.fPageOpen; }

FILE* MboxOutput::ReportStream() const { return gAnswer.fPageOpen ? stdout : stderr; }

void MboxOutput::Write(Selection* pSel) {
  if (gAnswer.fPageOpen) {
    WriteHtmlList(pSel);
    return;
  }
  StartDownload();
  WriteMboxFile(pSel, pszRoot_, stdout);
}
