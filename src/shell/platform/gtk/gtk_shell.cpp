// The shell run on Linux: the GTK loop on the main thread, the window of the
// built-in definition with its WebKitGTK web view, and the lifecycle that
// turns native window activity into page-visible events and an exit status.
#include "shell/platform/gtk/gtk_shell.h"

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

#include "shell/authority.h"
#include "shell/engine_contexts.h"
#include "shell/engine_view_factory.h"
#include "shell/events.h"
#include "shell/local_origin.h"
#include "shell/page_scripts.h"
#include "shell/platform/gtk/missing_runtime_dialog.h"
#include "shell/platform/gtk/theme.h"
#include "shell/platform/gtk/ui_thread.h"
#include "shell/platform/gtk/webkit_engine.h"
#include "shell/shell_core.h"
#include "shell/shell_run.h"

namespace vorlena::shell::gtk {
namespace {

constexpr int kFailureStatus = 101;
constexpr char kProgramName[] = "vorlena-desktop";

std::unique_ptr<Engine>& engine_for_testing() {
  static std::unique_ptr<Engine> engine;
  return engine;
}

ApplicationHandlerMaker& application_handler_for_testing() {
  static ApplicationHandlerMaker make;
  return make;
}

std::vector<std::string>& scripts_for_testing() {
  static std::vector<std::string> scripts;
  return scripts;
}

window_events::Theme to_event_theme(Theme theme) {
  return theme == Theme::Dark ? window_events::Theme::Dark : window_events::Theme::Light;
}

class ShellWindow;

// A window as the core sees it.
class CoreWindow final : public Window {
 public:
  explicit CoreWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }

 private:
  const std::string label_;
};

// A web view as the core sees it. Scripts from any thread go to the engine
// view on the UI thread, as long as it lives.
class CoreWebview final : public Webview, public std::enable_shared_from_this<CoreWebview> {
 public:
  CoreWebview(std::string label, std::weak_ptr<CoreWindow> window) : label_(std::move(label)), window_(std::move(window)) {}
  std::string label() const override { return label_; }
  std::shared_ptr<Window> window() const override { return window_.lock(); }
  void evaluate_script(std::string script) override {
    run_on_ui_thread([self = weak_from_this(), script = std::move(script)] {
      auto me = self.lock();
      if (!me) return;
      if (auto view = me->engine_view_.lock()) view->evaluate_script(script);
    });
  }
  void attach(std::weak_ptr<EngineView> view) { engine_view_ = std::move(view); }

 private:
  const std::string label_;
  std::weak_ptr<CoreWindow> window_;
  std::weak_ptr<EngineView> engine_view_;  // UI thread only
};

// Everything the run holds, owned by run_shell's frame.
struct Shell {
  explicit Shell(ShellLaunch l) : launch(std::move(l)) {}

  ShellLaunch launch;
  std::shared_ptr<EventListeners> listeners = std::make_shared<EventListeners>();
  std::unique_ptr<Authority> authority;
  std::unique_ptr<ShellCore> core;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<EngineContexts> contexts;
  std::unique_ptr<EngineViewFactory> factory;
  std::unique_ptr<DesktopTheme> theme;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows;  // the window table
  std::optional<std::string> failure;                           // carried out of the loop; status 101
  bool loop_running = false;

  void announce(const Announcement& announcement) { listeners->emit(announcement); }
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
  ShellWindow(Shell& shell, const context::MainWindowSpec& spec)
      : shell_(shell), spec_(spec), core_window_(std::make_shared<CoreWindow>(spec.label)) {}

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
    connect("focus-in-event", G_CALLBACK(&ShellWindow::on_focus_in));
    connect("focus-out-event", G_CALLBACK(&ShellWindow::on_focus_out));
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
    data_folder_ = engine_data_folder(data_home && *data_home ? std::optional<std::filesystem::path>(data_home)
                                                              : std::nullopt,
                                      shell_.launch.context.settings.identifier,
                                      spec_.data_directory ? std::optional<std::filesystem::path>(*spec_.data_directory)
                                                           : std::nullopt);
    if (!data_folder_) return {};
    return create_data_folder(*data_folder_);
  }

  Result<void> create_webview() {
    const Theme theme = current_theme();
    EngineViewPlan plan;
    plan.label = spec_.label;
    plan.environment.data_folder = data_folder_;
    if (const char* cache_home = g_get_user_cache_dir(); cache_home && *cache_home) {
      plan.environment.cache_folder = std::filesystem::path(cache_home) / shell_.launch.context.settings.identifier;
    }
    plan.settings.user_agent = spec_.user_agent;
    plan.settings.zoom_hotkeys = spec_.zoom_hotkeys_enabled;
    plan.settings.javascript = !spec_.javascript_disabled;
    plan.settings.general_autofill = spec_.general_autofill_enabled;
    plan.settings.incognito = spec_.incognito;
    if (spec_.background_color) {
      const auto& c = *spec_.background_color;
      plan.settings.background_rgba = (std::uint32_t{c.red} << 24) | (std::uint32_t{c.green} << 16) |
                                      (std::uint32_t{c.blue} << 8) | c.alpha;
    }
    plan.settings.theme = theme;
    plan.settings.take_file_drops = spec_.drag_drop_enabled;
    plan.url = first_address();
    auto initial = url::Url::parse(plan.url);
    window_origin_ = initial ? window_origin(*initial, SchemeUrlForm::CustomSchemeLocalhost, spec_.use_https_scheme)
                             : std::string("null");
    plan.scripts = page_scripts_for(spec_.label);
    for (const auto& script : scripts_for_testing()) plan.scripts.push_back(script);

    core_webview_ = std::make_shared<CoreWebview>(spec_.label, core_window_);
    auto view = shell_.factory->create(window_, plan, hooks());
    if (!view) return view.error();
    engine_view_ = std::shared_ptr<EngineView>(std::move(view).value());
    core_webview_->attach(engine_view_);
    return {};
  }

  void announce_created() {
    shell_.announce(window_events::window_created(spec_.label));
    shell_.announce(window_events::webview_created(spec_.label));
  }

  void destroy() {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  }

  void apply_theme(Theme theme) {
    if (spec_.requested_theme()) return;  // the definition fixes it
    if (engine_view_) engine_view_->set_preferred_color_scheme(theme);
    shell_.announce(window_events::theme_changed(spec_.label, to_event_theme(theme)));
  }

 private:
  Theme current_theme() const {
    if (auto fixed = spec_.requested_theme()) return *fixed == context::Theme::Dark ? Theme::Dark : Theme::Light;
    return shell_.theme->current();
  }

  // The window's address: an absolute URL as it is, a local path on the local origin.
  std::string first_address() const {
    if (spec_.url.kind() == context::WindowUrl::Kind::External) return spec_.url.text();
    std::string path = spec_.url.text();
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    return "desk://localhost/" + path;  // the scheme itself is the secure context here
  }

  std::vector<std::string> page_scripts_for(const std::string& label) const {
    PageScriptSettings settings;
    settings.platform = PagePlatform::Linux;
    settings.use_https_scheme = spec_.use_https_scheme;
    settings.window_label = label;
    settings.webview_label = label;
    settings.freeze_prototype = shell_.launch.context.settings.app.security.freeze_prototype;
    return render_page_scripts(settings, shell_.launch.transport_script);
  }

  EngineViewHooks hooks() {
    EngineViewHooks hooks;
    std::weak_ptr<CoreWebview> weak = core_webview_;
    Shell* shell = &shell_;
    const auto& assets = shell_.launch.context.assets;
    hooks.schemes["desk"] = [origin = window_origin_, &assets](SchemeRequest request, SchemeResponder respond) {
      respond(serve_local_origin(request.url, origin,
                                 [&assets](std::string_view key) { return assets.get(key); }));
    };
    hooks.schemes["ipc"] = [shell, weak](SchemeRequest request, SchemeResponder respond) {
      guarded(*shell, [&] { shell->core->handle_ipc_request(std::move(request), weak, std::move(respond)); });
    };
    hooks.on_message = [shell, weak](std::string text, std::string url) {
      guarded(*shell, [&] {
        if (auto webview = weak.lock()) shell->core->handle_posted_message(text, url, webview);
      });
    };
    hooks.on_navigation = [](const std::string&) { return true; };  // every navigation stays in the window
    hooks.on_new_window = [](const std::string&) {};                  // nothing opens
    hooks.on_close = [this] {
      // Only the web view goes; the empty window stays until the user closes it.
      post_to_ui_thread([this] {
        if (!engine_view_) return;
        engine_view_->detach();
        shell_.contexts->release(data_folder_, spec_.label);
        engine_view_.reset();
      });
    };
    hooks.on_drag = [this](const DragEvent& event) {
      guarded(shell_, [&] { announce_drag(event); });
    };
    return hooks;
  }

  void announce_drag(const DragEvent& event) {
    const window_events::Position position{event.x, event.y};
    switch (event.kind) {
      case DragEvent::Kind::Enter:
        shell_.announce(window_events::drag_entered(spec_.label, event.paths, position));
        break;
      case DragEvent::Kind::Over:
        shell_.announce(window_events::drag_over(spec_.label, position));
        break;
      case DragEvent::Kind::Drop:
        shell_.announce(window_events::drag_dropped(spec_.label, event.paths, position));
        break;
      case DragEvent::Kind::Leave:
        shell_.announce(window_events::drag_left(spec_.label));
        break;
    }
  }

  void set_icon() {
    const auto& icon = shell_.launch.context.default_window_icon;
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
      // A page that listens on this window itself decides the close.
      const bool prevented = self->shell_.listeners->prevents_close(self->spec_.label);
      self->shell_.announce(window_events::close_requested(self->spec_.label));
      if (!prevented) self->destroy();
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
      if (self->core_webview_) shell.listeners->forget(*self->core_webview_);
      shell.announce(window_events::destroyed(label));
    });
    // The window's own handlers go with it; the record goes at the next turn.
    for (gulong id : self->handlers_) g_signal_handler_disconnect(self->window_, id);
    self->handlers_.clear();
    post_to_ui_thread([&shell, label] { shell.window_gone(label); });
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, ShellWindow* self) {
    self->guarded_bool([&] {
      const int scale = self->scale_;
      if (event->width != self->width_ || event->height != self->height_) {
        self->width_ = event->width;
        self->height_ = event->height;
        self->shell_.announce(window_events::resized(self->spec_.label, static_cast<std::uint32_t>(event->width * scale),
                                                     static_cast<std::uint32_t>(event->height * scale)));
      }
      int x = 0;
      int y = 0;
      gtk_window_get_position(self->window_, &x, &y);
      if (!self->position_known_ || x != self->x_ || y != self->y_) {
        self->position_known_ = true;
        self->x_ = x;
        self->y_ = y;
        self->shell_.announce(window_events::moved(self->spec_.label, x * scale, y * scale));
      }
      return false;
    });
    return FALSE;  // GTK still lays the window out
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, ShellWindow* self) {
    self->guarded_bool([&] {
      self->shell_.announce(window_events::focused(self->spec_.label));
      return false;
    });
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, ShellWindow* self) {
    self->guarded_bool([&] {
      self->shell_.announce(window_events::blurred(self->spec_.label));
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
      self->shell_.announce(window_events::scale_changed(self->spec_.label, self->scale_,
                                                         static_cast<std::uint32_t>(width * self->scale_),
                                                         static_cast<std::uint32_t>(height * self->scale_)));
      return false;
    });
  }

  template <class Work>
  bool guarded_bool(Work&& work) {
    return guarded(shell_, std::forward<Work>(work));
  }

  Shell& shell_;
  const context::MainWindowSpec& spec_;
  std::shared_ptr<CoreWindow> core_window_;
  std::shared_ptr<CoreWebview> core_webview_;
  std::shared_ptr<EngineView> engine_view_;
  std::optional<std::filesystem::path> data_folder_;
  std::string window_origin_;
  GtkWindow* window_ = nullptr;
  std::vector<gulong> handlers_;
  int scale_ = 1;
  int width_ = -1;
  int height_ = -1;
  int x_ = 0;
  int y_ = 0;
  bool position_known_ = false;
};

void Shell::window_gone(const std::string& label) {
  windows.erase(label);
  // The last window is gone: the exit request, which nothing in this program prevents.
  if (windows.empty() && loop_running) gtk_main_quit();
}

// Creates every window of the settings whose `create` is set, in order.
Result<void> create_windows(Shell& shell) {
  for (const auto& spec : shell.launch.context.settings.app.windows) {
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

void SetEngineForTesting(std::unique_ptr<Engine> engine) { engine_for_testing() = std::move(engine); }

void AddDocumentScriptForTesting(std::string source) { scripts_for_testing().push_back(std::move(source)); }

void SetApplicationHandlerForTesting(ApplicationHandlerMaker make) {
  application_handler_for_testing() = std::move(make);
}

}  // namespace vorlena::shell::gtk

namespace vorlena::shell {

Result<void> run_shell(ShellLaunch launch) {
  using namespace gtk;
  g_set_prgname(kProgramName);  // the window's class
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display: GTK could not be initialised"};

  Shell shell(std::move(launch));
  g_set_application_name(shell.launch.context.settings.product_name.c_str());
  shell.core = std::make_unique<ShellCore>(
      shell.launch.key.text(), [&shell](std::shared_ptr<Webview> webview, InvocationRequest request, Responder respond) {
        shell.authority->invoke(std::move(webview), std::move(request), std::move(respond));
      });
  Authority::Options options;
  options.url_form = SchemeUrlForm::CustomSchemeLocalhost;
  if (auto& make = application_handler_for_testing()) options.application_handler = make(shell.core->channel_data());
  shell.authority = std::make_unique<Authority>(shell.launch.context.capabilities, std::move(options));
  register_builtin_groups(shell.authority->groups(), std::make_shared<EventGroup>(shell.listeners),
                          shell.core->channel_group());
  shell.authority->schemes().add("desk");
  shell.authority->schemes().add("ipc");

  shell.engine = engine_for_testing() ? std::move(engine_for_testing()) : make_webkit_engine();
  const bool runtime_present = shell.engine->runtime_present();  // once, before any window
  shell.contexts = std::make_unique<EngineContexts>(*shell.engine,
                                                    webview_automation_enabled(g_getenv("DESK_WEBVIEW_AUTOMATION")));
  shell.factory = std::make_unique<EngineViewFactory>(*shell.contexts, runtime_present, &show_missing_runtime_dialog);
  shell.theme = std::make_unique<DesktopTheme>([&shell](Theme theme) {
    for (auto& [label, window] : shell.windows) window->apply_theme(theme);
  });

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

}  // namespace vorlena::shell
