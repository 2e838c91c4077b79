#include "platform/gtk/browser/external_links.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/gtk/browser/link_handling.h"
#include "platform/gtk/browser/permission_prompts.h"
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
      web_view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     ExternalLinks* self) -> gboolean {
        return type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->on_navigation(view, decision);
      }),
      this);
}

bool ExternalLinks::on_navigation(WebKitWebView* web_view, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return false;
  WebKitView* view = WebKitView::from(web_view);
  const LinkTarget target =
      link_target(uri, [view](std::string_view scheme) { return view && view->scheme_handler(std::string(scheme)); });
  if (target.handling == LinkHandling::Engine) return false;
  // The page stays as it is, whatever follows.
  webkit_policy_decision_ignore(decision);
  if (target.handling == LinkHandling::Nobody) return true;
  auto app = adopt_ref(g_app_info_get_default_for_uri_scheme(target.scheme.c_str()));
  if (!app) return true;  // nothing on this desktop opens it

  const std::string name = g_app_info_get_display_name(app.get());
  const std::string scheme = target.scheme;
  PermissionPrompts::Texts texts{
      _("Open link"),
      [name](const std::string&) { return format_text(_("Open this link with %s?"), name.c_str()); },
      [scheme](const std::string& site) {
        return format_text(_("%s wants to open a %s: link. Your answer is remembered for this site."), site.c_str(),
                           scheme.c_str());
      },
  };
  auto handler = std::make_shared<GObjectRef<GAppInfo>>(std::move(app));
  auto asking = std::make_shared<GObjectRef<WebKitWebView>>(retain_ref(web_view));
  prompts_.ask(web_view, PermissionKey::open_link(scheme), texts,
               [handler, asking, link = std::string(uri)](bool allow) {
                 if (allow) open_with(handler->get(), link, asking->get());
               });
  return true;
}

}  // namespace vorlena::platform::gtk
