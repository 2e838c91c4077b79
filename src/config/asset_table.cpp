/*
 * Finds a stored file by scanning the entries in order and decompresses it; if two entries share a
 * key, the first one wins.
 */
#include "config/asset_table.h"

#include <algorithm>

#include "base/brotli.h"

namespace vorlena::config {

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [&](const EmbeddedAsset& a) { return a.key == key; });
  if (found == entries_.end()) return std::nullopt;
  return base::brotli_decompress(found->compressed);
}

}  // namespace vorlena::config
