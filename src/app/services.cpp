/*
 * Connects the page bridge, the authority and the engine for one run. A page's call arrives
 * through the "ipc" scheme or as a posted message, passes from the hooks to the page bridge and on
 * to the authority, while scripts travel the other way through PostingWebViewHandle. plan() and
 * hooks() both start from first_address(), so the page that is loaded and the origin the local
 * files answer for come from the same address. The hooks keep a plain pointer to the page bridge
 * and a reference into the configuration, so both must outlive every web view that uses them.
 */
#include "app/services.h"

#include <functional>
#include <utility>

#include "engine/custom_scheme.h"
#include "engine/window_rules/navigation_rule.h"
#include "local_origin/local_origin.h"
#include "web/url.h"

namespace vorlena::app {

void PostingWebViewHandle::evaluate_script(std::string script) { post_script(std::nullopt, std::move(script)); }

void PostingWebViewHandle::evaluate_script_in(std::uint64_t document, std::string script) {
  post_script(document, std::move(script));
}

void PostingWebViewHandle::post_script(std::optional<std::uint64_t> document, std::string script) {
  // The document is checked on the UI thread, where documents change: nothing
  // runs in a document that replaced the one the script was meant for. There
  // the runner would run the task at once: the same steps, without the task.
  if (on_ui_thread_ && on_ui_thread_()) {
    if (document && this->document() != *document) return;
    // A view that is already gone, or was never attached, drops the script without an error.
    if (auto view = engine_view_.lock()) view->evaluate_script(script);
    return;
  }
  // The task holds the handle weakly, so a queued script does not keep it alive. The document is
  // compared when the task runs, not when it is posted: a script meant for document 3 is dropped
  // if new_document() has raised the count to 4 meanwhile.
  post_([self = weak_from_this(), document, script = std::move(script)] {
    auto me = self.lock();
    if (!me || (document && me->document() != *document)) return;
    if (auto view = me->engine_view_.lock()) view->evaluate_script(script);
  });
}

namespace {

// The authority, the first address and the window origin all take their form from here; if one
// differed, a window's address would no longer match the origin computed for it.
engine::SchemeUrlForm url_form_of(bridge::PagePlatform platform) {
  return platform == bridge::PagePlatform::Windows ? engine::SchemeUrlForm::HttpLocalhostSubdomain
                                                   : engine::SchemeUrlForm::CustomSchemeLocalhost;
}

}  // namespace

// The bridge is built first because the authority's setup needs its channel data and channel
// group. Its callback therefore captures `this` and reads authority_ only when a call comes, so
// the object must stay at its address. The bridge is declared after the authority and so is
// destroyed before it.
Services::Services(const config::BuiltInConfig& config, std::string key, std::string transport_script,
                   bridge::PagePlatform platform, const ApplicationHandlerMaker& make_application_handler,
                   bridge::BodyParsing parsing)
    : config_(config), transport_script_(std::move(transport_script)), platform_(platform) {
  // The core dispatches to the authority, which exists before any call can come.
  page_bridge_ = std::make_unique<bridge::PageBridge>(
      std::move(key),
      [this](std::shared_ptr<engine::WebViewHandle> webview, bridge::InvocationRequest request,
             bridge::Responder respond) {
        authority_->invoke(std::move(webview), std::move(request), std::move(respond));
      },
      bridge::stderr_log_sink(), std::move(parsing));
  authority::Authority::Options options;
  options.url_form = url_form_of(platform);
  if (make_application_handler) options.application_handler = make_application_handler(page_bridge_->channel_data());
  authority_ = std::make_unique<authority::Authority>(config.capabilities, std::move(options));
  authority::register_builtin_groups(authority_->groups(), std::make_shared<events::EventGroup>(listeners_),
                                     page_bridge_->channel_group());
  authority_->schemes().add("desk");
  authority_->schemes().add("ipc");
}

std::string Services::first_address(const config::MainWindowSpec& spec) const {
  if (spec.url.kind() == config::WindowUrl::Kind::External) return spec.url.text();
  // All leading slashes go and one is put back: "index.html" and "//index.html" both end in
  // "/index.html", and an empty path gives the origin followed by "/".
  std::string path = spec.url.text();
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  // On Linux the scheme itself is the secure context; on Windows the engine
  // reaches the local origin as a host of its own.
  return engine::custom_scheme_origin("desk", url_form_of(platform_), spec.use_https_scheme) + "/" + path;
}

engine::WebViewPlan Services::plan(const config::MainWindowSpec& spec, engine::Theme theme) const {
  engine::WebViewPlan plan;
  plan.label = spec.label;
  plan.settings.user_agent = spec.user_agent;
  plan.settings.zoom_hotkeys = spec.zoom_hotkeys_enabled;
  plan.settings.javascript = !spec.javascript_disabled;
  plan.settings.general_autofill = spec.general_autofill_enabled;
  plan.settings.incognito = spec.incognito;
  if (spec.background_color) {
    const auto& c = *spec.background_color;
    // Packed as 0xRRGGBBAA: red 0x11, green 0x22, blue 0x33 and alpha 0xff give 0x112233ff.
    // Widening to unsigned first keeps a red of 0x80 or more from overflowing a signed int in the
    // shift.
    plan.settings.background_rgba = (std::uint32_t{c.red} << 24) | (std::uint32_t{c.green} << 16) |
                                    (std::uint32_t{c.blue} << 8) | std::uint32_t{c.alpha};
  }
  plan.settings.theme = theme;
  plan.settings.take_file_drops = spec.drag_drop_enabled;
  plan.settings.use_https_scheme = spec.use_https_scheme;

  bridge::PageScriptSettings scripts;
  scripts.platform = platform_;
  scripts.use_https_scheme = spec.use_https_scheme;
  scripts.window_label = spec.label;
  scripts.webview_label = spec.label;
  scripts.freeze_prototype = config_.settings.app.security.freeze_prototype;
  plan.scripts = bridge::render_page_scripts(scripts, transport_script_);
  plan.url = first_address(spec);
  return plan;
}

engine::WebViewHooks Services::hooks(const std::shared_ptr<PostingWebViewHandle>& posting,
                                     const config::MainWindowSpec& spec, HandlerGuard guard) const {
  engine::WebViewHooks hooks;
  // Held weakly, so the hooks do not prolong the handle's life.
  const std::weak_ptr<engine::WebViewHandle> webview = posting;
  auto initial = web::Url::parse(first_address(spec));
  // An address that does not parse gets "null", the text form of an opaque origin.
  const std::string origin = initial
                                 ? local_origin::window_origin(*initial, url_form_of(platform_), spec.use_https_scheme)
                                 : std::string("null");
  const auto& assets = config_.assets;
  // The origin is copied because it belongs to this web view; the assets are shared by reference
  // from config_.
  hooks.schemes["desk"] = [origin, &assets](engine::SchemeRequest request, engine::SchemeResponder respond) {
    respond(local_origin::serve_local_origin(request.url, origin,
                                             [&assets](std::string_view key) { return assets.get(key); }));
  };
  bridge::PageBridge* core = page_bridge_.get();
  hooks.schemes["ipc"] = [core, webview, guard](engine::SchemeRequest request, engine::SchemeResponder respond) {
    // This works on the call's own stack and moves the request and responder away, so the guard
    // must run it before returning, and at most once.
    auto handle = [&] { core->handle_ipc_request(std::move(request), webview, std::move(respond)); };
    guard(std::ref(handle));  // the guard's function refers to the call's work: nothing is allocated per call
  };
  hooks.on_message = [core, webview, guard](std::string_view text, std::string_view url) {
    auto handle = [&] {
      // The lock keeps the handle alive for the whole call; a message that comes after the handle
      // is gone is dropped.
      if (auto live = webview.lock()) core->handle_posted_message(text, url, live);
    };
    guard(std::ref(handle));
  };
  // Every navigation stays in the window; none opens a file: URL there.
  hooks.on_navigation = [](const std::string& url) { return engine::top_level_navigation_allowed(url); };
  hooks.on_new_window = [](const std::string&) {};  // nothing opens
  hooks.on_new_document = [weak = std::weak_ptr<PostingWebViewHandle>(posting)] {
    if (auto live = weak.lock()) live->new_document();
  };
  return hooks;
}

}  // namespace vorlena::app
