// Where the field tests' log records go (the date parser's notes, a failed
// regexec): a reporter the caller hands in. One thread's tests report at
// once, through the log; a scan worker, which must neither write the log nor
// echo on standard output, keeps them in order for the main thread, which
// writes them when it reaches that message in file order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TestReporter {
 public:
  virtual ~TestReporter() = default;
  // As LogMsg takes it; pszModule is a string literal.
  virtual void Log(uint32_t ulLevel, int fEcho, const char* pszText, const char* pszExtra,
                   const char* pszModule, int iLine) = 0;
};

// The reporter that writes each record through LogMsg at once.
TestReporter& LogAtOnce();

// One log record held back, as LogMsg would take it.
struct TESTLOGREC {
  uint32_t ulLevel;
  int fEcho;
  std::string sText;
  std::string sExtra;
  const char* pszModule;  // a string literal
  int iLine;
};

// Keeps the records in a list of its owner's, in order.
class KeepRecords : public TestReporter {
 public:
  explicit KeepRecords(std::vector<TESTLOGREC>* paKeep) : paKeep_(paKeep) {}
  void Log(uint32_t ulLevel, int fEcho, const char* pszText, const char* pszExtra,
           const char* pszModule, int iLine) override;

 private:
  std::vector<TESTLOGREC>* paKeep_;
};

// Writes a kept record through LogMsg.
void WriteTestLog(const TESTLOGREC& rec);
