// The update server's side of the protocol: release versions, the manifest
// it answers the check with, and the endpoint addresses. Pure functions, so
// any thread may call them.
#pragma once

#include <nlohmann/json.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmora::update {

// A semantic version: MAJOR.MINOR.PATCH[-PRE][+BUILD].
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // dot-separated identifiers after "+"

  std::string text() const;
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
  // Major, minor, patch; then a pre-release sorts before its release; then
  // build metadata: none sorts before any, so "0.5.3+1" is newer than "0.5.3".
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

// Strict: no leading zeros in numeric parts, no empty identifiers.
std::optional<Version> parse_version(std::string_view text);

// "2020-06-22T19:25:57Z", "…T19:25:57.25+03:00" and the like.
bool is_rfc3339(std::string_view text);

// Where one platform's package lives.
struct PlatformEntry {
  std::string url;
  std::string signature;  // Base64 of the whole minisign signature file
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Either a table by platform key, or one entry for every platform.
  std::vector<std::pair<std::string, PlatformEntry>> platforms;
  std::optional<PlatformEntry> universal;
  nlohmann::json raw;  // the manifest as received, but for its `notes`
};

// The most a manifest may take: a version, a date, a few addresses and
// signatures, and notes of a few KB are far below it. The check stops reading
// past it, so a runaway answer costs neither the host's nor the page's memory.
inline constexpr std::size_t kMaxManifestBytes = 1u << 20;

// Checks every rule the server's answer must follow; the error says which failed.
Result<Manifest> parse_manifest(const nlohmann::json& json);

// The package for `platform_key`, or an error when the manifest's table lacks it.
Result<PlatformEntry> entry_for(const Manifest& manifest, std::string_view platform_key);

// Fills "{{target}}", "{{arch}}" and "{{current_version}}" (percent-encoded).
std::string endpoint_url(std::string_view tmpl, std::string_view target, std::string_view arch,
                         std::string_view current_version);

// The platform this build runs on and the key its packages are published under.
inline constexpr std::string_view kTarget = "linux";
inline constexpr std::string_view kArch = "x86_64";
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

}  // namespace velmora::update
