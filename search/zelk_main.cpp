// zelk: searches Yarn message-base files and delivers the selection as a
// SOUP packet or an HTML page of links.
#include <cstdlib>

#include "common/cgilimits.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/cgifront.h"
#include "search/options.h"
#include "search/run.h"

int main(int argc, char** argv) {
  LogInit("zelk.log", 300);
  gStop.pfnTrailer = HtmlTrailer;
  gStop.pfnCleanup = CleanupIndex;
  gStop.pfnSignalCleanup = RemoveIndexFile;
  if (getenv("REQUEST_METHOD")) SetCgiLimits("zelk");
  char** ppArgs = CgiFrontEnd(&argc, argv);
  ReadSwitches(argc, ppArgs);
  return RunSearch();
}
