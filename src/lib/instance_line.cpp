#include "lib/instance_line.hpp"

#include <glib.h>

#include <cstdio>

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
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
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

std::string mask_tokens(std::string_view argument) {
  auto query = argument.find('?');
  if (query == std::string_view::npos) return std::string(argument);
  auto fragment = argument.find('#', query);
  std::string out(argument.substr(0, query + 1));
  std::string_view rest = argument.substr(query + 1, fragment == std::string_view::npos ? std::string_view::npos
                                                                                         : fragment - query - 1);
  bool first = true;
  while (true) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    if (!first) out += '&';
    first = false;
    auto eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    if (eq != std::string_view::npos && (key == "access" || key == "refresh")) {
      out.append(key);
      out += "=***";
    } else {
      out.append(pair);
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  if (fragment != std::string_view::npos) out.append(argument.substr(fragment));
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
