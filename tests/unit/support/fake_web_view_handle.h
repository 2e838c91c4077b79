// Stand-ins for the platform layer's windows and web views in unit tests.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/handles.h"

namespace vorlena::testing {

class FakeWindow : public engine::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override {
    std::lock_guard lock(mutex_);
    return label_;
  }

 private:
  mutable std::mutex mutex_;
  std::string label_;
};

class FakeWebViewHandle : public engine::WebViewHandle {
 public:
  FakeWebViewHandle(std::string label, std::shared_ptr<engine::Window> window)
      : label_(std::move(label)), window_(std::move(window)) {}
  static std::shared_ptr<FakeWebViewHandle> in_window(std::string label, std::string window_label) {
    return std::make_shared<FakeWebViewHandle>(std::move(label), std::make_shared<FakeWindow>(std::move(window_label)));
  }

  std::string label() const override { return label_; }
  std::shared_ptr<engine::Window> window() const override { return window_; }
  void evaluate_script(std::string script) override { scripts.push_back(std::move(script)); }

  std::vector<std::string> scripts;

 private:
  std::string label_;
  std::shared_ptr<engine::Window> window_;
};

}  // namespace vorlena::testing
