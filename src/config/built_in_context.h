// The record compiled into the program and handed, whole, to the shell at start.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "config/asset_table.h"
#include "config/built_in_settings.h"
#include "config/capability_set.h"
#include "config/embedded.h"
#include "config/semver.h"
#include "base/result.h"

namespace vorlena::context {

struct PackageInfo {
  std::string name;  // the product name
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Built once, moved to the shell, never changed afterwards. The assets and the
// icon stay in the program image and are only referenced.
struct BuiltInContext {
  BuiltInSettings settings;
  AssetTable assets;
  std::span<const std::uint8_t, kWindowIconBytes> default_window_icon = built_in_window_icon();
  PackageInfo package;
  CapabilitySet capabilities;
};

// Builds this program's context. Reads nothing from disk, environment or
// command line; fails only when a built-in text (the window's URL, the
// version) does not parse.
Result<BuiltInContext> build_built_in_context();

}  // namespace vorlena::context
