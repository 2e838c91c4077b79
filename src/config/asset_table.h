// The files compiled into the program (the start page), stored compressed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorlena::context {

// One stored file: its key ("/" + path relative to the front-end folder, with
// "/" separators) and its Brotli-compressed bytes.
struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

// Lookup over stored files that stay in the program image. Nothing is cached:
// every get decompresses again.
class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const EmbeddedAsset> entries) : entries_(entries) {}

  // The decompressed bytes under exactly this key (case-sensitive); nothing
  // when the key is absent or its bytes do not decompress.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  std::span<const EmbeddedAsset> entries_;
};

}  // namespace vorlena::context
