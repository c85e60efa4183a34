// Test helper: a sink that hands each selected message to a function.
#pragma once

#include <functional>
#include <utility>

#include "search/scan/sink.h"

class FnSink : public MessageSink {
 public:
  explicit FnSink(std::function<void(const FOUNDMSG&)> fn = nullptr) : fn_(std::move(fn)) {}
  void Set(std::function<void(const FOUNDMSG&)> fn) { fn_ = std::move(fn); }
  void Take(const FOUNDMSG& msg) override {
    if (fn_) fn_(msg);
  }

 private:
  std::function<void(const FOUNDMSG&)> fn_;
};
