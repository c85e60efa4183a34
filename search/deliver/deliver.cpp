// The deliver layer's output modes (deliver.h): for each, its console lines,
// progress marks, key sink, writer and the answer when nothing is found.
#include "search/deliver/deliver.h"

#include <unistd.h>

#include "common/cgilimits.h"
#include "common/stop.h"
#include "search/deliver/answer.h"
#include "search/deliver/htmllist.h"
#include "search/deliver/jsonlist.h"
#include "search/deliver/mbox.h"
#include "search/deliver/soupwrite.h"

namespace {

constexpr size_t DIR_MAX = 4096;  // a path the system takes

// One line at the end of a packet: what was written, and where.
void SaySoupSummary(const SOUPSUMMARY& sum) {
  char szDir[DIR_MAX];
  if (!getcwd(szDir, sizeof szDir)) snprintf(szDir, sizeof szDir, "the current directory");
  Say("SOUP packet of %ld message%s in %u area%s written to %s (AREAS and %u .MSG file%s)",
      sum.cMsgs, sum.cMsgs == 1 ? "" : "s", sum.cAreas, sum.cAreas == 1 ? "" : "s", szDir,
      sum.cAreas, sum.cAreas == 1 ? "" : "s");
}

}  // namespace

void OutputMode::NothingFound() {
  StartPendingPage();  // a web download that finds nothing is answered by the page
  fputs("No messages found meeting the specified criteria\n", NothingFoundStream());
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

void SoupOutput::Write(Selection* pSel) {
  const SOUPSUMMARY sum = WriteSoupPacket(pSel, Quiet());
  if (!Quiet()) SaySoupSummary(sum);
}

void HtmlOutput::Write(Selection* pSel) { WriteHtmlList(pSel); }

// Standard output is the mailbox until a web download became the page.
int MboxOutput::EchoOnAnswer() const { return gAnswer.fPageOpen; }

// From a shell the mbox is standard output, and no hits is an empty one.
FILE* MboxOutput::NothingFoundStream() const { return fWeb_ ? stdout : stderr; }

FILE* MboxOutput::ReportStream() const { return gAnswer.fPageOpen ? stdout : stderr; }

void MboxOutput::Write(Selection* pSel) {
  if (gAnswer.fPageOpen) {
    WriteHtmlList(pSel);
    return;
  }
  StartMboxDownload();
  WriteMboxFile(pSel, pszRoot_, stdout);
}

void JsonOutput::NothingFound() { WriteJsonSummary(0, false); }

void JsonOutput::Write(Selection* pSel) {
  // From here a limit waits for the end of a line: a line cut in two would
  // spoil the listing.
  if (fWeb_) gLimits.fDownload = 1;
  const long cObjects = WriteJsonList(pSel, sink_.Lines());
  WriteJsonSummary(cObjects, pSel->fFilesCut);
}
