/*
 * Builds the address for a replacement page, falling back to the plain start address whenever a
 * check on the old page's fragment fails.
 */
#include "platform/recovery_record.hpp"

#include <algorithm>
#include <cstddef>

namespace velmora {

namespace {

constexpr std::string_view kWatching = "watching:";
constexpr std::string_view kRecovered = "recovered:";
constexpr std::size_t kLongestRecord = 2048;

// What URLSearchParams writes: letters, digits, "*-._", "+" for a space,
// "%" escapes, and the "&" and "=" between the pairs.
bool form_encoded(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("*-._+%&=").find(c) != std::string_view::npos;
}

}  // namespace

std::string recovery_url(std::string_view start_url, std::string_view last_uri) {
  std::string url(start_url);
  const std::size_t hash = last_uri.find('#');
  // The part before "#" must equal the start address exactly; a differing query is enough to drop
  // the record.
  if (hash == std::string_view::npos || last_uri.substr(0, hash) != start_url) return url;
  std::string_view fragment = last_uri.substr(hash + 1);
  if (!fragment.starts_with(kWatching)) return url;
  std::string_view record = fragment.substr(kWatching.size());
  if (record.empty() || record.size() > kLongestRecord || !std::ranges::all_of(record, form_encoded)) return url;
  // With start address S, "S#watching:id=7" becomes "S#recovered:id=7"; the record is copied still
  // encoded.
  url += '#';
  url += kRecovered;
  url += record;
  return url;
}

}  // namespace velmora
