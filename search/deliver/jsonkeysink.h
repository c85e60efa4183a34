// The JSON key sink: each selected message's object (jsonline.h) is made
// while the message is in the scanner's buffer and appended to the run's
// store (jsonstore.h); its key (keycodec.h) holds the UTC time, the file
// order and the object's place in the store. The writer (jsonlist.h)
// copies the objects out in key order. The store holds the lines in memory
// while the selection is held in memory, up to twice the selection's cap
// (JSON lines are several times their keys); an index file, a selection
// that spilled a run, or more lines than that send the lines to the
// store's file.
#pragma once

#include <string>
#include <vector>

#include "search/deliver/jsonline.h"
#include "search/deliver/jsonstore.h"
#include "search/deliver/selection.h"
#include "search/scan/sink.h"

class JsonKeySink : public MessageSink {
 public:
  // fWeb: file names relative to the message-base root.
  // pCrit: the run's criteria, for the rows' snippets.
  JsonKeySink(Selection* pSel, int fWeb, const Criteria* pCrit)
      : pSel_(pSel), fWeb_(fWeb), maker_(pCrit) {}
  void Take(const FOUNDMSG& msg) override;

  // The lines, sealed for reading.
  const JsonStore& Lines();

 private:
  // The file's name as a JSON string, made once per file.
  const std::string& FileText(int iFileNo);

  Selection* pSel_;
  int fWeb_;
  JsonStore store_;
  bool fStarted_ = false;
  JsonLineMaker maker_;
  std::vector<std::string> asFileText_;
};
