// The deliver layer: what becomes of the selection. Offers the output
// modes of a run: the SOUP packet (soup.h), the HTML page (htmllist.h),
// the mbox (mbox.h), the JSON listing (jsonlist.h) and the decoded text
// (decodedtext.h). The run driver chooses one, once; the mode owns what
// differs between them: the console lines and progress marks, where
// reports go (its ScanReport), the sink of the selection keys
// (htmlkeysink.h, soupkeysink.h, jsonkeysink.h; their layout in
// keycodec.h), the writer
// after the scan, the "nothing found" answer and the page's end (answer.h).
// Invariants: a mode never changes; a web download that must say something
// before its first message (a stop, a capped log, nothing found) is
// answered by the page instead, and from then on its writer lists; the
// keys are written and read by one codec; the writers read the selection
// index in key order and copy each message by offset and size (the JSON
// listing copies each message's object, made during the scan).
#pragma once

#include <cstdio>
#include <memory>

#include "search/deliver/decodedtext.h"
#include "search/deliver/soupkeysink.h"
#include "search/deliver/htmlkeysink.h"
#include "search/deliver/jsonkeysink.h"
#include "search/scan/scanreport.h"
#include "search/deliver/selection.h"
#include "search/scan/sink.h"
#include "search/deliver/soup.h"

class OutputMode : public ScanReport {
 public:
  using ScanReport::ScanReport;

  // What comes before the scan (the packet's AREAS); may stop the run.
  virtual void Begin() {}
  // The keys show From, Newsgroups and Subject: the scan reads those lines
  // of every selected message, needed by a criterion or not.
  virtual bool ShowsHeaderValues() const { return true; }
  // Where the scan hands each selected message.
  virtual MessageSink* Sink() = 0;
  // The record that the file cap passed is echoed on the answer.
  virtual int EchoOnAnswer() const { return 1; }
  // The answer when the selection is empty.
  virtual void NothingFound();
  // Where "nothing found" is said.
  virtual FILE* NothingFoundStream() const { return stdout; }
  // The answer from the selection (not empty).
  virtual void Write(Selection* pSel) = 0;
  // The end of the answer: the page's trailer when a page is open.
  void End();
};

// The SOUP packet in the current directory; Yarn's newsrc names new areas.
class SoupOutput : public OutputMode {
 public:
  SoupOutput(Selection* pSel, int fQuiet, int fHexOfs);
  void Begin() override;
  bool ShowsHeaderValues() const override { return false; }
  MessageSink* Sink() override { return pSink_.get(); }
  void NothingFound() override;
  void Write(Selection* pSel) override;

 private:
  Selection* pSel_;
  FilePtr pfNewsrc_;                    // Yarn's newsrc, read by the group choice
  std::unique_ptr<SoupKeySink> pSink_;  // made once the newsrc is open
};

// The HTML page of links (its head is out before the run starts).
class HtmlOutput : public OutputMode {
 public:
  HtmlOutput(Selection* pSel, int fQuiet) : OutputMode(fQuiet, 0, 0), sink_(pSel, !fQuiet) {}
  MessageSink* Sink() override { return &sink_; }
  void Write(Selection* pSel) override;

 private:
  HtmlKeySink sink_;
};

// The mbox on standard output, from the listing's keys in the listing's
// order. fWeb: a web download, whose bases are opened again only inside
// pszRoot.
class MboxOutput : public OutputMode {
 public:
  MboxOutput(Selection* pSel, int fQuiet, int fWeb, const char* pszRoot)
      : OutputMode(fQuiet, 0, 0), sink_(pSel, !fQuiet), fWeb_(fWeb), pszRoot_(pszRoot) {}
  MessageSink* Sink() override { return &sink_; }
  int EchoOnAnswer() const override;
  FILE* NothingFoundStream() const override;
  FILE* ReportStream() const override;
  void Write(Selection* pSel) override;

 private:
  HtmlKeySink sink_;
  int fWeb_;
  const char* pszRoot_;
};

// The JSON listing on standard output: the objects newest first, then the
// summary line (the whole answer when nothing is found). fWeb: names below
// the root, and a limit acted on between two lines.
class JsonOutput : public OutputMode {
 public:
  JsonOutput(Selection* pSel, int fQuiet, int fWeb, const Criteria* pCrit)
      : OutputMode(fQuiet, 0, 0, stderr), sink_(pSel, fWeb, pCrit), fWeb_(fWeb) {}
  MessageSink* Sink() override { return &sink_; }
  int EchoOnAnswer() const override { return 0; }
  void NothingFound() override;
  void Write(Selection* pSel) override;

 private:
  JsonKeySink sink_;
  int fWeb_;
};

// -Ot: the decoded text of each selected message on standard output,
// written as the scan selects it.
class DecodedTextOutput : public OutputMode {
 public:
  DecodedTextOutput(Selection* pSel, int fQuiet)
      : OutputMode(fQuiet, 0, 0, stderr), sink_(pSel, stdout) {}
  bool ShowsHeaderValues() const override { return false; }
  MessageSink* Sink() override { return &sink_; }
  int EchoOnAnswer() const override { return 0; }
  FILE* NothingFoundStream() const override { return stderr; }
  void Write(Selection*) override {}

 private:
  DecodedTextSink sink_;
};
