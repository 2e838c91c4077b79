// Recognises a file's type from its first bytes (its "magic number").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorlena::shell {

// The MIME type of the first signature in the table that matches the start of
// `bytes`, or nothing. Plain text has no signature and gives nothing; text is
// recognised only as HTML, XML or a script with a "#!" line.
std::optional<std::string_view> detect_mime_type(std::span<const std::uint8_t> bytes);
std::optional<std::string_view> detect_mime_type(std::string_view bytes);

}  // namespace vorlena::shell
