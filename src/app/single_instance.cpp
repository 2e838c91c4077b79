/*
 * Derives the name under which a data folder is claimed, and writes and reads the one-line
 * activation request. Writer and reader share one token check, and the longest line written, 8 + 1
 * + 256 + 1 = 266 bytes, stays under the reader's limit of 512.
 */
#include "app/single_instance.h"

#include <cstdint>

namespace vorlena::app {
namespace {

bool token_is_valid(std::string_view token) {
  if (token.empty() || token.size() > kActivationTokenLimit) return false;
  for (char c : token) {
    // Bytes above 0x7f fail whether char is signed (negative) or unsigned (above '~').
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

constexpr std::string_view kActivate = "activate";

}  // namespace

std::string instance_name(std::string_view identifier, const std::optional<std::filesystem::path>& data_folder) {
  std::string name;
  for (char c : identifier) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    name += plain ? c : '-';
  }
  // FNV-1a over the folder's text: a stable name, not a secret.
  std::uint64_t digest = 0xcbf29ce484222325ull;
  // Without a folder the digest keeps its starting value, so the name is still complete.
  if (data_folder) {
    std::filesystem::path folder = data_folder->lexically_normal();
    if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();  // "x/" is "x"
    const std::u8string text = folder.generic_u8string();
    for (char8_t c : text) {
      digest ^= static_cast<std::uint8_t>(c);
      digest *= 0x100000001b3ull;
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  name += '-';
  // Highest digit first, leading zeros kept: always 16 digits.
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(digest >> shift) & 0xf];
  return name;
}

std::string format_activation_request(const ActivationRequest& request) {
  std::string text(kActivate);
  if (token_is_valid(request.token)) {
    text += ' ';
    text += request.token;
  }
  text += '\n';
  return text;
}

std::optional<ActivationRequest> parse_activation_request(std::string_view text) {
  if (text.size() > kActivationRequestLimit) return std::nullopt;
  // Only one line break is taken off; a second one fails the checks below.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.substr(0, kActivate.size()) != kActivate) return std::nullopt;
  text.remove_prefix(kActivate.size());
  if (text.empty()) return ActivationRequest{};
  // Rejects longer words such as "activated".
  if (text.front() != ' ') return std::nullopt;
  text.remove_prefix(1);
  if (!token_is_valid(text)) return std::nullopt;
  return ActivationRequest{std::string(text)};
}

}  // namespace vorlena::app
