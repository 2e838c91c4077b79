/*
 * Assembles the built-in record from the settings, assets, icon and capabilities, returning early
 * with the first error from the settings or the version text.
 */
#include "config/built_in_context.h"

namespace vorlena::context {

Result<BuiltInContext> build_built_in_context() {
  Result<BuiltInSettings> settings = vorlena_settings();
  if (!settings) return settings.error();
  Result<SemVer> version = SemVer::parse(settings->version);
  if (!version) return version.error();

  BuiltInContext context{
      .settings = std::move(settings).value(),
      .assets = AssetTable(built_in_assets()),
      .default_window_icon = built_in_window_icon(),
      .package = {},
      .capabilities = build_capability_set(),
  };
  // Filled in a second step because the name is copied from context.settings; the local settings
  // were already moved from above.
  context.package = PackageInfo{
      .name = context.settings.product_name,
      .version = std::move(version).value(),
      .authors = "",
      .description = "",
      .package_name = "vorlena-desktop",
  };
  return context;
}

}  // namespace vorlena::context
