#include "engine/web_view_factory.h"

#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>

#include <cerrno>
#endif

namespace vorlena::engine {

std::optional<std::filesystem::path> engine_data_folder(const std::optional<std::filesystem::path>& base,
                                                        std::string_view identifier,
                                                        const std::optional<std::filesystem::path>& configured) {
  if (configured) {
    if (configured->is_absolute() || !base) return *configured;
    return *base / *configured;
  }
  if (!base) return std::nullopt;
  return *base / std::filesystem::path(std::string(identifier));
}

Result<void> create_data_folder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
#ifdef _WIN32
  fs::create_directories(folder, error);
#else
  // The parents as any folder; the folder itself private from its first
  // moment, so no other user ever finds it open.
  if (folder.has_parent_path() && folder.parent_path() != folder) fs::create_directories(folder.parent_path(), error);
  if (!error && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) error = std::error_code(errno, std::generic_category());
#endif
  if (!error && !fs::is_directory(folder, error)) error = std::make_error_code(std::errc::not_a_directory);
#ifndef _WIN32
  if (!error) {
    const fs::perms shared = fs::perms::group_all | fs::perms::others_all;
    const fs::perms mode = fs::status(folder, error).permissions();
    if (!error && (mode & shared) != fs::perms::none) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    }
  }
#endif
  if (error) return Error{"could not create the data folder " + folder.string() + ": " + error.message()};
  return {};
}

Result<std::unique_ptr<WebView>> WebViewFactory::create(NativeParent parent, const WebViewPlan& plan,
                                                        WebViewHooks hooks) {
  return create([parent]() -> Result<NativeParent> { return parent; }, plan, std::move(hooks));
}

Result<std::unique_ptr<WebView>> WebViewFactory::create(const NativeHostMaker& make_host, const WebViewPlan& plan,
                                                        WebViewHooks hooks) {
  // The folder comes first: it exists afterwards even when no engine is installed.
  if (plan.environment.data_folder) {
    if (auto created = create_data_folder(*plan.environment.data_folder); !created) return created.error();
  }
  if (!runtime_present_) {
    if (show_missing_runtime_dialog_) show_missing_runtime_dialog_();
    return Error{"runtime error: " + std::string(kMissingRuntimeError)};
  }
  auto environment = contexts_.acquire(plan.environment, plan.label);
  if (!environment) return Error{"runtime error: failed to create webview: " + environment.error().message};
  auto host = make_host();
  if (!host) {
    contexts_.release(plan.environment.data_folder, plan.label);
    return Error{"runtime error: failed to create webview: " + host.error().message};
  }
  auto view = environment.value()->create_view(*host, plan.settings, std::move(hooks));
  if (!view) {
    contexts_.release(plan.environment.data_folder, plan.label);
    return Error{"runtime error: failed to create webview: " + view.error().message};
  }
  for (const auto& script : plan.scripts) view.value()->add_document_script(script);
  // The first document must come up with the page scripts in it.
  if (auto ready = view.value()->wait_for_document_scripts(); !ready) {
    view.value().reset();
    contexts_.release(plan.environment.data_folder, plan.label);
    return Error{"runtime error: failed to create webview: " + ready.error().message};
  }
  view.value()->navigate(plan.url);
  return view;
}

}  // namespace vorlena::engine
