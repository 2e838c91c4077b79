// Downloads on WebKitGTK. The engine alone saves a download silently under
// the server's name; here every download goes to the user's download folder
// under a name no file has yet, is written to "<name>.part" and renamed only
// when complete, and a small indicator in the corner of its window shows the
// progress, then the result with buttons to open the file or its folder.
// The indicator shows the newest few downloads and counts the rest. A page
// downloads one file without the user's click; for more, the user is asked
// ("<site> wants to download multiple files", remembered per site).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

namespace vorlena::platform::gtk {

class PermissionPrompts;

class Downloads {
 public:
  // Takes over the downloads of every web view of `context`; `prompts`
  // (which outlives this object) asks about a page's second download
  // without a click.
  Downloads(WebKitWebContext* context, PermissionPrompts& prompts);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Shows the downloads `web_view` starts in `overlay`, over the page.
  void show_in(GtkOverlay* overlay, WebKitWebView* web_view);

  // A response the engine cannot show becomes a download rather than
  // nothing, as in other browsers (attachments already are one). True when
  // the decision is taken.
  static bool decide_response(WebKitPolicyDecision* decision);

  struct Transfer;

 private:
  WebKitWebContext* context_;
  gulong started_handler_ = 0;
};

}  // namespace vorlena::platform::gtk
