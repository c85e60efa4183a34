// zelk: searches Yarn message-base files and delivers the selection as a
// SOUP packet, an HTML page of links or an mbox.
#include <cstdlib>
#include <utility>

#include "common/cgilimits.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/deliver/answer.h"
#include "search/module.h"
#include "search/deliver/outbuf.h"
#include "search/front/front.h"

int main(int argc, char** argv) {
  BufferStdout();  // a page of many lines in few writes
  // Run from a shell, every stop also tells its reason on standard error; a
  // web server keeps standard error for its own log, so CGI runs stay silent.
  if (!getenv("REQUEST_METHOD")) gStop.pszSayName = MODULE;
  // ZELK_LOG puts the log elsewhere: where the current directory is not
  // writable, or to keep one log for every run (/dev/null keeps none).
  const char* pszLog = getenv("ZELK_LOG");
  gLog.pszNameSetting = "ZELK_LOG";
  LogInit(pszLog && *pszLog ? pszLog : "zelk.log", 300);
  gStop.pfnTrailer = HtmlTrailer;
  gStop.pfnCleanup = CleanupRun;
  gStop.pfnSignalCleanup = RemoveIndexFile;
  if (getenv("REQUEST_METHOD")) SetCgiLimits(MODULE, ZELK_WALL_SECONDS_DEFAULT);
  RunDesc desc = CgiFrontEnd(&argc, &argv);
  ReadSwitches(argc, argv, &desc);
  return RunSearch(std::move(desc));
}
