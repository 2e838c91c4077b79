#include "platform/gtk/browser/downloads/downloads.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/browser/downloads/download_names.h"
#include "platform/gtk/browser/permissions/permission_prompts.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/translate.h"
#include "platform/gtk/webkit/webkit_view.h"
#include "platform/gtk/webkit/webkit_workarounds.h"

namespace vorlena::platform::gtk {
namespace {

namespace fs = std::filesystem;

constexpr char kIndicatorKey[] = "desk-download-indicator";
constexpr char kRowKey[] = "desk-download-row";
constexpr char kMoreKey[] = "desk-download-more";
constexpr char kPageKey[] = "desk-download-page";
// The navigations a page started last, whose downloads are told apart by
// whether the user's click started them.
constexpr std::size_t kRememberedActions = 16;
constexpr char kPartSuffix[] = ".part";
// The indicator shows this many rows, the newest, and counts the rest
// still running; finished rows beyond this many go, oldest first.
constexpr int kMostRows = 4;

constexpr char kIndicatorCss[] =
    ".desk-downloads { background-color: @theme_bg_color; border: 1px solid @borders; border-radius: 6px;"
    " padding: 6px 10px; margin: 12px; box-shadow: 0 2px 6px alpha(black, 0.25); }"
    ".desk-download-status { opacity: 0.75; font-size: smaller; }";

// Every path a download in flight has chosen, final and partial: two
// downloads of one name at once must not pick the same file.
std::set<fs::path>& reserved_paths() {
  static std::set<fs::path> paths;
  return paths;
}

bool path_taken(const fs::path& path) {
  std::error_code error;
  return reserved_paths().count(path) || fs::exists(fs::symlink_status(path, error));
}

// Renames without ever replacing a file that appeared meanwhile. Falls back
// to link and unlink where the file system has no RENAME_NOREPLACE.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

void apply_css(GtkWidget* widget, GtkCssProvider* css, const char* style_class) {
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (style_class) gtk_style_context_add_class(style, style_class);
}

GtkCssProvider* indicator_css() {
  static GtkCssProvider* css = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kIndicatorCss, -1, nullptr);
    return provider;
  }();
  return css;
}

// One download's line in the indicator: its name, what it is doing, a bar,
// and the buttons that fit its state.
struct Row {
  GtkWidget* box = nullptr;  // owns this record
  GtkLabel* name = nullptr;
  GtkLabel* status = nullptr;
  GtkProgressBar* bar = nullptr;
  GtkWidget* cancel = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* show_folder = nullptr;
  GtkWidget* dismiss = nullptr;
  WebKitDownload* download = nullptr;  // while it runs: its transfer's, which clears this when it ends
  fs::path file;                       // once it is saved
};

void update_indicator_visibility(GtkWidget* list) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(list));
  GtkWidget* frame = gtk_widget_get_parent(list);
  if (frame) gtk_widget_set_visible(frame, children != nullptr);
  g_list_free(children);
}

void remove_row(Row* row) {
  GtkWidget* list = gtk_widget_get_parent(row->box);
  gtk_widget_destroy(row->box);  // frees the row
  if (list) update_indicator_visibility(list);
}

// Drops the oldest finished rows beyond the most the indicator shows, shows
// the newest rows up to that many, and counts the hidden ones (running
// downloads) under them.
void trim_rows(GtkWidget* list) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(list));
  int count = static_cast<int>(g_list_length(children));
  for (GList* child = children; child && count > kMostRows; child = child->next) {
    auto* row = static_cast<Row*>(g_object_get_data(G_OBJECT(child->data), kRowKey));
    if (row && !row->download) {
      gtk_widget_destroy(row->box);
      child->data = nullptr;
      --count;
    }
  }
  int hidden = 0;
  int left = count;  // rows from this one to the newest
  for (GList* child = children; child; child = child->next) {
    if (!child->data) continue;
    const bool shown = left-- <= kMostRows;
    gtk_widget_set_visible(GTK_WIDGET(child->data), shown);
    if (!shown) ++hidden;
  }
  g_list_free(children);
  if (auto* more = static_cast<GtkLabel*>(g_object_get_data(G_OBJECT(list), kMoreKey))) {
    gtk_label_set_text(more, hidden ? format_text(_("More downloads running: %d"), hidden).c_str() : "");
    gtk_widget_set_visible(GTK_WIDGET(more), hidden > 0);
  }
}

void show_uri(Row* row, const std::string& uri) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(row->box);
  g_autoptr(GError) error = nullptr;
  if (!gtk_show_uri_on_window(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, uri.c_str(), GDK_CURRENT_TIME,
                              &error)) {
    gtk_label_set_text(row->status, format_text(_("Could not open it: %s"), error->message).c_str());
  }
}

std::string file_uri(const fs::path& path) {
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  return uri ? uri : "";
}

// True when opening `file` may run code: its name says so (programs,
// installers, scripts, launchers), or the desktop types its name and first
// bytes as something that can be executed. Text types count only by name:
// the desktop calls every text file executable, as a script may be one.
bool runs_code(const fs::path& file) {
  if (runs_code_when_opened(file.filename().string())) return true;
  guchar head[4096];
  gsize length = 0;
  if (FILE* stream = std::fopen(file.c_str(), "rb")) {
    length = std::fread(head, 1, sizeof head, stream);
    std::fclose(stream);
  }
  g_autofree gchar* type = g_content_type_guess(file.c_str(), head, length, nullptr);
  return type && g_content_type_can_be_executable(type) && !g_str_has_prefix(type, "text/");
}

// Opens the row's file with the desktop's program for it; a file that may
// run code asks first, naming the file and the risk.
void open_file(Row* row) {
  if (!runs_code(row->file)) {
    show_uri(row, file_uri(row->file));
    return;
  }
  GtkWidget* toplevel = gtk_widget_get_toplevel(row->box);
  g_autofree gchar* name = g_filename_display_basename(row->file.c_str());
  GtkWidget* dialog = gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                             format_text(_("Open “%s”?"), name).c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      _("This file can run programs on your computer when it is opened, and a program from a site can harm "
        "your files. Open it only if you trust the site it came from."));
  gtk_window_set_title(GTK_WINDOW(dialog), _("Open a file that runs programs"));
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("Cancel"), GTK_RESPONSE_CANCEL, _("Open anyway"), GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // The row may leave the list while the question is open: its box is held,
  // and a box no longer in the list has no row to show a status in.
  struct Asking {
    GObjectRef<GtkWidget> box;
    fs::path file;
  };
  auto* asking = new Asking{retain_ref(row->box), row->file};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, Asking* a) {
        gtk_widget_destroy(GTK_WIDGET(d));
        if (response != GTK_RESPONSE_ACCEPT) return;
        auto* still = static_cast<Row*>(g_object_get_data(G_OBJECT(a->box.get()), kRowKey));
        if (still && gtk_widget_get_parent(a->box.get())) {
          show_uri(still, file_uri(a->file));
        } else {
          gtk_show_uri_on_window(nullptr, file_uri(a->file).c_str(), GDK_CURRENT_TIME, nullptr);
        }
      }),
      asking, +[](gpointer data, GClosure*) { delete static_cast<Asking*>(data); }, static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

GtkWidget* make_button(const char* label, GCallback clicked, Row* row) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  g_signal_connect_swapped(button, "clicked", clicked, row);
  return button;
}

// A new row at the end of `list`, showing `name`, for `download` (running).
Row* add_row(GtkWidget* list, const std::string& name, WebKitDownload* download) {
  auto* row = new Row;
  row->download = download;  // before the trim: a running row is never dropped
  row->box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  g_object_set_data_full(G_OBJECT(row->box), kRowKey, row, [](gpointer data) { delete static_cast<Row*>(data); });

  GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  row->name = GTK_LABEL(gtk_label_new(name.c_str()));
  gtk_label_set_ellipsize(row->name, PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(row->name, 32);
  gtk_label_set_xalign(row->name, 0);
  row->status = GTK_LABEL(gtk_label_new(_("Starting…")));
  gtk_label_set_xalign(row->status, 0);
  gtk_label_set_ellipsize(row->status, PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(row->status, 40);
  apply_css(GTK_WIDGET(row->status), indicator_css(), "desk-download-status");
  row->bar = GTK_PROGRESS_BAR(gtk_progress_bar_new());
  gtk_container_add(GTK_CONTAINER(text), GTK_WIDGET(row->name));
  gtk_container_add(GTK_CONTAINER(text), GTK_WIDGET(row->status));
  gtk_container_add(GTK_CONTAINER(text), GTK_WIDGET(row->bar));
  gtk_box_pack_start(GTK_BOX(row->box), text, TRUE, TRUE, 0);

  row->cancel = make_button(_("Cancel"), G_CALLBACK(+[](Row* r) {
                              if (r->download) webkit_download_cancel(r->download);
                            }),
                            row);
  row->open = make_button(_("Open"), G_CALLBACK(&open_file), row);
  row->show_folder =
      make_button(_("Show in folder"), G_CALLBACK(+[](Row* r) { show_uri(r, file_uri(r->file.parent_path())); }), row);
  row->dismiss = make_button("×", G_CALLBACK(+[](Row* r) { remove_row(r); }), row);
  gtk_widget_set_tooltip_text(row->dismiss, _("Remove from the list"));
  gtk_button_set_relief(GTK_BUTTON(row->dismiss), GTK_RELIEF_NONE);
  for (GtkWidget* button : {row->cancel, row->open, row->show_folder, row->dismiss}) {
    gtk_box_pack_start(GTK_BOX(row->box), button, FALSE, FALSE, 0);
  }

  gtk_widget_show_all(row->box);
  gtk_widget_hide(row->open);
  gtk_widget_hide(row->show_folder);
  gtk_widget_hide(row->dismiss);
  gtk_container_add(GTK_CONTAINER(list), row->box);
  trim_rows(list);
  update_indicator_visibility(list);
  return row;
}

// The indicator's list of `web_view`, while its window lasts.
GtkWidget* indicator_of(WebKitWebView* web_view) {
  if (!web_view) return nullptr;
  auto* list = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(web_view), kIndicatorKey));
  if (!list || gtk_widget_in_destruction(list) || !gtk_widget_get_parent(list)) return nullptr;
  return list;
}

// The tag of a name when a hundred numbered ones are taken: the time, to
// the millisecond.
std::string time_tag() {
  g_autoptr(GDateTime) now = g_date_time_new_now_local();
  g_autofree gchar* text = g_date_time_format(now, "%Y-%m-%d %H.%M.%S");
  return std::string(text ? text : "") + "." + std::to_string(g_date_time_get_microsecond(now) / 1000);
}

std::string size_text(guint64 bytes) {
  g_autofree gchar* text = g_format_size(bytes);
  return text;
}

}  // namespace

// One download from its start to its end.
struct Downloads::Transfer {
  GObjectRef<WebKitDownload> download;
  std::vector<gulong> handlers;
  GObjectRef<GtkWidget> row_box;  // the row may leave its window first
  Row* row = nullptr;
  fs::path final_path;
  fs::path part_path;
  std::optional<std::string> failure;  // the shell's own reason, over the engine's
  bool failed = false;
  bool ask_first = false;  // the page's second download without a click: the user is asked
  PermissionPrompts* prompts = nullptr;

  explicit Transfer(WebKitDownload* d) : download(retain_ref(d)) {}

  ~Transfer() {
    disconnect();
    release_names();
    if (row) row->download = nullptr;
    // row_box, then download, go with their holders: the row goes with its box.
  }

  void disconnect() {
    for (gulong id : handlers) g_signal_handler_disconnect(download.get(), id);
    handlers.clear();
  }

  void release_names() {
    if (!final_path.empty()) reserved_paths().erase(final_path);
    if (!part_path.empty()) reserved_paths().erase(part_path);
  }

  // The row while it is in its window's list. A window that closed took the
  // row's labels and buttons with it (only the box is held): the download
  // goes on without a row.
  Row* live_row() {
    if (row && !gtk_widget_get_parent(row->box)) {
      row->download = nullptr;
      row = nullptr;
    }
    return row;
  }

  void show_status(const std::string& text) {
    if (live_row()) gtk_label_set_text(row->status, text.c_str());
  }

  void show_progress() {
    if (!live_row()) return;
    const guint64 received = webkit_download_get_received_data_length(download.get());
    WebKitURIResponse* response = webkit_download_get_response(download.get());
    const guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
    if (total > 0) {
      // TRANSLATORS: the bytes received of the whole download's size: "1.2 MB of 3.4 MB".
      show_status(format_text(_("%s of %s"), size_text(received).c_str(), size_text(total).c_str()));
      gtk_progress_bar_set_fraction(row->bar, std::min(1.0, webkit_download_get_estimated_progress(download.get())));
    } else {
      show_status(size_text(received));
      gtk_progress_bar_pulse(row->bar);
    }
  }

  void end_row() {
    if (!live_row()) return;
    gtk_widget_hide(row->cancel);
    gtk_widget_hide(GTK_WIDGET(row->bar));
    gtk_widget_show(row->dismiss);
    row->download = nullptr;
    if (GtkWidget* list = gtk_widget_get_parent(row->box)) trim_rows(list);
  }

  // Chooses the file: a free name in the download folder, and the partial
  // file the engine writes first. False when the folder cannot be made.
  bool choose_destination(const char* suggested) {
    const char* desktop_dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const fs::path folder =
        download_folder(desktop_dir ? std::optional<fs::path>(desktop_dir) : std::nullopt, g_get_home_dir());
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
      failure = format_text(_("could not make the download folder %s: %s"), folder.c_str(), std::strerror(errno));
      return false;
    }
    const std::string safe = safe_download_name(suggested ? suggested : "");
    const std::optional<std::string> free = unused_name(
        safe, [&](const std::string& n) { return path_taken(folder / n) || path_taken(folder / (n + kPartSuffix)); },
        time_tag());
    if (!free) {
      failure = format_text(_("no free name for %s in %s"), safe.c_str(), folder.c_str());
      return false;
    }
    const std::string& name = *free;
    final_path = folder / name;
    part_path = folder / (name + kPartSuffix);
    reserved_paths().insert(final_path);
    reserved_paths().insert(part_path);
    if (live_row()) gtk_label_set_text(row->name, name.c_str());
    return true;
  }

  // A body cut short by the server, which the engine reports as finished:
  // such a file is not kept.
  std::optional<std::string> cut_short() const {
    const auto cut = download_cut_short(download.get());
    if (!cut) return std::nullopt;
    return format_text(_("the connection closed after %s of %s"), size_text(cut->received).c_str(),
                       size_text(cut->expected).c_str());
  }

  // The complete file takes its final name; a name taken meanwhile moves it
  // to the next free one.
  void finish_file() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const int error = rename_no_replace(part_path, final_path);
      if (error == 0) {
        if (live_row()) {
          row->file = final_path;
          gtk_label_set_text(row->name, final_path.filename().c_str());
          gtk_widget_show(row->open);
          gtk_widget_show(row->show_folder);
        }
        std::error_code ignored;
        const auto size = fs::file_size(final_path, ignored);
        show_status(format_text(_("Done, %s"), size_text(ignored ? 0 : size).c_str()));
        return;
      }
      if (error != EEXIST) {
        ::unlink(part_path.c_str());
        show_status(format_text(_("Failed: could not save %s: %s"), final_path.filename().c_str(),
                                std::strerror(error)));
        return;
      }
      reserved_paths().erase(final_path);
      const fs::path folder = final_path.parent_path();
      const std::optional<std::string> free = unused_name(
          final_path.filename().string(), [&](const std::string& n) { return path_taken(folder / n); }, time_tag());
      if (!free) break;
      final_path = folder / *free;
      reserved_paths().insert(final_path);
    }
    ::unlink(part_path.c_str());
    show_status(format_text(_("Failed: no free name for %s"), final_path.filename().c_str()));
  }
};

namespace {

std::set<Downloads::Transfer*>& transfers() {
  static std::set<Downloads::Transfer*> running;
  return running;
}

void end_transfer(Downloads::Transfer* transfer) {
  transfers().erase(transfer);
  delete transfer;
}

Downloads::Transfer* transfer_of(WebKitDownload* download) {
  for (Downloads::Transfer* transfer : transfers()) {
    if (transfer->download.get() == download) return transfer;
  }
  return nullptr;
}

void save(Downloads::Transfer* transfer, const std::string& suggested) {
  WebKitDownload* download = transfer->download.get();
  if (!transfer->choose_destination(suggested.c_str())) {
    webkit_download_cancel(download);
    return;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  const std::string uri = file_uri(transfer->part_path);
  webkit_download_set_destination(download, uri.c_str());
}

// What a page's downloads have been so far: its document, how many it
// started without a click, and its last navigations with whether a click
// started them.
struct PageDownloads {
  std::uint64_t document = 0;
  int without_click = 0;
  std::deque<std::pair<std::string, bool>> actions;  // (address, by the user's click)
};

PageDownloads* page_downloads(WebKitWebView* web_view) {
  return web_view ? static_cast<PageDownloads*>(g_object_get_data(G_OBJECT(web_view), kPageKey)) : nullptr;
}

// The first download a page starts without the user's click goes ahead; for
// every later one the user is asked, as browsers do. True when this one is
// to be asked about.
bool needs_asking(WebKitDownload* download) {
  WebKitWebView* web_view = webkit_download_get_web_view(download);
  PageDownloads* page = page_downloads(web_view);
  const WebKitView* view = web_view ? WebKitView::from(web_view) : nullptr;
  if (!page || !view) return false;
  const std::uint64_t document = view->top_document().generation();
  if (page->document != document) {
    page->document = document;
    page->without_click = 0;
  }
  WebKitURIRequest* request = webkit_download_get_request(download);
  const std::string uri = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  for (auto action = page->actions.rbegin(); action != page->actions.rend(); ++action) {
    if (action->first == uri) {
      if (action->second) return false;
      break;
    }
  }
  return ++page->without_click > 1;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, Downloads::Transfer* transfer) {
  WebKitWebView* web_view = webkit_download_get_web_view(download);
  if (!transfer->ask_first || !web_view || !transfer->prompts) {
    save(transfer, suggested ? suggested : "");
    return TRUE;
  }
  // Held until the answer: the engine waits for the destination.
  // https://webkitgtk.org/reference/webkit2gtk/stable/signal.Download.decide-destination.html
  PermissionPrompts::Texts texts{
      _("Downloads"),
      [](const std::string& site) { return format_text(_("%s wants to download multiple files"), site.c_str()); },
      [](const std::string&) { return std::string(_("Your answer is remembered for this site.")); },
      /*join_repeats=*/true,
      /*even_while_navigating=*/true,
  };
  auto held = std::make_shared<GObjectRef<WebKitDownload>>(retain_ref(download));
  transfer->prompts->ask(web_view, SitePermission::MultipleDownloads, texts,
                         [held, name = std::string(suggested ? suggested : "")](bool allow) {
                           Downloads::Transfer* waiting = transfer_of(held->get());
                           if (!waiting) return;  // it ended meanwhile
                           if (allow) {
                             save(waiting, name);
                             return;
                           }
                           waiting->failure = _("the site may not download more files without a click");
                           webkit_download_cancel(held->get());
                         });
  return TRUE;
}

void on_received_data(WebKitDownload*, guint64, Downloads::Transfer* transfer) { transfer->show_progress(); }

void on_failed(WebKitDownload*, GError* error, Downloads::Transfer* transfer) {
  transfer->failed = true;
  if (!transfer->part_path.empty()) ::unlink(transfer->part_path.c_str());
  std::string reason;
  if (transfer->failure) {
    reason = format_text(_("Failed: %s"), transfer->failure->c_str());
  } else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    reason = _("Cancelled");
  } else {
    reason = format_text(_("Failed: %s"), error && error->message ? error->message : _("the download stopped"));
  }
  transfer->show_status(reason);
}

void on_finished(WebKitDownload*, Downloads::Transfer* transfer) {
  if (auto cut = transfer->failed ? std::nullopt : transfer->cut_short()) {
    transfer->failed = true;
    ::unlink(transfer->part_path.c_str());
    transfer->show_status(format_text(_("Failed: %s"), cut->c_str()));
  }
  if (!transfer->failed) transfer->finish_file();
  transfer->end_row();
  end_transfer(transfer);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, PermissionPrompts* prompts) {
  auto* transfer = new Downloads::Transfer(download);
  transfer->prompts = prompts;
  transfer->ask_first = needs_asking(download);
  transfers().insert(transfer);
  if (GtkWidget* list = indicator_of(webkit_download_get_web_view(download))) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    g_autofree gchar* base = uri ? g_path_get_basename(uri) : nullptr;
    transfer->row = add_row(list, safe_download_name(base ? base : ""), download);
    transfer->row_box = retain_ref(transfer->row->box);
  }
  auto connect = [&](const char* signal, GCallback callback) {
    transfer->handlers.push_back(g_signal_connect(download, signal, callback, transfer));
  };
  connect("decide-destination", G_CALLBACK(&on_decide_destination));
  connect("received-data", G_CALLBACK(&on_received_data));
  connect("failed", G_CALLBACK(&on_failed));
  connect("finished", G_CALLBACK(&on_finished));
}

}  // namespace

Downloads::Downloads(WebKitWebContext* context, PermissionPrompts& prompts) : context_(context) {
  started_handler_ = g_signal_connect(context_, "download-started", G_CALLBACK(&on_download_started), &prompts);
}

Downloads::~Downloads() {
  g_signal_handler_disconnect(context_, started_handler_);
  // Downloads still running end with the program: their partial files go,
  // and nothing is left under a final name.
  for (Transfer* transfer : std::set<Transfer*>(transfers())) {
    WebKitWebView* view = webkit_download_get_web_view(transfer->download.get());
    if (!view || webkit_web_view_get_context(view) == context_) {
      transfer->disconnect();  // cancelling may report at once
      webkit_download_cancel(transfer->download.get());
      if (!transfer->part_path.empty()) ::unlink(transfer->part_path.c_str());
      end_transfer(transfer);
    }
  }
}

void Downloads::show_in(GtkOverlay* overlay, WebKitWebView* web_view) {
  GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  apply_css(frame, indicator_css(), "desk-downloads");
  gtk_widget_set_halign(frame, GTK_ALIGN_END);
  gtk_widget_set_valign(frame, GTK_ALIGN_END);
  gtk_widget_set_no_show_all(frame, TRUE);  // shown while it has rows
  GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_add(GTK_CONTAINER(frame), list);
  gtk_widget_show(list);
  GtkWidget* more = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(more), 0);
  apply_css(more, indicator_css(), "desk-download-status");
  gtk_widget_set_no_show_all(more, TRUE);  // shown while rows are hidden
  gtk_container_add(GTK_CONTAINER(frame), more);
  g_object_set_data(G_OBJECT(list), kMoreKey, more);
  gtk_overlay_add_overlay(overlay, frame);
  g_object_set_data_full(G_OBJECT(web_view), kIndicatorKey, g_object_ref(list), g_object_unref);

  g_object_set_data_full(G_OBJECT(web_view), kPageKey, new PageDownloads,
                         [](gpointer page) { delete static_cast<PageDownloads*>(page); });
  // Which navigations the user's click started; a download is matched to
  // the last one of its address.
  g_signal_connect(web_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     PageDownloads* page = page_downloads(view);
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                     const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
                     if (!page || !uri) return FALSE;
                     page->actions.emplace_back(uri, webkit_navigation_action_is_user_gesture(action));
                     if (page->actions.size() > kRememberedActions) page->actions.pop_front();
                     return FALSE;
                   }),
                   nullptr);
}

bool Downloads::decide_response(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_mime_type_supported(response)) return false;
  webkit_policy_decision_download(decision);
  return true;
}

}  // namespace vorlena::platform::gtk
