// The HTML key sink: each selected message becomes one selection key (its
// layout in keycodec.h), made from the message's view.
#pragma once

#include "search/deliver/selection.h"
#include "search/deliver/keycodec.h"
#include "search/scan/sink.h"

class HtmlKeySink : public MessageSink {
 public:
  // fEcho: a key cut short is also said on standard output.
  HtmlKeySink(Selection* pSel, int fEcho) : pSel_(pSel), fEcho_(fEcho) {}
  void Take(const FOUNDMSG& msg) override;

 private:
  Selection* pSel_;
  int fEcho_;
};

// Builds the HTML key of a selected message and adds it to the selection
// index; stops the run when it cannot be added.
void AddHtmlKey(const FOUNDMSG& msg, Selection* pSel, int fEcho);
