/*
 * Decides whether a page may run a command and hands permitted calls to a command group or to the
 * application's handler. A call's page URL is first classed as local or remote, then the full
 * command name is looked up in the deny and allow tables, and only then is the name split and
 * dispatched. Refused and unrecognised calls are answered here with an error text, while a handled
 * call is left to its handler. The capability tables, the scheme list and the group list are each
 * read under a lock.
 */
#include "authority/authority.h"

#include <algorithm>
#include <utility>

#include "web/glob.h"

namespace vorlena::authority {
namespace {

constexpr std::string_view kGroupPrefix = "plugin:";

// An empty pattern list matches no label.
bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return web::glob_match(pattern, label); });
}

// Local grants cover only local pages and remote grants only remote ones, so neither kind stands
// in for the other. The page URL is dereferenced only once the origin is known not to be local.
bool origin_matches(const config::GrantOrigin& context, const CallOrigin& origin) {
  if (context.kind == config::GrantOrigin::Kind::Local) return origin.is_local();
  // A remote grant applies to the pages its URL pattern matches; one whose
  // pattern was never compiled applies to none.
  return !origin.is_local() && context.matches_remote(*origin.page_url());
}

bool is_domain_or_opaque(const web::Url& u) {
  return u.host_kind() == web::HostKind::Domain || u.host_kind() == web::HostKind::Opaque;
}

// "A relative reference from the base exists": same scheme, host and port.
bool lies_under(const web::Url& page, const web::Url& base) {
  if (base.has_opaque_path() || base.host_kind() == web::HostKind::None) return false;
  // The path plays no part: any page on the base's scheme, host and port counts, while the same
  // host on another port does not.
  return page.scheme() == base.scheme() && page.host_kind() == base.host_kind() && page.hostname() == base.hostname() &&
         page.port() == base.port();
}

}  // namespace

// ---------------------------------------------------------------------------

void RegisteredSchemes::add(std::string name) {
  std::lock_guard lock(mutex_);
  // Adding a name twice keeps one entry.
  if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(std::move(name));
}

bool RegisteredSchemes::contains(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

void CommandGroupRegistry::add(std::shared_ptr<bridge::CommandGroup> group) {
  std::lock_guard lock(mutex_);
  groups_.push_back(std::move(group));
}

// The first group registered under a name wins, since `add` does not look for duplicates. The lock
// stays held while the group handles the call, so one thread at a time runs group code, and a
// handler must not wait for another thread that needs this registry.
CommandGroupRegistry::Outcome CommandGroupRegistry::dispatch(std::string_view group_name, bridge::CommandCall& call) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(groups_.begin(), groups_.end(),
                         [&](const std::shared_ptr<bridge::CommandGroup>& g) { return g->name() == group_name; });
  if (it == groups_.end()) return Outcome::GroupNotFound;
  return (*it)->handle(call) ? Outcome::Handled : Outcome::NotRecognised;
}

std::vector<std::string> CommandGroupRegistry::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& g : groups_) out.emplace_back(g->name());
  return out;
}

const std::vector<std::string_view>& builtin_group_names() {
  static const std::vector<std::string_view> names = {"path",  "event",     "window", "webview", "app",
                                                      "image", "resources", "menu",   "tray"};
  return names;
}

// Each built-in name gets a registration; "event" gets the real group when one is given, the rest
// a placeholder carrying the name. The channel group is not among the built-in names and is added
// last.
void register_builtin_groups(CommandGroupRegistry& registry, std::shared_ptr<bridge::CommandGroup> event_group,
                             std::shared_ptr<bridge::CommandGroup> channel_group) {
  for (std::string_view name : builtin_group_names()) {
    if (name == "event" && event_group) {
      registry.add(event_group);
    } else {
      registry.add(std::make_shared<UnbuiltCommandGroup>(std::string(name)));
    }
  }
  if (channel_group) registry.add(std::move(channel_group));
}

// "plugin:event|listen" gives group "event" and command "listen"; "plugin:event" gives the group
// with an empty command. A second bar ends the command, so "plugin:a|b|c" gives "b". A name
// without the prefix is kept whole as the command, bars included.
CommandName split_command_name(std::string_view name) {
  CommandName out;
  if (!name.starts_with(kGroupPrefix)) {
    out.command = std::string(name);
    return out;
  }
  out.is_group = true;
  std::string_view rest = name.substr(kGroupPrefix.size());
  std::size_t bar = rest.find('|');
  out.group = std::string(rest.substr(0, bar));
  if (bar != std::string_view::npos) {
    std::string_view command = rest.substr(bar + 1);
    out.command = std::string(command.substr(0, command.find('|')));
  }
  return out;
}

std::string not_allowed_by_acl_text(std::string_view command_name) {
  constexpr std::string_view head = "Command ", tail = " not allowed by ACL";
  std::string text;
  text.reserve(head.size() + command_name.size() + tail.size());
  text += head;
  text += command_name;
  text += tail;
  return text;
}
std::string group_not_found_text(std::string_view group) { return "plugin " + std::string(group) + " not found"; }
std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

// ---------------------------------------------------------------------------

Authority::Authority(config::CapabilitySet capabilities, Options options)
    : capabilities_(std::move(capabilities)), options_(std::move(options)) {
  if (!options_.application_handler) options_.application_handler = [](bridge::CommandCall&) { return false; };
}

// Tries the shell's own origin, then the configured frontend URL, then the registered schemes.
// Where a scheme's name sits depends on the URL form: in the host for the localhost-subdomain
// form, otherwise in the URL's scheme.
bool Authority::is_local_origin(const web::Url& page_url) const {
  const std::string_view scheme = page_url.scheme();
  if (options_.url_form == engine::SchemeUrlForm::HttpLocalhostSubdomain) {
    // The shell origin for this test follows the page: https for an https
    // page, http for any other scheme.
    const std::string_view shell_scheme = scheme == "https" ? "https" : "http";
    // Holds only for http and https pages.
    const bool same_scheme = scheme == shell_scheme;
    const bool domain = page_url.host_kind() == web::HostKind::Domain;
    if (same_scheme && domain && page_url.hostname() == "desk.localhost") return true;
    if (options_.frontend_url && lies_under(page_url, *options_.frontend_url)) return true;
    if (same_scheme && domain) {
      constexpr std::string_view suffix = ".localhost";
      const std::string host = page_url.hostname();
      // "asset.localhost" looks up "asset". The strict size comparison refuses a host with nothing
      // before the suffix.
      if (host.size() > suffix.size() && std::string_view(host).ends_with(suffix)) {
        return schemes_.contains(std::string_view(host).substr(0, host.size() - suffix.size()));
      }
    }
    return false;
  }
  // Linux: pages reach each scheme at `N://localhost`. Host "localhost" of a
  // non-special URL parses as an opaque host.
  const bool localhost = is_domain_or_opaque(page_url) && page_url.hostname() == "localhost";
  if (localhost && scheme == kLocalOriginScheme) return true;
  if (options_.frontend_url && lies_under(page_url, *options_.frontend_url)) return true;
  return localhost && schemes_.contains(scheme);
}

CallOrigin Authority::classify(const web::Url& page_url) const {
  return is_local_origin(page_url) ? CallOrigin::local() : CallOrigin::remote(page_url);
}

// Returns copies of the grants that cover this call, so they stay usable after the lock is
// released. An empty result means denied or not granted, and the caller cannot tell which.
std::vector<config::CommandGrant> Authority::resolve(const std::string& command_key, const CallOrigin& origin,
                                                     const engine::WebViewHandle* webview,
                                                     bool* check_app_commands) const {
  std::lock_guard lock(mutex_);
  // Set before any return, so the caller gets the flag even when no grant is found.
  if (check_app_commands) *check_app_commands = capabilities_.check_app_commands;

  if (auto deny = capabilities_.deny_table.find(command_key); deny != capabilities_.deny_table.end()) {
    for (const auto& grant : deny->second) {
      // One deny entry with a matching origin overrides every allow entry; window and web view
      // labels are not consulted for denial.
      if (origin_matches(grant.origin, origin)) return {};
    }
  }
  auto allow = capabilities_.allow_table.find(command_key);
  if (allow == capabilities_.allow_table.end() || !webview) return {};

  // The window's label is read under its own lock, taken inside ours.
  const std::string webview_label = webview->label();
  // Stays empty for a web view without a window, which then can match only through the web view
  // patterns.
  std::optional<std::string> window_label;
  if (auto window = webview->window()) window_label = window->label();

  std::vector<config::CommandGrant> grants;
  for (const auto& grant : allow->second) {
    if (!origin_matches(grant.origin, origin)) continue;
    const bool label_matches = any_glob_matches(grant.webviews, webview_label) ||
                               (window_label && any_glob_matches(grant.windows, *window_label));
    if (label_matches) grants.push_back(grant);
  }
  return grants;
}

// `request.page_url` must be set, as it is dereferenced at once. The grants are looked up by the
// full command name, before the group prefix is taken off.
void Authority::invoke(std::shared_ptr<engine::WebViewHandle> webview, bridge::InvocationRequest request,
                       bridge::Responder respond) {
  const CallOrigin origin = classify(*request.page_url);

  bool check_app_commands = false;
  std::vector<config::CommandGrant> grants = resolve(request.command, origin, webview.get(), &check_app_commands);

  CommandName name = split_command_name(request.command);
  // A local page may call an application command without a grant unless the capabilities ask for
  // checking. Group commands and remote pages need one in any case, apart from the channel fetch
  // command exempted below.
  const bool gated = name.is_group || check_app_commands || !origin.is_local();
  if (gated && request.command != bridge::kChannelFetchCommand && grants.empty()) {
    respond(bridge::error_reply(not_allowed_by_acl_text(request.command)));
    return;
  }

  // `request`, `webview` and `grants` are moved from here on, so later code uses `call` or `name`.
  // `respond` is copied because the fallback replies below still need it.
  bridge::CommandCall call{name.command, std::move(request), std::move(webview), std::move(grants), respond};
  if (name.is_group) {
    // The group sees the bare command, such as "listen", rather than the full name.
    call.request.command = name.command;
    switch (groups_.dispatch(name.group, call)) {
      // No reply is sent here, as answering is then the group's part.
      case CommandGroupRegistry::Outcome::Handled: return;
      case CommandGroupRegistry::Outcome::GroupNotFound:
        respond(bridge::error_reply(group_not_found_text(name.group)));
        return;
      case CommandGroupRegistry::Outcome::NotRecognised:
        respond(bridge::error_reply(command_not_found_text(name.command)));
        return;
    }
    return;
  }
  // Outside a group the command's name is the full name.
  if (!options_.application_handler(call)) respond(bridge::error_reply(command_not_found_text(name.command)));
}

}  // namespace vorlena::authority
