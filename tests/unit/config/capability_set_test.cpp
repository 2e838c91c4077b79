/*
 * Checks the capability set that the program builds for itself: ten command-group manifests with
 * allow and deny entries, a default bundle in each, and grant tables that stay empty. Most tests
 * read one shared instance; the lookup test also fills a local set, because the built-in tables
 * hold nothing to find. The manifest tests go from counts, to the content of entries, to the
 * references from bundles to entries.
 */
#include "config/capability_set.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlena::config {
namespace {

// The set is built on the first call and then shared by the tests in this process; the const
// reference keeps one test from changing it for another.
const CapabilitySet& built_in() {
  static const CapabilitySet set = build_capability_set();
  return set;
}

TEST(CapabilitySet, HoldsTheTenManifestsWithTwoEntriesPerCommand) {
  // Rows stand in the iteration order of the manifests, since the loop compares by position.
  // Counts are entries, not commands: 30 for core:app means 15 commands.
  const std::pair<const char*, std::size_t> expected[] = {
      {"core", 0},       {"core:app", 30},      {"core:event", 8}, {"core:image", 10},   {"core:menu", 44},
      {"core:path", 16}, {"core:resources", 2}, {"core:tray", 24}, {"core:webview", 36}, {"core:window", 156},
  };
  // Fatal on purpose: the loop indexes expected with i, and an eleventh manifest would read past
  // the array.
  ASSERT_EQ(built_in().manifests.size(), std::size(expected));
  std::size_t i = 0;
  std::size_t total = 0;
  for (const auto& [group, manifest] : built_in().manifests) {
    EXPECT_EQ(group, expected[i].first);
    EXPECT_EQ(manifest.permissions.size(), expected[i].second) << group;
    total += manifest.permissions.size();
    ++i;
  }
  EXPECT_EQ(total, 326u);
}

TEST(CapabilitySet, EveryEntryAllowsOrDeniesExactlyItsOwnCommand) {
  for (const auto& [group, manifest] : built_in().manifests) {
    EXPECT_TRUE(manifest.bundles.empty()) << group;
    EXPECT_FALSE(manifest.group_scope_schema.has_value()) << group;
    for (const auto& [id, entry] : manifest.permissions) {
      EXPECT_EQ(entry.identifier, id);
      EXPECT_FALSE(entry.description || entry.version || entry.scope_allow || entry.scope_deny || entry.platforms)
          << group << " " << id;
      // An id with neither prefix is treated as a deny entry and then cannot equal expected_id.
      const bool allow = id.starts_with("allow-");
      const std::vector<std::string>& listed = allow ? entry.allow_commands : entry.deny_commands;
      EXPECT_TRUE((allow ? entry.deny_commands : entry.allow_commands).empty()) << id;
      ASSERT_EQ(listed.size(), 1u) << id;
      // Commands use underscores where ids use hyphens, so set_title gives allow-set-title.
      std::string expected_id = (allow ? "allow-" : "deny-") + listed[0];
      std::replace(expected_id.begin(), expected_id.end(), '_', '-');
      EXPECT_EQ(id, expected_id);
      // Each command has its partner entry.
      std::string partner = (allow ? "deny-" : "allow-") + id.substr(id.find('-') + 1);
      // Cutting after the first hyphen swaps the prefix alone: allow-set-title keeps set-title and
      // becomes deny-set-title.
      EXPECT_NE(manifest.permission(partner), nullptr) << partner;
    }
  }
  // The loop derives each id from the entry itself, so two literal names pin the real spelling.
  const PermissionEntry* set_title = built_in().manifest("core:window")->permission("allow-set-title");
  ASSERT_NE(set_title, nullptr);
  EXPECT_EQ(set_title->allow_commands, std::vector<std::string>{"set_title"});
  const PermissionEntry* toggle = built_in().manifest("core:window")->permission("deny-internal-toggle-maximize");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->deny_commands, std::vector<std::string>{"internal_toggle_maximize"});
}

TEST(CapabilitySet, DefaultBundleMembersResolve) {
  for (const auto& [group, manifest] : built_in().manifests) {
    ASSERT_TRUE(manifest.default_bundle.has_value()) << group;
    const PermissionBundle& bundle = *manifest.default_bundle;
    EXPECT_EQ(bundle.identifier, "default");
    EXPECT_EQ(bundle.description, "");
    // Comparing addresses shows that lookup by name leads to the stored bundle and not to a copy.
    EXPECT_EQ(manifest.bundle("default"), &bundle);
    EXPECT_FALSE(bundle.permissions.empty()) << group;
    for (const std::string& member : bundle.permissions) {
      if (group == "core") {
        // "core:window:default" names the default bundle of "core:window".
        ASSERT_TRUE(member.ends_with(":default")) << member;
        // The suffix is 8 characters long. The fatal check on it comes first because a shorter
        // member would make the unsigned length wrap.
        const CommandGroupManifest* target = built_in().manifest(member.substr(0, member.size() - 8));
        ASSERT_NE(target, nullptr) << member;
        EXPECT_NE(target->bundle("default"), nullptr) << member;
      } else {
        EXPECT_TRUE(member.starts_with("allow-")) << group << " " << member;
        EXPECT_NE(manifest.permission(member), nullptr) << group << " " << member;
      }
    }
  }
  // Nine matches the ten manifests less core itself.
  EXPECT_EQ(built_in().manifest("core")->default_bundle->permissions.size(), 9u);
  EXPECT_EQ(built_in().manifest("core:window")->default_bundle->permissions.front(), "allow-get-all-windows");
  EXPECT_EQ(built_in().manifest("core:window")->default_bundle->permissions.back(), "allow-internal-toggle-maximize");
}

TEST(CapabilitySet, GrantsNothing) {
  const CapabilitySet& set = built_in();
  EXPECT_TRUE(set.allow_table.empty());
  EXPECT_TRUE(set.deny_table.empty());
  EXPECT_TRUE(set.scope_store.empty());
  EXPECT_TRUE(set.group_scopes.empty());
  EXPECT_FALSE(set.check_app_commands);
  // Several of these commands have entries in the manifests, yet lookup finds nothing: an entry
  // only names a permission, and the tables decide.
  for (const char* key :
       {"plugin:window|set_title", "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
        "plugin:event|listen", "plugin:__DESK_CHANNEL__|fetch", "greet", ""}) {
    EXPECT_EQ(set.allowed(key), nullptr) << key;
    EXPECT_EQ(set.denied(key), nullptr) << key;
  }
}

TEST(CapabilitySet, LookupsAreExactAndCaseSensitive) {
  CapabilitySet set;
  set.allow_table["plugin:window|set_title"] = {CommandGrant{}};
  set.deny_table["plugin:window|close"] = {CommandGrant{}, CommandGrant{}};
  EXPECT_NE(set.allowed("plugin:window|set_title"), nullptr);
  EXPECT_EQ(set.denied("plugin:window|close")->size(), 2u);
  // Each key differs in one respect: letter case, a trailing space, a lost last letter, or the
  // core: part that manifest names carry and table keys do not.
  for (const char* near_miss : {"plugin:window|Set_title", "PLUGIN:window|set_title", "plugin:window|set_title ",
                                "plugin:window|set_titl", "plugin:core:window|set_title"}) {
    EXPECT_EQ(set.allowed(near_miss), nullptr) << near_miss;
  }
  EXPECT_EQ(set.allowed("plugin:window|close"), nullptr);  // the tables are separate

  const CommandGroupManifest* window = built_in().manifest("core:window");
  ASSERT_NE(window, nullptr);
  EXPECT_NE(window->permission("allow-set-title"), nullptr);
  for (const char* near_miss : {"Allow-set-title", "allow-Set-title", "allow-set-titlE", "ALLOW-SET-TITLE",
                                "allow_set_title", "allow-set-title "}) {
    EXPECT_EQ(window->permission(near_miss), nullptr) << near_miss;
  }
  // Group names get no leniency either, in case or in a dropped core: prefix.
  EXPECT_EQ(built_in().manifest("Core:window"), nullptr);
  EXPECT_EQ(built_in().manifest("window"), nullptr);
  EXPECT_EQ(window->bundle("Default"), nullptr);
}

}  // namespace
}  // namespace vorlena::config
