// The HTML key sink: each selected message becomes one selection key (its
// layout in selkey.h), made from the message's view.
#pragma once

#include "search/options.h"
#include "search/selection.h"
#include "search/selkey.h"
#include "search/sink.h"

class HtmlKeySink : public MessageSink {
 public:
  HtmlKeySink(const RunDesc& opt, Selection* pSel) : opt_(opt), pSel_(pSel) {}
  void Take(const FOUNDMSG& msg) override;

 private:
  const RunDesc& opt_;
  Selection* pSel_;
};

// Builds the HTML key of a selected message and adds it to the selection
// index; stops the run when it cannot be added.
void AddHtmlKey(const RunDesc& opt, const FOUNDMSG& msg, Selection* pSel);
