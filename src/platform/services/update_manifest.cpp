/*
 * Turns an update manifest from JSON into checked values, puts versions in order and fills in the
 * address of an endpoint. parse_manifest() drives the parts: parse_version() for the version,
 * is_rfc3339() for the date and read_entry() for the downloads, and the first problem ends it with
 * an error text. Its result carries either a list of platforms or one universal entry, and
 * entry_for() picks from that. The version comparison works on the core numbers and the identifier
 * lists that parse_version() split apart.
 */
#include "platform/services/update_manifest.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>

#include "platform/glib_ptr.hpp"

namespace velmora::update {

using nlohmann::json;

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Refusing the empty string is what rejects "1.0.0-" and "1.0.0-a..b".
bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A lone "0" passes and "01" does not. A number past 64 bits is refused: 18446744073709551615
// fits, one more does not.
std::optional<std::uint64_t> parse_core_number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The flag concerns identifiers made of digits alone: with it "rc.01" is refused and "rc.01a"
// passes. A trailing dot leaves an empty last part, which fails with or without it.
std::optional<std::vector<std::string>> split_identifiers(std::string_view s, bool numeric_without_zeros) {
  std::vector<std::string> out;
  for (;;) {
    auto dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    if (!is_identifier(part)) return std::nullopt;
    if (numeric_without_zeros && is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// Digits compare as numbers of any length: fewer significant digits is smaller.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    return s;
  };
  std::string_view sa = strip(a), sb = strip(b);
  // Without leading zeros the longer number is the larger, so "9" comes before "10" with no
  // conversion that could overflow. At equal length the text order is the numeric order.
  if (sa.size() != sb.size()) return sa.size() <=> sb.size();
  if (auto c = sa.compare(sb); c != 0) return c <=> 0;
  // "01" and "1" are equal as numbers but different identifiers; keep the order total.
  return a.size() <=> b.size();
}

// Numeric identifiers sort before alphanumeric ones; a longer list of equal
// leading identifiers sorts after the shorter.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // The first difference decides. "rc.2" against "rc.10" is settled by 2 < 10; "rc.1" against
  // "rc.1.1" agrees on both shared places and is settled by the count, 2 against 3.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool na = is_digits(a[i]), nb = is_digits(b[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (na && nb) c = compare_numeric(a[i], b[i]);
    else if (na != nb) c = na ? std::strong_ordering::less : std::strong_ordering::greater;
    else c = a[i].compare(b[i]) <=> 0;
    if (c != 0) return c;
  }
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    // Testing out instead of an index works because split_identifiers() lets no empty part
    // through.
    if (!out.empty()) out += '.';
    out += p;
  }
  return out;
}

}  // namespace

std::string Version::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

// The first field that differs decides, which gives 1.0.0-rc.1 < 1.0.0 < 1.0.0+1 < 1.0.1.
std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release comes before the release it leads up to.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // Build metadata counts too: without any comes before with some.
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_identifiers(a.build, b.build);
}

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // The build part is cut off first since it may contain hyphens: "1.0.0+a-b" has no pre-release.
  // "1.2.3-rc.1+45" comes apart as build 45, then pre-release rc and 1, then 1.2.3.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = split_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = split_identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = parse_core_number(text.substr(0, first));
  auto minor = parse_core_number(text.substr(first + 1, second - first - 1));
  auto patch = parse_core_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

bool is_rfc3339(std::string_view s) {
  // date-time = full-date "T" partial-time time-offset
  auto digits = [&](std::size_t at, std::size_t n, int& out) {
    // The length test must come first: substr throws when the start lies past the end.
    if (at + n > s.size() || !is_digits(s.substr(at, n))) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) out = out * 10 + (s[at + i] - '0');
    return true;
  };
  auto at = [&](std::size_t i, char c) { return i < s.size() && s[i] == c; };
  int year, month, day, hour, minute, second;
  if (!digits(0, 4, year) || !at(4, '-') || !digits(5, 2, month) || !at(7, '-') || !digits(8, 2, day)) return false;
  if (s.size() < 11 || (s[10] != 'T' && s[10] != 't' && s[10] != ' ')) return false;
  if (!digits(11, 2, hour) || !at(13, ':') || !digits(14, 2, minute) || !at(16, ':') || !digits(17, 2, second))
    return false;
  // The month is checked before GLib is asked, which needs a valid one. GLib has no year 0, so
  // 0000 is measured as year 1. 2024-02-29 passes, 2023-02-29 does not.
  if (month < 1 || month > 12 || day < 1 ||
      day > g_date_get_days_in_month(static_cast<GDateMonth>(month), static_cast<GDateYear>(std::max(year, 1))))
    return false;
  if (hour > 23 || minute > 59 || second > 60) return false;
  // The date, the separator and "hh:mm:ss" take 10, 1 and 8 characters, so a fraction or the
  // offset starts at 19.
  std::size_t i = 19;
  if (at(i, '.')) {
    std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (at(i, 'Z') || at(i, 'z')) return i + 1 == s.size();
  if (!at(i, '+') && !at(i, '-')) return false;
  int oh, om;
  if (!digits(i + 1, 2, oh) || !at(i + 3, ':') || !digits(i + 4, 2, om)) return false;
  // An offset such as "+02:00" is six characters long and must end the text.
  return oh <= 23 && om <= 59 && i + 6 == s.size();
}

namespace {

Result<PlatformEntry> read_entry(const json& obj, std::string_view where) {
  PlatformEntry e;
  for (auto [key, out] : {std::pair{"url", &e.url}, std::pair{"signature", &e.signature}}) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return error(std::string(where) + " lacks `" + key + "`");
    if (!it->is_string()) return error(std::string(where) + ": `" + key + "` is not a string");
    *out = it->get<std::string>();
  }
  return e;
}

// Absent and null give success with an empty optional; only a value of another type is an error.
Result<std::optional<std::string>> optional_text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return error(std::string("the manifest's `") + key + "` is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<Manifest> parse_manifest(const json& j) {
  if (!j.is_object()) return error("the manifest is not a JSON object");
  Manifest m;
  m.raw = j;

  auto version_it = j.find("version");
  // Only an absent or null version falls back to name; a version of the wrong type is an error.
  if (version_it == j.end() || version_it->is_null()) version_it = j.find("name");
  if (version_it == j.end() || version_it->is_null()) return error("the manifest lacks `version`");
  if (!version_it->is_string()) return error("the manifest's `version` is not a string");
  std::string_view version_text = version_it->get_ref<const std::string&>();
  // One leading v is dropped, so "v1.2.3" reads as 1.2.3, while the error text below quotes the
  // value with it.
  if (version_text.starts_with('v')) version_text.remove_prefix(1);
  auto version = parse_version(version_text);
  if (!version)
    return error("the manifest's version `" + version_it->get<std::string>() + "` is not a semantic version");
  m.version = std::move(*version);

  auto notes = optional_text(j, "notes");
  if (!notes) return error(notes.error());
  m.notes = std::move(notes).value();
  // The notes travel once, on their own; a second copy in `raw` would double
  // what the host keeps and what the page is sent.
  m.raw.erase("notes");
  auto date = optional_text(j, "pub_date");
  if (!date) return error(date.error());
  if (date.value() && !is_rfc3339(*date.value()))
    return error("the manifest's `pub_date` `" + *date.value() + "` is not an RFC 3339 date");
  m.pub_date = std::move(date).value();

  auto platforms = j.find("platforms");
  // A null platforms counts as absent. An empty object does not: the manifest then parses with no
  // entries, and entry_for() finds nothing in it.
  if (platforms != j.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return error("the manifest's `platforms` is not an object");
    for (const auto& [key, value] : platforms->items()) {
      std::string where = "the platform `" + key + "`";
      if (!value.is_object()) return error(where + " is not an object");
      // One bad entry fails the whole manifest, even when it belongs to a platform the caller
      // would not ask for.
      auto entry = read_entry(value, where);
      if (!entry) return error(entry.error());
      m.platforms.emplace_back(key, std::move(entry).value());
    }
    return m;
  }
  // The phrase ends in a comma because read_entry() continues the sentence with its complaint.
  auto entry = read_entry(j, "the manifest, which has no `platforms`,");
  if (!entry) return error(entry.error());
  m.universal = std::move(entry).value();
  return m;
}

Result<PlatformEntry> entry_for(const Manifest& m, std::string_view platform_key) {
  if (m.universal) return *m.universal;
  for (const auto& [key, entry] : m.platforms)
    if (key == platform_key) return entry;
  return error("the platform `" + std::string(platform_key) + "` was not found in the manifest's `platforms`");
}

std::string endpoint_url(std::string_view tmpl, std::string_view target, std::string_view arch,
                         std::string_view current_version) {
  // A plus sign from build metadata can be read as a space in a query, so "1.2.3+4" goes in as
  // "1.2.3%2B4". The escaped text must outlive fills, which only views it.
  glib::unique_gchar escaped(g_uri_escape_string(std::string(current_version).c_str(), nullptr, FALSE));
  const std::pair<std::string_view, std::string_view> fills[] = {
      {"{{target}}", target}, {"{{arch}}", arch}, {"{{current_version}}", escaped.get()}};
  std::string out(tmpl);
  for (const auto& [key, value] : fills) {
    // The search resumes behind the inserted value, so a value that contains its own placeholder
    // cannot keep the loop going for ever.
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
      out.replace(at, key.size(), value);
  }
  return out;
}

}  // namespace velmora::update
