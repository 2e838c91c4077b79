#include "platform/gtk/browser/external_links.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/gtk/browser/link_handling.h"
#include "platform/gtk/browser/permissions/permission_prompts.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/translate.h"
#include "platform/gtk/webkit/webkit_view.h"

namespace vorlena::platform::gtk {
namespace {

void open_with(GAppInfo* app, const std::string& uri, WebKitWebView* web_view) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(web_view));
  auto context = adopt_ref(display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                   : g_app_launch_context_new());
  GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_uris(app, &uris, context.get(), &error)) {
    std::fprintf(stderr, "could not open a %s link with %s: %s\n", g_uri_peek_scheme(uri.c_str()),
                 g_app_info_get_display_name(app), error->message);
    std::fflush(stderr);
  }
}

}  // namespace

ExternalLinks::~ExternalLinks() {
  for (Link* link : links_) {
    g_source_remove(link->source);
    delete link;
  }
  for (auto& watched : watched_) {
    if (!watched.view) continue;
    g_signal_handler_disconnect(watched.view, watched.handler);
    g_object_remove_weak_pointer(G_OBJECT(watched.view), reinterpret_cast<gpointer*>(&watched.view));
  }
}

void ExternalLinks::watch(WebKitWebView* web_view) {
  Watched& watched = watched_.emplace_back();
  watched.view = web_view;
  g_object_add_weak_pointer(G_OBJECT(web_view), reinterpret_cast<gpointer*>(&watched.view));
  watched.handler = g_signal_connect(
      web_view, "load-failed",
      G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, ExternalLinks* self) -> gboolean {
        return self->on_load_failed(view, uri, error);
      }),
      this);
}

// The engine reports a top-level link it cannot load as a failed load of
// the top frame ("The URL can't be shown"); the page it was on stays
// unless an error page is shown in its place. Frames' loads never come
// here, so a frame cannot make the top page's site ask.
// https://webkitgtk.org/reference/webkit2gtk/stable/signal.WebView.load-failed.html
bool ExternalLinks::on_load_failed(WebKitWebView* web_view, const char* uri, const GError* error) {
  if (!uri || !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)) return false;
  WebKitView* view = WebKitView::from(web_view);
  const LinkTarget target =
      link_target(uri, [view](std::string_view scheme) { return view && view->scheme_handler(std::string(scheme)); });
  if (target.handling == LinkHandling::Engine) return false;
  // The page stays as it is, whatever follows.
  if (target.handling == LinkHandling::Nobody) return true;
  auto app = adopt_ref(g_app_info_get_default_for_uri_scheme(target.scheme.c_str()));
  if (!app) return true;  // nothing on this desktop opens it
  // Asked once the failed load has ended: until then it counts as a pending
  // navigation, during which nothing is asked.
  auto* link = new Link{this, retain_ref(web_view), std::move(app), uri, target.scheme, 0};
  link->source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &ExternalLinks::on_idle, link, nullptr);
  links_.insert(link);
  return true;
}

gboolean ExternalLinks::on_idle(gpointer data) {
  std::unique_ptr<Link> link(static_cast<Link*>(data));
  link->owner->links_.erase(link.get());
  link->owner->ask(*link);
  return G_SOURCE_REMOVE;
}

void ExternalLinks::ask(Link& link) {
  const std::string name = g_app_info_get_display_name(link.app.get());
  const std::string scheme = link.scheme;
  PermissionPrompts::Texts texts{
      _("Open link"),
      [name](const std::string&) { return format_text(_("Open this link with %s?"), name.c_str()); },
      [scheme](const std::string& site) {
        return format_text(_("%s wants to open a %s: link. Your answer is remembered for this site."), site.c_str(),
                           scheme.c_str());
      },
  };
  auto handler = std::make_shared<GObjectRef<GAppInfo>>(std::move(link.app));
  auto asking = std::make_shared<GObjectRef<WebKitWebView>>(retain_ref(link.view.get()));
  prompts_.ask(link.view.get(), PermissionKey::open_link(scheme), texts,
               [handler, asking, uri = link.uri](bool allow) {
                 if (allow) open_with(handler->get(), uri, asking->get());
               });
}

}  // namespace vorlena::platform::gtk
