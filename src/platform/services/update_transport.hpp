// How the updater reaches the update server: one blocking HTTPS GET at a
// time, on a worker thread, with the body handed over as it arrives.
#pragma once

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

// One HTTPS GET, blocking. `on_head` decides whether the body is read;
// `on_chunk` receives it piece by piece and answers whether to go on: false
// ends the request at once, without reading the rest. Errors are transport
// failures.
using Fetch = std::function<Status(const std::string& url, std::string_view accept,
                                   const std::function<bool(const Head&)>& on_head,
                                   const std::function<bool(std::string_view)>& on_chunk)>;

// The real transport: libsoup 3, HTTPS only (redirects included), certificates
// checked against the system's trust store, the body's bytes exactly as sent.
// `trust_file` (PEM) replaces the system's trust store; only tests set it.
Fetch soup_fetch(std::string user_agent, std::string trust_file = {});

// "https://host/…" with a host; anything else is refused.
bool is_https_url(std::string_view url);

}  // namespace velmora::update
