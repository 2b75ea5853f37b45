/*
 * Turns glob patterns into tokens once, then matches texts or paths against them. Glob::parse
 * makes one token list from a text pattern, and from a path pattern a list of segments, each a
 * token list or an empty optional for "**". Glob::matches puts a candidate path through the same
 * normalisation and split as the pattern, so both sides have the same shape. Matching then
 * advances a table of reachable prefixes, over characters in match_tokens and over whole segments
 * in matches.
 */
#include "platform/glob.hpp"

#include <utility>

namespace velmora {

namespace {

// The views point into the argument, so callers keep the normalised string in a named local while
// they use the segments. An absolute path gets a leading empty segment: "/a/b" gives "", "a", "b",
// which keeps it distinct from "a/b".
std::vector<std::string_view> split_normalised(std::string_view normalised) {
  std::vector<std::string_view> segments;
  if (normalised.empty()) return segments;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = normalised.find('/', start);
    segments.push_back(
        normalised.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // "/" alone is the root: one empty segment, not two.
  if (normalised == "/") segments.pop_back();
  return segments;
}

}  // namespace

std::string normalise_glob_path(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view piece = path.substr(start, slash - start);
    if (!piece.empty() && piece != ".") {
      // The separator goes before a piece, so no trailing "/" can arise; the first piece of a
      // relative path gets none.
      if (!out.empty() || absolute) out += '/';
      out += piece;
    }
    start = slash + 1;
  }
  // An absolute path with no pieces left, such as "//" or "/./", would otherwise come out empty,
  // like ".".
  if (absolute && out.empty()) out = "/";
  return out;
}

Result<std::vector<Glob::Token>> Glob::parse_tokens(std::string_view text, GlobSyntax syntax) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '*') {
      std::size_t run = 1;
      while (i + 1 < text.size() && text[i + 1] == '*') ++i, ++run;
      // Inside a path segment "**" would read as "any segments" yet cannot be
      // one; refusing it keeps patterns from meaning something unintended.
      if (syntax == GlobSyntax::path && run > 1) return error("\"**\" must be a whole path segment");
      if (tokens.empty() || !std::holds_alternative<AnyRun>(tokens.back())) tokens.emplace_back(AnyRun{});
    } else if (c == '?') {
      tokens.emplace_back(AnyOne{});
    } else if (c == '[') {
      Class cls;
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '!' || text[j] == '^')) cls.negated = true, ++j;
      bool first = true;
      bool closed = false;
      while (j < text.size()) {
        const char lo = text[j];
        // A "]" straight after the opening or the negation mark is a member, so "[]a]" holds "]"
        // and "a", while "[]" stays unclosed.
        if (lo == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        // A "-" just before the closing "]" is a plain member: "[a-]" holds "a" and "-".
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
          const char hi = text[j + 2];
          if (static_cast<unsigned char>(hi) < static_cast<unsigned char>(lo)) {
            return error("reversed range \"" + std::string(text.substr(j, 3)) + "\" in a character class");
          }
          cls.ranges.push_back({lo, hi});
          j += 3;
        } else {
          cls.ranges.push_back({lo, lo});
          ++j;
        }
      }
      if (!closed) return error("unclosed character class");
      tokens.emplace_back(std::move(cls));
      // Leaves i on the "]", which the loop's own increment then passes.
      i = j;
    } else {
      tokens.emplace_back(c);
    }
  }
  return tokens;
}

Result<Glob> Glob::parse(std::string_view pattern, GlobSyntax syntax) {
  Glob glob;
  glob.pattern_ = std::string(pattern);
  glob.syntax_ = syntax;
  auto fail = [&](const std::string& why) { return error("invalid pattern \"" + std::string(pattern) + "\": " + why); };
  if (syntax == GlobSyntax::text) {
    auto tokens = parse_tokens(pattern, syntax);
    if (!tokens) return fail(tokens.error());
    glob.tokens_ = std::move(tokens).value();
    return glob;
  }
  // Splitting comes before tokenising, so a "/" inside brackets still ends a segment: "[a/b]"
  // becomes "[a" and "b]" and fails as unclosed.
  const std::string normalised = normalise_glob_path(pattern);
  for (std::string_view segment : split_normalised(normalised)) {
    // Tested before parse_tokens, which would refuse "**" in path syntax.
    if (segment == "**") {
      // Consecutive "**" segments mean the same as one.
      if (glob.segments_.empty() || glob.segments_.back().has_value()) glob.segments_.emplace_back(std::nullopt);
      continue;
    }
    auto tokens = parse_tokens(segment, syntax);
    if (!tokens) return fail(tokens.error());
    glob.segments_.emplace_back(std::move(tokens).value());
  }
  return glob;
}

// Each token turns reach into next, and the text matches when the last entry is set at the end.
// For "a*c" on "abc" the table goes 1000, 0100, 0111, 0001.
bool Glob::match_tokens(const std::vector<Token>& tokens, std::string_view text) {
  // reach[j]: the tokens seen so far match text[0, j). Quadratic at worst, so
  // a hostile pattern cannot make matching explode.
  std::vector<char> reach(text.size() + 1, 0);
  reach[0] = 1;
  for (const Token& token : tokens) {
    std::vector<char> next(text.size() + 1, 0);
    if (std::holds_alternative<AnyRun>(token)) {
      char seen = 0;
      for (std::size_t j = 0; j <= text.size(); ++j) {
        // A run may be empty or of any length, so every position from the first reachable one on
        // becomes reachable.
        seen = seen || reach[j];
        next[j] = seen;
      }
    } else {
      for (std::size_t j = 0; j < text.size(); ++j) {
        if (!reach[j]) continue;
        const auto ch = static_cast<unsigned char>(text[j]);
        bool ok = false;
        if (const char* literal = std::get_if<char>(&token)) {
          ok = static_cast<unsigned char>(*literal) == ch;
        } else if (std::holds_alternative<AnyOne>(token)) {
          ok = true;
        } else {
          const Class& cls = std::get<Class>(token);
          bool in = false;
          for (const Range& r : cls.ranges) {
            // Compared as unsigned bytes, like the range order in parse_tokens, so bytes above
            // 0x7F come after ASCII whether or not char is signed.
            if (static_cast<unsigned char>(r.first) <= ch && ch <= static_cast<unsigned char>(r.last)) {
              in = true;
              break;
            }
          }
          ok = in != cls.negated;
        }
        if (ok) next[j + 1] = 1;
      }
    }
    reach = std::move(next);
  }
  return reach[text.size()] != 0;
}

bool Glob::matches(std::string_view text) const {
  if (syntax_ == GlobSyntax::text) return match_tokens(tokens_, text);

  const std::string normalised = normalise_glob_path(text);
  const std::vector<std::string_view> parts = split_normalised(normalised);
  // reach[j]: the pattern segments seen so far match parts[0, j).
  std::vector<char> reach(parts.size() + 1, 0);
  reach[0] = 1;
  for (const Segment& segment : segments_) {
    std::vector<char> next(parts.size() + 1, 0);
    if (!segment) {
      char seen = 0;
      for (std::size_t j = 0; j <= parts.size(); ++j) {
        seen = seen || reach[j];
        next[j] = seen;
      }
    } else {
      for (std::size_t j = 0; j < parts.size(); ++j) {
        if (reach[j] && match_tokens(*segment, parts[j])) next[j + 1] = 1;
      }
    }
    reach = std::move(next);
  }
  return reach[parts.size()] != 0;
}

}  // namespace velmora
