#include "platform/gtk/browser/notifications.h"

#include <chrono>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/translate.h"
#include "platform/gtk/webkit/webkit_view.h"

namespace vorlena::platform::gtk {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kDefaultAction[] = "default";
// The host the notification is shown for: the committed top document's,
// never the address of a navigation still loading, which the view's own
// address may already be.
std::string committed_host(WebKitWebView* web_view) {
  const WebKitView* view = WebKitView::from(web_view);
  const std::optional<std::string>& url = view ? view->top_document().url() : std::nullopt;
  g_autoptr(GUri) parsed = url ? g_uri_parse(url->c_str(), G_URI_FLAGS_NONE, nullptr) : nullptr;
  const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
  return host ? host : "";
}

// Plain text as the service reads it: escaped when it reads markup.
std::string as_body_text(const std::string& text, bool markup) {
  if (!markup) return text;
  g_autofree gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  return escaped;
}

// A Notify call on its way; the reply may come after the owner is gone, so
// it carries its own references and a cancellable.
struct Sending {
  DesktopNotifications* owner;
  GObjectRef<WebKitWebView> web_view;
  GObjectRef<WebKitNotification> notification;
};

}  // namespace

// A notification on the desktop, until it or the page's closes.
struct DesktopNotifications::Shown {
  DesktopNotifications* owner;
  GObjectRef<WebKitWebView> web_view;
  GObjectRef<WebKitNotification> notification;
  gulong closed_handler = 0;
  guint32 id = 0;
};

DesktopNotifications::DesktopNotifications() : cancellable_(adopt_ref(g_cancellable_new())) {}

DesktopNotifications::~DesktopNotifications() {
  g_cancellable_cancel(cancellable_.get());  // replies still on their way free only their own
  cancellable_.reset();
  waiting_.clear();
  while (!shown_.empty()) forget(shown_.begin()->first, false);
  if (bus_ && signal_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), signal_subscription_);
  bus_.reset();
}

gulong DesktopNotifications::watch(WebKitWebView* web_view) {
  return g_signal_connect(
      web_view, "show-notification",
      G_CALLBACK(+[](WebKitWebView* view, WebKitNotification* notification, DesktopNotifications* self) -> gboolean {
        self->show(view, notification);
        return TRUE;  // the engine's own path would write warnings without a service
      }),
      this);
}

void DesktopNotifications::show(WebKitWebView* web_view, WebKitNotification* notification) {
  if (bus_state_ == Bus::Absent) return;  // dropped quietly
  const auto now = base::RateLimit::Clock::now();
  // Sites that showed nothing for a minute are forgotten, so the table stays small.
  for (auto site = per_site_.begin(); site != per_site_.end();) {
    site = site->second.idle(now) ? per_site_.erase(site) : std::next(site);
  }
  auto [site, added] =
      per_site_.try_emplace(committed_host(web_view), kMostPerSitePerMinute, std::chrono::minutes(1));
  if (!site->second.allow(now)) return;  // a flood: dropped
  switch (bus_state_) {
    case Bus::Absent: return;  // dropped quietly
    case Bus::Ready: send(web_view, notification); return;
    case Bus::Unknown:
      bus_state_ = Bus::Connecting;
      g_bus_get(
          G_BUS_TYPE_SESSION, cancellable_.get(),
          +[](GObject*, GAsyncResult* result, gpointer data) {
            g_autoptr(GError) error = nullptr;
            auto bus = adopt_ref(g_bus_get_finish(result, &error));
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the owner is gone
            static_cast<DesktopNotifications*>(data)->bus_ready(std::move(bus));
          },
          this);
      [[fallthrough]];
    case Bus::Connecting: waiting_.emplace_back(retain_ref(web_view), retain_ref(notification)); return;
  }
}

void DesktopNotifications::bus_ready(GObjectRef<GDBusConnection> bus) {
  bus_ = std::move(bus);
  if (!bus_) {
    bus_state_ = Bus::Absent;
    send_waiting();
    return;
  }
  signal_subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kService, kService, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
          gpointer data) { static_cast<DesktopNotifications*>(data)->on_bus_signal(signal, parameters); },
      this, nullptr);
  // Whether bodies are read as markup decides how they are written.
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the owner is gone
        bool markup = false;
        if (reply) {
          g_autofree const gchar** capabilities = nullptr;
          g_variant_get(reply, "(^a&s)", &capabilities);
          for (const gchar** c = capabilities; c && *c; ++c) markup = markup || std::strcmp(*c, "body-markup") == 0;
        }
        // No answer: the service is not there yet; a notification may still
        // start it, and plain bodies are read right by any service.
        static_cast<DesktopNotifications*>(data)->capabilities_known(markup);
      },
      this);
}

void DesktopNotifications::capabilities_known(bool body_markup) {
  body_markup_ = body_markup;
  bus_state_ = Bus::Ready;
  send_waiting();
}

void DesktopNotifications::send_waiting() {
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [view, notification] : waiting) {
    if (bus_state_ == Bus::Ready) send(view.get(), notification.get());
    notification.reset();
    view.reset();
  }
}

void DesktopNotifications::send(WebKitWebView* web_view, WebKitNotification* notification) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", _("Open"));  // the label of the default action
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const char* program = g_get_prgname();
  if (program) g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(program));
  const char* application = g_get_application_name();
  // The summary is plain text for every service; the body names the site.
  const char* title = webkit_notification_get_title(notification);
  const char* page_body = webkit_notification_get_body(notification);
  std::string body = committed_host(web_view);
  if (page_body && *page_body) {
    if (!body.empty()) body += '\n';
    body += page_body;
  }
  body = as_body_text(body, body_markup_);
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", application ? application : "", 0u, program ? program : "",
                                       title ? title : "", body.c_str(), &actions, &hints, -1);
  auto* sending = new Sending{this, retain_ref(web_view), retain_ref(notification)};
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kService, "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Sending*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // No service, or the owner is gone: the notification is dropped quietly.
        if (reply) {
          guint32 id = 0;
          g_variant_get(reply, "(u)", &id);
          g_variant_unref(reply);
          call->owner->sent(call->web_view.get(), call->notification.get(), id);
        }
        g_clear_error(&error);
        delete call;  // the notification, then the view, with it
      },
      sending);
}

void DesktopNotifications::sent(WebKitWebView* web_view, WebKitNotification* notification, guint32 id) {
  auto* shown = new Shown{this, retain_ref(web_view), retain_ref(notification)};
  shown->id = id;
  // The page closed it, or left: it goes from the desktop too.
  shown->closed_handler =
      g_signal_connect(notification, "closed", G_CALLBACK(+[](WebKitNotification*, Shown* s) {
                         DesktopNotifications* owner = s->owner;
                         g_dbus_connection_call(owner->bus_.get(), kService, kPath, kService, "CloseNotification",
                                                g_variant_new("(u)", s->id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                                nullptr, nullptr, nullptr);
                         owner->forget(s->id, false);
                       }),
                       shown);
  if (auto old = shown_.find(id); old != shown_.end()) forget(id, false);
  shown_[id] = shown;
}

void DesktopNotifications::forget(guint32 id, bool tell_page) {
  auto found = shown_.find(id);
  if (found == shown_.end()) return;
  Shown* shown = found->second;
  shown_.erase(found);
  g_signal_handler_disconnect(shown->notification.get(), shown->closed_handler);
  if (tell_page) webkit_notification_close(shown->notification.get());
  delete shown;  // the notification, then the view, with it
}

void DesktopNotifications::on_bus_signal(const gchar* signal, GVariant* parameters) {
  if (std::strcmp(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto found = shown_.find(id);
    if (found == shown_.end() || std::strcmp(action, kDefaultAction) != 0) return;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(found->second->web_view.get()));
    if (GTK_IS_WINDOW(toplevel)) gtk_window_present(GTK_WINDOW(toplevel));
    webkit_notification_clicked(found->second->notification.get());
  } else if (std::strcmp(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    forget(id, true);
  }
}

}  // namespace vorlena::platform::gtk
