// zelk: searches Yarn message-base files and delivers the selection as a
// SOUP packet or an HTML page of links.
#include "common/log.h"
#include "common/stop.h"
#include "search/cgifront.h"
#include "search/options.h"
#include "search/run.h"

int main(int argc, char** argv) {
  LogInit("zelk.log", 300);
  gStop.pfnTrailer = HtmlTrailer;
  gStop.pfnCleanup = CleanupIndex;
  char** ppArgs = CgiFrontEnd(&argc, argv);
  ReadSwitches(argc, ppArgs);
  return RunSearch();
}
