#include "platform/gtk/browser/page_recovery.h"

#include <algorithm>

#include "platform/gtk/browser/error_pages.h"

namespace vorlena::platform::gtk {
namespace {

// A change of the network comes in bursts: one try after it has settled,
// and never more often than this.
constexpr guint kNetworkSettleMs = 1000;
constexpr std::int64_t kNetworkRetryInterval = 5 * G_USEC_PER_SEC;

NavigationFailure failure_of(const GError* error) {
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return NavigationFailure::ConnectionRefused;
      case G_IO_ERROR_HOST_NOT_FOUND: return NavigationFailure::HostNotFound;
      case G_IO_ERROR_TIMED_OUT: return NavigationFailure::TimedOut;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return NavigationFailure::NetworkUnreachable;
      default: return NavigationFailure::Other;
    }
  }
  if (error->domain == G_RESOLVER_ERROR) return NavigationFailure::HostNotFound;
  if (error->domain == G_TLS_ERROR) return NavigationFailure::Certificate;
  return NavigationFailure::Other;
}

// Failures that are no failure to the user: a load the user or the page
// stopped, a response that became a download, media the engine plays itself.
bool is_silent(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

}  // namespace

PageRecovery::PageRecovery(WebKitWebView* view, GNetworkMonitor* network) : view_(view), network_(network) {
  auto connect = [this](gpointer object, const char* signal, GCallback callback) {
    signals_.emplace_back(object, g_signal_connect(object, signal, callback, this));
  };
  connect(view_, "load-failed", G_CALLBACK(&PageRecovery::on_load_failed));
  connect(view_, "load-changed", G_CALLBACK(&PageRecovery::on_load_changed));
  connect(view_, "web-process-terminated", G_CALLBACK(&PageRecovery::on_terminated));
  if (network_) connect(network_, "network-changed", G_CALLBACK(&PageRecovery::on_network_changed));
}

PageRecovery::~PageRecovery() {
  for (auto& [object, id] : signals_) g_signal_handler_disconnect(object, id);
  if (retry_source_) g_source_remove(retry_source_);
}

void PageRecovery::show_own_page(const std::string& html, const std::string& url, Showing showing) {
  loading_own_ = showing;
  // Shown in place of `url`: the engine keeps the address, and reloading
  // this page loads that address again.
  webkit_web_view_load_alternate_html(view_, html.c_str(), url.c_str(), nullptr);
}

gboolean PageRecovery::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, PageRecovery* self) {
  if (is_silent(error)) return FALSE;
  const NavigationFailure failure = failure_of(error);
  self->show_own_page(failed_navigation_page(failure, uri ? uri : "", error->message), uri ? uri : "",
                      is_network_failure(failure) ? Showing::NetworkFailure : Showing::OtherFailure);
  return TRUE;
}

void PageRecovery::on_load_changed(WebKitWebView*, WebKitLoadEvent event, PageRecovery* self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  self->showing_ = self->loading_own_;
  self->loading_own_ = Showing::Page;
}

void PageRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, PageRecovery* self) {
  const char* uri = webkit_web_view_get_uri(self->view_);
  if (!uri || !*uri) return;
  if (self->crash_reloads_.on_process_ended(engine::CrashReloadPolicy::Clock::now()) ==
      engine::CrashReloadPolicy::Action::ShowCrashPage) {
    self->show_own_page(stopped_page(uri), uri, Showing::Stopped);
    return;
  }
  self->loading_own_ = Showing::Page;
  webkit_web_view_reload(self->view_);
}

void PageRecovery::on_network_changed(GNetworkMonitor*, gboolean available, PageRecovery* self) {
  if (!available || self->showing_ != Showing::NetworkFailure || self->retry_source_) return;
  self->retry_when_settled();
}

void PageRecovery::retry_when_settled() {
  std::int64_t wait_ms = kNetworkSettleMs;
  if (last_network_retry_) {
    const std::int64_t next = last_network_retry_ + kNetworkRetryInterval - g_get_monotonic_time();
    wait_ms = std::max(wait_ms, next / 1000);
  }
  retry_source_ = g_timeout_add(static_cast<guint>(wait_ms), &PageRecovery::on_retry, this);
}

gboolean PageRecovery::on_retry(gpointer data) {
  auto* self = static_cast<PageRecovery*>(data);
  self->retry_source_ = 0;
  // One try per change of the network: when it fails, the failure page
  // comes back and waits for the next change.
  if (self->showing_ == Showing::NetworkFailure) {
    self->last_network_retry_ = g_get_monotonic_time();
    webkit_web_view_reload(self->view_);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace vorlena::platform::gtk
