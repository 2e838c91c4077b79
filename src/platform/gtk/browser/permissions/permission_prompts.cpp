/*
 * Puts one permission dialog at a time in front of the user and carries the answer back to the
 * page or to the shell code that asked. Engine requests and the shell's own questions both become
 * a Question, which is tried against the answers already given, then joined to an identical
 * pending one, then queued. The front of the queue becomes the dialog; its response is recorded,
 * handed to everyone who joined, and the next prompt is started from the main loop. The question
 * being shown, its dialog and its timers change together, so the code clears its pointers and
 * source ids before it destroys a dialog or lets a source end. Answers from the buttons go to the
 * permission store or, for cookie questions, to a map keyed by domain pair.
 */
#include "platform/gtk/browser/permissions/permission_prompts.h"

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/translate.h"
#include "platform/gtk/webkit/webkit_view.h"
#include "web/url.h"

namespace vorlena::platform::gtk {

namespace {

constexpr char kPermissionsFile[] = "permissions.json";
// Requests of a kind already asked about wait for that answer, up to this
// many; and at most this many other questions wait behind the one shown.
constexpr std::size_t kMostJoined = 16;
// With one prompt shown and 8 different questions behind it, a further different one finds the
// queue at 8 and is denied at once.
constexpr std::size_t kMostWaiting = 8;
// The buttons take no click or key this long after the prompt appears, so a
// click the page lured to that spot does not answer it.
constexpr guint kButtonsAsleepMs = 500;

// The site as the prompt names it: the host (and a port that is not the
// scheme's own) for web pages, the whole origin for others.
std::string shown_site(const std::string& page_url) {
  auto url = web::Url::parse(page_url);
  // An address that does not parse, or whose origin is opaque and so serialized as "null", has no
  // name worth showing.
  if (!url || url->origin() == "null") return _("This page");
  if (url->scheme() == "https" || url->scheme() == "http") return url->host();
  return url->origin();
}

// The committed top document of `web_view`, which is the one that asked
// (the engine does not say which frame did; its permissions policy keeps
// frames of other sites from asking without the page's consent). None
// while a top-level navigation is pending: the request may come from the
// page that is leaving or be meant to look like it comes from the next one,
// so it is denied without a prompt.
std::optional<std::string> asking_document(WebKitWebView* web_view, bool even_while_navigating = false) {
  const WebKitView* view = WebKitView::from(web_view);
  // The flag waives only the check for a pending navigation. A view without a WebKitView still
  // gives none, and the callers turn that into a denial.
  if (!view || (view->top_document().navigation_pending() && !even_while_navigating)) return std::nullopt;
  return view->top_document().url();
}

void log_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

// One request waiting for the user's answer.
struct PermissionPrompts::Question {
  // Declared in this order so that the request goes before its view.
  GObjectRef<WebKitWebView> web_view;           // the dialog's parent
  GObjectRef<WebKitPermissionRequest> request;  // dropped unanswered, the engine denies
  // Two entries for camera with microphone, none for a cookie question, one otherwise. A question
  // with a site needs at least one, see answer_from_store().
  std::vector<PermissionKey> permissions;
  std::optional<std::string> site;  // where the answer is remembered; none: not remembered
  std::string shown_site;
  std::string question;  // "example.com wants to show notifications"
  // The requesting domain, then the one being visited. Set only for cookie questions, which have
  // no site; the pair is the key under which their answer is kept.
  std::optional<std::pair<std::string, std::string>> cookie_domains;
  // Requests of the same kind from the same page made while this one waits.
  std::vector<GObjectRef<WebKitPermissionRequest>> joined;
  // A question of the shell's own (no engine request): its answer goes here.
  std::function<void(bool allow)> decided;
  // Repeats of such a question wait for its answer (else they are denied).
  bool join_repeats = false;
  // Filled only while join_repeats is set, and called after `decided` with the same answer.
  std::vector<std::function<void(bool allow)>> joined_decided;
  std::string title;   // the dialog's; empty: "Permission request"
  std::string detail;  // under the question; empty: that the answer is remembered

  // Both references are held for as long as the question waits, since the signal handler that
  // brought the request returns long before the user answers.
  Question(WebKitPermissionRequest* r, WebKitWebView* v) : web_view(retain_ref(v)), request(retain_ref(r)) {}
  explicit Question(WebKitWebView* v) : web_view(retain_ref(v)) {}
  Question(const Question&) = delete;
  Question& operator=(const Question&) = delete;

  // The wording counts as well as the keys: requests are joined only if the user would read the
  // same question for both. Title and detail are not compared, so a joined repeat goes by those of
  // the first.
  bool same_question(const Question& other) const {
    return web_view.get() == other.web_view.get() && permissions == other.permissions && site == other.site &&
           shown_site == other.shown_site && question == other.question && cookie_domains == other.cookie_domains;
  }

  // Gives one answer to the request or callback that began the question and to those that joined
  // it. The callbacks are moved out before they run, so each is called at most once even if this
  // is called again.
  void answer(bool allow) {
    if (request) answer_one(request.get(), allow);
    for (auto& other : joined) answer_one(other.get(), allow);
    if (auto callback = std::exchange(decided, nullptr)) callback(allow);
    for (auto& callback : std::exchange(joined_decided, {})) callback(allow);
  }

  static void answer_one(WebKitPermissionRequest* request, bool allow) {
    if (allow) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
  }
};

// A store that fails to load is logged and does not stop construction. Without a data folder the
// store is given no path.
PermissionPrompts::PermissionPrompts(WebKitWebContext* context, const std::optional<std::filesystem::path>& data_folder)
    : context_(context),
      store_(data_folder ? std::optional<std::filesystem::path>(*data_folder / kPermissionsFile) : std::nullopt) {
  if (store_.load_error()) log_line("permissions: " + *store_.load_error() + "; every site is asked again");
  // Connected swapped, so the callback gets this object as its first argument, the only one it
  // declares. The id is kept for the destructor.
  notifications_handler_ =
      g_signal_connect_swapped(context_, "initialize-notification-permissions",
                               G_CALLBACK(+[](PermissionPrompts* self) { self->initialize_notifications(); }), this);
}

// Cuts each way back into this object before its state goes: signal handlers and timer sources
// hold a bare pointer to it and would otherwise run on freed memory.
PermissionPrompts::~PermissionPrompts() {
  g_signal_handler_disconnect(context_, notifications_handler_);
  if (next_source_) g_source_remove(next_source_);
  if (buttons_source_) g_source_remove(buttons_source_);
  for (auto& watched : watched_) {
    // The weak pointer has turned null if the view is already gone; its handlers went with it.
    if (!watched.view) continue;
    g_signal_handler_disconnect(watched.view, watched.request_handler);
    g_signal_handler_disconnect(watched.view, watched.query_handler);
    g_signal_handler_disconnect(watched.view, watched.notification_handler);
    // The engine's object holds the address of this field, and would write to it after the list is
    // freed if the registration stayed.
    g_object_remove_weak_pointer(G_OBJECT(watched.view), reinterpret_cast<gpointer*>(&watched.view));
  }
  waiting_.clear();  // unanswered: the engine denies
  if (dialog_) {
    GtkWidget* dialog = dialog_;
    // Cleared before the destroy so that the dialog's "destroy" handler sees a different pointer
    // and does not call answered() on an object being torn down. The question is dropped too, and
    // a callback of the shell's is not called.
    dialog_ = nullptr;
    asking_.reset();
    gtk_widget_destroy(dialog);
  }
}

// The view is held weakly, so watching does not keep it alive. The address of `watched.view` is
// registered with the view, so `watched_` must not move its elements when it grows.
void PermissionPrompts::watch(WebKitWebView* web_view) {
  Watched& watched = watched_.emplace_back();
  watched.view = web_view;
  g_object_add_weak_pointer(G_OBJECT(web_view), reinterpret_cast<gpointer*>(&watched.view));
  watched.request_handler =
      g_signal_connect(web_view, "permission-request",
                       G_CALLBACK(+[](WebKitWebView* view, WebKitPermissionRequest* request,
                                      PermissionPrompts* self) -> gboolean { return self->on_request(view, request); }),
                       this);
  watched.query_handler =
      g_signal_connect(web_view, "query-permission-state",
                       G_CALLBACK(+[](WebKitWebView*, WebKitPermissionStateQuery* query,
                                      PermissionPrompts* self) -> gboolean { return self->on_query(query); }),
                       this);
  // The handler belongs to the notifications object, but its id is kept here because the
  // destructor has to disconnect it from views that live on.
  watched.notification_handler = notifications_.watch(web_view);
}

// Tells the engine which sites already have an answer, so pages see the right notification state
// without a request. Only stored answers are passed, not denials that last for this run.
void PermissionPrompts::initialize_notifications() {
  auto origins = [&](PermissionAnswer answer) {
    GList* list = nullptr;
    for (const auto& site : store_.sites(SitePermission::Notifications, answer)) {
      list = g_list_prepend(list, webkit_security_origin_new_for_uri(site.c_str()));
    }
    return list;
  };
  GList* allowed = origins(PermissionAnswer::Allow);
  GList* denied = origins(PermissionAnswer::Deny);
  webkit_web_context_initialize_notification_permissions(context_, allowed, denied);
  // The engine does not take over the lists, so both they and the origins in them are released
  // here.
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// Returns true once the request is answered, joined or queued, which ends the signal's emission;
// false leaves it to the engine's default handler.
bool PermissionPrompts::on_request(WebKitWebView* web_view, WebKitPermissionRequest* request) {
  const auto document = asking_document(web_view);
  if (!document) {
    webkit_permission_request_deny(request);
    return true;
  }
  const std::string& page_url = *document;
  auto question = std::make_unique<Question>(request, web_view);
  question->site = permission_site(page_url);
  question->shown_site = shown_site(page_url);

  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    question->permissions = {SitePermission::Notifications};
    question->question = format_text(_("%s wants to show notifications"), question->shown_site.c_str());
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    question->permissions = {SitePermission::Geolocation};
    question->question = format_text(_("%s wants to know your location"), question->shown_site.c_str());
  } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    // Tested before audio and video, so a display request is asked about as screen sharing
    // whatever the other two flags say.
    if (webkit_user_media_permission_is_for_display_device(media)) {
      question->permissions = {SitePermission::ScreenCapture};
      question->question = format_text(_("%s wants to share your screen"), question->shown_site.c_str());
    } else if (audio && video) {
      // Both keys are asked about in one prompt and get the same answer. If camera is already
      // allowed and microphone is not yet decided, the prompt still names both.
      question->permissions = {SitePermission::Camera, SitePermission::Microphone};
      question->question = format_text(_("%s wants to use your camera and microphone"), question->shown_site.c_str());
    } else if (video) {
      question->permissions = {SitePermission::Camera};
      question->question = format_text(_("%s wants to use your camera"), question->shown_site.c_str());
    } else {
      // Takes audio alone, and also a request for which none of the three flags is set.
      question->permissions = {SitePermission::Microphone};
      question->question = format_text(_("%s wants to use your microphone"), question->shown_site.c_str());
    }
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    question->permissions = {SitePermission::ClipboardRead};
    question->question = format_text(_("%s wants to see text and images you copy to the clipboard"), question->shown_site.c_str());
  } else if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
    question->permissions = {SitePermission::ProtectedMedia};
    question->question = format_text(_("%s wants to play protected content"), question->shown_site.c_str());
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    // The names of cameras and microphones: given to a site that may use
    // one of them, never asked for on its own.
    const bool media_allowed =
        question->site && (store_.answer(*question->site, SitePermission::Camera) == PermissionAnswer::Allow ||
                           store_.answer(*question->site, SitePermission::Microphone) == PermissionAnswer::Allow);
    // Answered on the spot, without queue or dialog: without a site, or without a stored Allow for
    // camera or microphone, the answer is a denial.
    question->answer(media_allowed);
    return true;
  } else if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    auto* access = WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request);
    const std::string requesting = webkit_website_data_access_permission_request_get_requesting_domain(access);
    const std::string current = webkit_website_data_access_permission_request_get_current_domain(access);
    question->cookie_domains = std::make_pair(requesting, current);
    // Without a site the answer never reaches the store. It is kept per pair of domains instead,
    // so allowing one domain while visiting another says nothing about the same domain elsewhere.
    question->site.reset();
    question->shown_site = requesting;
    question->question =
        format_text(_("%s wants to use its cookies and site data while you visit %s"), requesting.c_str(), current.c_str());
  } else {
    return false;  // pointer lock and anything newer: the engine's own answer
  }

  // The order matters: known answers need no prompt, and joining comes before the limit so that a
  // repeat of a pending question is not refused merely because the queue is full.
  if (answer_from_store(*question)) return true;
  if (join_asked(question)) return true;
  if (waiting_.size() >= kMostWaiting) {
    question->answer(false);
    return true;
  }
  waiting_.push_back(std::move(question));
  if (!asking_) ask_next();
  return true;
}

// The shell's counterpart of on_request(). `decided` may run before this returns: when there is no
// document to ask for, when the answer is already known, or when the question cannot be queued or
// joined. `texts` is used only during the call; its strings are copied or built here.
void PermissionPrompts::ask(WebKitWebView* web_view, const PermissionKey& key, const Texts& texts,
                            std::function<void(bool allow)> decided) {
  auto question = std::make_unique<Question>(web_view);
  question->decided = std::move(decided);
  question->join_repeats = texts.join_repeats;
  const auto document = asking_document(web_view, texts.even_while_navigating);
  if (!document) {
    question->answer(false);
    return;
  }
  question->site = permission_site(*document);
  question->shown_site = shown_site(*document);
  question->permissions = {key};
  question->title = texts.title;
  question->question = texts.question(question->shown_site);
  question->detail = texts.detail(question->shown_site);
  if (answer_from_store(*question)) return;
  if (join_asked(question)) return;
  if (waiting_.size() >= kMostWaiting) {
    question->answer(false);
    return;
  }
  waiting_.push_back(std::move(question));
  if (!asking_) ask_next();
}

// Attaches the question to an identical one that is shown or waiting. True means it has been dealt
// with, by joining or by denial, and its request or callback may have been moved out, so the
// caller must not queue it.
bool PermissionPrompts::join_asked(std::unique_ptr<Question>& question) {
  Question* same = asking_ && asking_->same_question(*question) ? asking_.get() : nullptr;
  for (auto& waiting : waiting_) {
    if (!same && waiting->same_question(*question)) same = waiting.get();
  }
  if (!same) return false;
  // One request asks and 16 more join it; the 18th identical one finds the list full and falls
  // through to the denial below.
  if (question->request && same->joined.size() < kMostJoined) {
    same->joined.push_back(std::move(question->request));
  } else if (question->decided && same->join_repeats && same->joined_decided.size() < kMostJoined) {
    same->joined_decided.push_back(std::move(question->decided));
  } else {
    // Reached when a list is full, or by a repeated question of the shell's whose first asker did
    // not allow repeats to join.
    question->answer(false);
  }
  return true;
}

// Answers the question if the user already has, and returns whether it did. Cookie questions look
// only at their own map; others need a site, and without one they are always left to be asked.
bool PermissionPrompts::answer_from_store(Question& question) {
  if (question.cookie_domains) {
    auto found = cookie_answers_.find(*question.cookie_domains);
    if (found == cookie_answers_.end()) return false;
    question.answer(found->second);
    return true;
  }
  if (!question.site) return false;
  // Checked before the store, so a dismissed prompt holds for this run even over a stored Allow.
  for (const PermissionKey& permission : question.permissions) {
    if (denied_this_run_.count({*question.site, permission})) {
      question.answer(false);
      return true;
    }
  }
  // One Deny decides the whole question, while Allow needs every key: camera allowed with
  // microphone undecided returns false and leads to a prompt. An empty list would come out as
  // allowed, hence the need for at least one key.
  bool all_allowed = true;
  for (const PermissionKey& permission : question.permissions) {
    auto answer = store_.answer(*question.site, permission);
    if (answer == PermissionAnswer::Deny) {
      question.answer(false);
      return true;
    }
    all_allowed = all_allowed && answer == PermissionAnswer::Allow;
  }
  if (!all_allowed) return false;
  question.answer(true);
  return true;
}

// Shows the first waiting question that still needs the user. Call it only while `asking_` is
// empty, since it puts the next question there.
void PermissionPrompts::ask_next() {
  while (!waiting_.empty()) {
    std::unique_ptr<Question> next = std::move(waiting_.front());
    waiting_.pop_front();
    if (answer_from_store(*next)) continue;  // an earlier prompt answered it
    asking_ = std::move(next);
    break;
  }
  if (!asking_) return;

  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(asking_->web_view.get()));
  // GTK returns the topmost ancestor even when that is no window, as for a view not placed in one
  // yet; the dialog then has no parent.
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  // The question goes through "%s" because it contains text from the site, which must not be read
  // as a format string.
  dialog_ = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                   "%s", asking_->question.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), asking_->title.empty() ? _("Permission request") : asking_->title.c_str());
  if (!asking_->detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", asking_->detail.c_str());
  } else if (asking_->site) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", _("Your answer is remembered for this site."));
  }
  gtk_dialog_add_buttons(GTK_DIALOG(dialog_), _("_Deny"), GTK_RESPONSE_REJECT, _("_Allow"), GTK_RESPONSE_ACCEPT, nullptr);
  g_signal_connect(dialog_, "response", G_CALLBACK(+[](GtkDialog*, gint response, PermissionPrompts* self) {
                     if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) {
                       self->answered(response == GTK_RESPONSE_ACCEPT, true);
                     } else {
                       self->answered(false, false);  // dismissed (closed, Escape): denied for this run
                     }
                   }),
                   this);
  // Closed with its window: denied for this run.
  g_signal_connect(dialog_, "destroy", G_CALLBACK(+[](GtkWidget* dialog, PermissionPrompts* self) {
                     // Equal only if something else destroyed the dialog, such as its parent
                     // window. When answered() does it, `dialog_` is already null and the response
                     // is not handled twice.
                     if (self->dialog_ == dialog) {
                       self->dialog_ = nullptr;
                       self->answered(false, false);
                     }
                   }),
                   this);
  gtk_widget_show(dialog_);
  // No event is dispatched between showing the dialog and this line, as both run in one turn of
  // the main loop. Only the two buttons sleep; the dialog can still be closed, which denies.
  set_buttons_awake(false);
  buttons_source_ = g_timeout_add(
      kButtonsAsleepMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<PermissionPrompts*>(data);
        // The source ends with this call, so its id is forgotten first; answered() or the
        // destructor would otherwise remove a source that no longer exists.
        self->buttons_source_ = 0;
        self->set_buttons_awake(true);
        return G_SOURCE_REMOVE;
      },
      this);
}

void PermissionPrompts::set_buttons_awake(bool awake) {
  if (!dialog_) return;
  gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT, awake);
  gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog_), GTK_RESPONSE_REJECT, awake);
}

// Ends the current prompt. `remember` is true for a press of either button and false for a
// dismissal, which always comes with `allow` false. The question is moved out first, so `asking_`
// is already empty when the callbacks run.
void PermissionPrompts::answered(bool allow, bool remember) {
  std::unique_ptr<Question> question = std::move(asking_);
  if (buttons_source_) {
    // The prompt can be dismissed within its first 500 ms, while the timer is pending; left alone,
    // it would wake the buttons of the next dialog too early.
    g_source_remove(buttons_source_);
    buttons_source_ = 0;
  }
  if (dialog_) {
    GtkWidget* dialog = dialog_;
    // Null before the destroy, so that the "destroy" handler does not call back into this method.
    dialog_ = nullptr;
    gtk_widget_destroy(dialog);
  }
  if (question) {
    // Recorded before answer() runs below, so a callback that asks the same thing again can be
    // served from the record.
    if (remember && question->cookie_domains) cookie_answers_[*question->cookie_domains] = allow;
    if (!remember && question->site) {
      for (const PermissionKey& permission : question->permissions) denied_this_run_.insert({*question->site, permission});
    }
    if (remember && question->site) {
      for (const PermissionKey& permission : question->permissions) {
        auto saved =
            store_.remember(*question->site, permission, allow ? PermissionAnswer::Allow : PermissionAnswer::Deny);
        // A failed save is only logged: the page still gets the user's answer, though it may not
        // be kept.
        if (!saved) log_line("permissions: " + saved.error().message);
      }
    }
    question->answer(allow);
  }
  // The next prompt waits for the loop: never inside the last one's handlers.
  if (!asking_ && !waiting_.empty() && !next_source_) {
    // At most one such source is pending at a time, guarded by its id.
    next_source_ = g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<PermissionPrompts*>(data);
          self->next_source_ = 0;
          // Checked again because a request that arrived before the loop got here may have opened
          // a prompt already.
          if (!self->asking_) self->ask_next();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

// Lets a page learn the state of a permission without prompting the user. Just the four names
// below are answered here, from the store alone.
bool PermissionPrompts::on_query(WebKitPermissionStateQuery* query) {
  const std::string name = webkit_permission_state_query_get_name(query);
  std::optional<SitePermission> permission;
  if (name == "geolocation") permission = SitePermission::Geolocation;
  if (name == "notifications") permission = SitePermission::Notifications;
  if (name == "camera") permission = SitePermission::Camera;
  if (name == "microphone") permission = SitePermission::Microphone;
  if (!permission) return false;  // the engine's own answer
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  g_autofree gchar* origin_text = origin ? webkit_security_origin_to_string(origin) : nullptr;
  auto site = permission_site(origin_text ? origin_text : "");
  auto answer = site ? store_.answer(*site, *permission) : std::nullopt;
  // The query has to be finished before returning true. No stored answer is reported as "prompt",
  // a stored Allow as granted and a stored Deny as denied.
  webkit_permission_state_query_finish(query, !answer                              ? WEBKIT_PERMISSION_STATE_PROMPT
                                              : *answer == PermissionAnswer::Allow ? WEBKIT_PERMISSION_STATE_GRANTED
                                                                                   : WEBKIT_PERMISSION_STATE_DENIED);
  return true;
}

}  // namespace vorlena::platform::gtk
