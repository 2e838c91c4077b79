#include "config/main_window_spec.h"

#include <algorithm>
#include <tuple>
#include <type_traits>

namespace vorlena::config {

namespace {

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json size_json(const LogicalSize& size) { return {{"width", size.width}, {"height", size.height}}; }

nlohmann::ordered_json color_json(const Color& color) {
  return nlohmann::ordered_json::array({color.red, color.green, color.blue, color.alpha});
}

const char* name_of(TitleBarStyle style) {
  switch (style) {
    case TitleBarStyle::Visible: return "Visible";
    case TitleBarStyle::Transparent: return "Transparent";
    case TitleBarStyle::Overlay: return "Overlay";
  }
  return "Visible";
}

const char* name_of(BackgroundThrottling throttling) {
  switch (throttling) {
    case BackgroundThrottling::Disabled: return "disabled";
    case BackgroundThrottling::Suspend: return "suspend";
    case BackgroundThrottling::Throttle: return "throttle";
  }
  return "disabled";
}

const char* name_of(ScrollBarStyle style) {
  return style == ScrollBarStyle::FluentOverlay ? "fluentOverlay" : "default";
}

}  // namespace

Result<WindowUrl> WindowUrl::external(std::string_view text) {
  std::optional<web::Url> parsed = web::Url::parse(text);
  if (!parsed) return Error{"invalid window url \"" + std::string(text) + "\": not an absolute URL"};
  return WindowUrl(Kind::External, std::string(), std::move(parsed));
}

WindowUrl WindowUrl::local(std::string path) { return WindowUrl(Kind::Local, std::move(path), std::nullopt); }

std::optional<Theme> MainWindowSpec::requested_theme() const {
  if (!theme) return std::nullopt;
  return equals_ascii_lower(*theme, "dark") ? Theme::Dark : Theme::Light;
}

// The keys packed in their order:
// clang-format off
const std::array<std::string_view, 61> kMainWindowSpecKeys = {
    "label", "create", "url", "userAgent", "dragDropEnabled", "center", "x", "y", "width", "height",
    "minWidth", "minHeight", "maxWidth", "maxHeight", "preventOverflow", "resizable", "maximizable",
    "minimizable", "closable", "title", "fullscreen", "focus", "focusable", "transparent", "maximized",
    "visible", "decorations", "alwaysOnBottom", "alwaysOnTop", "visibleOnAllWorkspaces", "contentProtected",
    "skipTaskbar", "windowClassname", "theme", "titleBarStyle", "trafficLightPosition", "hiddenTitle",
    "acceptFirstMouse", "tabbingIdentifier", "additionalBrowserArgs", "shadow", "windowEffects", "incognito",
    "parent", "proxyUrl", "zoomHotkeysEnabled", "browserExtensionsEnabled", "useHttpsScheme", "devtools",
    "backgroundColor", "backgroundThrottling", "javascriptDisabled", "allowLinkPreview",
    "disableInputAccessoryView", "dataDirectory", "dataStoreIdentifier", "scrollBarStyle", "activityName",
    "createdByActivityName", "requestedBySceneIdentifier", "generalAutofillEnabled",
};
// clang-format on

nlohmann::ordered_json to_json(const MainWindowSpec& s) {
  using json = nlohmann::ordered_json;
  json prevent_overflow = nullptr;
  if (s.prevent_overflow)
    prevent_overflow = s.prevent_overflow->margin ? size_json(*s.prevent_overflow->margin) : json(true);
  json traffic_light = nullptr;
  if (s.traffic_light_position)
    traffic_light = {{"x", s.traffic_light_position->x}, {"y", s.traffic_light_position->y}};
  json effects = nullptr;
  if (s.window_effects) {
    const WindowEffects& e = *s.window_effects;
    effects = {{"effects", e.effects},
               {"state", optional_json(e.state)},
               {"radius", optional_json(e.radius)},
               {"color", e.color ? color_json(*e.color) : json(nullptr)}};
  }

  const json values[] = {
      s.label,
      s.create,
      s.url.text(),
      optional_json(s.user_agent),
      s.drag_drop_enabled,
      s.center,
      optional_json(s.x),
      optional_json(s.y),
      s.width,
      s.height,
      optional_json(s.min_width),
      optional_json(s.min_height),
      optional_json(s.max_width),
      optional_json(s.max_height),
      prevent_overflow,
      s.resizable,
      s.maximizable,
      s.minimizable,
      s.closable,
      s.title,
      s.fullscreen,
      s.focus,
      s.focusable,
      s.transparent,
      s.maximized,
      s.visible,
      s.decorations,
      s.always_on_bottom,
      s.always_on_top,
      s.visible_on_all_workspaces,
      s.content_protected,
      s.skip_taskbar,
      optional_json(s.window_classname),
      optional_json(s.theme),
      name_of(s.title_bar_style),
      traffic_light,
      s.hidden_title,
      s.accept_first_mouse,
      optional_json(s.tabbing_identifier),
      optional_json(s.additional_browser_args),
      s.shadow,
      effects,
      s.incognito,
      optional_json(s.parent),
      optional_json(s.proxy_url),
      s.zoom_hotkeys_enabled,
      s.browser_extensions_enabled,
      s.use_https_scheme,
      optional_json(s.devtools),
      s.background_color ? color_json(*s.background_color) : json(nullptr),
      s.background_throttling ? json(name_of(*s.background_throttling)) : json(nullptr),
      s.javascript_disabled,
      s.allow_link_preview,
      s.disable_input_accessory_view,
      optional_json(s.data_directory),
      optional_json(s.data_store_identifier),
      name_of(s.scroll_bar_style),
      optional_json(s.activity_name),
      optional_json(s.created_by_activity_name),
      optional_json(s.requested_by_scene_identifier),
      s.general_autofill_enabled,
  };
  static_assert(sizeof(values) / sizeof(values[0]) ==
                std::tuple_size_v<std::remove_const_t<decltype(kMainWindowSpecKeys)>>);

  json out = json::object();
  for (std::size_t i = 0; i < kMainWindowSpecKeys.size(); ++i) out[std::string(kMainWindowSpecKeys[i])] = values[i];
  return out;
}

}  // namespace vorlena::config
