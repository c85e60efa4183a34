/*
 * Carries out the outcomes of a record walk: read failures end the process here, while a short
 * last record or a selected message is reported and control goes back to the caller.
 */
#include "search/scanwalk.h"

#include <cstdio>

#include "common/log.h"
#include "common/stop.h"
#include "search/module.h"

namespace scanwalk {

void RecordReadError(const FileScan& scan) {
  // Runs before the logging, which could change errno; quiet mode drops only this line.
  if (!scan.report.Quiet()) perror("Error reading from input file");
  LogMsg(LOG_FATAL, scan.Echo(), "Error reading from input file ", scan.pszPath, MODULE, __LINE__);
  Terminate("bad input file", MODULE, __LINE__);
}

void PassOverFailed() {
  perror("Error reading from input file in unselected message");
  StopExit(3);
}

// Returns, so PassOver still yields true and the walk reaches its own end-of-file test.
void ReportShortPassOver(const ScanReport& report, uint32_t cbAsked, size_t cbGot) {
  // End of file is no system error: perror would append "Success".
  fputs("Abnormal end of input file in unselected message\n", stderr);
  fprintf(report.ReportStream(), "Requested: %ld, Actual: %ld\n",
          static_cast<long>(cbAsked), static_cast<long>(cbGot));
}

void ReportSelected(FileScan* pScan, const FOUNDMSG& msg) {
  // Counted before Take, since a stop in the sink never returns here.
  pScan->cSelected++;
  pScan->report.Selected(msg.lMsgOfs);
  pScan->pSink->Take(msg);
}

}  // namespace scanwalk
