// The shell as the end-to-end tests run it: the program's own code and
// built-in context, with the window pointed at the test's loopback service.
//   desk_e2e_shell --url <address> [--script <file>] [--no-runtime] [--grant-local-listen]
//                  [--key-file <path>] [--bench-commands]
// --grant-local-listen lets the shell's own origin listen for events, so a
// test page can see the window events (the built-in tables grant nothing).
// --key-file writes the run's invocation key to a new file that only this
// user can read, so a test can look for the key where it must never appear;
// the program itself never writes or shows the key.
// --ui-dump <path>: on SIGHUP the shell writes what its windows show to
// <path> (a new file each time, replaced whole): one line per visible window
// ("window <title>") and, under it, each visible label, button and progress
// bar ("  label <text>", "  button <text>", "  progress <fraction>"), so a
// test can read the indicators and prompts the shell puts on screen. On
// SIGWINCH it clicks the first visible button labelled as <path>.click says.
// --bench-commands adds application commands, granted to pages of the
// loopback service (http://127.0.0.1 and http://localhost, any port), so
// benchmarks and soak tests can drive large bodies through the page bridge:
//   bench_reply { size, kind }           replies with a body of that size;
//   bench_send  { size, kind, channel }  sends the body on the channel (a
//                                         "__CHANNEL__:<id>" string), drops the
//                                         channel (its end message) and
//                                         replies null;
//   bench_echo  <any payload>            replies with the payload: bytes as
//                                         bytes, JSON as its JSON text;
//   bench_later { ms, value }            replies with `value` after `ms`
//                                         milliseconds (a slow command);
//   bench_where <any payload>            replies with the page URL the call
//                                         was judged by.
// `kind` is "json" (the JSON text ["aaa…"], exactly `size` bytes, at least 4)
// or "bytes" (`size` bytes a to z repeated). Bodies of the queue's size go
// through the channel-data queue and the page's fetch, as for any command.
// The program itself never has these commands.
// SIGUSR2 makes the system's network monitor announce that the network is
// available (as it does when a connection comes back), which the real
// network of a test machine never does on cue.
#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/built_in_config.h"
#include "bridge/command_args.h"
#include "engine/engine.h"
#include "bridge/invocation_key.h"
#include "bridge/page_scripts/page_scripts.h"
#include "app/run.h"

namespace {

// An engine that is not installed: the shell must show its dialog and fail.
class AbsentEngine final : public vorlena::engine::Engine {
 public:
  bool runtime_present() override { return false; }
  vorlena::Result<std::shared_ptr<vorlena::engine::EngineEnvironment>> create_environment(
      const vorlena::engine::EnvironmentOptions&) override {
    return vorlena::Error{"no engine"};
  }
};

// Writes `key` to a file that must not exist yet, readable by this user only.
bool write_key_file(const std::string& path, const std::string& key) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  return ::close(fd) == 0 && written;
}

// A body of `size` bytes, made once per size and kind and kept in the form
// its reply takes; every reply gets its own copy (one memcpy), as a command
// that owns its data would hand it over.
vorlena::Result<vorlena::bridge::ChannelValue> bench_body(std::uint64_t size, const std::string& kind) {
  using namespace vorlena;
  constexpr std::uint64_t kLargest = std::uint64_t{256} << 20;
  if (size > kLargest) return Error{"bench: size is larger than 256 MiB"};
  if (kind != "json" && kind != "bytes") return Error{"bench: kind must be \"json\" or \"bytes\""};
  const bool json = kind == "json";
  if (json && size < 4) return Error{"bench: a JSON body has at least 4 bytes"};

  static std::mutex mutex;
  static std::map<std::pair<std::uint64_t, bool>, bridge::ChannelValue> made;
  std::lock_guard lock(mutex);
  auto found = made.find({size, json});
  if (found == made.end()) {
    std::string text(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    if (json) {
      text[0] = '[';
      text[1] = '"';
      text[size - 2] = '"';
      text[size - 1] = ']';
    }
    bridge::ChannelValue body = json ? bridge::ChannelValue{bridge::ReplyJson{std::move(text)}}
                                     : bridge::ChannelValue{bridge::ReplyBytes{engine::Bytes(text.begin(), text.end())}};
    found = made.emplace(std::pair{size, json}, std::move(body)).first;
  }
  return found->second;
}

vorlena::authority::ApplicationHandler bench_commands(std::shared_ptr<vorlena::bridge::ChannelDataQueue> queue) {
  using namespace vorlena;
  return [queue = std::move(queue)](bridge::CommandCall& call) {
    auto& body = call.request.body;
    if (call.command == "bench_echo") {
      if (auto* bytes = std::get_if<engine::Bytes>(&body)) {
        call.respond(bridge::ReplyBytes{std::move(*bytes)});
      } else {
        call.respond(bridge::ReplyJson{std::get<nlohmann::json>(body).dump()});
      }
      return true;
    }
    if (call.command == "bench_where") {
      call.respond(bridge::ReplyJson{nlohmann::json(call.request.page_url->href()).dump()});
      return true;
    }
    if (call.command == "bench_later") {
      auto ms = bridge::decode_arg<std::uint32_t>(body, call.command, "ms");
      auto value =
          ms ? bridge::decode_arg<nlohmann::json>(body, call.command, "value") : Result<nlohmann::json>(ms.error());
      if (!value) {
        call.respond(bridge::error_reply(value.error().message));
        return true;
      }
      auto* later = new std::pair<bridge::Responder, std::string>(std::move(call.respond), value->dump());
      g_timeout_add(
          *ms,
          +[](gpointer data) -> gboolean {
            std::unique_ptr<std::pair<bridge::Responder, std::string>> reply(
                static_cast<std::pair<bridge::Responder, std::string>*>(data));
            reply->first(bridge::ReplyJson{std::move(reply->second)});
            return G_SOURCE_REMOVE;
          },
          later);
      return true;
    }
    if (call.command != "bench_reply" && call.command != "bench_send") return false;
    auto size = bridge::decode_arg<std::uint64_t>(body, call.command, "size");
    auto kind = size ? bridge::decode_arg<std::string>(body, call.command, "kind") : Result<std::string>(size.error());
    auto value = kind ? bench_body(*size, *kind) : Result<bridge::ChannelValue>(kind.error());
    if (!value) {
      call.respond(bridge::error_reply(value.error().message));
      return true;
    }
    if (call.command == "bench_reply") {
      std::visit([&](auto& reply) { call.respond(std::move(reply)); }, *value);
      return true;
    }
    auto channel = bridge::decode_channel_arg(body, call.command, "channel", call.webview, queue);
    if (!channel) {
      call.respond(bridge::error_reply(channel.error().message));
      return true;
    }
    (*channel)->send(std::move(*value));
    channel->reset();  // the end message follows the body
    call.respond(bridge::ReplyJson{"null"});
    return true;
  };
}

void grant_to_loopback_pages(vorlena::config::CapabilitySet& capabilities, const std::string& command) {
  using namespace vorlena;
  for (const char* pattern : {"http://127.0.0.1:*/*", "http://localhost:*/*"}) {
    auto context = config::GrantOrigin::remote(pattern);
    if (!context) continue;
    config::CommandGrant grant;
    grant.origin = std::move(context).value();
    grant.windows = {"*"};
    grant.webviews = {"*"};
    capabilities.allow_table[command].push_back(std::move(grant));
  }
}

// What a window shows, as the --ui-dump file lists it.
void describe_widget(GtkWidget* widget, std::string& out) {
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) {
    out += std::string("  label ") + gtk_label_get_text(GTK_LABEL(widget)) + "\n";
  } else if (GTK_IS_BUTTON(widget)) {
    const char* label = gtk_button_get_label(GTK_BUTTON(widget));
    if (label) {
      gchar* plain = nullptr;
      pango_parse_markup(label, -1, '_', nullptr, &plain, nullptr, nullptr);
      out += std::string("  button ") + (plain ? plain : label) + "\n";
      g_free(plain);
      return;
    }
  } else if (GTK_IS_PROGRESS_BAR(widget)) {
    out += "  progress " + std::to_string(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget))) + "\n";
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child; child = child->next) describe_widget(GTK_WIDGET(child->data), out);
    g_list_free(children);
  }
}

// The first visible button under `widget` whose label is `label`.
GtkWidget* find_button(GtkWidget* widget, const std::string& label) {
  if (!gtk_widget_get_visible(widget)) return nullptr;
  if (GTK_IS_BUTTON(widget)) {
    const char* text = gtk_button_get_label(GTK_BUTTON(widget));
    if (text && label == text) return widget;
  }
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next) {
      found = find_button(GTK_WIDGET(child->data), label);
    }
    g_list_free(children);
  }
  return found;
}

// SIGWINCH (JavaScriptCore takes SIGUSR1): clicks the first visible button
// whose label <ui dump>.click names.
gboolean click_named_button(gpointer data) {
  const std::string& path = *static_cast<std::string*>(data);
  std::string label;
  std::getline(std::ifstream(path + ".click"), label);
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window; window = window->next) {
    if (GtkWidget* button = find_button(GTK_WIDGET(window->data), label)) {
      gtk_button_clicked(GTK_BUTTON(button));
      break;
    }
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

gboolean write_ui_dump(gpointer data) {
  const std::string& path = *static_cast<std::string*>(data);
  std::string out;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window; window = window->next) {
    GtkWidget* widget = GTK_WIDGET(window->data);
    if (!gtk_widget_get_visible(widget)) continue;
    const char* title = gtk_window_get_title(GTK_WINDOW(widget));
    out += std::string("window ") + (title ? title : "") + "\n";
    describe_widget(widget, out);
  }
  g_list_free(windows);
  const std::string temporary = path + ".tmp";
  std::ofstream(temporary, std::ios::binary | std::ios::trunc) << out;
  std::rename(temporary.c_str(), path.c_str());
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorlena;
  std::string address;
  std::string second_address;
  std::string key_file;
  static std::string ui_dump;
  bool grant_local_listen = false;
  bool bench_commands_on = false;
  std::vector<std::string> extra_scripts;
  std::unique_ptr<engine::Engine> engine;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--url" && i + 1 < argc) {
      address = argv[++i];
    } else if (arg == "--second-window" && i + 1 < argc) {
      second_address = argv[++i];
    } else if (arg == "--script" && i + 1 < argc) {
      std::ifstream file(argv[++i], std::ios::binary);
      extra_scripts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } else if (arg == "--key-file" && i + 1 < argc) {
      key_file = argv[++i];
    } else if (arg == "--ui-dump" && i + 1 < argc) {
      ui_dump = argv[++i];
    } else if (arg == "--grant-local-listen") {
      grant_local_listen = true;
    } else if (arg == "--bench-commands") {
      bench_commands_on = true;
    } else if (arg == "--no-runtime") {
      engine = std::make_unique<AbsentEngine>();
    }
  }

  auto built = config::build_built_in_config();
  if (!built) {
    std::fprintf(stderr, "context: %s\n", built.error().message.c_str());
    return 101;
  }
  config::BuiltInConfig ctx = std::move(built).value();
  if (!address.empty()) {
    auto url = config::WindowUrl::external(address);
    if (!url) {
      std::fprintf(stderr, "bad --url: %s\n", url.error().message.c_str());
      return 2;
    }
    ctx.settings.app.windows.at(0).url = std::move(url).value();
  }

  // A second window, "second", titled "Second", of the same data folder.
  if (!second_address.empty()) {
    auto url = config::WindowUrl::external(second_address);
    if (!url) {
      std::fprintf(stderr, "bad --second-window: %s\n", url.error().message.c_str());
      return 2;
    }
    auto second = ctx.settings.app.windows.at(0);
    second.label = "second";
    second.title = "Second";
    second.url = std::move(url).value();
    ctx.settings.app.windows.push_back(std::move(second));
  }

  if (grant_local_listen) {
    config::CommandGrant grant;
    grant.origin.kind = config::GrantOrigin::Kind::Local;
    grant.windows = {"*"};
    grant.webviews = {"*"};
    ctx.capabilities.allow_table["plugin:event|listen"].push_back(grant);
  }

  if (bench_commands_on) {
    for (const char* command : {"bench_reply", "bench_send", "bench_echo", "bench_later", "bench_where"}) {
      grant_to_loopback_pages(ctx.capabilities, command);
    }
  }

  if (!ui_dump.empty()) {
    g_unix_signal_add(SIGHUP, &write_ui_dump, &ui_dump);
    g_unix_signal_add(SIGWINCH, &click_named_button, &ui_dump);
  }
  g_unix_signal_add(
      SIGUSR2,
      +[](gpointer) -> gboolean {
        g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
        return G_SOURCE_CONTINUE;
      },
      nullptr);

  auto generated = bridge::InvocationKey::generate();
  if (!generated) {
    std::fprintf(stderr, "%s\n", generated.error().message.c_str());
    return 101;
  }
  bridge::InvocationKey key = std::move(generated).value();
  if (!key_file.empty() && !write_key_file(key_file, key.text())) {
    std::perror("--key-file");
    return 2;
  }
  std::string transport = bridge::render_transport_script(key.text(), bridge::PagePlatform::Linux);
  const auto failed = app::run(app::Launch{
      .key = std::move(key),
      .transport_script = std::move(transport),
      .config = std::move(ctx),
      .engine = std::move(engine),
      .extra_document_scripts = std::move(extra_scripts),
      .application_handler = bench_commands_on ? app::ApplicationHandlerMaker(&bench_commands) : nullptr,
  });
  if (!failed) return 0;
  if (failed->kind == app::RunFailure::Kind::CouldNotStart) {
    std::fprintf(stderr, "error while running vorlena desktop: %s\n", failed->message.c_str());
  } else {
    std::fprintf(stderr, "%s\n", failed->message.c_str());
  }
  return 101;
}
