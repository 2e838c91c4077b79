/*
 * Renders the script texts of a web view by filling placeholders in the embedded templates. Data
 * values go in as JSON.parse expressions made by script_data, while pieces of script go in as
 * plain text. render_page_scripts takes the list from render_core_script_parts, places its parts
 * in the core template by position, and adds the transport script, which the caller has rendered
 * beforehand.
 */
#include "bridge/page_scripts/page_scripts.h"

#include <initializer_list>
#include <utility>

#include "bridge/command_group.h"
#include "bridge/page_scripts/page_script_sources.h"
#include "bridge/script_text.h"

namespace vorlena::bridge {
namespace {

constexpr std::string_view kDispatchPattern = R"({"pattern":"brownfield"})";

using Fill = std::pair<std::string_view, std::string>;

// Fills the placeholders of `text` in one pass, so a value that happens to
// hold another placeholder's name (a label, say) stays as it is.
std::string fill(std::string_view text, std::initializer_list<Fill> fills) {
  // With the text "xAyBz" and the fills A -> "B" and B -> "1", the first round appends "x" and "B"
  // and moves on to "y"; the second appends "y" and "1"; the tail "z" follows, giving "xBy1z". The
  // inserted "B" is not searched.
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (true) {
    std::size_t nearest = std::string_view::npos;
    const Fill* chosen = nullptr;
    for (const Fill& candidate : fills) {
      const std::size_t at = text.find(candidate.first, from);
      // A name that is not found yields npos, the largest value, so it can never be chosen. When
      // two names match at the same place, the earlier fill wins.
      if (at < nearest) {
        nearest = at;
        chosen = &candidate;
      }
    }
    if (chosen == nullptr) break;
    out.append(text, from, nearest - from);
    out.append(chosen->second);
    from = nearest + chosen->first.size();
  }
  out.append(text, from);
  return out;
}

std::string path_separator(PagePlatform platform) { return platform == PagePlatform::Windows ? "\\" : "/"; }
std::string path_delimiter(PagePlatform platform) { return platform == PagePlatform::Windows ? ";" : ":"; }

// The body goes in as script text, so its own placeholders must be filled before this call, as is
// done for the path script.
std::string group_script(std::string_view body) {
  return fill(scripts::group_script, {{"__DESK_TMPL_GROUP_SCRIPT__", std::string(body)}});
}

}  // namespace

std::string_view platform_name(PagePlatform platform) {
  return platform == PagePlatform::Windows ? "windows" : "linux";
}

std::string script_data(const nlohmann::json& value) {
  return json_parse_expression(value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

std::string render_transport_script(std::string_view key, PagePlatform platform) {
  // The encoder is inserted raw because it is code, not data. Since fill makes one pass, a
  // placeholder inside the encoder's own text would stay unfilled.
  return fill(scripts::transport, {{"__DESK_TMPL_PAYLOAD_ENCODER__", std::string(scripts::payload_encoder)},
                                   {"__DESK_TMPL_PLATFORM__", script_data(platform_name(platform))},
                                   {"__DESK_TMPL_FETCH_COMMAND__", script_data(kChannelFetchCommand)},
                                   {"__DESK_TMPL_INVOKE_KEY__", script_data(key)}});
}

std::vector<std::string> render_core_script_parts(const PageScriptSettings& settings) {
  std::vector<std::string> parts;
  if (settings.freeze_prototype) parts.emplace_back(scripts::freeze_prototype);
  // Parsed first so that script_data gets an object; given the text itself, it would hand the page
  // a string.
  parts.push_back(
      fill(scripts::pattern, {{"__DESK_TMPL_PATTERN__", script_data(nlohmann::json::parse(kDispatchPattern))}}));
  parts.emplace_back(scripts::dispatcher);
  parts.push_back(
      fill(scripts::core, {{"__DESK_TMPL_PLATFORM__", script_data(platform_name(settings.platform))},
                           {"__DESK_TMPL_SCHEME__", script_data(settings.use_https_scheme ? "https" : "http")}}));
  parts.emplace_back(scripts::listeners);
  return parts;
}

std::vector<std::string> render_page_scripts(const PageScriptSettings& settings, std::string_view transport_script) {
  std::vector<std::string> parts = render_core_script_parts(settings);
  std::string freeze;
  // The freeze part leads the list only under this setting, so the test must match the one in
  // render_core_script_parts. With it taken off, the pattern, dispatcher, core and listeners sit
  // at 0 to 3 either way; with the setting off, the empty string just removes the placeholder.
  if (settings.freeze_prototype) {
    freeze = std::move(parts.front());
    parts.erase(parts.begin());
  }
  const std::string core_script = fill(scripts::core_script, {{"__DESK_TMPL_FREEZE_PROTOTYPE__", std::move(freeze)},
                                                              {"__DESK_TMPL_PATTERN_PART__", std::move(parts[0])},
                                                              {"__DESK_TMPL_DISPATCHER_PART__", std::move(parts[1])},
                                                              {"__DESK_TMPL_CORE_PART__", std::move(parts[2])},
                                                              {"__DESK_TMPL_EVENT_PART__", std::move(parts[3])}});
  const std::string path =
      fill(scripts::path, {{"__DESK_TMPL_PATH_SEP__", script_data(path_separator(settings.platform))},
                           {"__DESK_TMPL_PATH_DELIMITER__", script_data(path_delimiter(settings.platform))}});

  std::vector<std::string> out;
  out.emplace_back(settings.platform == PagePlatform::Windows ? scripts::webview_ipc_windows
                                                              : scripts::webview_ipc_linux);
  out.emplace_back(scripts::bootstrap);
  out.emplace_back(transport_script);
  out.push_back(fill(scripts::metadata, {{"__DESK_TMPL_WINDOW_LABEL__", script_data(settings.window_label)},
                                         {"__DESK_TMPL_WEBVIEW_LABEL__", script_data(settings.webview_label)}}));
  out.push_back(core_script);
  // The command groups that have a script, in the order the groups are
  // registered.
  out.push_back(group_script(path));
  out.push_back(group_script(scripts::event));
  out.push_back(group_script(scripts::window));
  return out;
}

}  // namespace vorlena::bridge
