// The shell run on Linux: the window session over GTK 3 windows, the
// WebKitGTK engine and the GTK loop on the main thread.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "app/window_session.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/missing_runtime_dialog.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/theme.h"
#include "platform/gtk/translate.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/webkit/web_process_sandbox.h"
#include "platform/gtk/webkit/webkit_engine.h"

// Last: Xlib's macros (None, Status) would rename the project's own words.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace vorlena::platform::gtk {
namespace {

constexpr char kProgramName[] = "vorlena-desktop";

// Large JSON request bodies are parsed on one worker thread, so they keep
// their order among themselves; the outcome comes back to the UI thread.
bridge::BodyParsing body_parsing() {
  static GThreadPool* pool = g_thread_pool_new(
      +[](gpointer data, gpointer) {
        std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
        (*task)();
      },
      nullptr, 1, FALSE, nullptr);
  bridge::BodyParsing parsing;
  parsing.background = [](std::function<void()> task) {
    g_thread_pool_push(pool, new std::function<void()>(std::move(task)), nullptr);
  };
  parsing.back = &run_on_ui_thread;
  return parsing;
}

// One GTK top-level window; the web view fills it.
class GtkNativeWindow final : public app::NativeWindow {
 public:
  GtkNativeWindow(app::SessionWindow& session_window, GdkPixbuf* icon) : session_window_(session_window) {
    const config::MainWindowSpec& spec = session_window.spec();
    const std::optional<app::WindowPlacement>& restored = session_window.restored_placement();
    // GTK owns a top-level window; the holder keeps it until the record goes.
    window_ref_ = retain_ref(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    gtk_window_set_title(window(), spec.title.c_str());
    if (restored) {
      gtk_window_set_default_size(window(), static_cast<int>(restored->width), static_cast<int>(restored->height));
    } else {
      gtk_window_set_default_size(window(), static_cast<int>(spec.width), static_cast<int>(spec.height));
    }
    GdkGeometry geometry{};
    int hints = 0;
    if (spec.min_width || spec.min_height) {
      geometry.min_width = static_cast<int>(spec.min_width.value_or(0));
      geometry.min_height = static_cast<int>(spec.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (spec.max_width || spec.max_height) {
      geometry.max_width = static_cast<int>(spec.max_width.value_or(G_MAXSHORT));
      geometry.max_height = static_cast<int>(spec.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(window(), nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(window(), spec.resizable);
    gtk_window_set_decorated(window(), spec.decorations);
    gtk_window_set_deletable(window(), spec.closable);
    gtk_window_set_skip_taskbar_hint(window(), spec.skip_taskbar);
    gtk_window_set_keep_above(window(), spec.always_on_top);
    gtk_window_set_keep_below(window(), spec.always_on_bottom);
    gtk_window_set_accept_focus(window(), spec.focusable);
    gtk_window_set_focus_on_map(window(), spec.focus);
    if (spec.center) gtk_window_set_position(window(), GTK_WIN_POS_CENTER);
    if (restored) {
      gtk_window_move(window(), restored->x, restored->y);
    } else if (spec.x && spec.y) {
      gtk_window_move(window(), static_cast<int>(*spec.x), static_cast<int>(*spec.y));
    }
    gtk_window_set_icon(window(), icon);

    connect("delete-event", G_CALLBACK(&GtkNativeWindow::on_delete));
    connect("destroy", G_CALLBACK(&GtkNativeWindow::on_destroy));
    connect("configure-event", G_CALLBACK(&GtkNativeWindow::on_configure));
    connect("focus-in-event", G_CALLBACK(&GtkNativeWindow::on_focus_change));
    connect("focus-out-event", G_CALLBACK(&GtkNativeWindow::on_focus_change));
    connect("notify::scale-factor", G_CALLBACK(&GtkNativeWindow::on_scale_factor));
    connect("window-state-event", G_CALLBACK(&GtkNativeWindow::on_window_state));

    if (spec.maximized || (restored && restored->maximized)) gtk_window_maximize(window());
    if (spec.fullscreen) gtk_window_fullscreen(window());
    if (spec.visible) {
      gtk_widget_show(GTK_WIDGET(window()));
      if (spec.focus) gtk_window_present(window());
    }
    scale_ = gtk_widget_get_scale_factor(GTK_WIDGET(window()));
  }

  ~GtkNativeWindow() override {
    disconnect();
    gtk_widget_destroy(GTK_WIDGET(window()));  // nothing when it is gone already
  }

  Result<engine::NativeParent> webview_parent() override { return static_cast<engine::NativeParent>(window()); }

  void destroy() override { gtk_widget_destroy(GTK_WIDGET(window())); }

  std::optional<app::WindowPlacement> placement() override {
    observe_placement();
    return placement_.placement();
  }

  // The start's token lets the desktop move the focus: GTK takes it as the
  // startup notification id (X11) or activation token (Wayland) before
  // presenting (GtkWindow: gtk_window_set_startup_id).
  void bring_to_front(const std::string& token) override {
    if (!token.empty()) gtk_window_set_startup_id(window(), token.c_str());
    gtk_window_deiconify(window());
    guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // Without a token, the X server's time: window managers refuse focus
    // requests that carry none.
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window()));
    if (token.empty() && native && GDK_IS_X11_WINDOW(native)) time = gdk_x11_get_server_time(native);
#endif
    gtk_window_present_with_time(window(), time);
  }

 private:
  GtkWindow* window() const { return window_ref_.get(); }

  void connect(const char* signal, GCallback callback) {
    handlers_.push_back(g_signal_connect(window(), signal, callback, this));
  }

  void disconnect() {
    for (gulong id : handlers_) g_signal_handler_disconnect(window(), id);
    handlers_.clear();
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, GtkNativeWindow* self) {
    self->session_window_.close_requested();
    return TRUE;  // the session destroys the window when nothing holds it open
  }

  static void on_destroy(GtkWidget*, GtkNativeWindow* self) {
    self->disconnect();  // the window's own handlers go with it
    self->session_window_.native_window_destroyed();
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, GtkNativeWindow* self) {
    const int scale = self->scale_;
    self->session_window_.resized(static_cast<std::uint32_t>(event->width * scale),
                                  static_cast<std::uint32_t>(event->height * scale));
    int x = 0;
    int y = 0;
    gtk_window_get_position(self->window(), &x, &y);
    self->session_window_.moved(x * scale, y * scale);
    self->observe_placement();
    return FALSE;  // GTK still lays the window out
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, GtkNativeWindow* self) {
    self->state_ = event->new_window_state;
    self->observe_placement();
    return FALSE;
  }

  // What the window is now, for the place it keeps. GTK's own position and
  // size are the ones gtk_window_move and gtk_window_resize take back.
  void observe_placement() {
    if (!gtk_widget_get_mapped(GTK_WIDGET(window()))) return;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_position(window(), &x, &y);
    gtk_window_get_size(window(), &width, &height);
    app::WindowShow show = app::WindowShow::Normal;
    if (state_ & GDK_WINDOW_STATE_ICONIFIED) {
      show = app::WindowShow::Minimized;
    } else if (state_ & GDK_WINDOW_STATE_FULLSCREEN) {
      show = app::WindowShow::Fullscreen;
    } else if (state_ & GDK_WINDOW_STATE_MAXIMIZED) {
      show = app::WindowShow::Maximized;
    }
    if (width <= 0 || height <= 0) return;
    placement_.observe(x, y, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), show);
  }

  static gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, GtkNativeWindow* self) {
    self->session_window_.focus_changed(event->in != 0);
    return FALSE;
  }

  static void on_scale_factor(GObject*, GParamSpec*, GtkNativeWindow* self) {
    self->scale_ = gtk_widget_get_scale_factor(GTK_WIDGET(self->window()));
    int width = 0;
    int height = 0;
    gtk_window_get_size(self->window(), &width, &height);
    self->session_window_.scale_changed(self->scale_, static_cast<std::uint32_t>(width * self->scale_),
                                        static_cast<std::uint32_t>(height * self->scale_));
  }

  app::SessionWindow& session_window_;
  GObjectRef<GtkWindow> window_ref_;
  std::vector<gulong> handlers_;
  int scale_ = 1;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  app::PlacementTracker placement_;
};

class GtkPlatform final : public app::WindowPlatform {
 public:
  explicit GtkPlatform(const config::BuiltInConfig& config) : identifier_(config.settings.identifier) {
    const auto& icon = config.default_window_icon;  // compiled in
    GBytes* bytes = g_bytes_new_static(icon.data(), icon.size());
    constexpr int kSide = static_cast<int>(config::kWindowIconSide);
    icon_ = adopt_ref(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kSide, kSide, kSide * 4));
    g_bytes_unref(bytes);
  }
  ~GtkPlatform() override {
    for (guint source : signal_sources_) g_source_remove(source);
  }

  bridge::PagePlatform page_platform() const override { return bridge::PagePlatform::Linux; }
  bridge::BodyParsing body_parsing() override { return gtk::body_parsing(); }
  app::PostToUiThread ui_thread_runner() override { return &run_on_ui_thread; }
  app::UiThreadCheck ui_thread_check() override { return &on_ui_thread; }
  void post_to_ui_thread(std::function<void()> work) override { gtk::post_to_ui_thread(std::move(work)); }

  Result<std::unique_ptr<engine::Engine>> make_engine() override { return make_webkit_engine(); }
  void show_missing_runtime_dialog() override { gtk::show_missing_runtime_dialog(); }

  std::optional<std::filesystem::path> data_home() override {
    const char* data_home = g_get_user_data_dir();
    if (!data_home || !*data_home) return std::nullopt;
    return std::filesystem::path(data_home);
  }

  Result<engine::EnvironmentOptions> environment_options(const config::MainWindowSpec&) override {
    engine::EnvironmentOptions options;
    if (const char* cache_home = g_get_user_cache_dir(); cache_home && *cache_home) {
      options.cache_folder = std::filesystem::path(cache_home) / identifier_;
    }
    return options;
  }

  Result<app::InstanceClaim> claim_instance(const std::string& name,
                                            const std::optional<std::filesystem::path>& data_folder) override {
    auto folder = instance_folder(data_folder);
    if (!folder) return folder.error();
    auto claimed = gtk::claim_instance(*folder, name, app::ActivationRequest{activation_token()});
    if (!claimed) return claimed.error();
    if (!claimed->holder) return app::InstanceClaim::Forwarded;
    instance_ = std::move(claimed->holder);
    instance_->listen([this](const app::ActivationRequest& request) {
      return session_ && session_->bring_to_front(request.token);
    });
    return app::InstanceClaim::First;
  }

  std::vector<app::MonitorArea> monitors() override {
    std::vector<app::MonitorArea> areas;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return areas;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkRectangle work{};
      gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &work);
      if (work.width <= 0 || work.height <= 0) continue;
      // GTK's coordinates are logical already: one of them is one logical pixel.
      areas.push_back({work.x, work.y, static_cast<std::uint32_t>(work.width), static_cast<std::uint32_t>(work.height), 1});
    }
    return areas;
  }

  engine::Theme system_theme() override { return theme_ ? theme_->current() : engine::Theme::Light; }

  void attach(app::WindowSession& session) override {
    session_ = &session;
    theme_ = std::make_unique<DesktopTheme>([&session](engine::Theme) { session.system_theme_may_have_changed(); });
  }

  Result<std::unique_ptr<app::NativeWindow>> create_window(app::SessionWindow& window) override {
    return std::unique_ptr<app::NativeWindow>(std::make_unique<GtkNativeWindow>(window, icon_.get()));
  }

  void run_loop(const std::function<void()>& ready) override {
    if (quit_requested_) return;
    // A quit signal ends the loop with status 0.
    for (int signal : {SIGTERM, SIGINT}) {
      signal_sources_.push_back(g_unix_signal_add(
          signal,
          +[](gpointer data) -> gboolean {
            auto* platform = static_cast<GtkPlatform*>(data);
            if (platform->session_) platform->session_->quit();
            return G_SOURCE_CONTINUE;
          },
          this));
    }
    ready_ = &ready;
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* platform = static_cast<GtkPlatform*>(data);
          (*platform->ready_)();
          return G_SOURCE_REMOVE;
        },
        this);
    in_loop_ = true;
    gtk_main();
    in_loop_ = false;
  }

  // gtk_main_quit ends the loop once the current callback has returned.
  void quit_loop(LoopEnd) override {
    if (quit_requested_) return;
    quit_requested_ = true;
    if (in_loop_) gtk_main_quit();
  }

 private:
  // This start's token from the desktop, if it has one: GDK takes the X11
  // startup id out of the environment when it opens the display.
  static std::string activation_token() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
      const gchar* id = gdk_x11_display_get_startup_notification_id(display);
      if (id && *id) return id;
    }
#endif
    for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
      if (const char* value = g_getenv(variable); value && *value) return value;
    }
    return {};
  }

  const std::string identifier_;
  GObjectRef<GdkPixbuf> icon_;
  // Declared before the session pointer's users go: the claim is let go last.
  std::unique_ptr<InstanceHolder> instance_;
  app::WindowSession* session_ = nullptr;
  std::unique_ptr<DesktopTheme> theme_;
  std::vector<guint> signal_sources_;
  const std::function<void()>* ready_ = nullptr;
  bool in_loop_ = false;
  bool quit_requested_ = false;
};

}  // namespace
}  // namespace vorlena::platform::gtk

namespace vorlena::app {

std::optional<RunFailure> run(Launch launch) {
  // The sandbox's probe runs beside GTK's start and the window's; the first
  // web context takes its answer.
  platform::gtk::start_web_process_sandbox_probe();
  g_set_prgname(platform::gtk::kProgramName);  // the window's class
  // The locale and the shell's catalogue, before GTK, which would otherwise
  // set the locale again and undo the fallback for a locale not generated.
  platform::gtk::bind_shell_language();
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) {
    return RunFailure{RunFailure::Kind::CouldNotStart, "cannot open the display: GTK could not be initialised"};
  }
  g_set_application_name(launch.config.settings.product_name.c_str());
  platform::gtk::GtkPlatform platform(launch.config);
  WindowSession session(std::move(launch), platform);
  return session.run();
}

}  // namespace vorlena::app
