// Web notifications shown as desktop notifications, through the desktop's
// notification service (org.freedesktop.Notifications on the session bus).
// Without a session bus or a service, a notification is dropped quietly:
// the page goes on, and nothing is shown or written. A click on a shown
// notification reaches the page's click handler and raises its window.
// Title and body are plain text (escaped for a service that reads markup in
// bodies), the body names the site's host, and a site shows at most
// kMostPerSitePerMinute notifications a minute: the rest are dropped.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>
#include <vector>

#include "base/rate_limit.h"
#include "platform/gtk/gobject_ref.h"

namespace vorlena::platform::gtk {

class DesktopNotifications {
 public:
  static constexpr std::size_t kMostPerSitePerMinute = 3;

  DesktopNotifications();
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Shows the notifications of `web_view`'s pages; the handler's id, for
  // the caller to disconnect should the view outlive this.
  gulong watch(WebKitWebView* web_view);

  struct Shown;

 private:
  friend struct Shown;
  void show(WebKitWebView* web_view, WebKitNotification* notification);
  void bus_ready(GObjectRef<GDBusConnection> bus);
  void capabilities_known(bool body_markup);
  void send_waiting();
  void send(WebKitWebView* web_view, WebKitNotification* notification);
  void sent(WebKitWebView* web_view, WebKitNotification* notification, guint32 id);
  void forget(guint32 id, bool tell_page);
  void on_bus_signal(const gchar* signal, GVariant* parameters);

  enum class Bus { Unknown, Connecting, Ready, Absent };
  Bus bus_state_ = Bus::Unknown;  // Connecting until the service's capabilities are known
  bool body_markup_ = false;      // the service reads markup in bodies
  std::map<std::string, base::RateLimit> per_site_;
  GObjectRef<GDBusConnection> bus_;
  GObjectRef<GCancellable> cancellable_;
  guint signal_subscription_ = 0;
  // Waiting for the bus.
  std::vector<std::pair<GObjectRef<WebKitWebView>, GObjectRef<WebKitNotification>>> waiting_;
  std::map<guint32, Shown*> shown_;
};

}  // namespace vorlena::platform::gtk
