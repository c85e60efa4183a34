// Log records of the field tests (the date parser's notes, a failed
// regexec). A message's tests may run on a scan worker, which must neither
// write the log nor echo on standard output: there the records are kept,
// in order, in the list the worker names, and the main thread writes them
// when it reaches that message in file order. Elsewhere they go to LogMsg
// at once.
// Invariant: a thread keeps records only between KeepTestLog and its end;
// the list belongs to that thread for the time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One log record held back, as LogMsg would take it.
struct TESTLOGREC {
  uint32_t ulLevel;
  int fEcho;
  std::string sText;
  std::string sExtra;
  const char* pszModule;  // a string literal
  int iLine;
};

struct TestLogState {
  // Where this thread's records go; null: to LogMsg.
  static thread_local std::vector<TESTLOGREC>* paKeep;
};

// LogMsg for the field tests: kept when this thread keeps its records.
void TestLogMsg(uint32_t ulLevel, int fEcho, const char* pszText, const char* pszExtra,
                const char* pszModule, int iLine);

// Writes a kept record through LogMsg.
void WriteTestLog(const TESTLOGREC& rec);

// The calling thread keeps its records in *paKeep while the object lives.
class KeepTestLog {
 public:
  explicit KeepTestLog(std::vector<TESTLOGREC>* paKeep) { TestLogState::paKeep = paKeep; }
  ~KeepTestLog() { TestLogState::paKeep = nullptr; }
  KeepTestLog(const KeepTestLog&) = delete;
  KeepTestLog& operator=(const KeepTestLog&) = delete;
};
