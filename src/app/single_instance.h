// One program per user and data folder: what both platforms share of it.
// A start that finds the data folder taken asks the program that holds it to
// bring its main window to the front, and ends. The platform holds the claim
// (a locked file and a socket on Linux, a named mutex and a message window on
// Windows); this names it and reads and writes the one request.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlena::app {

// How a start stands toward the program that may already hold its data folder.
enum class InstanceClaim {
  // This start holds the data folder until it ends.
  First,
  // Another program held it; that one was asked to come to the front.
  Forwarded,
};

// The claim's name: the application identifier, then a digest of the data
// folder, so programs with different data folders never meet. Only the
// characters [A-Za-z0-9.-], so it serves as a file, socket or mutex name.
std::string instance_name(std::string_view identifier, const std::optional<std::filesystem::path>& data_folder);

// The longest request a program reads from another (a start's activation
// token included).
inline constexpr std::size_t kActivationRequestLimit = 512;
inline constexpr std::size_t kActivationTokenLimit = 256;

// A later start's request to the program that holds the data folder. The
// token is the desktop's startup or activation token of that start (empty
// when it has none), handed on so the desktop lets the focus move.
struct ActivationRequest {
  std::string token;
};

// "activate\n", or "activate <token>\n". A token that is not 1 to 256
// printable ASCII characters without spaces is left out.
std::string format_activation_request(const ActivationRequest& request);
// The request in `text` (one line, the line break optional); nothing when
// the text is anything else.
std::optional<ActivationRequest> parse_activation_request(std::string_view text);

// What the program answers when it has handled a request.
inline constexpr std::string_view kActivationAnswer = "ok\n";

}  // namespace vorlena::app
