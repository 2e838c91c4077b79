#include "shell/callback_script.h"

namespace vorlena::shell {

namespace {

constexpr std::string_view kJsonParseOpen = "JSON.parse('";
constexpr std::string_view kJsonParseClose = "')";

std::size_t json_parse_expression_size(std::string_view json_text) {
  std::size_t size = kJsonParseOpen.size() + json_text.size() + kJsonParseClose.size();
  for (char c : json_text) {
    if (c == '\\' || c == '\'' || c == '\n' || c == '\r') ++size;
  }
  return size;
}

}  // namespace

std::string json_parse_expression(std::string_view json_text) {
  std::string out;
  out.reserve(json_parse_expression_size(json_text));
  out += kJsonParseOpen;
  for (char c : json_text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      // Pretty-printed JSON holds line ends between tokens; a raw one would end
      // the literal with a syntax error.
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  out += kJsonParseClose;
  return out;
}

std::string callback_argument(std::string_view json_text, std::size_t max_form) {
  const bool large_container =
      json_text.size() > kJsonParseThreshold && (json_text.front() == '[' || json_text.front() == '{');
  if (large_container && json_parse_expression_size(json_text) <= max_form) return json_parse_expression(json_text);
  return std::string(json_text);
}

std::string run_callback_script(std::uint32_t callback, std::string_view argument_expression) {
  std::string script = "window.__DESK_INTERNALS__.runCallback(";
  script += std::to_string(callback);
  script += ", ";
  script += argument_expression;
  script += ")";
  return script;
}

std::string callback_script(std::uint32_t callback, std::string_view json_text) {
  return run_callback_script(callback, callback_argument(json_text));
}

}  // namespace vorlena::shell
