// The scripts that keep a page's listener registry in step with the host's and deliver events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "events/event_target.h"

namespace vorlena::events {

// `event` must be a valid name.
std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler_id);
std::string unlisten_script(std::string_view event, std::uint32_t event_id);
std::string emit_script(std::string_view event, std::string_view payload_json, const std::vector<std::uint32_t>& ids);

// The JSON text of a value as the scripts hold it; never throws: invalid
// UTF-8 in strings (file paths that are not UTF-8, say) becomes U+FFFD.
std::string script_json_text(const nlohmann::json& value);

}  // namespace vorlena::events
