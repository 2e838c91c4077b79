#include "platform/gtk/theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <utility>

namespace vorlena::platform::gtk {
namespace {

constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";

// The portal's color-scheme: 1 prefers dark, 2 prefers light, 0 (or no
// portal) leaves it to the GTK theme.
int portal_scheme_of(GVariant* reply) {
  GVariant* value = nullptr;
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return 0;
  g_variant_get(reply, "(v)", &value);
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {  // Read wraps it once more
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  const int scheme =
      value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? static_cast<int>(g_variant_get_uint32(value)) : 0;
  if (value) g_variant_unref(value);
  return scheme;
}

bool theme_name_is_dark(GtkSettings* settings) {
  g_autofree gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  bool dark = false;
  if (name) {
    const std::size_t length = std::strlen(name);
    dark = (length >= 5 && g_ascii_strcasecmp(name + length - 5, "-dark") == 0) ||
           (length >= 5 && g_ascii_strcasecmp(name + length - 5, ":dark") == 0);
  }
  if (const char* forced = g_getenv("GTK_THEME")) {
    const std::size_t length = std::strlen(forced);
    dark = dark || (length >= 5 && g_ascii_strcasecmp(forced + length - 5, ":dark") == 0);
  }
  return dark;
}

}  // namespace

struct DesktopTheme::Sources {
  GtkSettings* settings = nullptr;
  GObjectRef<GCancellable> cancellable;  // the portal's answers still on their way
  gulong theme_name_handler = 0;
  GObjectRef<GDBusProxy> portal;
  gulong portal_handler = 0;
  int portal_scheme = 0;
  bool prefers_dark_at_start = false;
};

DesktopTheme::DesktopTheme(std::function<void(engine::Theme)> changed)
    : changed_(std::move(changed)), sources_(new Sources) {
  sources_->settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  // The shell itself sets this one to steer the engine; only the user's own
  // value, read now, counts as a preference.
  g_object_get(sources_->settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  sources_->prefers_dark_at_start = prefer_dark;
  sources_->theme_name_handler = g_signal_connect_swapped(
      sources_->settings, "notify::gtk-theme-name", G_CALLBACK(+[](DesktopTheme* self) { self->update(); }), this);

  // The portal is asked without waiting: the window opens with the GTK
  // theme's answer, and the portal's, when it comes, is applied like any
  // later change of the setting.
  sources_->cancellable = adopt_ref(g_cancellable_new());
  g_dbus_proxy_new_for_bus(
      G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, "org.freedesktop.portal.Desktop",
      "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", sources_->cancellable.get(),
      +[](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        auto portal = adopt_ref(g_dbus_proxy_new_for_bus_finish(result, &error));
        const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        if (gone || !portal) return;  // the theme is gone, or there is no session bus
        static_cast<DesktopTheme*>(data)->portal_ready(std::move(portal));
      },
      this);
  update();
}

void DesktopTheme::portal_ready(GObjectRef<GDBusProxy> portal) {
  sources_->portal = std::move(portal);
  sources_->portal_handler = g_signal_connect(
      sources_->portal.get(), "g-signal",
      G_CALLBACK(+[](GDBusProxy*, const gchar*, const gchar* signal, GVariant* parameters, DesktopTheme* self) {
        // The signal's arguments are whatever the sender put there: read
        // only the documented (namespace, key, value).
        if (std::strcmp(signal, "SettingChanged") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
          return;
        }
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        if (std::strcmp(ns, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0 &&
            g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
          self->sources_->portal_scheme = static_cast<int>(g_variant_get_uint32(value));
          self->update();
        }
        g_variant_unref(value);
      }),
      this);
  read_portal("ReadOne");
}

// Only a portal that lacks ReadOne (an older one) is asked again with Read.
void DesktopTheme::read_portal(const char* method) {
  struct Reading {
    DesktopTheme* theme;
    bool read_one;
  };
  g_dbus_proxy_call(
      sources_->portal.get(), method, g_variant_new("(ss)", kAppearance, kColorScheme), G_DBUS_CALL_FLAGS_NONE, -1,
      sources_->cancellable.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
        if (!reply) {
          const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          const bool older = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
          g_clear_error(&error);
          if (!gone && older && reading->read_one) reading->theme->read_portal("Read");
          return;
        }
        reading->theme->sources_->portal_scheme = portal_scheme_of(reply);
        g_variant_unref(reply);
        reading->theme->update();
      },
      new Reading{this, std::strcmp(method, "ReadOne") == 0});
}

DesktopTheme::~DesktopTheme() {
  g_cancellable_cancel(sources_->cancellable.get());
  if (sources_->portal) g_signal_handler_disconnect(sources_->portal.get(), sources_->portal_handler);
  g_signal_handler_disconnect(sources_->settings, sources_->theme_name_handler);
  delete sources_;  // the cancellable and the portal with it
}

void DesktopTheme::update() {
  bool dark;
  if (sources_->portal_scheme == 1) {
    dark = true;
  } else if (sources_->portal_scheme == 2) {
    dark = false;
  } else {
    dark = theme_name_is_dark(sources_->settings) || sources_->prefers_dark_at_start;
  }
  const engine::Theme theme = dark ? engine::Theme::Dark : engine::Theme::Light;
  if (theme == current_) return;
  current_ = theme;
  if (changed_) changed_(theme);
}

}  // namespace vorlena::platform::gtk
