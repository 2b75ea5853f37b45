// The start-up bundle as the platform reads it: the window records, the
// identity and the per-service settings. The application fills it once, before
// the loop runs, and nothing changes it afterwards.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct WebAssetTable;

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// One window of the configuration; optional members are "not set".
struct WindowRecord {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  bool drag_drop_enabled = true;
  bool center = false;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
};

struct HostConfig {
  // Identity
  std::string product_name;
  std::string version;
  std::string identifier;
  // Application
  std::vector<WindowRecord> windows;
  std::optional<std::string> content_security_policy;  // none: pages are served as stored
  bool with_global_bridge = false;
  // Build and packaging
  std::string dev_url;
  std::string frontend_dist;
  bool bundle_active = true;
  std::vector<std::string> icons;
  // Per-service settings, by service name
  nlohmann::ordered_json plugins;
};

struct CommandPermissionTable;

struct AppContext {
  HostConfig config;
  PackageIdentity package;
  const std::uint8_t* default_window_icon = nullptr;  // 32x32 RGBA, referred to in place
  const WebAssetTable* assets = nullptr;
  std::shared_ptr<const CommandPermissionTable> permissions;
};

}  // namespace velmora
