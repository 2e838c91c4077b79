#include "engine/environment_pool.h"

#include <cstring>

namespace vorlena::engine {

bool webview_automation_enabled(const char* value) { return value != nullptr && std::strcmp(value, "true") == 0; }

Result<std::shared_ptr<EngineEnvironment>> EnvironmentPool::acquire(const EnvironmentOptions& options,
                                                                    const std::string& label) {
  auto usable = [this, &options] {
    auto found = contexts_.find(options.data_folder);
    return found != contexts_.end() && !found->second.environment->closed() ? found : contexts_.end();
  };
  std::unique_lock guard(lock_);
  auto found = usable();
  if (found == contexts_.end()) {
    guard.unlock();
    auto environment = engine_.create_environment(options);
    if (!environment) return environment.error();
    guard.lock();
    // Another acquire may have made one meanwhile; the first to finish stays.
    found = usable();
    if (found == contexts_.end()) {
      // A closed environment's users stay users of the one that takes its place.
      found = contexts_.try_emplace(options.data_folder).first;
      found->second.environment = std::move(environment).value();
    }
  }
  if (!keep_for_process_) found->second.labels.insert(label);
  return found->second.environment;
}

void EnvironmentPool::release(const std::optional<std::filesystem::path>& data_folder, const std::string& label) {
  std::lock_guard guard(lock_);
  if (keep_for_process_) return;
  auto found = contexts_.find(data_folder);
  if (found == contexts_.end()) return;
  found->second.labels.erase(label);
  if (found->second.labels.empty()) contexts_.erase(found);
}

std::size_t EnvironmentPool::size() const {
  std::lock_guard guard(lock_);
  return contexts_.size();
}

}  // namespace vorlena::engine
