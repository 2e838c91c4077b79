// A web view for unit tests that records the scripts the core evaluates.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/webview.h"

namespace vorlena::shell::testing {

// Safe to use from several threads; `window` is the one it reports, if any.
class RecordingWebview final : public Webview {
 public:
  explicit RecordingWebview(std::shared_ptr<Window> window = nullptr) : window_(std::move(window)) {}
  std::string label() const override { return "main"; }
  std::shared_ptr<Window> window() const override { return window_; }
  void evaluate_script(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  std::shared_ptr<Window> window_;
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
};

}  // namespace vorlena::shell::testing
