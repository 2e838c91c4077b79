// The access-control part of the built-in context: the permission vocabulary
// of the built-in command groups and the resolved grants.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vorlena::web {
class Url;
class UrlPattern;
}  // namespace vorlena::web

namespace vorlena::config {

// Where a grant applies: the shell's own origin, or remote pages whose URL
// matches a URL pattern (kept with its source text).
struct GrantOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string pattern_source;                      // Remote only
  std::shared_ptr<const web::UrlPattern> pattern;  // Remote only; null until compiled

  static GrantOrigin local() { return GrantOrigin{}; }
  // A Remote context from a URL pattern constructor string such as
  // "https://*.example.com/app/*"; the error names what is wrong with it.
  static Result<GrantOrigin> remote(std::string pattern_source);

  // Whether a Remote context covers a page at `page_url`. One whose pattern
  // was never compiled covers no page.
  bool matches_remote(const web::Url& page_url) const;
};

// One resolved grant of one command.
struct CommandGrant {
  GrantOrigin origin;
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over web-view labels
  std::optional<std::uint64_t> scope_key;
};

struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct PermissionBundle {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionEntry {
  std::string identifier;
  std::optional<std::string> description;
  std::optional<std::uint64_t> version;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
};

struct CommandGroupManifest {
  std::optional<PermissionBundle> default_bundle;
  std::map<std::string, PermissionEntry> permissions;  // identifier -> entry
  std::map<std::string, PermissionBundle> bundles;     // named bundles
  std::optional<nlohmann::json> group_scope_schema;

  // Exact-key (case-sensitive) lookups; null when absent. A bundle is found
  // by its identifier: "default" for the default bundle, or a named bundle.
  const PermissionEntry* permission(const std::string& identifier) const;
  const PermissionBundle* bundle(const std::string& identifier) const;
};

struct CapabilitySet {
  std::map<std::string, CommandGroupManifest> manifests;  // group name -> manifest
  std::map<std::string, std::vector<CommandGrant>> allow_table;
  std::map<std::string, std::vector<CommandGrant>> deny_table;
  std::map<std::uint64_t, ResolvedScope> scope_store;
  std::map<std::string, ResolvedScope> group_scopes;
  bool check_app_commands = false;

  // Exact-key (case-sensitive) lookups; null when absent.
  const std::vector<CommandGrant>* allowed(const std::string& command_key) const;
  const std::vector<CommandGrant>* denied(const std::string& command_key) const;
  const CommandGroupManifest* manifest(const std::string& group) const;
};

// The built-in tables: ten manifests in table order, every resolved table empty.
CapabilitySet build_capability_set();

}  // namespace vorlena::config
