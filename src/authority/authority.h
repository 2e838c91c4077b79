// Command authorisation for the page bridge: where a call comes from, which
// grants of the access tables apply to it, whether it may proceed, and which
// command group (or the application handler) receives it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/capability_set.h"
#include "bridge/command_group.h"
#include "engine/custom_scheme.h"
#include "bridge/invocation.h"
#include "web/url.h"
#include "engine/handles.h"

namespace vorlena::authority {

// The scheme of the shell's own origin, which serves the built-in files.
inline constexpr std::string_view kLocalOriginScheme = "desk";

// Where a call comes from: the shell's own pages, or any other page (the
// service's pages included) with its URL.
class CallOrigin {
 public:
  enum class Kind { Local, Remote };

  static CallOrigin local() { return CallOrigin(Kind::Local, nullptr); }
  // Refers to `page_url`, which must outlive it (a call's origin lives while
  // the call is judged).
  static CallOrigin remote(const web::Url& page_url) { return CallOrigin(Kind::Remote, &page_url); }

  Kind kind() const { return kind_; }
  bool is_local() const { return kind_ == Kind::Local; }
  // The page URL of a Remote origin; null for Local.
  const web::Url* page_url() const { return page_url_; }

 private:
  CallOrigin(Kind kind, const web::Url* page_url) : kind_(kind), page_url_(page_url) {}
  Kind kind_;
  const web::Url* page_url_;
};

// The names of the custom schemes the shell registers on its web views
// ("desk", "ipc"). Read while a call's origin is classified; behind its own
// lock because web views may be created while calls arrive.
class RegisteredSchemes {
 public:
  void add(std::string name);
  bool contains(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

// The shell's command groups, looked up by name. Behind its own lock, which is
// held while a group handles a call: a group handler must not add groups.
class CommandGroupRegistry {
 public:
  enum class Outcome { Handled, GroupNotFound, NotRecognised };

  void add(std::shared_ptr<bridge::CommandGroup> group);
  // Offers the call to the first group named `group_name`.
  Outcome dispatch(std::string_view group_name, bridge::CommandCall& call);
  std::vector<std::string> names() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<bridge::CommandGroup>> groups_;
};

// A built-in group whose commands this program does not build: it recognises
// no command. The access tables grant none of them, so no page reaches it.
class UnbuiltCommandGroup final : public bridge::CommandGroup {
 public:
  explicit UnbuiltCommandGroup(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle(bridge::CommandCall&) override { return false; }

 private:
  std::string name_;
};

// The short names of the nine built-in groups, in the order they are
// registered (which is also the order of their page scripts).
const std::vector<std::string_view>& builtin_group_names();

// Registers the nine built-in groups in their order, `event_group` under
// "event" and a group that recognises nothing for each of the others, then
// `channel_group` (the group named "__DESK_CHANNEL__").
void register_builtin_groups(CommandGroupRegistry& registry, std::shared_ptr<bridge::CommandGroup> event_group,
                             std::shared_ptr<bridge::CommandGroup> channel_group);

// Takes an application command that passed the gate; answers whether it
// recognised it (and then replies through call.respond).
using ApplicationHandler = std::function<bool(bridge::CommandCall&)>;

// A command name split at the "plugin:" prefix.
struct CommandName {
  bool is_group = false;
  std::string group;    // group commands only
  std::string command;  // the bare command name, or the full name of an application command
};
CommandName split_command_name(std::string_view name);

class Authority {
 public:
  struct Options {
    engine::SchemeUrlForm url_form = engine::SchemeUrlForm::HttpLocalhostSubdomain;
    // The front-end address when the shell is configured with a URL; pages
    // under it are Local. This program serves its front end from a folder.
    std::optional<web::Url> frontend_url;
    // Answers application commands; by default it recognises none.
    ApplicationHandler application_handler;
  };

  Authority(config::CapabilitySet capabilities, Options options);

  // The entry for every key-checked call: classifies, resolves, gates and
  // dispatches; every outcome goes through `respond`, refusals included.
  void invoke(std::shared_ptr<engine::WebViewHandle> webview, bridge::InvocationRequest request,
              bridge::Responder respond);

  // Where a call from `page_url` comes from.
  CallOrigin classify(const web::Url& page_url) const;

  // The grants of `command_key` that apply to a call from `origin` in
  // `webview` (deny entries first; no label matches without a web view). Sets
  // `check_app_commands` from the tables.
  std::vector<config::CommandGrant> resolve(const std::string& command_key, const CallOrigin& origin,
                                            const engine::WebViewHandle* webview,
                                            bool* check_app_commands = nullptr) const;

  RegisteredSchemes& schemes() { return schemes_; }
  CommandGroupRegistry& groups() { return groups_; }

 private:
  bool is_local_origin(const web::Url& page_url) const;

  mutable std::mutex mutex_;  // the authority lock: guards capabilities_
  config::CapabilitySet capabilities_;
  Options options_;
  RegisteredSchemes schemes_;
  CommandGroupRegistry groups_;
};

// The refusal texts a page receives.
std::string not_allowed_by_acl_text(std::string_view command_name);
std::string group_not_found_text(std::string_view group);
std::string command_not_found_text(std::string_view command);

}  // namespace vorlena::authority
