/*
 * Turns constant tables of service operations into the command permission table for the window
 * "main". catalogue_of expands each row of kServices into an allow and a deny permission per
 * operation plus one default set, and service_catalogues keys the results by service.
 * main_capability lists what the window is granted, as references into those catalogues.
 * build_permission_table hands both to resolve_permission_table and returns its table or error.
 */
#include "config/permissions.hpp"

#include <velmora/settings.hpp>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace velmora {

namespace {

using Names = std::span<const std::string_view>;

// ---------------------------------------------------------------------------
// Operations of each service. Every operation gets an "allow-" and a "deny-"
// permission generated from these lists.

constexpr std::string_view kAppOperations[] = {
    "name", "version", "framework_version", "app_show", "app_hide", "set_app_theme", "default_window_icon",
};

constexpr std::string_view kEventOperations[] = {"emit", "emit_to", "listen", "unlisten"};

constexpr std::string_view kImageOperations[] = {"from_bytes", "from_path", "new", "rgba", "size"};

constexpr std::string_view kMenuOperations[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};

constexpr std::string_view kPathOperations[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};

constexpr std::string_view kResourcesOperations[] = {"close"};

constexpr std::string_view kTrayOperations[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};

constexpr std::string_view kWebviewOperations[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
constexpr std::string_view kWebviewDefault[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};

// The window queries come first: they are the default set.
constexpr std::string_view kWindowQueries[] = {
    "available_monitors",
    "current_monitor",
    "cursor_position",
    "get_all_windows",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "scale_factor",
    "theme",
    "title",
};
// Outside the default set, so each needs its own reference; kMainPermissions adds six, such as
// close. is_always_on_top reads like a query but belongs to this group: moving it up would grant
// it with the default.
constexpr std::string_view kWindowOtherOperations[] = {
    "center",
    "close",
    "create",
    "destroy",
    "hide",
    "is_always_on_top",
    "maximize",
    "minimize",
    "request_user_attention",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "toggle_maximize",
    "unmaximize",
};
// Joins both window lists at compile time, queries first: 25 + 48 = 73 names. The array needs
// static storage, because the "core:window" row of kServices keeps a span over it.
constexpr auto kWindowOperations = [] {
  std::array<std::string_view, std::size(kWindowQueries) + std::size(kWindowOtherOperations)> all{};
  std::copy(std::begin(kWindowQueries), std::end(kWindowQueries), all.begin());
  std::copy(std::begin(kWindowOtherOperations), std::end(kWindowOtherOperations),
            all.begin() + std::size(kWindowQueries));
  return all;
}();

constexpr std::string_view kDeepLinkOperations[] = {"get_current", "register", "unregister", "is_registered"};
constexpr std::string_view kDeepLinkDefault[] = {"get_current"};

constexpr std::string_view kLogOperations[] = {"log"};

constexpr std::string_view kOpenerOperations[] = {"open_url", "open_path", "reveal_item_in_dir"};
// open_path is left out, so "opener:default" alone does not admit it; the main window gets it
// through kOpenPathReference, together with its path entries.
constexpr std::string_view kOpenerDefault[] = {"open_url", "reveal_item_in_dir"};

constexpr std::string_view kOsOperations[] = {
    "arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version",
};
constexpr std::string_view kOsDefault[] = {
    "arch", "exe_extension", "family", "locale", "os_type", "platform", "version",
};

constexpr std::string_view kProcessOperations[] = {"exit", "restart"};
constexpr std::string_view kUpdaterOperations[] = {"check", "download", "download_and_install", "install"};
constexpr std::string_view kWebsocketOperations[] = {"connect", "send"};

// ---------------------------------------------------------------------------
// The opener's one permission of its own: the addresses any caller may open
// with their default application. These entries become the opener's global
// scope.
constexpr std::string_view kDefaultUrlsIdentifier = "allow-default-urls";
constexpr std::string_view kDefaultUrlsDescription =
    "Allows opening mailto:, tel:, http:// and https:// addresses with their default application.";
constexpr std::string_view kDefaultUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};
// Puts the address permission in the opener's default set. catalogue_of creates that permission
// only for a row with has_opener_extras, so a row that uses this list has to set the flag too.
constexpr std::string_view kOpenerExtraMembers[] = {kDefaultUrlsIdentifier};

// These members carry a service prefix because they live in other catalogues, whereas the "allow-"
// members that catalogue_of builds are local names. A new "core:" service has to be added here
// before "core:default" includes it.
constexpr std::string_view kCoreMembers[] = {
    "core:path:default",  "core:event:default",     "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default",   "core:tray:default",
};

constexpr std::string_view kCoreServiceDefaultDescription = "Default permissions for the plugin.";

// ---------------------------------------------------------------------------
// The catalogues. A default set admits either every operation of its service
// or the listed ones, followed by the extra members.

enum class Admits { all_operations, listed };

// The views and spans own nothing, so a row may point only at constants with static storage.
// default_operations is read only when admits is listed; with all_operations the whole operations
// list is used instead.
struct ServiceTable {
  std::string_view key;
  Names operations;
  Admits admits;
  Names default_operations;  // when `listed`
  Names extra_members = {};
  std::string_view default_description = kCoreServiceDefaultDescription;
  bool has_opener_extras = false;
};

constexpr std::string_view kAppDefault[] = {"name", "version", "framework_version"};
// Equal to the full list, yet a listed set does not grow by itself: an operation added to
// kResourcesOperations gets its two permissions but stays out of the default until it is named
// here. The same goes for kWebsocketDefault.
constexpr std::string_view kResourcesDefault[] = {"close"};
constexpr std::string_view kWebsocketDefault[] = {"connect", "send"};

// The key is both the map key in service_catalogues and the prefix of references, as in
// "opener:default". "core" has no operations, so its catalogue holds no permissions, only a
// default set that names other sets.
constexpr ServiceTable kServices[] = {
    {"core",
     {},
     Admits::listed,
     {},
     kCoreMembers,
     "Default core permissions: core:path:default, core:event:default, core:window:default, "
     "core:webview:default, core:app:default, core:image:default, core:resources:default, "
     "core:menu:default and core:tray:default."},
    {"core:app", kAppOperations, Admits::listed, kAppDefault},
    {"core:event", kEventOperations, Admits::all_operations, {}},
    {"core:image", kImageOperations, Admits::all_operations, {}},
    {"core:menu", kMenuOperations, Admits::all_operations, {}},
    {"core:path", kPathOperations, Admits::all_operations, {}},
    {"core:resources", kResourcesOperations, Admits::listed, kResourcesDefault},
    {"core:tray", kTrayOperations, Admits::all_operations, {}},
    {"core:webview", kWebviewOperations, Admits::listed, kWebviewDefault},
    {"core:window", kWindowOperations, Admits::listed, kWindowQueries},
    {"deep-link",
     kDeepLinkOperations,
     Admits::listed,
     kDeepLinkDefault,
     {},
     "Allows reading the deep link the application was opened with."},
    {"log", kLogOperations, Admits::all_operations, {}, {}, "Allows writing log messages."},
    {"opener", kOpenerOperations, Admits::listed, kOpenerDefault, kOpenerExtraMembers,
     "Allows opening URLs, revealing items in the file manager, and opening mailto:, tel:, http:// and "
     "https:// addresses with their default application.",
     true},
    {"os",
     kOsOperations,
     Admits::listed,
     kOsDefault,
     {},
     "Allows reading information about the operating system, except its host name."},
    {"process", kProcessOperations, Admits::all_operations, {}, {}, "Allows exiting and restarting the application."},
    {"updater",
     kUpdaterOperations,
     Admits::all_operations,
     {},
     {},
     "Allows checking for, downloading and installing updates."},
    {"websocket",
     kWebsocketOperations,
     Admits::listed,
     kWebsocketDefault,
     {},
     "Allows connecting to WebSocket servers and sending messages over them."},
};

// ---------------------------------------------------------------------------
// The capability of the window "main". The open-path permission also gets the
// web-site entries, which depend on this build's settings.

constexpr std::string_view kMainWindow = "main";
// Shared by the list below and the comparison in main_capability; if the two differed, the
// permission would be granted without the web-site entries.
constexpr std::string_view kOpenPathReference = "opener:allow-open-path";
// Each entry is a service key, a colon and either "default" or a hyphenated permission identifier:
// in "core:window:allow-close" the key is "core:window". A service absent here, such as log, has a
// catalogue but is not granted to the window, and of process only restart is.
constexpr std::string_view kMainPermissions[] = {
    "core:default",
    // A second time, so the window queries carry two grants as the table
    // always has.
    "core:window:default",
    "core:window:allow-close",
    "core:window:allow-minimize",
    "core:window:allow-set-fullscreen",
    "core:window:allow-start-dragging",
    "core:window:allow-toggle-maximize",
    "core:window:allow-unmaximize",
    "opener:default",
    kOpenPathReference,
    "os:default",
    "os:default",
    "updater:default",
    "websocket:default",
    "deep-link:default",
    "process:allow-restart",
};

// An entry fits at most one branch: each requires its own key and bars the other's, so an object
// with both "url" and "path" is refused. The text is parsed at run time, so a syntax slip still
// compiles and shows only when opener_scope_schema is called.
constexpr std::string_view kOpenerScopeSchema = R"json({
  "$schema": "http://json-schema.org/draft-07/schema#",
  "title": "OpenerScopeEntry",
  "description": "An address or path that the opener may open, and the program it may be opened with.",
  "anyOf": [
    {
      "type": "object",
      "required": ["url"],
      "properties": {
        "url": {
          "description": "A glob over the whole URL; \"*\" also spans \"/\".",
          "type": "string"
        },
        "app": {"$ref": "#/definitions/Application"}
      },
      "additionalProperties": false
    },
    {
      "type": "object",
      "required": ["path"],
      "properties": {
        "path": {
          "description": "A glob over a path; \"*\" stays within one segment and \"**\" spans segments.",
          "type": "string"
        },
        "app": {"$ref": "#/definitions/Application"}
      },
      "additionalProperties": false
    }
  ],
  "definitions": {
    "Application": {
      "description": "Which program a call may name: absent or null, none (the default handler opens); true, any; false, none at all; a text, exactly that program.",
      "anyOf": [{"type": "null"}, {"type": "boolean"}, {"type": "string"}]
    }
  }
})json";

// ---------------------------------------------------------------------------

std::string kebab(std::string_view operation) {
  std::string out(operation);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Builds one half of an operation's pair. For open_path with allow true, the identifier is
// "allow-open-path" and commands_allow holds "open_path", underscores kept; with false, the
// identifier is "deny-open-path" and commands_deny is filled instead.
CataloguePermission operation_permission(std::string_view operation, bool allow) {
  CataloguePermission permission;
  permission.identifier = (allow ? "allow-" : "deny-") + kebab(operation);
  permission.description = std::string(allow ? "Enables the " : "Denies the ") + std::string(operation) +
                           " command without any pre-configured scope.";
  (allow ? permission.commands_allow : permission.commands_deny).emplace_back(operation);
  return permission;
}

// Makes one single-member entry per pattern: key "url" with "mailto:*" and "tel:*" gives {"url":
// "mailto:*"} and {"url": "tel:*"}.
std::vector<ScopeEntry> entries(std::string_view key, std::span<const std::string> patterns) {
  std::vector<ScopeEntry> out;
  for (const std::string& pattern : patterns) out.push_back(ScopeEntry::object({{std::string(key), pattern}}));
  return out;
}

// Works in three steps: permissions, default set, opener extras. The deep-link row, with four
// operations and one default, gives eight permissions and a set holding only "allow-get-current".
ServiceCatalogue catalogue_of(const ServiceTable& service) {
  ServiceCatalogue catalogue;
  for (std::string_view operation : service.operations) {
    for (bool allow : {true, false}) {
      CataloguePermission permission = operation_permission(operation, allow);
      catalogue.permissions.emplace(permission.identifier, std::move(permission));
    }
  }

  CatalogueSet set{"default", std::string(service.default_description), {}};
  for (std::string_view operation :
       service.admits == Admits::all_operations ? service.operations : service.default_operations) {
    // Has to match the identifiers from operation_permission, hence kebab in both places. Only
    // allow forms are added, so no default set contains a deny permission.
    set.members.push_back("allow-" + kebab(operation));
  }
  for (std::string_view member : service.extra_members) set.members.emplace_back(member);
  catalogue.default_set = std::move(set);

  // This permission carries scope entries but no commands, so it widens what may be opened without
  // enabling an operation.
  if (service.has_opener_extras) {
    CataloguePermission urls;
    urls.identifier = std::string(kDefaultUrlsIdentifier);
    urls.description = std::string(kDefaultUrlsDescription);
    const std::vector<std::string> patterns(std::begin(kDefaultUrls), std::end(kDefaultUrls));
    urls.scope_allow = entries("url", patterns);
    catalogue.permissions.emplace(urls.identifier, std::move(urls));
    catalogue.global_scope_schema = opener_scope_schema();
  }
  return catalogue;
}

}  // namespace

WebsiteBases compiled_website_bases() {
  return WebsiteBases{settings::kWebsiteBase, settings::kShortWebsiteBase, settings::kSecondWebsiteBase};
}

const nlohmann::json& opener_scope_schema() {
  // Parsed on the first call and kept until the program ends, so the returned reference stays
  // valid; the language runs this initialization once even with concurrent callers.
  static const nlohmann::json schema = nlohmann::json::parse(kOpenerScopeSchema);
  return schema;
}

// Builds everything afresh on each call. The map sorts by key, so the row order of kServices does
// not show in the result, and a repeated key would keep only its first row.
std::map<std::string, ServiceCatalogue> service_catalogues() {
  std::map<std::string, ServiceCatalogue> catalogues;
  for (const ServiceTable& service : kServices) catalogues.emplace(service.key, catalogue_of(service));
  return catalogues;
}

// Keeps the order and the repeats of kMainPermissions. Only the open-path reference gets extra
// entries; the others go out with both optional fields empty.
Capability main_capability(const WebsiteBases& bases) {
  Capability capability;
  capability.windows = {std::string(kMainWindow)};
  capability.local_pages = true;
  for (std::string_view identifier : kMainPermissions) {
    PermissionReference reference{std::string(identifier), std::nullopt, std::nullopt};
    if (identifier == kOpenPathReference) {
      // Every page of the service's three web sites, for the browser sign-in
      // and a title's web page.
      const std::string sites[] = {bases.second_website + "/**", bases.website + "/**", bases.short_website + "/**"};
      reference.extra_allow = entries("path", sites);
    }
    capability.permissions.push_back(std::move(reference));
  }
  return capability;
}

// Taking the bases as a parameter lets the same tables be resolved for sites other than the
// compiled ones.
Result<CommandPermissionTable> build_permission_table(const WebsiteBases& bases) {
  return resolve_permission_table(service_catalogues(), main_capability(bases));
}

Result<CommandPermissionTable> build_permission_table() { return build_permission_table(compiled_website_bases()); }

}  // namespace velmora
