// Sites' permission requests on WebKitGTK. The engine alone denies them all
// silently; here the user is asked, in a small dialog that names the site
// and what it asks for, and the answer is remembered per site in the data
// folder (permissions.json), so each site asks once. Remembered answers also
// answer the page's permission queries and set the notification permissions
// every new web process starts with. Notifications a site may show appear
// on the desktop (notifications.h).
//
// The site is the committed top document's; a request made while a
// top-level navigation is pending is denied without a prompt. One prompt
// at a time: more requests of its kind from the same page wait for its
// answer. Closing it (or Escape) denies for this run. Its buttons sleep for
// the first half second, so a click the page lured there does not answer.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/gtk/browser/notifications.h"
#include "platform/gtk/browser/permissions/permission_store.h"

namespace vorlena::platform::gtk {

class PermissionPrompts {
 public:
  // Answers the permission requests of the web views of `context`, with
  // answers kept in `data_folder` (absent: for this run only).
  PermissionPrompts(WebKitWebContext* context, const std::optional<std::filesystem::path>& data_folder);
  ~PermissionPrompts();
  PermissionPrompts(const PermissionPrompts&) = delete;
  PermissionPrompts& operator=(const PermissionPrompts&) = delete;

  // Starts answering the requests and queries of `web_view`.
  void watch(WebKitWebView* web_view);

  // What a question of the shell's own says, given the site as the prompt
  // names it.
  struct Texts {
    std::string title;
    std::function<std::string(const std::string& site)> question;
    std::function<std::string(const std::string& site)> detail;
    // Repeats wait for the answer to the first (else they are denied).
    bool join_repeats = false;
    // Asked also while a top-level navigation is pending (for what that
    // navigation itself did, such as a download): the committed document
    // is named all the same.
    bool even_while_navigating = false;
  };
  // Asks whether the committed top document of `web_view` may do what
  // `texts` say, as a permission request is asked (the answer remembered
  // for the site under `key`); `decided` gets the answer, at once when it
  // is known. Denied without a prompt while a top-level navigation is
  // pending, unless `texts` say otherwise.
  void ask(WebKitWebView* web_view, const PermissionKey& key, const Texts& texts,
           std::function<void(bool allow)> decided);

  struct Question;

 private:
  bool on_request(WebKitWebView* web_view, WebKitPermissionRequest* request);
  bool on_query(WebKitPermissionStateQuery* query);
  void initialize_notifications();
  void ask_next();
  void answered(bool allow, bool remember);
  void set_buttons_awake(bool awake);
  // Adds the request to a question of the same kind from the same page
  // that is shown or waiting; true if it did (or denied it: enough wait).
  bool join_asked(std::unique_ptr<Question>& question);
  // Answers the request at once when the store knows it; true if it did.
  bool answer_from_store(Question& question);

  struct Watched {
    WebKitWebView* view;  // a weak pointer: null once the view is gone
    gulong request_handler;
    gulong query_handler;
    gulong notification_handler;
  };

  WebKitWebContext* context_;
  PermissionStore store_;
  DesktopNotifications notifications_;
  std::list<Watched> watched_;
  gulong notifications_handler_ = 0;
  std::deque<std::unique_ptr<Question>> waiting_;
  std::unique_ptr<Question> asking_;
  GtkWidget* dialog_ = nullptr;
  guint next_source_ = 0;     // the idle turn that shows the next prompt
  guint buttons_source_ = 0;  // wakes the shown prompt's buttons
  // Questions dismissed without an answer: denied until the program ends.
  std::set<std::pair<std::string, PermissionKey>> denied_this_run_;
  // Cross-site cookie answers: for this run only, by (requesting, current) domain.
  std::map<std::pair<std::string, std::string>, bool> cookie_answers_;
};

}  // namespace vorlena::platform::gtk
