/*
 * Runs tables of pattern, text and expected answer through the glob matcher under its two
 * syntaxes. A shared helper parses a row's pattern first and asks the resulting glob about the
 * text second, so a pattern that fails to parse is reported apart from a wrong match. Under text
 * syntax a slash is an ordinary character, while under path syntax it splits both sides into
 * segments that bound the single wildcards. Patterns that must be refused have their own table,
 * which compares the complete error message.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/glob.hpp"

namespace velmora {
namespace {

// The syntax is not part of a row: it is passed once for the whole table, so one list cannot mix
// text and path rules.
struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

void expect_cases(GlobSyntax syntax, std::initializer_list<GlobCase> cases) {
  for (const GlobCase& c : cases) {
    auto glob = Glob::parse(c.pattern, syntax);
    // A failed assertion returns from this helper, so the remaining rows of the table go unchecked
    // while the calling test carries on. It also keeps value() from being called on a failed
    // parse.
    ASSERT_TRUE(glob.ok()) << c.pattern << ": " << glob.error();
    EXPECT_EQ(glob.value().matches(c.text), c.matches) << "pattern " << c.pattern << ", text " << c.text;
  }
}

// The pattern has to cover the whole text and case counts. Both "!" and "^" negate a class, a "]"
// placed first is a member ("[]a]" matches "]"), and so is a trailing "-". Two stars act like one
// here, hence "a**b" crosses slashes. The row with many stars has no "b" to find, which makes a
// matcher that retries every split do a huge amount of work before it can answer false.
TEST(GlobText, MatchesWholeLabelsAndUrls) {
  expect_cases(GlobSyntax::text, {
                                     {"main", "main", true},
                                     {"main", "Main", false},
                                     {"main", "main ", false},
                                     {"main", "mainwindow", false},
                                     {"main", "", false},
                                     {"*", "", true},
                                     {"*", "any/thing", true},
                                     {"main-*", "main-2", true},
                                     {"main-*", "main", false},
                                     {"m?in", "main", true},
                                     {"m?in", "min", false},
                                     {"win[0-9]", "win7", true},
                                     {"win[0-9]", "winx", false},
                                     {"win[!0-9]", "winx", true},
                                     {"win[^0-9]", "win7", false},
                                     {"[]a]", "]", true},
                                     {"[a-]", "-", true},
                                     {"https://*", "https://host/a/b?q=1", true},
                                     {"https://*", "http://host", false},
                                     {"mailto:*", "mailto:someone@example.org", true},
                                     {"a**b", "a/x/y/b", true},
                                     {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
                                 });
}

TEST(GlobPath, WildcardsStayInsideASegmentButDoubleStarSpansThem) {
  expect_cases(GlobSyntax::path, {
                                     {"/data/*", "/data/a", true},
                                     {"/data/*", "/data/a/b", false},
                                     {"/data/?", "/data/a", true},
                                     {"/data/a?b", "/data/a/b", false},
                                     {"/data/[a-z]", "/data/q", true},
                                     {"/data/**", "/data/a/b/c", true},
                                     {"/data/**", "/data", true},
                                     {"/data/**", "/database/x", false},
                                     {"/data/**/end", "/data/end", true},
                                     {"/data/**/end", "/data/a/b/end", true},
                                     {"/data/**/end", "/data/a/b/end/x", false},
                                     {"**", "/anything/at/all", true},
                                     {"https://site.test/**", "https://site.test/auth/goapp", true},
                                     {"https://site.test/**", "https://site.test.evil/auth", false},
                                     {"https://site.test/**", "https://evil.test/site.test/x", false},
                                     {"https://site.test/**", "HTTPS://site.test/x", false},
                                     {"/Data/*", "/data/a", false},
                                 });
}

// Pattern and text are both reduced to the same form before comparison, which is why
// "//data///a//" as a pattern matches "/data/a". The leading slash survives the reduction, so
// "data/a" stays different from "/data/a".
TEST(GlobPath, RepeatedSlashesTrailingSlashAndDotSegmentsAreIgnored) {
  expect_cases(GlobSyntax::path, {
                                     {"/data/a", "/data//a", true},
                                     {"/data/a", "/data/a/", true},
                                     {"/data/a", "/data/./a", true},
                                     {"/data/a", "/./data/a/.", true},
                                     {"//data///a//", "/data/a", true},
                                     {"/data/./*", "/data/x", true},
                                     {"/data/a", "data/a", false},
                                     {"/", "/", true},
                                     {"/", "//", true},
                                 });
  EXPECT_EQ(normalise_glob_path("a//b/./c/"), "a/b/c");
  EXPECT_EQ(normalise_glob_path("/"), "/");
  // The double slash of a URL collapses as well. Matching still works because the pattern loses
  // its slash in the same way.
  EXPECT_EQ(normalise_glob_path("https://host/x"), "https:/host/x");
  // Two dots are kept as a segment and not resolved against the one before.
  EXPECT_EQ(normalise_glob_path("/a/../b"), "/a/../b");
}

// In "main[]" and "[!]" the "]" comes first in the class and counts as a member, so nothing is
// left to close it. Under path syntax a slash ends the segment, which leaves "[a" unclosed in
// "/data/[a/b]". The double star in "/data/a**" is an error because it shares its segment with
// "a".
TEST(GlobParse, MalformedPatternsAreErrors) {
  struct Bad {
    const char* pattern;
    GlobSyntax syntax;
    const char* error;
  };
  const Bad cases[] = {
      {"[main", GlobSyntax::text, "invalid pattern \"[main\": unclosed character class"},
      {"main[]", GlobSyntax::text, "invalid pattern \"main[]\": unclosed character class"},
      {"[!]", GlobSyntax::text, "invalid pattern \"[!]\": unclosed character class"},
      {"[z-a]", GlobSyntax::text, "invalid pattern \"[z-a]\": reversed range \"z-a\" in a character class"},
      {"/data/a**", GlobSyntax::path, "invalid pattern \"/data/a**\": \"**\" must be a whole path segment"},
      {"/data/[a/b]", GlobSyntax::path, "invalid pattern \"/data/[a/b]\": unclosed character class"},
  };
  for (const Bad& c : cases) {
    auto glob = Glob::parse(c.pattern, c.syntax);
    ASSERT_FALSE(glob.ok()) << c.pattern;
    // The message quotes the pattern in full, so a change of wording breaks these rows.
    EXPECT_EQ(glob.error(), c.error);
  }
}

}  // namespace
}  // namespace velmora
