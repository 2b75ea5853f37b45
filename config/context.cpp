/*
 * Fills the start-up bundle from compiled-in values: host configuration, package data and the
 * command permission table. The version text is used twice, verbatim in the configuration and
 * parsed into numbers for the package. The permission table comes last and is the one step whose
 * failure is returned as an error.
 */
#include "config/context.hpp"

#include <velmora/settings.hpp>

#include "config/permissions.hpp"
#include "platform/acl.hpp"
#include "platform/services/update_manifest.hpp"

namespace velmora {

namespace {

constexpr const char* kIdentifier = "net.velmora.papp";

WindowRecord main_window() {
  WindowRecord w;
  // Must stay equal to kMainWindow in config/permissions.cpp, since the capability names its
  // window by this label.
  w.label = "main";
  w.url = "index.html";
  w.title = "velmora";
  w.width = 1024.0;
  w.height = 650.0;
  w.min_width = 1024.0;
  w.min_height = 650.0;
  w.decorations = false;
  return w;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto v = update::parse_version(text);
  // A suffix is rejected rather than dropped: "1.2.3" gives {1, 2, 3}, while "1.2.3-beta" and
  // "1.2.3+7" give nullopt.
  if (!v || !v->pre.empty() || !v->build.empty()) return std::nullopt;
  return SemanticVersion{v->major, v->minor, v->patch};
}

Result<AppContext> build_app_context(const WebAssetTable& assets, const std::uint8_t* default_window_icon) {
  AppContext ctx;
  HostConfig& c = ctx.config;
  c.product_name = "velmora";
  c.version = settings::kVersion;
  c.identifier = kIdentifier;
  c.windows.push_back(main_window());
  c.dev_url = "http://localhost:5173/";
  c.frontend_dist = "../dist";
  c.bundle_active = true;
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  c.plugins["deep-link"] = {{"desktop", {{"schemes", {"vmra"}}}}};
  c.plugins["updater"] = {
      {"endpoints", {std::string(settings::kUpdateBase) + "/pcapp/{{target}}/{{arch}}/manifest.json"}},
      {"pubkey", settings::kUpdatePubkey},
      {"windows", {{"installMode", "passive"}}},
  };

  // Only the address is kept, so the caller's table must outlive the context.
  ctx.assets = &assets;
  ctx.default_window_icon = default_window_icon;

  ctx.package.name = "velmora";
  ctx.package.version = *parse_semantic_version(settings::kVersion);
  ctx.package.authors = "you";
  ctx.package.description = "Velmora app";
  ctx.package.package_name = "app";

  auto table = build_permission_table();
  if (!table) return Error{"the command permission table does not resolve: " + table.error()};
  ctx.permissions = std::make_shared<const CommandPermissionTable>(std::move(table).value());
  return ctx;
}

}  // namespace velmora
