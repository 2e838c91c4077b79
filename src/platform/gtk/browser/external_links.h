// Top-level links to other programs (mailto:, tel:, any scheme the engine
// cannot load). The engine would replace the page with its error page; here
// the page stays, and the shell asks "Open this link with <application>?"
// (remembered per site and scheme, as a permission is) and hands the link
// to the desktop's handler for its scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <list>

namespace vorlena::platform::gtk {

class PermissionPrompts;

class ExternalLinks {
 public:
  explicit ExternalLinks(PermissionPrompts& prompts) : prompts_(prompts) {}
  ~ExternalLinks();
  ExternalLinks(const ExternalLinks&) = delete;
  ExternalLinks& operator=(const ExternalLinks&) = delete;

  // Takes the top-level navigations of `web_view` that go to other
  // programs. Connect after the handler that may cancel navigations.
  void watch(WebKitWebView* web_view);

 private:
  bool on_navigation(WebKitWebView* web_view, WebKitPolicyDecision* decision);

  struct Watched {
    WebKitWebView* view;  // a weak pointer: null once the view is gone
    gulong handler;
  };
  PermissionPrompts& prompts_;
  std::list<Watched> watched_;
};

}  // namespace vorlena::platform::gtk
