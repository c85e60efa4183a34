// The scan's report as the output mode of a run description gives it: the
// progress marks of a SOUP run, the reports of an mbox run on standard
// error.
#pragma once

#include <cstdio>

#include "search/front/rundesc.h"
#include "search/scan/scanreport.h"

inline ScanReport ReportOf(const RunDesc& desc) {
  return ScanReport(desc.fQuiet, desc.iOutMode == OUT_SOUP, desc.fHexOfs,
                    desc.iOutMode == OUT_MBOX ? stderr : stdout);
}
