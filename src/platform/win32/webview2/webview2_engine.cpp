#include "platform/win32/webview2/webview2_engine.h"

#include <commctrl.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "WebView2.h"
#include "engine/window_rules/crash_reload_policy.h"
#include "engine/custom_scheme.h"
#include "engine/window_rules/shell_pages.h"
#include "platform/win32/webview2/com.h"
#include "platform/win32/webview2/file_drop_target.h"
#include "platform/win32/os/text.h"
#include "platform/win32/webview2/webview2_requests.h"
#include "platform/win32/webview_host.h"

namespace vorlena::platform::win32 {
namespace {

Error webview2_error(HRESULT result) {
  return Error{"WebView2 error: " + system_error_text(static_cast<DWORD>(result))};
}

// Waits on the UI thread until `done` is set by a completion, keeping the
// thread's messages flowing (the engine completes through them). A quit
// request seen meanwhile ends the wait: it is put back for the event loop,
// and false says the wait gave up. Whatever a completion writes must then
// outlive the waiting frame (it lives on the heap, held by the handler).
// https://learn.microsoft.com/microsoft-edge/webview2/concepts/threading-model (re-entrancy)
bool pump_until(const bool& done) {
  while (!done) {
    MSG message{};
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
      continue;
    }
    // Nothing queued: sleep until something is, or look again shortly.
    MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return true;
}

Error abandoned_wait() { return Error{"WebView2 error: the run ended while the engine was still working"}; }

// Starts an asynchronous creation through `start`, which hands the runtime a
// completion handler of type `Handler` and answers whether it began, then
// waits on the UI thread for the object the handler receives.
template <class Handler, class Start>
auto create_and_wait(REFIID handler_iid, Start start) {
  using Created = std::remove_pointer_t<typename InvokeArguments<decltype(&Handler::Invoke)>::second>;
  struct Pending {
    bool done = false;
    HRESULT completion = E_FAIL;
    ComRef<Created> created;
  };
  auto pending = std::make_shared<Pending>();
  auto handler = make_callback<Handler>(handler_iid, [pending](HRESULT result, Created* object) {
    pending->completion = result;
    pending->created = ComRef<Created>::share(object);
    pending->done = true;
    return S_OK;
  });
  using Outcome = Result<ComRef<Created>>;
  if (HRESULT started = start(handler.get()); FAILED(started)) return Outcome(webview2_error(started));
  if (!pump_until(pending->done)) return Outcome(abandoned_wait());
  if (FAILED(pending->completion)) return Outcome(webview2_error(pending->completion));
  if (!pending->created) return Outcome(webview2_error(E_POINTER));
  return Outcome(std::move(pending->created));
}

// A copy of `text` made with the COM allocator, as property getters return it.
HRESULT co_copy(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// The environment options the runtime reads while it creates the
// environment. Every option not set here keeps the engine's default.
class EnvironmentOptionsObject final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptionsObject(std::wstring arguments, std::wstring language, std::wstring target_version)
      : ComObject<ICoreWebView2EnvironmentOptions>(IID_ICoreWebView2EnvironmentOptions),
        arguments_(std::move(arguments)),
        language_(std::move(language)),
        target_version_(std::move(target_version)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return co_copy(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_copy(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_;
  BOOL single_sign_on_ = FALSE;
};

// One intercepted request waiting for the core's answer. An answer given
// while the engine's event is still being handled goes straight into its
// arguments; one given later, or on another thread, completes the deferral
// taken when the event returned, on the UI thread. A request never answered
// (a call dropped for a wrong key) is let go without completing anything,
// and its COM references are released on the UI thread.
struct PendingResponse {
  ComRef<ICoreWebView2Environment> environment;
  ComRef<ICoreWebView2WebResourceRequestedEventArgs> arguments;
  ComRef<ICoreWebView2Deferral> deferral;
  std::shared_ptr<const UiThreadPoster> post;
  bool answered = false;

  ~PendingResponse() {
    if (!post || (!arguments && !deferral)) return;
    (*post)([arguments = std::move(arguments), deferral = std::move(deferral),
             environment = std::move(environment)]() mutable {
      deferral.reset();
      arguments.reset();
      environment.reset();
    });
  }

  // UI thread.
  void answer(engine::SchemeResponse response) {
    if (answered) return;
    answered = true;
    ComRef<IStream> body;
    if (!response.body.empty()) body = response_body_stream(std::move(response.body));
    ComRef<ICoreWebView2WebResourceResponse> engine_response;
    const std::wstring headers = response_header_block(response.headers);
    if (SUCCEEDED(environment->CreateWebResourceResponse(body.get(), response.status, reason_phrase(response.status),
                                                         headers.c_str(), engine_response.put()))) {
      arguments->put_Response(engine_response.get());
    }
    if (deferral) deferral->Complete();
    deferral.reset();
    arguments.reset();
    environment.reset();
  }
};

LRESULT CALLBACK host_subclass_procedure(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

class Webview2View;

// The browser process behind one environment, as its environment and web
// views share it: once it has failed, every web view of it is closed for
// good and the environment makes none any more.
struct BrowserProcess {
  bool closed = false;
  std::vector<Webview2View*> views;  // the live web views of the environment
  // Whether the environment reports the process's end (BrowserProcessExited).
  bool reports_exit = false;
  // The live web view whose filters take the workers' requests, if any.
  const Webview2View* worker_answerer = nullptr;
};

class Webview2View final : public engine::WebView {
 public:
  Webview2View(HWND host, ComRef<ICoreWebView2Environment> environment, ComRef<ICoreWebView2Controller> controller,
               ComRef<ICoreWebView2> webview, ComRef<ICoreWebView2Profile> profile, engine::WebViewHooks hooks,
               bool use_https_scheme, std::shared_ptr<const UiThreadPoster> post,
               std::shared_ptr<BrowserProcess> browser)
      : browser_(std::move(browser)),
        host_(host),
        environment_(std::move(environment)),
        controller_(std::move(controller)),
        webview_(std::move(webview)),
        profile_(std::move(profile)),
        hooks_(std::move(hooks)),
        use_https_scheme_(use_https_scheme),
        post_(std::move(post)),
        ui_thread_(GetCurrentThreadId()) {
    browser_->views.push_back(this);
  }

  ~Webview2View() override {
    std::erase(browser_->views, this);
    if (browser_->worker_answerer == this) browser_->worker_answerer = nullptr;
    if (host_) RemoveWindowSubclass(host_, &host_subclass_procedure, reinterpret_cast<UINT_PTR>(this));
    for (const auto& [remove, token] : registrations_) (webview_.get()->*remove)(token);
    drops_.reset();
    detach();
  }

  // Handlers, bounds and drop handling, once the settings are in.
  Result<void> install(bool take_file_drops, bool answers_workers) {
    for (const auto& entry : hooks_.schemes) {
      // Every request to http://N.localhost/ (https:// with the setting on).
      const std::wstring filter = to_wide(engine::localhost_scheme_filter(entry.first, use_https_scheme_));
      // Shared and service workers' requests are raised for every web view of
      // the environment that has a filter for them (learn.microsoft.com:
      // ICoreWebView2_22), so one web view per environment asks for them and
      // answers them; the others ask for their documents' requests only.
      HRESULT added = E_NOINTERFACE;
      if (auto with_sources = webview_.query<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
        const auto kinds = answers_workers ? COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL
                                           : COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
        added = with_sources->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, kinds);
      }
      if (FAILED(added)) {
        added = webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      }
      if (FAILED(added)) return webview2_error(added);
    }
    HRESULT result = listen(&ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
                            IID_ICoreWebView2WebResourceRequestedEventHandler,
                            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* arguments) {
                              return on_resource_requested(arguments);
                            });
    if (FAILED(result)) return webview2_error(result);

    result = listen(&ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
                    IID_ICoreWebView2WebMessageReceivedEventHandler,
                    [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments) {
                      // Only text reaches the page bridge; anything else is ignored.
                      CoString text;
                      if (FAILED(arguments->TryGetWebMessageAsString(text.put()))) return S_OK;
                      CoString source;
                      arguments->get_Source(source.put());
                      if (hooks_.on_message) hooks_.on_message(to_utf8(text.get()), to_utf8(source.get()));
                      return S_OK;
                    });
    if (FAILED(result)) return webview2_error(result);

    result = listen(&ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
                    IID_ICoreWebView2NewWindowRequestedEventHandler,
                    [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* arguments) {
                      // Handled without a new window: nothing opens and
                      // window.open returns null.
                      arguments->put_Handled(TRUE);
                      CoString uri;
                      arguments->get_Uri(uri.put());
                      if (hooks_.on_new_window) hooks_.on_new_window(to_utf8(uri.get()));
                      return S_OK;
                    });
    if (FAILED(result)) return webview2_error(result);

    result = listen(&ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
                    IID_ICoreWebView2NavigationStartingEventHandler,
                    [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments) {
                      if (!hooks_.on_navigation) return S_OK;
                      CoString uri;
                      arguments->get_Uri(uri.put());
                      if (!hooks_.on_navigation(to_utf8(uri.get()))) arguments->put_Cancel(TRUE);
                      return S_OK;
                    });
    if (FAILED(result)) return webview2_error(result);

    result = listen(&ICoreWebView2::add_WindowCloseRequested, &ICoreWebView2::remove_WindowCloseRequested,
                    IID_ICoreWebView2WindowCloseRequestedEventHandler, [this](ICoreWebView2*, IUnknown*) {
                      if (hooks_.on_close) hooks_.on_close();
                      return S_OK;
                    });
    if (FAILED(result)) return webview2_error(result);

    // A new document, or the end of the page's renderer, retires the document
    // that replies were meant for. Without these events (an engine that does
    // not offer them) replies reach whichever document is current.
    listen(&ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
           IID_ICoreWebView2ContentLoadingEventHandler, [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
             stopped_page_loading_ = false;
             if (hooks_.on_new_document) hooks_.on_new_document();
             return S_OK;
           });
    listen(&ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
           IID_ICoreWebView2ProcessFailedEventHandler,
           [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* arguments) {
             COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
             if (FAILED(arguments->get_ProcessFailedKind(&kind))) return S_OK;
             on_process_failed(kind);
             return S_OK;
           });

    // A web view made while the main window is minimised (the user
    // minimised it during the start, or the engine's browser process was
    // replaced meanwhile) starts invisible, as the duties below keep it.
    if (IsIconic(GetAncestor(host_, GA_ROOT))) carry_out(HostDuty::Hide);
    // The controller fills the host, follows its size and takes its focus.
    fit_to_host();
    SetWindowSubclass(host_, &host_subclass_procedure, reinterpret_cast<UINT_PTR>(this),
                      reinterpret_cast<DWORD_PTR>(this));
    if (take_file_drops) {
      drops_ = std::make_unique<FileDrops>(host_, [this](const engine::DragEvent& event) {
        if (hooks_.on_drag) hooks_.on_drag(event);
      });
      take_file_drops_over();
    }
    if (!hidden_ && GetForegroundWindow() == GetAncestor(host_, GA_ROOT)) focus();
    return {};
  }

  // Registered by the engine later; wait_for_document_scripts() waits for it.
  void add_document_script(const std::string& source) override {
    auto registrations = script_registrations_;
    const std::size_t slot = registrations->results.size();
    registrations->results.push_back(E_PENDING);
    registrations->all_done = false;
    auto completed = [registrations, slot](HRESULT result) {
      registrations->results[slot] = result;
      registrations->all_done = ++registrations->completed == registrations->results.size();
    };
    const HRESULT started = webview_->AddScriptToExecuteOnDocumentCreated(
        to_wide(source).c_str(),
        make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [completed](HRESULT result, LPCWSTR) {
              completed(result);
              return S_OK;
            })
            .get());
    if (FAILED(started)) completed(started);
  }

  Result<void> wait_for_document_scripts() override {
    auto registrations = script_registrations_;  // the state outlives this frame
    if (!pump_until(registrations->all_done)) return abandoned_wait();
    for (HRESULT result : registrations->results) {
      if (FAILED(result)) return webview2_error(result);
    }
    return {};
  }

  void navigate(const std::string& url) override { webview_->Navigate(to_wide(url).c_str()); }

  void evaluate_script(const std::string& script) override {
    if (!webview_) return;
    webview_->ExecuteScript(to_wide(script).c_str(),
                            make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
                                IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; })
                                .get());
  }

  std::string url() const override {
    CoString source;
    if (!webview_ || FAILED(webview_->get_Source(source.put()))) return {};
    return to_utf8(source.get());
  }

  void set_preferred_color_scheme(engine::Theme theme) override {
    if (profile_) profile_->put_PreferredColorScheme(color_scheme(theme));
  }

  void detach() override {
    if (controller_) controller_->Close();
    controller_.reset();
  }

  static COREWEBVIEW2_PREFERRED_COLOR_SCHEME color_scheme(engine::Theme theme) {
    return theme == engine::Theme::Dark ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                        : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT;
  }

  // Never while hidden, and never empty: a minimised window's empty client
  // area (a host made meanwhile has it until the window is restored) is no
  // size for the page.
  void fit_to_host() {
    if (hidden_) return;
    RECT client{};
    GetClientRect(host_, &client);
    if (client.right <= 0 || client.bottom <= 0) return;
    if (controller_) controller_->put_Bounds(client);
  }

  // What the main window asks of its web views (learn.microsoft.com:
  // ICoreWebView2Controller, NotifyParentWindowPositionChanged, IsVisible,
  // MoveFocus).
  void carry_out(HostDuty duty) {
    if (!controller_) return;
    switch (duty) {
      case HostDuty::ParentMoved:
        if (!hidden_) controller_->NotifyParentWindowPositionChanged();
        break;
      case HostDuty::Hide:
        // Invisible, the engine stops rendering and lowers its priority; the
        // bounds stay as they were.
        if (hidden_) break;
        hidden_ = true;
        controller_->put_IsVisible(FALSE);
        break;
      case HostDuty::Show:
        if (!hidden_) break;
        hidden_ = false;
        controller_->put_IsVisible(TRUE);
        fit_to_host();
        break;
      case HostDuty::TakeFocus: {
        // Once: the activation and the frame's focus both ask for it.
        const HWND focused = GetFocus();
        if (!hidden_ && !(focused && IsChild(host_, focused))) focus();
        break;
      }
      case HostDuty::None: break;
    }
  }

  void focus() {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  void host_gone() { host_ = nullptr; }

  // The browser process failed: this web view is closed for good.
  void engine_closed() {
    if (hooks_.on_engine_closed) hooks_.on_engine_closed();
  }

  // The shell's drop target on every engine window inside the host, also on
  // one that appears later (after the engine's restart, say). Where one
  // cannot be replaced, the engine's own drop handling would hand the files
  // to the page or open them in place of it: external drops are switched off
  // for the web view then (learn.microsoft.com:
  // ICoreWebView2Controller4::AllowExternalDrop).
  void take_file_drops_over() {
    if (!drops_ || drops_->take_over() || external_drops_off_ || !controller_) return;
    if (auto controller4 = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
      external_drops_off_ = SUCCEEDED(controller4->put_AllowExternalDrop(FALSE));
    }
  }

 private:
  // https://learn.microsoft.com/microsoft-edge/webview2/concepts/process-related-events
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        if (hooks_.on_new_document) hooks_.on_new_document();
        // The web view is closed now; a new one for the same data folder
        // waits for the environment's BrowserProcessExited (the folder is in
        // use until then), unless the runtime has no such event.
        if (!browser_->reports_exit) {
          browser_->closed = true;
          engine_closed();
        }
        return;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
        // The top document is gone with its renderer: replies meant for it
        // go nowhere. (A frame's renderer leaves it in place until the
        // reload replaces it.)
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED && hooks_.on_new_document) {
          hooks_.on_new_document();
        }
        // Once in a while the page is loaded again by itself; after that, the
        // engine's own page for a failed renderer stays, with its Reload.
        if (crash_reloads_.on_process_ended(engine::CrashReloadPolicy::Clock::now()) ==
            engine::CrashReloadPolicy::Action::Reload) {
          webview_->Reload();
        }
        return;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: on_renderer_hung(); return;
      default: return;  // the engine recovers from the others by itself
    }
  }

  // The page's renderer hangs; the engine leaves the frozen page as it is and
  // raises this again every few seconds while it lasts. Once in a while the
  // page is loaded again by itself; after that the shell's own page with a
  // Reload button takes its place, as a host may navigate a hung renderer
  // away (learn.microsoft.com: COREWEBVIEW2_PROCESS_FAILED_KIND, RENDER_PROCESS_UNRESPONSIVE).
  // Its document replaces the hung one, so replies meant for that one are
  // dropped once the new document comes (ContentLoading).
  void on_renderer_hung() {
    if (stopped_page_loading_) return;  // the same hang, reported again: the page is on its way
    if (crash_reloads_.on_process_ended(engine::CrashReloadPolicy::Clock::now()) ==
        engine::CrashReloadPolicy::Action::Reload) {
      webview_->Reload();
      return;
    }
    // The shell's page comes from NavigateToString, so its origin is
    // about:blank (learn.microsoft.com: ICoreWebView2::NavigateToString): a
    // hang while it is there still stands for the address it replaced.
    std::string address = url();
    const bool own_page = address.empty() || address == "about:blank" || address.starts_with("data:");
    if (own_page && !stopped_address_.empty()) address = stopped_address_;
    static constexpr engine::StoppedPageTexts kHung{.explanation =
                                                        "The page stopped responding several times in a row."};
    const HRESULT shown = webview_->NavigateToString(to_wide(engine::stopped_page(address, kHung)).c_str());
    if (FAILED(shown)) return;
    stopped_address_ = std::move(address);
    stopped_page_loading_ = true;
  }

  // Registers `handler` for one of the web view's events through `add`; the
  // view's end takes it off again through `remove`.
  template <class Handler, class F>
  HRESULT listen(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler*, EventRegistrationToken*),
                 HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken), REFIID iid, F handler) {
    EventRegistrationToken token{};
    const HRESULT result = (webview_.get()->*add)(make_callback<Handler>(iid, std::move(handler)).get(), &token);
    if (SUCCEEDED(result)) registrations_.push_back({remove, token});
    return result;
  }

  // The scheme whose host the request's URL names exactly, if the shell has one.
  const std::pair<const std::string, engine::SchemeHandler>* scheme_of(const std::string& url) const {
    for (const auto& entry : hooks_.schemes) {
      if (engine::is_localhost_scheme_request(url, entry.first, use_https_scheme_)) return &entry;
    }
    return nullptr;
  }

  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* arguments) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    if (FAILED(arguments->get_Request(request.put())) || !request) return S_OK;
    CoString uri;
    request->get_Uri(uri.put());
    const std::string url = to_utf8(uri.get());
    const auto* scheme = scheme_of(url);
    if (!scheme) return S_OK;  // not ours: the engine goes on as usual

    auto pending = std::make_shared<PendingResponse>();
    pending->environment = environment_;
    pending->arguments = ComRef<ICoreWebView2WebResourceRequestedEventArgs>::share(arguments);
    pending->post = post_;
    const DWORD ui_thread = ui_thread_;
    auto post = post_;
    engine::SchemeResponder respond = [pending, post, ui_thread](engine::SchemeResponse response) {
      if (GetCurrentThreadId() == ui_thread) {
        pending->answer(std::move(response));
        return;
      }
      (*post)([pending, response = std::move(response)]() mutable { pending->answer(std::move(response)); });
    };

    auto scheme_request =
        scheme_request_from(request.get(), engine::handler_url(url, scheme->first, use_https_scheme_));
    if (!scheme_request) {
      respond(engine::SchemeResponse{500, {{"Content-Type", "text/plain"}}, scheme_request.error().message});
    } else {
      scheme->second(std::move(*scheme_request), respond);
    }
    if (!pending->answered) arguments->GetDeferral(pending->deferral.put());
    return S_OK;
  }

  std::shared_ptr<BrowserProcess> browser_;
  engine::CrashReloadPolicy crash_reloads_;
  // The address the shell's page for a hung renderer stands for, and whether
  // that page is still on its way (until the next document comes).
  std::string stopped_address_;
  bool stopped_page_loading_ = false;
  HWND host_;
  ComRef<ICoreWebView2Environment> environment_;
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> webview_;
  ComRef<ICoreWebView2Profile> profile_;
  engine::WebViewHooks hooks_;
  const bool use_https_scheme_;
  std::shared_ptr<const UiThreadPoster> post_;
  const DWORD ui_thread_;
  std::unique_ptr<FileDrops> drops_;
  // The document scripts' registrations, in the order they were added; their
  // completions write here, so it lives on the heap.
  struct ScriptRegistrations {
    std::vector<HRESULT> results;
    std::size_t completed = 0;
    bool all_done = true;
  };
  std::shared_ptr<ScriptRegistrations> script_registrations_ = std::make_shared<ScriptRegistrations>();
  // The event handlers registered, in order, and how each comes off.
  struct Registration {
    HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken);
    EventRegistrationToken token;
  };
  std::vector<Registration> registrations_;
  bool hidden_ = false;  // put invisible while the main window is minimised
  bool external_drops_off_ = false;
};

// The host window's size and focus reach the controller.
LRESULT CALLBACK host_subclass_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                         DWORD_PTR data) {
  auto* view = reinterpret_cast<Webview2View*>(data);
  switch (message) {
    case WM_SIZE: view->fit_to_host(); break;
    case WM_SETFOCUS: view->focus(); return 0;
    case kWebviewHostDutyMessage: view->carry_out(static_cast<HostDuty>(wparam)); return 0;
    case WM_PARENTNOTIFY:
      if (LOWORD(wparam) == WM_CREATE) view->take_file_drops_over();
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, &host_subclass_procedure, reinterpret_cast<UINT_PTR>(view));
      view->host_gone();
      break;
    default: break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

// Applies settings in turn: a runtime without a setting's interface skips
// it; the first setter that fails fails the web view, and nothing after it is
// applied.
class SettingsWriter {
 public:
  explicit SettingsWriter(ComRef<ICoreWebView2Settings> settings) : settings_(std::move(settings)) {}

  template <class Settings, class Apply>
  void set(REFIID iid, Apply apply) {
    if (FAILED(failure_)) return;
    if (auto versioned = settings_.query<Settings>(iid)) failure_ = apply(versioned.get());
  }
  Result<void> result() const {
    if (FAILED(failure_)) return webview2_error(failure_);
    return {};
  }

 private:
  ComRef<ICoreWebView2Settings> settings_;
  HRESULT failure_ = S_OK;
};

class Webview2Environment final : public engine::EngineEnvironment {
 public:
  Webview2Environment(ComRef<ICoreWebView2Environment> environment, std::shared_ptr<const UiThreadPoster> post)
      : environment_(std::move(environment)), post_(std::move(post)) {
    // Raised once the failed browser process has let go of the data folder
    // (a normal end, every web view closed, is no failure).
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2environment5
    if (auto environment5 = environment_.query<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5)) {
      auto browser = browser_;
      const HRESULT added = environment5->add_BrowserProcessExited(
          make_callback<ICoreWebView2BrowserProcessExitedEventHandler>(
              IID_ICoreWebView2BrowserProcessExitedEventHandler,
              [browser](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs* arguments) {
                COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
                if (arguments) arguments->get_BrowserProcessExitKind(&kind);
                if (kind != COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED || browser->closed) return S_OK;
                browser->closed = true;
                for (Webview2View* view : std::vector<Webview2View*>(browser->views)) view->engine_closed();
                return S_OK;
              })
              .get(),
          &exit_token_);
      if (SUCCEEDED(added)) {
        browser_->reports_exit = true;
        exit_events_ = std::move(environment5);
      }
    }
  }

  ~Webview2Environment() override {
    if (exit_events_) exit_events_->remove_BrowserProcessExited(exit_token_);
  }

  bool closed() const override { return browser_->closed; }

  Result<std::unique_ptr<engine::WebView>> create_view(engine::NativeParent parent,
                                                       const engine::WebViewSettings& settings,
                                                       engine::WebViewHooks hooks) override {
    HWND host = static_cast<HWND>(parent);
    auto controller = create_controller(host, settings);
    if (!controller) return controller.error();

    ComRef<ICoreWebView2> webview;
    if (HRESULT result = (*controller)->get_CoreWebView2(webview.put()); FAILED(result) || !webview) {
      (*controller)->Close();
      return webview2_error(FAILED(result) ? result : E_POINTER);
    }
    auto profile = profile_of(webview, settings.theme);
    if (!profile) {
      (*controller)->Close();
      return profile.error();
    }
    if (auto applied = apply_settings(webview, settings); !applied) {
      (*controller)->Close();
      return applied.error();
    }
    auto view = std::make_unique<Webview2View>(host, environment_, std::move(*controller), std::move(webview),
                                               std::move(*profile), std::move(hooks), settings.use_https_scheme, post_,
                                               browser_);
    // The first web view of the environment answers its workers, and after
    // it is gone the next one made.
    const bool answers_workers = !browser_->worker_answerer;
    if (answers_workers) browser_->worker_answerer = view.get();
    if (auto installed = view->install(settings.take_file_drops, answers_workers); !installed) {
      return installed.error();
    }
    return std::unique_ptr<engine::WebView>(std::move(view));
  }

 private:
  // Private mode and the background colour are options of the controller,
  // set before it is made; a runtime without controller options gets the
  // plain form.
  Result<ComRef<ICoreWebView2Controller>> create_controller(HWND host, const engine::WebViewSettings& settings) {
    return create_and_wait<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
          auto environment10 = environment_.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
          if (!environment10) return environment_->CreateCoreWebView2Controller(host, handler);
          ComRef<ICoreWebView2ControllerOptions> options;
          if (HRESULT result = environment10->CreateCoreWebView2ControllerOptions(options.put()); FAILED(result)) {
            return result;
          }
          if (settings.background_rgba) {
            if (auto options3 = options.query<ICoreWebView2ControllerOptions3>(IID_ICoreWebView2ControllerOptions3)) {
              const std::uint32_t rgba = *settings.background_rgba;
              // The runtime takes only a transparent or an opaque colour and
              // refuses any other alpha (learn.microsoft.com:
              // ICoreWebView2Controller2::DefaultBackgroundColor): the nearer one.
              const BYTE alpha = (rgba & 0xff) < 128 ? 0 : 255;
              const COREWEBVIEW2_COLOR color{alpha, static_cast<BYTE>(rgba >> 24), static_cast<BYTE>(rgba >> 16),
                                             static_cast<BYTE>(rgba >> 8)};
              if (HRESULT result = options3->put_DefaultBackgroundColor(color); FAILED(result)) return result;
            }
          }
          if (HRESULT result = options->put_IsInPrivateModeEnabled(settings.incognito ? TRUE : FALSE); FAILED(result)) {
            return result;
          }
          return environment10->CreateCoreWebView2ControllerWithOptions(host, options.get(), handler);
        });
  }

  // The profile, with the window's colour scheme; none on a runtime without profiles.
  static Result<ComRef<ICoreWebView2Profile>> profile_of(const ComRef<ICoreWebView2>& webview, engine::Theme theme) {
    auto webview13 = webview.query<ICoreWebView2_13>(IID_ICoreWebView2_13);
    if (!webview13) return ComRef<ICoreWebView2Profile>{};
    ComRef<ICoreWebView2Profile> profile;
    if (HRESULT result = webview13->get_Profile(profile.put()); FAILED(result)) return webview2_error(result);
    if (!profile) return profile;
    if (HRESULT result = profile->put_PreferredColorScheme(Webview2View::color_scheme(theme)); FAILED(result)) {
      return webview2_error(result);
    }
    return profile;
  }

  // In this order: status bar, context menus, zoom control, developer tools,
  // script, user agent, (accelerator keys stay as the engine has them),
  // general autofill, pinch zoom, swipe navigation, non-client regions.
  static Result<void> apply_settings(const ComRef<ICoreWebView2>& webview, const engine::WebViewSettings& wanted) {
    ComRef<ICoreWebView2Settings> settings;
    if (HRESULT result = webview->get_Settings(settings.put()); FAILED(result) || !settings) {
      return webview2_error(FAILED(result) ? result : E_POINTER);
    }
    const BOOL zoom = wanted.zoom_hotkeys ? TRUE : FALSE;
    SettingsWriter write(std::move(settings));
    write.set<ICoreWebView2Settings>(IID_ICoreWebView2Settings,
                                     [](auto* s) { return s->put_IsStatusBarEnabled(FALSE); });
    write.set<ICoreWebView2Settings>(IID_ICoreWebView2Settings,
                                     [](auto* s) { return s->put_AreDefaultContextMenusEnabled(TRUE); });
    write.set<ICoreWebView2Settings>(IID_ICoreWebView2Settings,
                                     [&](auto* s) { return s->put_IsZoomControlEnabled(zoom); });
    write.set<ICoreWebView2Settings>(IID_ICoreWebView2Settings,
                                     [](auto* s) { return s->put_AreDevToolsEnabled(FALSE); });
    write.set<ICoreWebView2Settings>(IID_ICoreWebView2Settings,
                                     [&](auto* s) { return s->put_IsScriptEnabled(wanted.javascript ? TRUE : FALSE); });
    if (wanted.user_agent) {
      write.set<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2,
                                        [&](auto* s) { return s->put_UserAgent(to_wide(*wanted.user_agent).c_str()); });
    }
    write.set<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4, [&](auto* s) {
      return s->put_IsGeneralAutofillEnabled(wanted.general_autofill ? TRUE : FALSE);
    });
    write.set<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5,
                                      [&](auto* s) { return s->put_IsPinchZoomEnabled(zoom); });
    write.set<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6,
                                      [](auto* s) { return s->put_IsSwipeNavigationEnabled(FALSE); });
    write.set<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9,
                                      [](auto* s) { return s->put_IsNonClientRegionSupportEnabled(TRUE); });
    return write.result();
  }

  ComRef<ICoreWebView2Environment> environment_;
  std::shared_ptr<const UiThreadPoster> post_;
  std::shared_ptr<BrowserProcess> browser_ = std::make_shared<BrowserProcess>();
  ComRef<ICoreWebView2Environment5> exit_events_;
  EventRegistrationToken exit_token_{};
};

}  // namespace

Webview2Engine::Webview2Engine(Webview2Loader loader, UiThreadPoster post)
    : loader_(loader), post_(std::make_shared<const UiThreadPoster>(std::move(post))) {}

Result<std::shared_ptr<engine::EngineEnvironment>> Webview2Engine::create_environment(
    const engine::EnvironmentOptions& options) {
  // The engine lives in a single-threaded apartment on the UI thread, from
  // the environment on (the host window asks for the same apartment later).
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto environment_options = ComRef<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptionsObject(
      to_wide(options.browser_arguments), to_wide(options.language), kTargetCompatibleBrowserVersion));
  const std::wstring data_folder = options.data_folder ? options.data_folder->wstring() : std::wstring();

  auto environment = create_and_wait<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return loader_.create_environment(data_folder.c_str(), environment_options.get(), handler);
      });
  if (!environment) return environment.error();
  return std::shared_ptr<engine::EngineEnvironment>(
      std::make_shared<Webview2Environment>(std::move(*environment), post_));
}

}  // namespace vorlena::platform::win32
