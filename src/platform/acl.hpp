// The command permission table: which platform-service operations the pages may
// call, from which window, from which kind of page and within which scope.
//
// It is resolved once at start-up from the compiled-in service catalogues and
// the main window's capability (config/permissions.hpp) and never changes
// afterwards, so any number of threads may read it at the same time without a
// lock.
//
// Classifying the caller is the bridge's job: only the top frame of the
// client's own page can post a call at all (frames inside it cannot), and it
// is local (one of the application's own) when the web view's URI has the
// scheme "velmora" and the host "localhost"; every other page is remote and
// is described by its URI.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/glob.hpp"

namespace velmora {

// ---------------------------------------------------------------------------
// The table

// A value of the small JSON model that the service owning an operation
// interprets. The opener's entries are objects with "url" or "path" and an
// optional "app".
using ScopeEntry = nlohmann::json;

struct ScopeLists {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;

  friend bool operator==(const ScopeLists&, const ScopeLists&) = default;
};

struct CommandGrant {
  std::optional<std::uint64_t> scope_id;
  std::vector<Glob> windows;   // text globs over window labels
  std::vector<Glob> webviews;  // text globs over web-view labels
  // Absent: pages of the application itself. Present: remote pages whose URI
  // matches this text glob.
  std::optional<Glob> remote_url;

  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

struct CataloguePermission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::vector<ScopeEntry>> scope_allow;
  std::optional<std::vector<ScopeEntry>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint32_t> version;  // positive when present
};

// Members are permission or set identifiers: bare for the same service, or
// "<service key>:<identifier>" for another one (split at the last ":").
struct CatalogueSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct ServiceCatalogue {
  std::optional<CatalogueSet> default_set;
  std::map<std::string, CataloguePermission> permissions;
  std::map<std::string, CatalogueSet> sets;
  std::optional<nlohmann::json> global_scope_schema;
};

struct CommandPermissionTable {
  std::map<std::string, std::vector<CommandGrant>> allowed;  // by full command name
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists> global_scopes;    // by service key
  std::map<std::string, ServiceCatalogue> catalogue;  // by service key
};

// ---------------------------------------------------------------------------
// Resolution

// One entry of a capability's permission list: "<service key>:<identifier>",
// where the identifier "default" names the service's default set. Extra scope
// entries are added to the scope of every permission the reference reaches.
struct PermissionReference {
  std::string identifier;
  std::optional<std::vector<ScopeEntry>> extra_allow;
  std::optional<std::vector<ScopeEntry>> extra_deny;
};

struct Capability {
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over web-view labels
  bool local_pages = true;
  std::vector<std::string> remote_urls;  // glob patterns over page URIs
  std::vector<PermissionReference> permissions;
};

// Expands the capability's references in order against the catalogues. Nothing
// is merged: a permission reached twice grants its operations twice. Fails on
// a pattern that does not parse, an unknown service or permission, or sets that
// contain themselves.
Result<CommandPermissionTable> resolve_permission_table(std::map<std::string, ServiceCatalogue> catalogues,
                                                        const Capability& capability);

// "core:window" -> "window"; other keys as they are.
std::string service_name_of(std::string_view service_key);

// Whether the host's own commands have a catalogue (key "__app-acl__"); when
// not, the bridge passes them through without a lookup.
bool has_host_catalogue(const CommandPermissionTable& table);

// ---------------------------------------------------------------------------
// Checking a call

// What an admitted call carries to its service.
struct AccessGrant {
  std::vector<CommandGrant> grants;  // the grants that admitted the call
  ScopeLists command_scope;          // of those grants' scope ids, concatenated
  ScopeLists global_scope;           // of the command's service
};

// For a "plugin:<service>|<operation>" name: refused with
// "Command <name> not allowed by ACL" unless the name (compared exactly) has
// no denied entry and at least one allowed grant whose origin matches the page
// and whose window pattern matches `window_label` or web-view pattern matches
// `webview_label`. `page_url` is consulted only for grants of remote pages.
Result<AccessGrant> check_command_access(const CommandPermissionTable& table, std::string_view command,
                                         std::string_view window_label, std::string_view webview_label,
                                         bool local_origin, std::string_view page_url = {});

// ---------------------------------------------------------------------------
// The opener's scopes

// Both take the "path" (respectively "url") entries of the call's command scope
// and of its global scope. Admitted when no deny entry matches and an allow
// entry matches and admits the program: an entry without "app" (or with null)
// only calls that name none, true any call, false none, a text exactly that
// program. Refused with "Not allowed to open path <path>" (respectively
// "Not allowed to open url <url>"), plus " with <program>" when one was named.
//
// A path that names an existing file is compared by its real path.
Status check_open_path(const AccessGrant& grant, std::string_view path, std::optional<std::string_view> with);
Status check_open_url(const AccessGrant& grant, std::string_view url, std::optional<std::string_view> with);

}  // namespace velmora
