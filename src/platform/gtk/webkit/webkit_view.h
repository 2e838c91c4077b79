// The engine interface's web view on a WebKitWebView: the page bridge's
// messages, new-window and navigation decisions, the close request, new
// documents, and file drags taken by the shell instead of the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/webkit/top_document.h"

namespace vorlena::platform::gtk {

class BrowserShortcuts;
class FindBar;
class PageRecovery;

class WebKitView final : public engine::WebView {
 public:
  // Takes `view` (floating or not) for as long as this object lives.
  WebKitView(WebKitWebView* view, engine::WebViewHooks hooks, bool take_file_drops);
  ~WebKitView() override;
  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;

  void add_document_script(const std::string& source) override;
  void navigate(const std::string& url) override;
  void evaluate_script(const std::string& script) override;
  std::string url() const override;
  void set_preferred_color_scheme(engine::Theme theme) override;
  void detach() override;

  // Puts the web view into `parent` with what a browser window adds around
  // it: the find bar over the page, the browser's keys on the top-level
  // window, and our own pages for failed navigations and crashed pages.
  void place_in(GtkContainer* parent);

  // The handler of `scheme` among this view's hooks; null when it has none.
  engine::SchemeHandler* scheme_handler(const std::string& scheme);

  // The document in the top frame as the host judges it: the committed one.
  const TopDocument& top_document() const { return top_; }

  // The object that `view` belongs to; null when it belongs to none.
  static WebKitView* from(WebKitWebView* view);

 private:
  void connect(GObject* object, const char* signal, GCallback callback);

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, WebKitView* self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, WebKitView* self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   WebKitView* self);
  static void on_close(WebKitWebView*, WebKitView* self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebKitView* self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, WebKitView* self);

  double scale() const;
  void announce_drag(engine::DragEvent::Kind kind, std::vector<std::string> paths, double x, double y);
  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 WebKitView* self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, WebKitView* self);
  static gboolean on_drag_left(gpointer data);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               WebKitView* self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                    guint time, WebKitView* self);

  enum class DragState { Idle, Entering, Active, Refused, Dropping };

  GObjectRef<WebKitWebView> view_;
  engine::WebViewHooks hooks_;
  bool take_file_drops_;
  TopDocument top_;
  std::vector<std::pair<gpointer, gulong>> signals_;
  DragState drag_ = DragState::Idle;
  double drag_x_ = 0;
  double drag_y_ = 0;
  guint leave_source_ = 0;
  GtkWidget* overlay_ = nullptr;  // owned by its parent
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<BrowserShortcuts> shortcuts_;
  std::unique_ptr<PageRecovery> recovery_;
};

}  // namespace vorlena::platform::gtk
