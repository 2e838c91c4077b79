// What the build generates from www/ and icons/ (see cmake/DeskGenerated.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "config/asset_table.h"

namespace vorlena::context {

inline constexpr std::size_t kWindowIconSide = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSide * kWindowIconSide * 4;

// The files of the front-end folder, sorted by key.
std::span<const EmbeddedAsset> built_in_assets();

// The first image of icons/icon.ico, decoded: 32 x 32 straight-alpha RGBA,
// top row first, fully transparent pixels stored as four zeros.
std::span<const std::uint8_t, kWindowIconBytes> built_in_window_icon();

}  // namespace vorlena::context
