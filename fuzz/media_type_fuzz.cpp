// Feeds the media-type parser arbitrary bytes. Beyond the sanitizers it
// checks that the serialisation parses back to the same media type.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/media_type.h"

using vorlena::shell::MediaType;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = MediaType::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const std::string serialized = parsed->serialize();
  const auto again = MediaType::parse(serialized);
  if (!again || again->serialize() != serialized || again->essence() != parsed->essence() ||
      again->parameters() != parsed->parameters()) {
    std::abort();
  }
  return 0;
}
