// The engine environments of a run: one per data folder (no folder counts as
// one more key), created with the first web view that uses the folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "base/result.h"

namespace vorlena::engine {

// Whether DESK_WEBVIEW_AUTOMATION holds exactly "true" (null: unset).
bool webview_automation_enabled(const char* value);

class EnvironmentPool {
 public:
  // With `keep_for_process` set, contexts are never released (automation runs).
  explicit EnvironmentPool(Engine& engine, bool keep_for_process = false)
      : engine_(engine), keep_for_process_(keep_for_process) {}

  // The environment for `options.data_folder`, created on first use (and
  // again once the engine has closed it), with `label` recorded as one of its
  // users. No lock is held while the engine creates it: the engine may run
  // the thread's messages meanwhile, and they may acquire or release too.
  Result<std::shared_ptr<EngineEnvironment>> acquire(const EnvironmentOptions& options, const std::string& label);
  // Forgets `label` as a user of the folder's context; the context goes with its last user.
  void release(const std::optional<std::filesystem::path>& data_folder, const std::string& label);

  std::size_t size() const;

 private:
  struct Context {
    std::shared_ptr<EngineEnvironment> environment;
    std::set<std::string> labels;
  };
  Engine& engine_;
  const bool keep_for_process_;
  mutable std::mutex lock_;
  std::map<std::optional<std::filesystem::path>, Context> contexts_;
};

}  // namespace vorlena::engine
