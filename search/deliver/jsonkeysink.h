// The JSON key sink: each selected message's object (jsonline.h) is made
// while the message is in the scanner's buffer and appended to the run's
// listing file, an unlinked temporary file in TMPDIR (so it goes with the
// process however the run ends); its key (keycodec.h) holds the UTC time,
// the file order and the object's place in that file. The writer
// (jsonlist.h) copies the objects out in key order.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "search/deliver/jsonline.h"
#include "search/deliver/selection.h"
#include "search/scan/sink.h"

class JsonKeySink : public MessageSink {
 public:
  // fWeb: file names relative to the message-base root.
  JsonKeySink(Selection* pSel, int fWeb) : pSel_(pSel), fWeb_(fWeb) {}
  ~JsonKeySink() override;
  void Take(const FOUNDMSG& msg) override;

  // The listing file, flushed: its descriptor, or -1 when nothing was
  // selected. Stops the run when it cannot be written.
  int ListingFile();

 private:
  // The file's name as a JSON string, made once per file.
  const std::string& FileText(int iFileNo);

  Selection* pSel_;
  int fWeb_;
  FILE* pfList_ = nullptr;
  long long lListed_ = 0;  // bytes written to the listing file
  JsonLineMaker maker_;
  std::vector<std::string> asFileText_;
};
