// The scan layer: the scanner of Yarn message-base files (their layout in
// baseformat.h). Offers ExtractMessages: the version is known from the
// first 20 bytes, then the record cursor (recordcursor.h) walks the
// records, each candidate is tested (the match layer) and, when selected,
// handed to the sink (sink.h) with its message offset; what the scan says
// goes through the run's ScanReport (scanreport.h). A large base is read in
// pieces and its messages tested on several threads (threadedscan.h), with
// the same result; so is, on one thread, a file whose criteria allow the
// piece test (piecefind.h: the texts searched for a required literal before
// any is walked).
// Invariant: the file is read into the scan buffer (or the pieces) only; the
// first MSG_BUF bytes at most of a candidate message are tested where they
// lie there, with a NUL stored after them for the time of the tests and the
// sink's call and the byte it covers put back. The one-thread scan without
// the piece test allocates nothing; nothing is written to the file; nothing of the process's is
// changed but standard output and the log, so scans of different files need
// only a buffer each. The scan knows no output mode and no run description:
// it is handed the criteria, the report and the sink.
#pragma once

#include <cstdint>

#include "search/scan/baseinput.h"
#include "search/match/criteria.h"
#include "search/scan/scanreport.h"
#include "search/scan/sink.h"
#include "search/scan/threadedscan.h"

// The 32-bit message offsets of the index keys and the links cannot address
// a file of this length or more.
constexpr int64_t MAX_BASE_SIZE = int64_t{1} << 31;

// Scans one open file (fd positioned at its start, read-only) against the
// criteria (on the threads the settings allow when the base is large), says
// what it meets through the report, and hands each selected
// message, numbered iFileNo, to the sink. Record faults end the scan of the
// file only; read errors end the run. Returns the number of messages
// selected.
long ExtractMessages(const Criteria& crit, const ScanReport& report,
                     const ScanThreadState& threads, ScanBuffer* pBuf, int fd, const char* pszPath,
                     int iFileNo, MessageSink* pSink);
