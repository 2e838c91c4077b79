// The shell run on Linux: the GTK loop on the main thread, the window of the
// built-in definition with its WebKitGTK web view, and the lifecycle that
// turns native window activity into page-visible events and an exit status.
#include "platform/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/environment_pool.h"
#include "engine/web_view_factory.h"
#include "platform/gtk/missing_runtime_dialog.h"
#include "platform/gtk/theme.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/webkit_engine.h"
#include "app/run.h"
#include "app/services.h"
#include "events/window_lifecycle.h"

namespace vorlena::platform::gtk {
namespace {

constexpr int kFailureStatus = 101;
constexpr char kProgramName[] = "vorlena-desktop";

std::unique_ptr<engine::Engine>& engine_for_testing() {
  static std::unique_ptr<engine::Engine> engine;
  return engine;
}

app::ApplicationHandlerMaker& application_handler_for_testing() {
  static app::ApplicationHandlerMaker make;
  return make;
}

std::vector<std::string>& scripts_for_testing() {
  static std::vector<std::string> scripts;
  return scripts;
}

class ShellWindow;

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

// Everything the run holds, owned by run_shell's frame.
struct Shell {
  explicit Shell(app::Launch l) : launch(std::move(l)) {}

  app::Launch launch;
  std::unique_ptr<app::Services> services;
  std::unique_ptr<engine::Engine> engine;
  std::unique_ptr<engine::EnvironmentPool> contexts;
  std::unique_ptr<engine::WebViewFactory> factory;
  std::unique_ptr<DesktopTheme> theme;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows;  // the window table
  std::optional<std::string> failure;                           // carried out of the loop; status 101
  bool loop_running = false;

  void fail(std::string message) {
    if (!failure) failure = std::move(message);
    if (loop_running) gtk_main_quit();
  }
  void window_gone(const std::string& label);
};

// Runs one engine or window callback; a failure inside it is held until the
// callback returns and then ends the loop (status 101).
template <class Work>
auto guarded(Shell& shell, Work&& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    shell.fail(std::string("a handler failed: ") + e.what());
  } catch (...) {
    shell.fail("a handler failed");
  }
  using R = decltype(work());
  if constexpr (!std::is_void_v<R>) return R{};
}

class ShellWindow {
 public:
  ShellWindow(Shell& shell, const config::MainWindowSpec& spec)
      : shell_(shell),
        spec_(spec),
        core_window_(std::make_shared<app::LabelledWindow>(spec.label)),
        lifecycle_(spec.label, shell.services->listeners(), current_theme(), fixed_theme()) {}

  ~ShellWindow() {
    for (gulong id : handlers_) g_signal_handler_disconnect(window_, id);
    if (engine_view_) shell_.contexts->release(data_folder_, spec_.label);
    engine_view_.reset();
    if (window_) {
      gtk_widget_destroy(GTK_WIDGET(window_));  // nothing when it is gone already
      g_object_unref(window_);
    }
  }

  const std::string& label() const { return spec_.label; }

  void create_native_window() {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref(window_);
    gtk_window_set_title(window_, spec_.title.c_str());
    gtk_window_set_default_size(window_, static_cast<int>(spec_.width), static_cast<int>(spec_.height));
    GdkGeometry geometry{};
    int hints = 0;
    if (spec_.min_width || spec_.min_height) {
      geometry.min_width = static_cast<int>(spec_.min_width.value_or(0));
      geometry.min_height = static_cast<int>(spec_.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (spec_.max_width || spec_.max_height) {
      geometry.max_width = static_cast<int>(spec_.max_width.value_or(G_MAXSHORT));
      geometry.max_height = static_cast<int>(spec_.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(window_, spec_.resizable);
    gtk_window_set_decorated(window_, spec_.decorations);
    gtk_window_set_deletable(window_, spec_.closable);
    gtk_window_set_skip_taskbar_hint(window_, spec_.skip_taskbar);
    gtk_window_set_keep_above(window_, spec_.always_on_top);
    gtk_window_set_keep_below(window_, spec_.always_on_bottom);
    gtk_window_set_accept_focus(window_, spec_.focusable);
    gtk_window_set_focus_on_map(window_, spec_.focus);
    if (spec_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (spec_.x && spec_.y) gtk_window_move(window_, static_cast<int>(*spec_.x), static_cast<int>(*spec_.y));
    set_icon();

    connect("delete-event", G_CALLBACK(&ShellWindow::on_delete));
    connect("destroy", G_CALLBACK(&ShellWindow::on_destroy));
    connect("configure-event", G_CALLBACK(&ShellWindow::on_configure));
    connect("focus-in-event", G_CALLBACK(&ShellWindow::on_focus_change));
    connect("focus-out-event", G_CALLBACK(&ShellWindow::on_focus_change));
    connect("notify::scale-factor", G_CALLBACK(&ShellWindow::on_scale_factor));

    if (spec_.maximized) gtk_window_maximize(window_);
    if (spec_.fullscreen) gtk_window_fullscreen(window_);
    if (spec_.visible) {
      gtk_widget_show(GTK_WIDGET(window_));
      if (spec_.focus) gtk_window_present(window_);
    }
    scale_ = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  }

  // The web view's data folder is chosen and made before its window exists,
  // so a folder that cannot be made ends the start before anything is shown.
  Result<void> prepare_data_folder() {
    const char* data_home = g_get_user_data_dir();
    data_folder_ = engine::engine_data_folder(
        data_home && *data_home ? std::optional<std::filesystem::path>(data_home) : std::nullopt,
        shell_.launch.config.settings.identifier,
        spec_.data_directory ? std::optional<std::filesystem::path>(*spec_.data_directory) : std::nullopt);
    if (!data_folder_) return {};
    return engine::create_data_folder(*data_folder_);
  }

  Result<void> create_webview() {
    engine::WebViewPlan plan = shell_.services->plan(spec_, lifecycle_.theme());
    plan.environment.data_folder = data_folder_;
    if (const char* cache_home = g_get_user_cache_dir(); cache_home && *cache_home) {
      plan.environment.cache_folder = std::filesystem::path(cache_home) / shell_.launch.config.settings.identifier;
    }
    for (const auto& script : scripts_for_testing()) plan.scripts.push_back(script);

    core_webview_ = std::make_shared<app::PostingWebViewHandle>(spec_.label, core_window_, &run_on_ui_thread);
    auto view = shell_.factory->create(window_, plan, hooks());
    if (!view) return view.error();
    engine_view_ = std::shared_ptr<engine::WebView>(std::move(view).value());
    core_webview_->attach(engine_view_);
    return {};
  }

  void announce_created() { lifecycle_.created(spec_.label); }

  void destroy() {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  }

  void apply_theme(engine::Theme theme) {
    auto changed = lifecycle_.system_theme_changed(theme);
    if (changed && engine_view_) engine_view_->set_preferred_color_scheme(*changed);
  }

 private:
  std::optional<engine::Theme> fixed_theme() const { return spec_.requested_theme(); }

  engine::Theme current_theme() const { return fixed_theme().value_or(shell_.theme->current()); }

  engine::WebViewHooks hooks() {
    engine::WebViewHooks hooks =
        shell_.services->hooks(core_webview_, spec_, [shell = &shell_](const auto& work) { guarded(*shell, work); });
    hooks.on_close = [this] {
      // Only the web view goes; the empty window stays until the user closes it.
      post_to_ui_thread([this] {
        if (!engine_view_) return;
        engine_view_->detach();
        shell_.contexts->release(data_folder_, spec_.label);
        engine_view_.reset();
      });
    };
    hooks.on_drag = [this](const engine::DragEvent& event) { guarded(shell_, [&] { lifecycle_.drag(event); }); };
    return hooks;
  }

  void set_icon() {
    const auto& icon = shell_.launch.config.default_window_icon;
    GBytes* bytes = g_bytes_new_static(icon.data(), icon.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  void connect(const char* signal, GCallback callback) {
    handlers_.push_back(g_signal_connect(window_, signal, callback, this));
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, ShellWindow* self) {
    return self->guarded_bool([&] {
      if (self->lifecycle_.close_requested() == events::CloseDecision::Close) self->destroy();
      return true;
    });
  }

  static void on_destroy(GtkWidget*, ShellWindow* self) {
    Shell& shell = self->shell_;
    const std::string label = self->spec_.label;
    guarded(shell, [&] {
      if (self->engine_view_) {
        self->engine_view_.reset();
        shell.contexts->release(self->data_folder_, label);
      }
      if (self->core_webview_) shell.services->listeners()->forget(*self->core_webview_);
      self->lifecycle_.destroyed();
    });
    // The window's own handlers go with it; the record goes at the next turn.
    for (gulong id : self->handlers_) g_signal_handler_disconnect(self->window_, id);
    self->handlers_.clear();
    post_to_ui_thread([&shell, label] { shell.window_gone(label); });
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, ShellWindow* self) {
    self->guarded_bool([&] {
      const int scale = self->scale_;
      self->lifecycle_.resized(static_cast<std::uint32_t>(event->width * scale),
                               static_cast<std::uint32_t>(event->height * scale));
      int x = 0;
      int y = 0;
      gtk_window_get_position(self->window_, &x, &y);
      self->lifecycle_.moved(x * scale, y * scale);
      return false;
    });
    return FALSE;  // GTK still lays the window out
  }

  static gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, ShellWindow* self) {
    self->guarded_bool([&] {
      self->lifecycle_.focus_changed(event->in != 0);
      return false;
    });
    return FALSE;
  }

  static void on_scale_factor(GObject*, GParamSpec*, ShellWindow* self) {
    self->guarded_bool([&] {
      self->scale_ = gtk_widget_get_scale_factor(GTK_WIDGET(self->window_));
      int width = 0;
      int height = 0;
      gtk_window_get_size(self->window_, &width, &height);
      self->lifecycle_.scale_changed(self->scale_, static_cast<std::uint32_t>(width * self->scale_),
                                     static_cast<std::uint32_t>(height * self->scale_));
      return false;
    });
  }

  template <class Work>
  bool guarded_bool(Work&& work) {
    return guarded(shell_, std::forward<Work>(work));
  }

  Shell& shell_;
  const config::MainWindowSpec& spec_;
  std::shared_ptr<app::LabelledWindow> core_window_;
  std::shared_ptr<app::PostingWebViewHandle> core_webview_;
  events::WindowLifecycle lifecycle_;
  std::shared_ptr<engine::WebView> engine_view_;
  std::optional<std::filesystem::path> data_folder_;
  GtkWindow* window_ = nullptr;
  std::vector<gulong> handlers_;
  int scale_ = 1;
};

void Shell::window_gone(const std::string& label) {
  windows.erase(label);
  // The last window is gone: the exit request, which nothing in this program prevents.
  if (windows.empty() && loop_running) gtk_main_quit();
}

// Creates every window of the settings whose `create` is set, in order.
Result<void> create_windows(Shell& shell) {
  for (const auto& spec : shell.launch.config.settings.app.windows) {
    if (!spec.create) continue;
    auto window = std::make_unique<ShellWindow>(shell, spec);
    ShellWindow* raw = window.get();
    shell.windows[spec.label] = std::move(window);
    if (auto prepared = raw->prepare_data_folder(); !prepared) {
      shell.windows.erase(spec.label);
      return prepared.error();
    }
    raw->create_native_window();
    if (auto created = raw->create_webview(); !created) {
      shell.windows.erase(spec.label);  // the window goes again
      return created.error();
    }
    raw->announce_created();
  }
  return {};
}

gboolean on_quit_signal(gpointer data) {
  gtk_main_quit();  // a quit signal ends the loop with status 0
  static_cast<Shell*>(data)->loop_running = false;
  return G_SOURCE_CONTINUE;
}

}  // namespace

void SetEngineForTesting(std::unique_ptr<engine::Engine> engine) { engine_for_testing() = std::move(engine); }

void AddDocumentScriptForTesting(std::string source) { scripts_for_testing().push_back(std::move(source)); }

void SetApplicationHandlerForTesting(app::ApplicationHandlerMaker make) {
  application_handler_for_testing() = std::move(make);
}

}  // namespace vorlena::platform::gtk

namespace vorlena::app {

Result<void> run(app::Launch launch) {
  using namespace platform::gtk;
  g_set_prgname(kProgramName);  // the window's class
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display: GTK could not be initialised"};

  Shell shell(std::move(launch));
  g_set_application_name(shell.launch.config.settings.product_name.c_str());
  shell.services =
      std::make_unique<app::Services>(shell.launch.config, shell.launch.key.text(), shell.launch.transport_script,
                                      bridge::PagePlatform::Linux, application_handler_for_testing(), body_parsing());
  shell.theme = std::make_unique<DesktopTheme>([&shell](engine::Theme theme) {
    for (auto& [label, window] : shell.windows) window->apply_theme(theme);
  });

  shell.engine = engine_for_testing() ? std::move(engine_for_testing()) : make_webkit_engine();
  const bool runtime_present = shell.engine->runtime_present();  // once, before any window
  shell.contexts = std::make_unique<engine::EnvironmentPool>(
      *shell.engine, engine::webview_automation_enabled(g_getenv("DESK_WEBVIEW_AUTOMATION")));
  shell.factory =
      std::make_unique<engine::WebViewFactory>(*shell.contexts, runtime_present, &show_missing_runtime_dialog);
  const guint term = g_unix_signal_add(SIGTERM, &on_quit_signal, &shell);
  const guint interrupt = g_unix_signal_add(SIGINT, &on_quit_signal, &shell);
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto& running = *static_cast<Shell*>(data);
        if (auto created = create_windows(running); !created) {
          running.fail("Failed to setup app: " + created.error().message);
        }
        return G_SOURCE_REMOVE;
      },
      &shell);

  shell.loop_running = true;
  gtk_main();
  shell.loop_running = false;
  g_source_remove(term);
  g_source_remove(interrupt);

  if (shell.failure) {
    std::fprintf(stderr, "%s\n", shell.failure->c_str());
    std::fflush(stderr);
    std::_Exit(kFailureStatus);
  }
  shell.windows.clear();
  return {};
}

}  // namespace vorlena::app
