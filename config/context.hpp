// The compiled-in start-up bundle. Nothing here is read from disk, the
// environment or the command line; it is built once on the context thread and
// only read afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/context.hpp"

namespace velmora {

// Parses "MAJOR.MINOR.PATCH" (no pre-release or build part); nullopt otherwise.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Everything but the embedded table and icon, which the executable supplies.
// Fails only when the compiled-in permission data does not resolve.
Result<AppContext> build_app_context(const WebAssetTable& assets, const std::uint8_t* default_window_icon);

}  // namespace velmora
