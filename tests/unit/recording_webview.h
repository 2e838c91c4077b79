// A web view for unit tests that records the scripts the core evaluates.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/webview.h"

namespace vorlena::shell::testing {

class RecordingWebview final : public Webview {
 public:
  std::string label() const override { return "main"; }
  std::shared_ptr<Window> window() const override { return nullptr; }
  void evaluate_script(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
};

}  // namespace vorlena::shell::testing
