/*
 * Checks the conversion between JavaScriptCore values and JSON in both directions. The first tests
 * evaluate a script and give its result to page_value_to_json, expecting exact JSON or a refusal
 * with a given message. The last ones send JSON through json_to_page_value and read it back, so
 * they also depend on the first direction.
 */
#include "platform/page_value.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "platform/glib_ptr.hpp"

namespace velmora {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// The page's values as the bridge receives them: JavaScriptCore values,
// here made by a script, each in a context of its own.
class PageValue : public testing::Test {
 protected:
  Result<json> read(const char* script, const PageValueLimits& limits = {}) {
    auto context = glib::object_ptr<JSCContext>::adopt(jsc_context_new());
    // The -1 tells JavaScriptCore that the script is NUL-terminated, so a NUL inside a text has to
    // be written as an escape for the script to resolve.
    auto value = glib::object_ptr<JSCValue>::adopt(jsc_context_evaluate(context.get(), script, -1));
    // A script that throws is reported here, apart from whatever the conversion makes of its
    // result.
    EXPECT_EQ(jsc_context_get_exception(context.get()), nullptr) << script;
    return page_value_to_json(value.get(), limits);
  }
};

TEST_F(PageValue, TextsArriveByteForByte) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("a\u0000b")", "a\0b"s},
      {R"("\u0000")", "\0"s},
      {R"("😀 Провожающая в последний путь\n\"\\")", "😀 Провожающая в последний путь\n\"\\"},
      {R"("\uD83D\uDE00")", "😀"},
      {R"("")", ""},
  };
  for (const auto& [script, expected] : cases) {
    auto got = read(script);
    ASSERT_TRUE(got.ok()) << script << ": " << got.error();
    EXPECT_EQ(got.value(), json(expected)) << script;
  }
}

TEST_F(PageValue, LoneSurrogatesAreRefusedNotCut) {
  for (const char* script : {R"("x\uD800y")", R"("x\uDC00")", R"("\uD83D")", R"(({a: ["ok", "\uDFFF"]}))"}) {
    auto got = read(script);
    ASSERT_FALSE(got.ok()) << script;
    EXPECT_EQ(got.error(), "invalid bridge message: a text holds a lone surrogate, which UTF-8 cannot carry");
  }
}

// Long texts are counted eight bytes at a time: every sequence length must
// count right at every offset into those steps, and a lone surrogate must
// still be seen however the text around it falls.
TEST_F(PageValue, LongTextsCountRightAtEveryAlignment) {
  const std::string pieces[] = {"a", "Я", "€", "😀"};
  // One round of the pieces is 1 + 2 + 3 + 4 = 10 bytes of UTF-8, so three rounds give texts from
  // 30 bytes at shift 0 to 37 at shift 7.
  for (int shift = 0; shift < 8; ++shift) {
    std::string expected(static_cast<std::size_t>(shift), 'x');
    for (int i = 0; i < 12; ++i) expected += pieces[i % 4];
    const std::string script = "\"" + expected + "\"";
    auto got = read(script.c_str());
    ASSERT_TRUE(got.ok()) << shift << ": " << got.error();
    EXPECT_EQ(got.value(), json(expected)) << shift;

    // The surrogate follows a complete pair and precedes an x or an a, so neither neighbour can
    // complete it.
    const std::string lone = "\"" + expected + "\\uD800" + expected + "\"";
    auto refused = read(lone.c_str());
    ASSERT_FALSE(refused.ok()) << shift;
    EXPECT_EQ(refused.error(), "invalid bridge message: a text holds a lone surrogate, which UTF-8 cannot carry");
  }
}

TEST_F(PageValue, MemberNamesThatCannotBeCarriedAreRefused) {
  // Cut at the NUL, both names in the second script would read "a" and one value would hide the
  // other.
  for (const char* script : {R"(({"a\u0000b": 1}))", R"(({"a": 1, "a\u0000b": 2}))", R"(({"x\uD800": 1}))"}) {
    auto got = read(script);
    ASSERT_FALSE(got.ok()) << script;
    EXPECT_EQ(got.error(), "invalid bridge message: a member name holds U+0000 or a lone surrogate") << script;
  }
}

TEST_F(PageValue, ShapesFollowTheJsonOfThePage) {
  auto got = read(R"(({a: [1, -2, 1.5, null, undefined, "Я", NaN, Infinity], b: undefined, c: {d: true, e: ""},
                      f() {}, g: 9007199254740993, h: -0}))");
  ASSERT_TRUE(got.ok()) << got.error();
  // Undefined, NaN and Infinity become null inside an array, while members that are undefined or
  // functions are dropped. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the page
  // itself already has the number ending in 992. nlohmann compares integers and floats by value,
  // so the stored number type is not pinned.
  EXPECT_EQ(got.value(), json::parse(R"({"a": [1, -2, 1.5, null, null, "Я", null, null],
                                         "c": {"d": true, "e": ""}, "g": 9007199254740992.0, "h": 0})"));
}

TEST_F(PageValue, ShapesPastTheLimitsAreRefusedBeforeTheyAreWalked) {
  const std::string items = "invalid bridge message: too many items (more than 10000)";
  const std::string depth = "invalid bridge message: nested too deeply (more than 32 levels)";
  const std::string size = "invalid bridge message: too large (more than 33554432 bytes of text)";
  // Two arrays of 6000 fit singly but make 12000 items together. The self-referencing object has
  // no end, so the depth limit is what stops the walk. 16777217 two-byte letters come to 33554434
  // bytes, although as code units they would fit.
  const std::pair<const char*, std::string> cases[] = {
      // Walking these item by item held the main thread for seconds to minutes.
      {"const a = []; a.length = 1e6; ({args: {data: a}})", items},
      {"const a = []; a.length = 2 ** 32 - 1; a", items},
      {"Array.from({length: 10001}, () => 0)", items},
      {"Object.fromEntries(Array.from({length: 10001}, (_, i) => ['k' + i, i]))", items},
      // Items are counted over the whole message.
      {"[Array(6000).fill(0), Array(6000).fill(0)]", items},
      {"let o = {}; for (let i = 0; i < 64; i++) o = {o}; o", depth},
      {"const c = {}; c.self = c; c", depth},
      {"'x'.repeat(32 * 1024 * 1024 + 1)", size},
      {"['x'.repeat(16 * 1024 * 1024), 'y'.repeat(16 * 1024 * 1024 + 1)]", size},
      // Counted in UTF-8 bytes, not in the page's code units.
      {"'Я'.repeat(16 * 1024 * 1024 + 1)", size},
  };
  for (const auto& [script, expected] : cases) {
    auto got = read(script);
    ASSERT_FALSE(got.ok()) << script;
    EXPECT_EQ(got.error(), expected) << script;
  }
}

TEST_F(PageValue, ShapesAtTheLimitsPass) {
  // The limits are inclusive. The outer array is not counted as an item, so 10000 zeros pass, and
  // the number inside 32 arrays adds no level of its own.
  const char* fitting[] = {
      "Array.from({length: 10000}, () => 0)",
      "let o = 1; for (let i = 0; i < 32; i++) o = [o]; o",
      "'x'.repeat(32 * 1024 * 1024)",
  };
  for (const char* script : fitting) {
    auto got = read(script);
    EXPECT_TRUE(got.ok()) << script << ": " << got.error();
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(PageAnswer, TextsStayTextsAndOtherResultsBecomeTheirValues) {
  auto context = glib::object_ptr<JSCContext>::adopt(jsc_context_new());
  // Constructing json from a string wraps the text without parsing it. The first text looks like
  // JSON and ends in a real NUL, so parsing or cutting it on the way would show.
  const nlohmann::json cases[] = {
      nlohmann::json("{\n  \"a\": \"до\\u0000после\"\n}\n" + std::string(1, '\0')),
      nlohmann::json("😀 Фрирен"),
      nlohmann::json("\"quoted\""),
      nlohmann::json(""),
      nlohmann::json(42),
      nlohmann::json::parse(R"({"id": 3, "list": [true, null, "б"]})"),
  };
  for (const auto& result : cases) {
    auto value = glib::object_ptr<JSCValue>::adopt(json_to_page_value(context.get(), result));
    EXPECT_EQ(jsc_value_is_string(value.get()) != FALSE, result.is_string()) << result.dump();
    auto back = page_value_to_json(value.get());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), result);
  }
  // This check is false for undefined, so it pins JavaScript's null itself.
  auto null = glib::object_ptr<JSCValue>::adopt(json_to_page_value(context.get(), nlohmann::json()));
  EXPECT_TRUE(jsc_value_is_null(null.get()));
}

// An answer's text that is not UTF-8 reaches the page with each bad
// sequence replaced, never as an empty or cut text.
TEST(PageAnswer, TextsThatAreNotUtf8ArriveMadeValid) {
  auto context = glib::object_ptr<JSCContext>::adopt(jsc_context_new());
  // The literals are split before b because a hex escape swallows every hex digit that follows. ED
  // A0 80 would encode a surrogate, which UTF-8 forbids, and each of its three bytes is replaced
  // separately.
  const std::pair<std::string, std::string> cases[] = {
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"\xC3", "\uFFFD"},
      {"Фрирен\xED\xA0\x80", "Фрирен\uFFFD\uFFFD\uFFFD"},
      {std::string(1000, 'x') + "\xF5", std::string(1000, 'x') + "\uFFFD"},
  };
  for (const auto& [sent, expected] : cases) {
    auto value = glib::object_ptr<JSCValue>::adopt(json_to_page_value(context.get(), nlohmann::json(sent)));
    ASSERT_TRUE(jsc_value_is_string(value.get()));
    auto back = page_value_to_json(value.get());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), nlohmann::json(expected)) << expected;
  }
}

}  // namespace
}  // namespace velmora
