// The event-name rule, shared by the commands that take a name and the window events.
#pragma once

#include <string>
#include <string_view>

namespace vorlena::events {

// Event names: Unicode letters and digits, "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(std::string_view name);
std::string invalid_event_name_text(std::string_view name);

}  // namespace vorlena::events
