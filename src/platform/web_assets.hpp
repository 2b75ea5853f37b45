// The web UI compiled into the executable: a table of Brotli-compressed files
// keyed by their path, the rules that turn a page-scheme request into one of
// them, and the default window icon that is built beside the table.
//
// Everything here is plain data and pure functions; the WebKit glue that feeds
// requests in lives in asset_scheme.hpp. Safe to call from any thread: the
// tables are read-only and nothing is cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace velmora {

// One file of the web UI's build output.
struct WebAsset {
  std::string_view key;       // "/" + path relative to the output folder, "/" separators
  const std::uint8_t* bytes;  // one Brotli stream (22-bit window)
  std::size_t size;           // stored (compressed) size
  std::size_t raw_size;       // size after decompression
};

// The rows and their perfect-hash layout (see perfect_hash.hpp). An aggregate,
// so that the generated table is constant-initialised data.
struct WebAssetTable {
  const WebAsset* rows;
  std::size_t row_count;
  const std::uint32_t* slots;  // row index + 1 per slot, 0 for an empty slot
  std::size_t slot_count;      // a power of two
  const std::uint32_t* displacements;
  std::size_t bucket_count;  // a power of two
  std::uint64_t seed;

  // The row whose key equals `key` byte for byte, or null. One hash, one
  // comparison, no allocation.
  const WebAsset* find(std::string_view key) const noexcept;
};

// A table laid out at run time over rows that the caller keeps alive (the
// rows' keys and bytes are borrowed). The embedded table is laid out by the
// build instead; this one is for tests and tools.
class RuntimeWebAssetTable {
 public:
  // Fails (throws std::invalid_argument) only when two rows share a key.
  explicit RuntimeWebAssetTable(std::vector<WebAsset> rows);
  RuntimeWebAssetTable(const RuntimeWebAssetTable&) = delete;
  RuntimeWebAssetTable& operator=(const RuntimeWebAssetTable&) = delete;

  const WebAssetTable& table() const noexcept { return table_; }

 private:
  std::vector<WebAsset> rows_;
  std::vector<std::uint32_t> slots_;
  std::vector<std::uint32_t> displacements_;
  WebAssetTable table_{};
};

// Defined only by the generated table source that is linked into the
// executable.
const WebAssetTable& embedded_web_assets();
// 32 × 32 pixels, R, G, B, A per pixel, row by row from the top-left.
extern const std::uint8_t kDefaultWindowIcon[4096];
// "'sha256-<base64>'" of the UI script. Carried for a content security
// policy; the host configures none, so nothing reads it at run time.
std::string_view embedded_script_hash();

// "%" followed by two hex digits is a byte; any other "%" stays as it is.
std::string percent_decode(std::string_view in);

// The decompressed bytes of a row, or nothing when the stream is damaged.
std::optional<std::string> decompress_web_asset(const WebAsset& row);

// The decompressed bytes of the row whose key is exactly `key`; nothing when
// there is no such row or it cannot be decompressed.
std::optional<std::string> lookup_web_asset(const WebAssetTable& table, std::string_view key);

struct ResolvedAsset {
  std::string body;
  std::string content_type;
  std::optional<std::string> csp;  // always empty: no policy is configured
};

// Maps a request path ("/assets/x.js", "/", "/index") to a file of the table,
// falling back to the start page. Fails with "asset not found: <path>" only
// when the start page itself is unusable.
Result<ResolvedAsset> resolve_web_asset(const WebAssetTable& table, std::string_view path);

inline constexpr std::string_view kAssetScheme = "velmora";
inline constexpr std::string_view kAssetOrigin = "velmora://localhost";

struct SchemeResponse {
  int status;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The page scheme's whole answer to one request URL.
SchemeResponse serve_web_asset(const WebAssetTable& table, std::string_view uri);

}  // namespace velmora
