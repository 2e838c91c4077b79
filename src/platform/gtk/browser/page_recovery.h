// What the window does when the engine cannot show a page: a failed
// navigation gets a page of our own with a Try again button (tried again by
// itself when the network comes back), and a web process that ends is
// reloaded at once, at most once in five minutes; after that a "the page
// stopped working" page with a Reload button takes its place and stays.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/window_rules/crash_reload_policy.h"

namespace vorlena::platform::gtk {

class PageRecovery {
 public:
  // Watches `view` and `network` (both outlive this object).
  PageRecovery(WebKitWebView* view, GNetworkMonitor* network);
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

 private:
  enum class Showing { Page, NetworkFailure, OtherFailure, Stopped };

  void show_own_page(const std::string& html, const std::string& url, Showing showing);
  void retry_when_settled();

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, PageRecovery* self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, PageRecovery* self);
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, PageRecovery* self);
  static void on_network_changed(GNetworkMonitor*, gboolean available, PageRecovery* self);
  static gboolean on_retry(gpointer data);

  WebKitWebView* view_;
  GNetworkMonitor* network_;
  std::vector<std::pair<gpointer, gulong>> signals_;
  Showing showing_ = Showing::Page;
  Showing loading_own_ = Showing::Page;     // set while one of our pages is being loaded
  engine::CrashReloadPolicy crash_reloads_;
  std::int64_t last_network_retry_ = 0;
  guint retry_source_ = 0;
};

}  // namespace vorlena::platform::gtk
