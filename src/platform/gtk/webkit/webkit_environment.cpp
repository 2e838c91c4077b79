#include "platform/gtk/webkit/webkit_environment.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "engine/web_view_factory.h"
#include "platform/gtk/browser/downloads/downloads.h"
#include "platform/gtk/browser/external_links.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/browser/permissions/permission_prompts.h"
#include "platform/gtk/webkit/webkit_scheme.h"
#include "platform/gtk/webkit/web_process_sandbox.h"
#include "platform/gtk/webkit/webkit_view.h"

namespace vorlena::platform::gtk {
namespace {

// Each scheme is registered with its own name as the callback's data: the
// request's own scheme getter parses the request's URI again on every call.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer scheme) {
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  WebKitView* view = web_view ? WebKitView::from(web_view) : nullptr;
  serve_scheme_request(request, view ? view->scheme_handler(*static_cast<const std::string*>(scheme)) : nullptr);
}

class WebKitEnvironment final : public engine::EngineEnvironment {
 public:
  explicit WebKitEnvironment(const engine::EnvironmentOptions& options) : options_(options) {
    std::string data = options.data_folder ? options.data_folder->string() : std::string();
    std::string cache = options.cache_folder ? options.cache_folder->string() : std::string();
    // The cache holds what the pages loaded: private like the data folder.
    // Should it fail, the engine makes its own or runs without one.
    if (options.cache_folder) (void)engine::create_data_folder(*options.cache_folder);
    auto manager = adopt_ref(
        webkit_website_data_manager_new("base-data-directory", data.empty() ? nullptr : data.c_str(),
                                        "base-cache-directory", cache.empty() ? nullptr : cache.c_str(), nullptr));
    if (options.data_folder) {
      // Without this the engine keeps cookies in memory only and a login is
      // lost. Set before the context is made: it starts the network
      // process, which then gets ready while the context and the view are made.
      std::string cookies = (*options.data_folder / "cookies.sqlite").string();
      webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                   cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    context_ = adopt_ref(webkit_web_context_new_with_website_data_manager(manager.get()));
    enable_web_process_sandbox(context_.get());
    if (!options.language.empty()) {
      const gchar* languages[] = {options.language.c_str(), nullptr};
      webkit_web_context_set_preferred_languages(context_.get(), languages);
    }
    permissions_ = std::make_unique<PermissionPrompts>(context_.get(), options.data_folder);
    downloads_ = std::make_unique<Downloads>(context_.get(), *permissions_);
    links_ = std::make_unique<ExternalLinks>(*permissions_);
  }
  ~WebKitEnvironment() override {
    links_.reset();
    downloads_.reset();
    permissions_.reset();
  }

  Result<std::unique_ptr<engine::WebView>> create_view(engine::NativeParent parent,
                                                       const engine::WebViewSettings& settings,
                                                       engine::WebViewHooks hooks) override {
    for (const auto& [scheme, handler] : hooks.schemes) register_scheme(scheme);

    auto owned_settings = adopt_ref(webkit_settings_new());
    WebKitSettings* engine_settings = owned_settings.get();
    webkit_settings_set_enable_developer_extras(engine_settings, FALSE);  // no inspector, no inspect entry
    webkit_settings_set_enable_javascript(engine_settings, settings.javascript);
    if (settings.user_agent) webkit_settings_set_user_agent(engine_settings, settings.user_agent->c_str());
    webkit_settings_set_enable_back_forward_navigation_gestures(engine_settings, FALSE);
    // getUserMedia, so pages can ask for the camera and microphone.
    webkit_settings_set_enable_media_stream(engine_settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(engine_settings, !options_.autoplay_without_gesture);
    auto policies = adopt_ref(webkit_website_policies_new_with_policies(
        "autoplay", options_.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr));
    auto content = adopt_ref(webkit_user_content_manager_new());

    // Floating until the view below takes it.
    auto* web_view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings", engine_settings, "user-content-manager",
        content.get(), "website-policies", policies.get(), "is-ephemeral", settings.incognito, nullptr));
    if (!web_view) return Error{"the engine could not create a web view"};

    if (settings.background_rgba) {
      std::uint32_t rgba = *settings.background_rgba;
      GdkRGBA color{((rgba >> 24) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0, ((rgba >> 8) & 0xff) / 255.0,
                    (rgba & 0xff) / 255.0};
      webkit_web_view_set_background_color(web_view, &color);
    }
    auto view = std::make_unique<WebKitView>(web_view, std::move(hooks), settings.take_file_drops);
    view->set_preferred_color_scheme(settings.theme);
    permissions_->watch(web_view);
    links_->watch(web_view);  // before the error pages of place_in
    gtk_widget_show(GTK_WIDGET(web_view));
    if (parent) {
      view->place_in(GTK_CONTAINER(parent));
      downloads_->show_in(GTK_OVERLAY(gtk_widget_get_parent(GTK_WIDGET(web_view))), web_view);
    }
    return std::unique_ptr<engine::WebView>(std::move(view));
  }

 private:
  void register_scheme(const std::string& scheme) {
    if (!registered_.insert(scheme).second) return;
    // The context owns the name it hands to the callback and frees it with
    // itself, however long it outlives this object.
    webkit_web_context_register_uri_scheme(
        context_.get(), scheme.c_str(), &on_scheme_request, new std::string(scheme),
        [](gpointer name) { delete static_cast<std::string*>(name); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  engine::EnvironmentOptions options_;
  GObjectRef<WebKitWebContext> context_;
  std::set<std::string> registered_;
  std::unique_ptr<PermissionPrompts> permissions_;
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<ExternalLinks> links_;
};

}  // namespace

std::shared_ptr<engine::EngineEnvironment> make_webkit_environment(const engine::EnvironmentOptions& options) {
  return std::make_shared<WebKitEnvironment>(options);
}

}  // namespace vorlena::platform::gtk
