// Top-level links to other programs (mailto:, tel:, any scheme the engine
// cannot load). The engine would replace the page with its error page; here
// the page stays, and the shell asks "Open this link with <application>?"
// (remembered per site and scheme, as a permission is) and hands the link
// to the desktop's handler for its scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <list>
#include <set>
#include <string>

#include "platform/gtk/gobject_ref.h"

namespace vorlena::platform::gtk {

class PermissionPrompts;

class ExternalLinks {
 public:
  explicit ExternalLinks(PermissionPrompts& prompts) : prompts_(prompts) {}
  ~ExternalLinks();
  ExternalLinks(const ExternalLinks&) = delete;
  ExternalLinks& operator=(const ExternalLinks&) = delete;

  // Takes the top-level links of `web_view` that go to other programs.
  // Connect before the handler that shows error pages for failed loads.
  void watch(WebKitWebView* web_view);

 private:
  bool on_load_failed(WebKitWebView* web_view, const char* uri, const GError* error);

  // A link waiting for its failed load to end before it is asked about.
  struct Link {
    ExternalLinks* owner;
    GObjectRef<WebKitWebView> view;
    GObjectRef<GAppInfo> app;
    std::string uri;
    std::string scheme;
    guint source;
  };
  static gboolean on_idle(gpointer data);
  void ask(Link& link);

  struct Watched {
    WebKitWebView* view;  // a weak pointer: null once the view is gone
    gulong handler;
  };
  PermissionPrompts& prompts_;
  std::list<Watched> watched_;
  std::set<Link*> links_;
};

}  // namespace vorlena::platform::gtk
