#include "bridge/callback_script.h"

#include <optional>

#include "bridge/script_text.h"

namespace vorlena::bridge {

namespace {

constexpr std::string_view kRunCallbackOpen = "window.__DESK_INTERNALS__.runCallback(";

// The size of the JSON.parse form when the text takes it, else nothing.
std::optional<std::size_t> wrapped_size(std::string_view json_text, std::size_t max_form) {
  const bool large_container =
      json_text.size() > kJsonParseThreshold && (json_text.front() == '[' || json_text.front() == '{');
  if (!large_container) return std::nullopt;
  const std::size_t size = json_parse_expression_size(json_text);
  if (size > max_form) return std::nullopt;
  return size;
}

std::string run_callback_open(std::uint32_t callback, std::size_t argument_size) {
  const std::string id = std::to_string(callback);
  std::string script;
  script.reserve(kRunCallbackOpen.size() + id.size() + 2 + argument_size + 1);
  script += kRunCallbackOpen;
  script += id;
  script += ", ";
  return script;
}

}  // namespace

std::string callback_argument(std::string_view json_text, std::size_t max_form) {
  if (wrapped_size(json_text, max_form)) return json_parse_expression(json_text);
  return std::string(json_text);
}

std::string run_callback_script(std::uint32_t callback, std::string_view argument_expression) {
  std::string script = run_callback_open(callback, argument_expression.size());
  script += argument_expression;
  script += ")";
  return script;
}

std::string quoted_callback_script(std::uint32_t callback, std::string_view plain_text) {
  std::string script = run_callback_open(callback, plain_text.size() + 2);
  script += '"';
  script += plain_text;
  script += "\")";
  return script;
}

// Written into one buffer of the final size: a large reply is escaped once
// and never copied again on its way to the engine.
std::string callback_script(std::uint32_t callback, std::string_view json_text) {
  const auto wrapped = wrapped_size(json_text, kMaxJsonParseForm);
  std::string script = run_callback_open(callback, wrapped ? *wrapped : json_text.size());
  if (wrapped) {
    append_json_parse_expression(script, json_text);
  } else {
    script += json_text;
  }
  script += ")";
  return script;
}

}  // namespace vorlena::bridge
