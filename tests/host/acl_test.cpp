/*
 * Checks which page calls the host admits, from the compiled-in permission data down to the
 * opener's path and address rules. The first tests read one table, resolved once and shared
 * read-only. Later ones resolve small hand-made catalogues, or fill an access grant by hand, to
 * reach cases the real data does not hold. A call is first checked against a table, which yields a
 * grant carrying scopes, and that grant then decides on a single target. Refusals are compared as
 * whole texts, so rewording an error message breaks these tests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/permissions.hpp"
#include "platform/acl.hpp"

namespace velmora {
namespace {

using nlohmann::json;

// The hosts differ from one another so that a scope entry shows which base it came from. The
// expected scopes and targets below spell them out again and must change together with them.
const WebsiteBases kBases{"https://site.test", "https://s.test", "https://other.test"};

// Builds the table on the first call and hands out the same object afterwards. If the build fails,
// the throw leaves the static uninitialised, so the next test to ask tries again and fails with
// the builder's own error text.
const CommandPermissionTable& table() {
  static const CommandPermissionTable resolved = [] {
    auto built = build_permission_table(kBases);
    if (!built) throw std::runtime_error(built.error());
    return std::move(built).value();
  }();
  return resolved;
}

// The grant expected for the real data: one window pattern, "main", with the last two fields left
// empty. Tests compare whole grants, so an additional pattern in the resolved data counts as a
// failure too.
CommandGrant main_window_grant(std::optional<std::uint64_t> scope_id = std::nullopt) {
  return CommandGrant{scope_id, {Glob::parse("main", GlobSyntax::text).value()}, {}, std::nullopt};
}

// An unknown command gives an empty list, so a missing grant shows up as a failed comparison and
// not as an exception. The empty list is static because the function returns a reference, which
// must outlive the call.
const std::vector<CommandGrant>& grants_of(const std::string& name) {
  static const std::vector<CommandGrant> none;
  auto it = table().allowed.find(name);
  return it == table().allowed.end() ? none : it->second;
}

// ---------------------------------------------------------------------------
// The resolved table

TEST(AclTable, HasTheCountsOfTheCompiledInData) {
  // The totals check each other: with one or two grants per command, 107 commands and 32 doubled
  // ones give 107 + 32 = 139 grants. The doubled ones are 7 + 25 = 32, so they all belong to the
  // os and window services.
  const CommandPermissionTable& t = table();
  EXPECT_EQ(t.allowed.size(), 107u);
  std::size_t grants = 0;
  std::size_t doubled = 0;
  std::size_t os_doubled = 0;
  std::size_t window_doubled = 0;
  for (const auto& [name, list] : t.allowed) {
    // This has to end the test on failure, since list.front() below is undefined on an empty list.
    ASSERT_FALSE(list.empty()) << name;
    ASSERT_LE(list.size(), 2u) << name;
    grants += list.size();
    // Where a command has two grants they must be equal, scope id included, so the second one
    // admits nothing the first does not.
    for (const CommandGrant& grant : list) EXPECT_EQ(grant, list.front()) << name;
    if (list.size() == 2) {
      ++doubled;
      if (name.starts_with("plugin:os|")) ++os_doubled;
      if (name.starts_with("plugin:window|")) ++window_doubled;
    }
  }
  EXPECT_EQ(grants, 139u);
  EXPECT_EQ(doubled, 32u);
  EXPECT_EQ(os_doubled, 7u);
  EXPECT_EQ(window_doubled, 25u);

  EXPECT_TRUE(t.denied.empty());
  // Asserted rather than expected, because the next line dereferences begin(), which an empty map
  // does not allow.
  ASSERT_EQ(t.command_scopes.size(), 1u);
  EXPECT_EQ(t.command_scopes.begin()->first, 1u);
  ASSERT_EQ(t.global_scopes.size(), 1u);
  EXPECT_EQ(t.global_scopes.begin()->first, "opener");

  EXPECT_EQ(t.catalogue.size(), 17u);
  std::size_t permissions = 0;
  std::size_t operations = 0;
  for (const auto& [key, catalogue] : t.catalogue) {
    permissions += catalogue.permissions.size();
    // Only the deny lists are summed, so an operation that has both an allowing and a denying
    // permission counts once.
    for (const auto& [id, permission] : catalogue.permissions) operations += permission.commands_deny.size();
    EXPECT_TRUE(catalogue.default_set.has_value()) << key;
    EXPECT_TRUE(catalogue.sets.empty()) << key;
    // Comparing the two booleans checks both directions: the opener must have a schema, and every
    // other service must have none.
    EXPECT_EQ(catalogue.global_scope_schema.has_value(), key == "opener") << key;
  }
  EXPECT_EQ(permissions, 345u);
  EXPECT_EQ(operations, 172u);
  EXPECT_FALSE(has_host_catalogue(t));
}

TEST(AclTable, GrantsNameTheMainWindowAndLocalPagesOnly) {
  // The parentheses matter: they pick the constructor taking a count and a value, giving two equal
  // grants. The braces further down build a list of one.
  EXPECT_EQ(grants_of("plugin:os|os_type"), std::vector<CommandGrant>(2, main_window_grant()));
  EXPECT_EQ(grants_of("plugin:window|is_maximized"), std::vector<CommandGrant>(2, main_window_grant()));
  EXPECT_EQ(grants_of("plugin:window|internal_toggle_maximize"), std::vector<CommandGrant>(2, main_window_grant()));
  EXPECT_EQ(grants_of("plugin:window|toggle_maximize"), std::vector<CommandGrant>{main_window_grant()});
  // Of the commands listed here only open_path carries a scope id; the 1 is its key in
  // command_scopes.
  EXPECT_EQ(grants_of("plugin:opener|open_path"), std::vector<CommandGrant>{main_window_grant(1)});
  EXPECT_EQ(grants_of("plugin:opener|open_url"), std::vector<CommandGrant>{main_window_grant()});
  EXPECT_EQ(grants_of("plugin:process|restart"), std::vector<CommandGrant>{main_window_grant()});
  EXPECT_EQ(grants_of("plugin:app|framework_version"), std::vector<CommandGrant>{main_window_grant()});
  EXPECT_EQ(grants_of("plugin:websocket|send"), std::vector<CommandGrant>{main_window_grant()});

  // These commands are refused by being absent from the table. The denied map is empty, so there
  // is no deny entry behind them.
  for (const char* refused :
       {"plugin:window|maximize", "plugin:window|show", "plugin:window|hide", "plugin:window|set_title",
        "plugin:process|exit", "plugin:os|hostname", "plugin:deep-link|register", "plugin:deep-link|unregister",
        "plugin:deep-link|is_registered", "plugin:log|log", "plugin:app|app_hide",
        "plugin:webview|create_webview_window", "read_json"}) {
    EXPECT_FALSE(table().allowed.contains(refused)) << refused;
  }
}

TEST(AclTable, ScopesHoldTheWebSitesAndTheDefaultUrls) {
  const ScopeLists& open_path = table().command_scopes.at(1);
  EXPECT_EQ(open_path.allow,
            (std::vector<ScopeEntry>{json{{"path", "https://other.test/**"}}, json{{"path", "https://site.test/**"}},
                                     json{{"path", "https://s.test/**"}}}));
  EXPECT_TRUE(open_path.deny.empty());

  // Global scopes are keyed by service name, not by number, and these entries use "url" where the
  // command scope uses "path". The opener checks rely on that key to tell the two kinds apart.
  const ScopeLists& opener = table().global_scopes.at("opener");
  EXPECT_EQ(opener.allow, (std::vector<ScopeEntry>{json{{"url", "mailto:*"}}, json{{"url", "tel:*"}},
                                                   json{{"url", "http://*"}}, json{{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(AclTable, CatalogueCarriesPermissionsSetsAndTheOpenerSchema) {
  const auto& catalogue = table().catalogue;
  EXPECT_EQ(catalogue.at("core:window").permissions.size(), 146u);
  EXPECT_EQ(catalogue.at("opener").permissions.size(), 7u);
  // "core" has no permissions of its own; its default set, checked below, only points at the
  // default sets of other services.
  EXPECT_TRUE(catalogue.at("core").permissions.empty());

  const CataloguePermission& allow = catalogue.at("core:window").permissions.at("allow-set-title");
  EXPECT_EQ(allow.description, "Enables the set_title command without any pre-configured scope.");
  EXPECT_EQ(allow.commands_allow, std::vector<std::string>{"set_title"});
  EXPECT_TRUE(allow.commands_deny.empty());
  EXPECT_FALSE(allow.scope_allow.has_value());
  const CataloguePermission& deny = catalogue.at("os").permissions.at("deny-exe-extension");
  EXPECT_EQ(deny.description, "Denies the exe_extension command without any pre-configured scope.");
  EXPECT_EQ(deny.commands_deny, std::vector<std::string>{"exe_extension"});
  EXPECT_FALSE(deny.platforms.has_value());
  EXPECT_FALSE(deny.version.has_value());

  const CataloguePermission& urls = catalogue.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allow.empty());
  EXPECT_TRUE(urls.commands_deny.empty());
  EXPECT_EQ(urls.scope_allow->size(), 4u);
  ASSERT_TRUE(urls.description.has_value());
  EXPECT_EQ(urls.description->find(". "), std::string::npos);  // one sentence

  const CatalogueSet& core = *catalogue.at("core").default_set;
  EXPECT_EQ(core.members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  // The description has to name each member, so the text shown for the set cannot fall behind its
  // list.
  for (const std::string& member : core.members) EXPECT_NE(core.description.find(member), std::string::npos);
  EXPECT_EQ(catalogue.at("core:app").default_set->description, "Default permissions for the plugin.");
  // Members without a service name belong to the set's own service, whereas the "core" set above
  // needs full references to reach into others.
  EXPECT_EQ(catalogue.at("core:app").default_set->members,
            (std::vector<std::string>{"allow-name", "allow-version", "allow-framework-version"}));
  EXPECT_EQ(catalogue.at("core:window").default_set->members.size(), 25u);
  EXPECT_EQ(catalogue.at("opener").default_set->members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));

  const json& schema = *catalogue.at("opener").global_scope_schema;
  EXPECT_EQ(schema.at("title"), "OpenerScopeEntry");
  EXPECT_EQ(schema.at("$schema"), "http://json-schema.org/draft-07/schema#");
}

// ---------------------------------------------------------------------------
// Checking calls

TEST(AclCheck, AdmitsExactlyTheGrantedCallsFromTheMainWindowsOwnPages) {
  struct Case {
    const char* command;
    const char* window;
    const char* webview;
    bool local;
    bool admitted;
  };
  // Most refused rows alter one thing in the admitted restart call: the page's origin, the window
  // label, letter case, a trailing space or an extra segment. Together they show that names are
  // matched exactly, without trimming or case folding.
  const Case cases[] = {
      {"plugin:process|restart", "main", "main", true, true},
      {"plugin:window|toggle_maximize", "main", "main", true, true},
      {"plugin:os|os_type", "main", "main", true, true},
      {"plugin:opener|open_path", "main", "main", true, true},
      {"plugin:websocket|connect", "main", "any-label", true, true},  // web-view label plays no part
      {"plugin:process|exit", "main", "main", true, false},
      {"plugin:window|maximize", "main", "main", true, false},
      {"plugin:os|hostname", "main", "main", true, false},
      {"plugin:process|restart", "main", "main", false, false},     // remote page
      {"plugin:process|restart", "settings", "main", true, false},  // other window
      {"plugin:process|restart", "Main", "main", true, false},
      {"plugin:process|Restart", "main", "main", true, false},
      {"plugin:process|restart ", "main", "main", true, false},
      {"PLUGIN:process|restart", "main", "main", true, false},
      {"plugin:process|restart|x", "main", "main", true, false},
      {"read_json", "main", "main", true, false},  // host commands never reach the table
      {"", "main", "main", true, false},
  };
  for (const Case& c : cases) {
    auto access = check_command_access(table(), c.command, c.window, c.webview, c.local);
    EXPECT_EQ(access.ok(), c.admitted) << '"' << c.command << "\" from " << c.window;
    // A wrong verdict has already been reported above, without ending the loop. This guard keeps
    // error() from being read on an admitted call. The text is the same whether the command, the
    // window or the page caused the refusal.
    if (!c.admitted && !access.ok()) {
      EXPECT_EQ(access.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(AclCheck, AdmittedCallCarriesItsGrantsAndScopes) {
  auto os_type = check_command_access(table(), "plugin:os|os_type", "main", "main", true);
  ASSERT_TRUE(os_type.ok());
  // Both equal grants come back; matching does not merge duplicates.
  EXPECT_EQ(os_type.value().grants.size(), 2u);
  EXPECT_EQ(os_type.value().command_scope, ScopeLists{});
  EXPECT_EQ(os_type.value().global_scope, ScopeLists{});

  auto open_path = check_command_access(table(), "plugin:opener|open_path", "main", "main", true);
  ASSERT_TRUE(open_path.ok());
  // The command scope is found through the grant's scope id, while the global scope comes with the
  // service, which is why open_url below receives it too.
  EXPECT_EQ(open_path.value().command_scope, table().command_scopes.at(1));
  EXPECT_EQ(open_path.value().global_scope, table().global_scopes.at("opener"));

  auto open_url = check_command_access(table(), "plugin:opener|open_url", "main", "main", true);
  ASSERT_TRUE(open_url.ok());
  // open_url has no scope id, so its command scope is empty and the global scope alone decides
  // which addresses it may open.
  EXPECT_EQ(open_url.value().command_scope, ScopeLists{});
  EXPECT_EQ(open_url.value().global_scope, table().global_scopes.at("opener"));
}

// ---------------------------------------------------------------------------
// Resolution on small catalogues

ServiceCatalogue catalogue_with(std::vector<CataloguePermission> permissions,
                                std::vector<std::string> default_members = {}) {
  ServiceCatalogue catalogue;
  // std::move only casts here. The pair copies its key from the identifier before it moves the
  // permission into the value, so the key is intact. With a repeated identifier, emplace keeps the
  // first permission and drops the later one.
  for (auto& p : permissions) catalogue.permissions.emplace(p.identifier, std::move(p));
  // The default set is present even when it has no members. A test that needs a service without
  // one must start from a plain ServiceCatalogue.
  catalogue.default_set = CatalogueSet{"default", "test set", std::move(default_members)};
  return catalogue;
}

// Sets neither deny commands nor scopes; a test that needs them adds them to the result, as
// scoped_a does below.
CataloguePermission allowing(std::string id, std::vector<std::string> ops) {
  CataloguePermission p;
  p.identifier = std::move(id);
  p.commands_allow = std::move(ops);
  return p;
}

// Each reference starts without extra scope entries, and its index in permissions follows the
// argument order, which lets a test adjust one of them afterwards.
Capability capability_of(std::vector<std::string> references) {
  Capability capability;
  capability.windows = {"main"};
  for (auto& r : references) capability.permissions.push_back({std::move(r), std::nullopt, std::nullopt});
  return capability;
}

TEST(AclResolve, DenyEntriesRefuseAndScopedPermissionsGetIdsInOrder) {
  CataloguePermission deny_b;
  deny_b.identifier = "deny-b";
  deny_b.commands_deny = {"b"};
  CataloguePermission scoped_a = allowing("scoped-a", {"a"});
  scoped_a.scope_deny = std::vector<ScopeEntry>{json{{"path", "/secret/**"}}};
  std::map<std::string, ServiceCatalogue> catalogues;
  // The "core:" prefix is dropped in command names, so operation "a" of "core:thing" is looked up
  // as "plugin:thing|a".
  catalogues["core:thing"] = catalogue_with({allowing("allow-a", {"a"}), allowing("allow-b", {"b"}), deny_b, scoped_a},
                                            {"allow-a", "allow-b"});

  Capability capability =
      capability_of({"core:thing:default", "core:thing:deny-b", "core:thing:scoped-a", "core:thing:allow-a"});
  // Index 3 is the direct "core:thing:allow-a" reference. The extra entry gives that reference a
  // scope of its own, although the permission it names has none.
  capability.permissions[3].extra_allow = std::vector<ScopeEntry>{json{{"path", "/data/**"}}};
  auto resolved = resolve_permission_table(catalogues, capability);
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  const CommandPermissionTable& t = resolved.value();

  // The references are followed in order: the default set gives "a" its first grant, scoped-a the
  // second with scope id 1, and allow-a with its extra entry the third with id 2. Ids are handed
  // out only to references that bring a scope, starting at 1.
  EXPECT_EQ(t.allowed.at("plugin:thing|a").size(), 3u);
  EXPECT_EQ(t.allowed.at("plugin:thing|a")[1].scope_id, 1u);
  EXPECT_EQ(t.allowed.at("plugin:thing|a")[2].scope_id, 2u);
  EXPECT_EQ(t.command_scopes.at(1).deny.size(), 1u);
  EXPECT_EQ(t.command_scopes.at(2).allow, (std::vector<ScopeEntry>{json{{"path", "/data/**"}}}));

  // "b" is both allowed through the default set and denied by deny-b. The denial wins, with the
  // same text as for an unknown command.
  auto b = check_command_access(t, "plugin:thing|b", "main", "main", true);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "Command plugin:thing|b not allowed by ACL");

  auto a = check_command_access(t, "plugin:thing|a", "main", "main", true);
  ASSERT_TRUE(a.ok());
  // All three grants match, so their scopes are joined: the allow entry comes from id 2 and the
  // deny entry from id 1.
  EXPECT_EQ(a.value().command_scope.allow.size(), 1u);
  EXPECT_EQ(a.value().command_scope.deny.size(), 1u);
}

TEST(AclResolve, RemotePagesNeedAGrantWhoseUrlPatternMatches) {
  std::map<std::string, ServiceCatalogue> catalogues;
  catalogues["svc"] = catalogue_with({allowing("allow-a", {"a"})});
  Capability capability = capability_of({"svc:allow-a"});
  capability.local_pages = false;
  capability.remote_urls = {"https://trusted.test/*"};
  capability.webviews = {"side-*"};
  // No window pattern is left, so the web-view label alone can match. The window "w" in the calls
  // below fits no pattern, yet the first call is admitted through "side-1".
  capability.windows = {};
  auto resolved = resolve_permission_table(catalogues, capability);
  ASSERT_TRUE(resolved.ok()) << resolved.error();

  // This is the one call that fits. Each of the three after it changes a single condition: the
  // address, the page being local, and the web-view label.
  EXPECT_TRUE(
      check_command_access(resolved.value(), "plugin:svc|a", "w", "side-1", false, "https://trusted.test/page").ok());
  EXPECT_FALSE(
      check_command_access(resolved.value(), "plugin:svc|a", "w", "side-1", false, "https://other.test/page").ok());
  EXPECT_FALSE(check_command_access(resolved.value(), "plugin:svc|a", "w", "side-1", true).ok());
  EXPECT_FALSE(
      check_command_access(resolved.value(), "plugin:svc|a", "w", "main", false, "https://trusted.test/page").ok());
}

TEST(AclResolve, BadDataFailsWithAClearText) {
  std::map<std::string, ServiceCatalogue> catalogues;
  // The default set leads to "loop" and "loop" leads back to "svc:default". Sets are followed only
  // when a reference names them, so this cycle does not disturb the cases that ask for a single
  // permission.
  catalogues["svc"] = catalogue_with({allowing("allow-a", {"a"})}, {"loop"});
  catalogues["svc"].sets["loop"] = CatalogueSet{"loop", "", {"svc:default"}};
  // Has no default set at all, unlike what catalogue_with returns, and so reaches the "has no
  // default set" error.
  catalogues["bare"] = ServiceCatalogue{};

  struct Case {
    Capability capability;
    const char* error;
  };
  // The reference itself is valid in both bad-pattern cases, so the pattern is the only thing that
  // can fail.
  Capability bad_window = capability_of({"svc:allow-a"});
  bad_window.windows = {"[main"};
  Capability bad_webview = capability_of({"svc:allow-a"});
  bad_webview.webviews = {"[z-a]"};
  const Case cases[] = {
      {bad_window, "invalid window pattern \"[main\": invalid pattern \"[main\": unclosed character class"},
      {bad_webview,
       "invalid web-view pattern \"[z-a]\": invalid pattern \"[z-a]\": reversed range \"z-a\" in a character class"},
      {capability_of({"allow-a"}), "invalid permission reference \"allow-a\": expected <service>:<permission>"},
      {capability_of({"nope:allow-a"}), "cannot resolve permission \"nope:allow-a\": unknown service \"nope\""},
      {capability_of({"svc:allow-z"}), "cannot resolve permission \"svc:allow-z\": unknown permission \"svc:allow-z\""},
      {capability_of({"bare:default"}),
       "cannot resolve permission \"bare:default\": service \"bare\" has no default set"},
      {capability_of({"svc:default"}),
       "cannot resolve permission \"svc:default\": permission set \"svc:default\" contains itself"},
  };
  for (const Case& c : cases) {
    auto resolved = resolve_permission_table(catalogues, c.capability);
    ASSERT_FALSE(resolved.ok()) << c.error;
    EXPECT_EQ(resolved.error(), c.error);
  }
}

// ---------------------------------------------------------------------------
// The opener's scopes

AccessGrant access_for(const char* command) {
  // Goes through the real check as the main window on a local page, so the grant carries the
  // table's scopes and not a copy written for the test.
  auto access = check_command_access(table(), command, "main", "main", true);
  if (!access) throw std::runtime_error(access.error());
  return std::move(access).value();
}

// "with" is the program the call asks to open the target with, nullopt when it names none.
// "refusal" is the complete error text, including the " with ..." ending that appears when a
// program was named.
struct OpenCase {
  std::string target;
  std::optional<std::string> with;
  std::optional<std::string> refusal;  // nullopt: admitted
};

void expect_open(bool path, const AccessGrant& grant, const std::vector<OpenCase>& cases) {
  for (const OpenCase& c : cases) {
    // The view borrows the string held in the case, which outlives the check.
    std::optional<std::string_view> with;
    if (c.with) with = *c.with;
    Status status = path ? check_open_path(grant, c.target, with) : check_open_url(grant, c.target, with);
    if (!c.refusal) {
      EXPECT_TRUE(status.ok()) << c.target << ": " << (status.ok() ? "" : status.error());
    } else {
      // A fatal assertion returns from this helper only: the remaining cases are skipped, but the
      // calling test carries on, including any clean-up after the call.
      ASSERT_FALSE(status.ok()) << c.target;
      EXPECT_EQ(status.error(), *c.refusal);
    }
  }
}

TEST(AclOpener, OpenPathAdmitsEveryPageOfTheThreeWebSites) {
  expect_open(
      true, access_for("plugin:opener|open_path"),
      {
          {"https://site.test/auth/goapp", std::nullopt, std::nullopt},
          {"https://s.test/anime/4711", std::nullopt, std::nullopt},
          {"https://other.test/", std::nullopt, std::nullopt},
          {"https://site.test//auth/./goapp/", std::nullopt, std::nullopt},
          {"https://evil.test/auth/goapp", std::nullopt, "Not allowed to open path https://evil.test/auth/goapp"},
          {"https://site.test.evil/x", std::nullopt, "Not allowed to open path https://site.test.evil/x"},
          {"HTTPS://site.test/x", std::nullopt, "Not allowed to open path HTTPS://site.test/x"},
          {"/etc/passwd", std::nullopt, "Not allowed to open path /etc/passwd"},
          {"", std::nullopt, "Not allowed to open path "},
          {"https://site.test/auth/goapp", "firefox",
           "Not allowed to open path https://site.test/auth/goapp with firefox"},
      });
}

TEST(AclOpener, OpenUrlAdmitsTheFourDefaultKindsOfAddress) {
  expect_open(false, access_for("plugin:opener|open_url"),
              {
                  {"https://anywhere.test/a/b?c=d", std::nullopt, std::nullopt},
                  {"http://anywhere.test", std::nullopt, std::nullopt},
                  {"mailto:someone@example.org", std::nullopt, std::nullopt},
                  {"tel:+100200300", std::nullopt, std::nullopt},
                  {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
                  {"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
                  {"HTTPS://anywhere.test", std::nullopt, "Not allowed to open url HTTPS://anywhere.test"},
                  {"https://anywhere.test", "xdg-open", "Not allowed to open url https://anywhere.test with xdg-open"},
              });
}

TEST(AclOpener, AppDecidesWhichProgramACallMayName) {
  AccessGrant grant;
  // Each entry has its own folder, so exactly one rule decides each case. A missing or null "app"
  // admits only calls that name no program, true admits both kinds, and false admits neither. A
  // string demands exactly that program, so "firefox" refuses both "firefox-esr" and a call naming
  // none. A number does not admit the plain call either.
  grant.command_scope.allow = {
      json{{"path", "/none/**"}},
      json{{"path", "/null/**"}, {"app", nullptr}},
      json{{"path", "/any/**"}, {"app", true}},
      json{{"path", "/never/**"}, {"app", false}},
      json{{"path", "/firefox/**"}, {"app", "firefox"}},
      json{{"path", "/number/**"}, {"app", 3}},
  };
  expect_open(true, grant,
              {
                  {"/none/a", std::nullopt, std::nullopt},
                  {"/none/a", "vlc", "Not allowed to open path /none/a with vlc"},
                  {"/null/a", std::nullopt, std::nullopt},
                  {"/null/a", "vlc", "Not allowed to open path /null/a with vlc"},
                  {"/any/a", std::nullopt, std::nullopt},
                  {"/any/a", "vlc", std::nullopt},
                  {"/never/a", std::nullopt, "Not allowed to open path /never/a"},
                  {"/never/a", "vlc", "Not allowed to open path /never/a with vlc"},
                  {"/firefox/a", "firefox", std::nullopt},
                  {"/firefox/a", "firefox-esr", "Not allowed to open path /firefox/a with firefox-esr"},
                  {"/firefox/a", std::nullopt, "Not allowed to open path /firefox/a"},
                  {"/number/a", std::nullopt, "Not allowed to open path /number/a"},
              });
}

TEST(AclOpener, DenyEntriesWinAndMalformedEntriesNeverWiden) {
  AccessGrant grant;
  // The last three entries are malformed: a pattern that does not parse, a path that is not a
  // string, and an entry that is not an object. They admit nothing and leave the valid entries
  // working. The target "[bad" shows that a broken pattern is not compared as plain text instead.
  grant.command_scope.allow = {json{{"path", "/data/**"}, {"app", true}}, json{{"url", "https://*"}},
                               json{{"path", "[bad"}}, json{{"path", 7}}, json("text")};
  grant.global_scope.deny = {json{{"path", "/data/secret/**"}}, json{{"url", "https://blocked.test/*"}}};
  expect_open(true, grant,
              {
                  {"/data/open/file", std::nullopt, std::nullopt},
                  {"/data/secret/file", std::nullopt, "Not allowed to open path /data/secret/file"},
                  {"/data/secret/file", "vlc", "Not allowed to open path /data/secret/file with vlc"},
                  {"[bad", std::nullopt, "Not allowed to open path [bad"},
              });
  expect_open(false, grant,
              {
                  {"https://fine.test/x", std::nullopt, std::nullopt},
                  {"https://blocked.test/x", std::nullopt, "Not allowed to open url https://blocked.test/x"},
              });

  // A broken allow entry is ignored, but a broken deny entry refuses: "/data/a" matches the
  // allowed pattern and is turned down all the same, as there is no telling what the entry meant
  // to block.
  AccessGrant broken_deny;
  broken_deny.command_scope.allow = {json{{"path", "/data/**"}}};
  broken_deny.command_scope.deny = {json{{"path", "[bad"}}};
  expect_open(true, broken_deny, {{"/data/a", std::nullopt, "Not allowed to open path /data/a"}});
}

TEST(AclOpener, ExistingPathsAreJudgedByTheirRealPath) {
  char folder_template[] = "/tmp/acl_test_XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable array, and root may only
  // be read from it afterwards.
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::filesystem::path root = folder_template;
  std::filesystem::create_directories(root / "allowed");
  std::filesystem::create_directories(root / "outside");
  // The temporary stream closes at the end of the statement, so the file is complete before
  // anything is checked.
  std::ofstream(root / "outside" / "secret.txt") << "x";
  std::ofstream(root / "allowed" / "ok.txt") << "x";
  std::filesystem::create_symlink(root / "outside" / "secret.txt", root / "allowed" / "link.txt");

  AccessGrant grant;
  grant.command_scope.allow = {json{{"path", (root / "allowed").string() + "/**"}}};
  const std::string allowed = (root / "allowed").string();
  // By name alone, link.txt lies under the allowed folder, but it leads to outside/secret.txt and
  // is refused; the ".." path fails likewise. A file that does not exist yet is still admitted by
  // its place in the folder. The refusal repeats the path as it was asked for, not the resolved
  // one.
  expect_open(true, grant,
              {
                  {allowed + "/ok.txt", std::nullopt, std::nullopt},
                  {allowed + "/not-yet-there.txt", std::nullopt, std::nullopt},
                  {allowed + "/link.txt", std::nullopt, "Not allowed to open path " + allowed + "/link.txt"},
                  {allowed + "/../outside/secret.txt", std::nullopt,
                   "Not allowed to open path " + allowed + "/../outside/secret.txt"},
              });
  // Removes the link itself without following it.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace velmora
