#include "lib/instance_line.hpp"

#include <glib.h>

#include <cstdio>

#include "platform/web_assets.hpp"

namespace velmora {

namespace {

bool needs_unicode_escape(gunichar c) {
  if (g_unichar_ismark(c)) return true;  // combining characters would fuse with the quote
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    case G_UNICODE_SPACE_SEPARATOR:
      return c != ' ';
    default:
      return false;
  }
}

void append_escaped(std::string& out, std::string_view text) {
  // Arguments reach us as valid UTF-8 (D-Bus guarantees it); stay safe anyway.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  for (const gchar* p = valid; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      default:
        break;
    }
    if (needs_unicode_escape(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", c);
      out += buf;
    } else {
      out.append(p, g_utf8_next_char(p) - p);
    }
  }
  g_free(valid);
}

}  // namespace

std::string format_argument_list(const std::vector<std::string>& argv) {
  std::string out = "[";
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    // NUL cannot travel inside a C string; an argument holding one is split by
    // the embedded NUL's escape here.
    std::string_view arg = argv[i];
    size_t start = 0;
    for (size_t nul = arg.find('\0'); nul != std::string_view::npos; nul = arg.find('\0', start)) {
      append_escaped(out, arg.substr(start, nul - start));
      out += "\\0";
      start = nul + 1;
    }
    append_escaped(out, arg.substr(start));
    out += '"';
  }
  out += "]";
  return out;
}

namespace {

// The page's URL parser drops these anywhere in a URL before reading it.
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// A key as the page reads it from a form-encoded query: without tabs and line
// breaks, "+" as a space, percent escapes decoded ("acc%65ss" is "access").
std::string decoded_key(std::string_view key) {
  std::string raw;
  for (char c : key)
    if (!is_tab_or_newline(c)) raw += c == '+' ? ' ' : c;
  return percent_decode(raw);
}

bool is_token_key(std::string_view key) {
  std::string k = decoded_key(key);
  return k == "access" || k == "refresh";
}

// Copies `part` to `out` with the value of every access/refresh pair replaced
// by "***"; pairs end at any of `separators`.
void mask_pairs(std::string& out, std::string_view part, std::string_view separators) {
  while (true) {
    auto end = part.find_first_of(separators);
    std::string_view pair = part.substr(0, end);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && is_token_key(pair.substr(0, eq))) {
      out.append(pair.substr(0, eq + 1));
      out += "***";
    } else {
      out.append(pair);
    }
    if (end == std::string_view::npos) return;
    out += part[end];
    part.remove_prefix(end + 1);
  }
}

}  // namespace

std::string mask_tokens(std::string_view argument) {
  // The fragment starts at the first "#"; the query at the first "?" before it.
  auto fragment = argument.find('#');
  auto query = argument.substr(0, fragment).find('?');
  std::string out;
  auto head_end = query != std::string_view::npos ? query + 1 : fragment;
  out.append(argument.substr(0, head_end));
  if (query != std::string_view::npos) {
    auto query_end = fragment == std::string_view::npos ? std::string_view::npos : fragment - query - 1;
    mask_pairs(out, argument.substr(query + 1, query_end), "&");
  }
  if (fragment != std::string_view::npos) {
    // A fragment has no fixed form; tokens handed back in one come as
    // "#access=…&refresh=…", or after a path and a "?".
    out += '#';
    mask_pairs(out, argument.substr(fragment + 1), "&?#");
  }
  return out;
}

std::string second_instance_line(const std::vector<std::string>& argv) {
  std::vector<std::string> shown;
  shown.reserve(argv.size());
  for (const auto& a : argv) shown.push_back(mask_tokens(a));
  return "A new app instance was opened with " + format_argument_list(shown) +
         " and the deep link event was already triggered\n";
}

}  // namespace velmora
