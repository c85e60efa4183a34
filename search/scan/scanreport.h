// What a scan says besides the messages it selects, and where: the console
// lines of a run from a shell (the "Extracting" line, the progress marks of
// a SOUP run, the echoes of its records) and the reports of a base that
// ends early. The output mode of the run decides each; a test may build
// one of its own.
#pragma once

#include <cstdint>
#include <cstdio>

class ScanReport {
 public:
  // fQuiet: no console lines; fMarks: a mark on the progress line for each
  // selected message ('.', or its offset with fHexOfs); pfReports: where
  // the reports of a base ending early go.
  ScanReport(int fQuiet, int fMarks, int fHexOfs, FILE* pfReports = stdout)
      : fQuiet_(fQuiet), fMarks_(fMarks), fHexOfs_(fHexOfs), pfReports_(pfReports) {}
  virtual ~ScanReport() = default;

  int Quiet() const { return fQuiet_; }
  // A record's echo on standard output: unless quiet.
  int Echo() const { return !fQuiet_; }

  // The progress mark of a selected message at offset lMsgOfs.
  void Selected(int32_t lMsgOfs) const {
    if (!fMarks_ || fQuiet_) return;
    if (fHexOfs_) {
      printf("0x%lX-", static_cast<unsigned long>(lMsgOfs));
    } else {
      putchar('.');
      fflush(stdout);
    }
  }

  // Where a base that ends early is reported (the line after the one on
  // standard error): standard output, unless that carries the mbox.
  virtual FILE* ReportStream() const { return pfReports_; }

 private:
  int fQuiet_;
  int fMarks_;
  int fHexOfs_;
  FILE* pfReports_;
};
