// Globs over window labels, page URLs and paths, as the permission table and
// the opener's scopes compare them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace velmora {

// Text globs match a whole label or URL: "*" is any run of characters ("/"
// included), "?" one character, "[abc]", "[a-z]", "[!a]" or "[^a]" one
// character of (or not of) a class; "**" is the same as "*".
//
// Path globs match path segment by segment: "*", "?" and classes never match
// "/", and a segment that is exactly "**" matches any number of segments.
// Repeated "/", a trailing "/" and "." segments are ignored on both sides.
enum class GlobSyntax { text, path };

class Glob {
 public:
  // A pattern that does not parse (an unclosed or empty class, a reversed
  // range, "**" sharing a path segment with anything else) is an error.
  static Result<Glob> parse(std::string_view pattern, GlobSyntax syntax);

  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }
  GlobSyntax syntax() const { return syntax_; }

  friend bool operator==(const Glob& a, const Glob& b) { return a.syntax_ == b.syntax_ && a.pattern_ == b.pattern_; }

 private:
  struct Range {
    char first;
    char last;
  };
  struct Class {
    bool negated = false;
    std::vector<Range> ranges;
  };
  struct AnyOne {};
  struct AnyRun {};
  using Token = std::variant<char, AnyOne, AnyRun, Class>;
  // A path segment is either "**" (nullopt) or a run of tokens.
  using Segment = std::optional<std::vector<Token>>;

  Glob() = default;
  static Result<std::vector<Token>> parse_tokens(std::string_view text, GlobSyntax syntax);
  static bool match_tokens(const std::vector<Token>& tokens, std::string_view text);

  std::string pattern_;
  GlobSyntax syntax_ = GlobSyntax::text;
  std::vector<Token> tokens_;      // text syntax
  std::vector<Segment> segments_;  // path syntax
};

// The path form the path globs compare: repeated "/", a trailing "/" and "."
// segments dropped ("a//b/./c/" gives "a/b/c"; "/" stays "/").
std::string normalise_glob_path(std::string_view path);

}  // namespace velmora
