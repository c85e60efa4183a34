// Scanner of Yarn message-base files. Version 9: a 20-byte header (bytes
// 4-7 = 8, 8-11 = 0), then records of a 12-byte wrapper (unused, wrapper
// size, usage) and wrapper-size data bytes. Version 8: records of a 4-byte
// length and that many text bytes. All numbers little-endian 32-bit signed.
// The message offset is the position of a message's first text byte.
// Invariant: the file is read into achIn only; the first MSG_BUF bytes at
// most of a candidate message are tested where they lie there (pchMsg), with
// a NUL stored after them for the time of the tests and the key and the byte
// it covers put back. Nothing is allocated; nothing is written to the file.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint32_t MSG_BUF = 65536;

// The input buffer: a megabyte of file, plus room for one message's tested
// bytes, which must lie in it whole, when they are moved to its start.
constexpr size_t SCAN_BUF = (size_t{1} << 20) + MSG_BUF;

// Bytes that follow a record head are passed over by a seek when more than
// this many remain, and by reading them otherwise.
constexpr uint32_t SEEK_THRESHOLD = 16384;

// The 32-bit message offsets of the index keys and the links cannot address
// a file of this length or more.
constexpr int64_t MAX_BASE_SIZE = int64_t{1} << 31;

struct ScanState {
  char achIn[SCAN_BUF + 1];  // the file being scanned, read(2) into it; the
                             // last byte is room for a NUL after a text
  char achMsg[MSG_BUF + 1];  // the SOUP writer's copy buffer after the scan
  char* pchMsg;              // text of the current candidate (in achIn) for
                             // the tests and the key, NUL at pchMsg[cbGot]
  int iVersion;              // 8 or 9
  int32_t cbFile;            // length of the file being scanned
  int32_t cbMsg;             // message size of the current record
  int32_t lMsgOfs;           // message offset of the current record
  uint32_t cbGot;            // bytes of the message at pchMsg
  long cMsgsFound;           // selected messages over the whole run
  void (*pfnOnSelect)();     // tests: takes each selected message in place
                             // of its selection key; null in a run
};
extern ScanState gScan;

void ResetScan();

// Scans one open file (positioned at its start, read-only) and records each
// selected message in the selection index. Record faults end the scan of the
// file only; read errors end the run. Returns 0.
int ExtractMessages(FILE* pFile, const char* pszPath);
