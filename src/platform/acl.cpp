/*
 * Decides which service operations a page may call and what the opener may open.
 * resolve_permission_table() expands a capability's references through Expander into grants stored
 * by full command name, with their scopes kept apart under ids or service keys.
 * check_command_access() then looks a call up in that table and gathers the matching grants and
 * scopes into an AccessGrant. check_open_path() and check_open_url() judge one target against that
 * AccessGrant, so they come after the access check. At both stages a deny outweighs an allow, and
 * whatever nothing allows is refused.
 */
#include "platform/acl.hpp"

#include <filesystem>
#include <functional>
#include <set>
#include <system_error>
#include <utility>

namespace velmora {

namespace {

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

// ---------------------------------------------------------------------------
// Resolution

std::string service_name_of(std::string_view service_key) {
  // substr clamps to the length of the key, so a key shorter than the prefix simply compares
  // unequal and is returned whole.
  constexpr std::string_view core = "core:";
  if (service_key.substr(0, core.size()) == core) service_key.remove_prefix(core.size());
  return std::string(service_key);
}

bool has_host_catalogue(const CommandPermissionTable& table) { return table.catalogue.contains("__app-acl__"); }

namespace {

// Both members refer into the catalogue map, so that map must not be moved or changed while an
// expansion is running.
struct Reached {
  const std::string& service_key;
  const CataloguePermission& permission;
};

// Walks the catalogues depth first and calls the visitor once for each time a permission is
// reached. After a failed expansion open_sets_ still holds the unfinished sets, so an instance
// should not be used again after an error.
class Expander {
 public:
  using Visit = std::function<void(const Reached&)>;

  Expander(const std::map<std::string, ServiceCatalogue>& catalogues, Visit visit)
      : catalogues_(catalogues), visit_(std::move(visit)) {}

  Status expand(const std::string& key, const std::string& identifier) {
    auto service = catalogues_.find(key);
    if (service == catalogues_.end()) return error("unknown service " + in_quotes(key));
    const ServiceCatalogue& catalogue = service->second;
    const std::string full = key + ":" + identifier;

    const CatalogueSet* set = nullptr;
    // "default" is tested first, so an ordinary permission or set of that name cannot be reached
    // here. After it, a permission takes precedence over a set with the same identifier.
    if (identifier == "default") {
      if (!catalogue.default_set) return error("service " + in_quotes(key) + " has no default set");
      set = &*catalogue.default_set;
    } else if (auto p = catalogue.permissions.find(identifier); p != catalogue.permissions.end()) {
      visit_(Reached{service->first, p->second});
      return ok();
    } else if (auto s = catalogue.sets.find(identifier); s != catalogue.sets.end()) {
      set = &s->second;
    } else {
      return error("unknown permission " + in_quotes(full));
    }

    // Holds only the sets on the path from the starting reference down to here. Two sibling sets
    // may therefore share a member set, which is expanded twice; only a set met again inside
    // itself is an error.
    if (!open_sets_.insert(full).second) return error("permission set " + in_quotes(full) + " contains itself");
    for (const std::string& member : set->members) {
      // The last colon separates the two parts because service keys may hold colons themselves:
      // "core:window:default" is the identifier "default" of "core:window". A member without a
      // colon stays within the current service.
      const auto colon = member.rfind(':');
      Status expanded =
          colon == std::string::npos ? expand(key, member) : expand(member.substr(0, colon), member.substr(colon + 1));
      if (!expanded) return expanded;
    }
    open_sets_.erase(full);
    return ok();
  }

 private:
  const std::map<std::string, ServiceCatalogue>& catalogues_;
  Visit visit_;
  std::set<std::string> open_sets_;  // the sets being expanded, to catch cycles
};

// Keeps "no scope given" apart from "an empty scope given": the result is absent only when both
// inputs are, and an empty list on either side still leads to a scope id below.
std::optional<std::vector<ScopeEntry>> join_entries(const std::optional<std::vector<ScopeEntry>>& own,
                                                    const std::optional<std::vector<ScopeEntry>>& extra) {
  if (!own && !extra) return std::nullopt;
  std::vector<ScopeEntry> out;
  if (own) out.insert(out.end(), own->begin(), own->end());
  if (extra) out.insert(out.end(), extra->begin(), extra->end());
  return out;
}

// Stops at the first pattern that does not parse; `what` serves only to name its kind in the
// message.
Result<std::vector<Glob>> parse_patterns(const std::vector<std::string>& patterns, std::string_view what) {
  std::vector<Glob> globs;
  for (const std::string& pattern : patterns) {
    auto glob = Glob::parse(pattern, GlobSyntax::text);
    if (!glob) return error("invalid " + std::string(what) + " pattern " + in_quotes(pattern) + ": " + glob.error());
    globs.push_back(std::move(glob).value());
  }
  return globs;
}

void append(std::vector<ScopeEntry>& to, const std::vector<ScopeEntry>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

Result<CommandPermissionTable> resolve_permission_table(std::map<std::string, ServiceCatalogue> catalogues,
                                                        const Capability& capability) {
  auto windows = parse_patterns(capability.windows, "window");
  if (!windows) return Error{windows.error()};
  auto webviews = parse_patterns(capability.webviews, "web-view");
  if (!webviews) return Error{webviews.error()};
  auto remotes = parse_patterns(capability.remote_urls, "remote URL");
  if (!remotes) return Error{remotes.error()};

  // One grant per origin the capability applies to, all sharing its labels.
  std::vector<std::optional<Glob>> origins;
  // An empty optional stands for the application's own pages. With local pages and two remote
  // patterns there are three origins, so each operation receives three grants.
  if (capability.local_pages) origins.emplace_back(std::nullopt);
  for (Glob& remote : remotes.value()) origins.emplace_back(std::move(remote));

  CommandPermissionTable table;
  // Incremented before use, so the first id is 1. It counts across all references, which keeps ids
  // unique within the table.
  std::uint64_t scope_counter = 0;
  std::map<std::string, std::vector<ScopeLists>> collected;

  for (const PermissionReference& reference : capability.permissions) {
    const auto colon = reference.identifier.rfind(':');
    if (colon == std::string::npos) {
      return error("invalid permission reference " + in_quotes(reference.identifier) +
                   ": expected <service>:<permission>");
    }
    Expander expander(catalogues, [&](const Reached& reached) {
      const CataloguePermission& permission = reached.permission;
      auto allow = join_entries(permission.scope_allow, reference.extra_allow);
      auto deny = join_entries(permission.scope_deny, reference.extra_deny);

      // A permission that names no commands has nothing to attach a scope to, so its entries go to
      // the service as a whole and later reach every admitted call of that service.
      if (permission.commands_allow.empty() && permission.commands_deny.empty()) {
        collected[reached.service_key].push_back(
            ScopeLists{allow.value_or(std::vector<ScopeEntry>{}), deny.value_or(std::vector<ScopeEntry>{})});
        return;
      }
      std::optional<std::uint64_t> scope_id;
      // One id per visit, shared by all the grants made below: two operations and three origins
      // give six grants pointing at one stored scope.
      if (allow || deny) {
        scope_id = ++scope_counter;
        table.command_scopes[*scope_id] =
            ScopeLists{allow.value_or(std::vector<ScopeEntry>{}), deny.value_or(std::vector<ScopeEntry>{})};
      }
      // Drops "core:" from the key, so operation "close" of "core:window" is filed as
      // "plugin:window|close", the form in which calls are looked up.
      const std::string prefix = "plugin:" + service_name_of(reached.service_key) + "|";
      auto grant_all = [&](const std::vector<std::string>& operations,
                           std::map<std::string, std::vector<CommandGrant>>& into) {
        for (const std::string& operation : operations) {
          // The name is entered even when there are no origins, which leaves an empty list;
          // check_command_access() has to allow for that.
          auto& grants = into[prefix + operation];
          for (const auto& origin : origins) {
            grants.push_back(CommandGrant{scope_id, windows.value(), webviews.value(), origin});
          }
        }
      };
      grant_all(permission.commands_allow, table.allowed);
      grant_all(permission.commands_deny, table.denied);
    });
    Status expanded = expander.expand(reference.identifier.substr(0, colon), reference.identifier.substr(colon + 1));
    if (!expanded) {
      return error("cannot resolve permission " + in_quotes(reference.identifier) + ": " + expanded.error());
    }
  }

  for (const auto& [key, scopes] : collected) {
    ScopeLists& global = table.global_scopes[key];
    for (const ScopeLists& scope : scopes) {
      append(global.allow, scope.allow);
      append(global.deny, scope.deny);
    }
  }
  // Moved only now, since the expanders and the visited permissions referred to this map
  // throughout the loop.
  table.catalogue = std::move(catalogues);
  return table;
}

// ---------------------------------------------------------------------------
// Checking a call

Result<AccessGrant> check_command_access(const CommandPermissionTable& table, std::string_view command,
                                         std::string_view window_label, std::string_view webview_label,
                                         bool local_origin, std::string_view page_url) {
  const std::string name(command);
  auto refuse = [&] { return error("Command " + name + " not allowed by ACL"); };

  // A denial counts by name alone; the origin and labels in its grants are not compared. An empty
  // list denies nothing.
  if (auto denied = table.denied.find(name); denied != table.denied.end() && !denied->second.empty()) {
    return refuse();
  }
  auto allowed = table.allowed.find(name);
  if (allowed == table.allowed.end()) return refuse();

  AccessGrant access;
  for (const CommandGrant& grant : allowed->second) {
    // The two kinds of origin exclude each other: a local page is never admitted through a remote
    // pattern, even if its URI would match, and a remote page never through a local grant.
    const bool origin_matches = grant.remote_url ? !local_origin && grant.remote_url->matches(page_url) : local_origin;
    if (!origin_matches) continue;
    // One matching label of either kind is enough. A grant with no patterns at all matches
    // nothing.
    bool label_matches = false;
    for (const Glob& webview : grant.webviews) label_matches = label_matches || webview.matches(webview_label);
    for (const Glob& window : grant.windows) label_matches = label_matches || window.matches(window_label);
    if (!label_matches) continue;
    // Collects every matching grant instead of stopping at the first, because their scopes are
    // joined below.
    access.grants.push_back(grant);
  }
  if (access.grants.empty()) return refuse();

  for (const CommandGrant& grant : access.grants) {
    // Grants of one permission share an id, so two remote patterns matching the same page append
    // its entries twice. The repeats do not alter the answer of check_open().
    if (!grant.scope_id) continue;
    if (auto scope = table.command_scopes.find(*grant.scope_id); scope != table.command_scopes.end()) {
      append(access.command_scope.allow, scope->second.allow);
      append(access.command_scope.deny, scope->second.deny);
    }
  }

  // The service is the text between "plugin:" and the first "|"; its scope
  // is stored under its catalogue key, which may carry "core:".
  std::string_view service = command;
  constexpr std::string_view plugin = "plugin:";
  if (service.substr(0, plugin.size()) == plugin) service.remove_prefix(plugin.size());
  // Without a "|" find returns npos and the whole remainder is taken as the service name.
  service = service.substr(0, service.find('|'));
  for (const auto& [key, scope] : table.global_scopes) {
    if (service_name_of(key) == service) {
      access.global_scope = scope;
      break;
    }
  }
  return access;
}

// ---------------------------------------------------------------------------
// The opener's scopes

namespace {

// Here `with` is the program named by the call, if any. The comparison is exact: an entry with
// "viewer" admits neither "/usr/bin/viewer" nor a call that names no program. An "app" of another
// type, such as a number, admits nothing.
bool app_admits(const ScopeEntry& entry, std::optional<std::string_view> with) {
  auto app = entry.find("app");
  if (app == entry.end() || app->is_null()) return !with;
  if (app->is_boolean()) return app->get<bool>();
  if (app->is_string()) return with && *with == app->get_ref<const std::string&>();
  return false;
}

// A malformed allow entry admits nothing; a malformed deny entry refuses
// everything, so that a broken deny list never opens more than intended.
Status check_open(const AccessGrant& grant, std::string_view key, GlobSyntax syntax, std::string_view compared,
                  std::string_view shown, std::optional<std::string_view> with) {
  auto refuse = [&] {
    // Uses the text the caller gave, not the one compared, so a resolved path does not appear in
    // the message.
    std::string text = "Not allowed to open " + std::string(key) + " " + std::string(shown);
    if (with) text += " with " + std::string(*with);
    return error(std::move(text));
  };
  // Three outcomes: absent when the entry lacks this key, as a "url" entry does during a path
  // check; an error when the pattern is unusable; otherwise the glob. The loops below treat the
  // error differently for deny and allow.
  auto pattern_of = [&](const ScopeEntry& entry) -> std::optional<Result<Glob>> {
    if (!entry.is_object()) return std::nullopt;
    auto value = entry.find(key);
    if (value == entry.end()) return std::nullopt;
    if (!value->is_string()) return Result<Glob>(error("not a text"));
    return Glob::parse(value->get_ref<const std::string&>(), syntax);
  };

  // Both scopes' deny lists are read before any allow entry, so an allow in the command scope
  // cannot override a deny in the global one.
  for (const ScopeLists* lists : {&grant.command_scope, &grant.global_scope}) {
    for (const ScopeEntry& entry : lists->deny) {
      auto pattern = pattern_of(entry);
      if (!pattern) continue;
      if (!*pattern || pattern->value().matches(compared)) return refuse();
    }
  }
  for (const ScopeLists* lists : {&grant.command_scope, &grant.global_scope}) {
    for (const ScopeEntry& entry : lists->allow) {
      auto pattern = pattern_of(entry);
      if (!pattern || !*pattern) continue;
      if (pattern->value().matches(compared) && app_admits(entry, with)) return ok();
    }
  }
  // Also reached when both allow lists are empty: a call without any scope opens nothing.
  return refuse();
}

// A path naming an existing file is judged by where it really leads, so that
// a link or ".." inside an admitted folder cannot reach outside it.
std::string real_path_or_text(std::string_view path) {
  // File-system calls end a name at its first NUL and would resolve a shorter path than the one
  // given, so such text is compared unresolved.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::string(path);
  std::error_code ec;
  const std::filesystem::path p(path);
  // symlink_status looks at the link itself, so a link whose target is missing passes this test;
  // canonical then fails and the text is compared as given. The error_code overloads report such
  // failures without throwing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec))) return std::string(path);
  auto real = std::filesystem::canonical(p, ec);
  if (ec) return std::string(path);
  return real.string();
}

}  // namespace

Status check_open_path(const AccessGrant& grant, std::string_view path, std::optional<std::string_view> with) {
  return check_open(grant, "path", GlobSyntax::path, real_path_or_text(path), path, with);
}

Status check_open_url(const AccessGrant& grant, std::string_view url, std::optional<std::string_view> with) {
  // A URL is compared exactly as written, with no normalising, so patterns must match the caller's
  // spelling.
  return check_open(grant, "url", GlobSyntax::text, url, url, with);
}

}  // namespace velmora
