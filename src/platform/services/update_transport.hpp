// How the updater reaches the update server: one blocking HTTPS GET at a
// time, on a worker thread, with the body handed over as it arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora::update {

// What an HTTPS GET reports before its body.
struct Head {
  unsigned status = 0;
  std::optional<std::uint64_t> content_length;
};

// How long a request may take, beyond the transport's own limit on silence
// (which a server sending a byte now and then never reaches). Zero: no limit.
struct Limits {
  // The whole request, from connecting to the body's last byte.
  std::chrono::milliseconds total{0};
  // At least `min_bytes` of body in every `window`, the first one counted from
  // the request's start and each next one from the moment the last was met.
  std::chrono::milliseconds window{0};
  std::uint64_t min_bytes = 0;
};

// A manifest is small: it comes whole within a fixed time.
inline constexpr Limits kManifestLimits{.total = std::chrono::seconds(30)};
// A package may be large and the line slow, so its download has no end time;
// it must only keep moving at a pace no trickle passes for: 64 KiB every 30 s.
inline constexpr Limits kPackageLimits{.window = std::chrono::seconds(30), .min_bytes = 64 * 1024};

// One HTTPS GET, blocking. `on_head` decides whether the body is read;
// `on_chunk` receives it piece by piece and answers whether to go on: false
// ends the request at once, without reading the rest. Errors are transport
// failures, a request past its `limits` included.
using Fetch = std::function<Status(const std::string& url, std::string_view accept, const Limits& limits,
                                   const std::function<bool(const Head&)>& on_head,
                                   const std::function<bool(std::string_view)>& on_chunk)>;

// The real transport: libsoup 3, HTTPS only (redirects included), certificates
// checked against the system's trust store, the body's bytes exactly as sent.
// `trust_file` (PEM) replaces the system's trust store; only tests set it.
Fetch soup_fetch(std::string user_agent, std::string trust_file = {});

// "https://host/…" with a host; anything else is refused.
bool is_https_url(std::string_view url);

}  // namespace velmora::update
