// A web view for unit tests that records the scripts the core evaluates.
#pragma once

#include <atomic>
#include <cstdint>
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
  std::uint64_t document() const override { return document_; }
  void evaluate_script_in(std::uint64_t document, std::string script) override {
    if (document == document_) evaluate_script(std::move(script));
  }
  // Another document takes the current one's place (a reload, a navigation).
  void new_document() { ++document_; }
  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  std::shared_ptr<Window> window_;
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  std::atomic<std::uint64_t> document_{0};
};

}  // namespace vorlena::shell::testing
