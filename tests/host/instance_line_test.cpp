#include <gtest/gtest.h>

#include "lib/instance_line.hpp"
#include "platform/services/deep_link.hpp"

namespace velmora {
namespace {

struct LineCase {
  const char* name;
  std::vector<std::string> argv;
  std::string list;
};

class InstanceLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(InstanceLine, FormatsArgumentList) {
  EXPECT_EQ(format_argument_list(GetParam().argv), GetParam().list);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceLine,
    ::testing::Values(
        LineCase{"program_only", {"/usr/bin/velmora"}, R"(["/usr/bin/velmora"])"},
        LineCase{"two", {"/usr/bin/velmora", "vmra://anime?id=5"}, R"(["/usr/bin/velmora", "vmra://anime?id=5"])"},
        LineCase{"quotes_backslash", {"a\"b\\c"}, R"(["a\"b\\c"])"},
        LineCase{"controls", {"t\tr\rn\n"}, R"(["t\tr\rn\n"])"},
        LineCase{"nul", {std::string("a\0b", 3)}, R"(["a\0b"])"},
        LineCase{"other_control", {"bell\x07"}, R"(["bell\u{7}"])"},
        LineCase{"cyrillic", {"Привет"}, R"(["Привет"])"},
        LineCase{"combining", {"e\xCC\x81"}, R"(["e\u{301}"])"},
        LineCase{"zero_width_space", {"a\xE2\x80\x8B"}, R"(["a\u{200b}"])"},
        LineCase{"empty_list", {}, "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstanceLineMask, HidesTokenValuesOnly) {
  EXPECT_EQ(mask_tokens("vmra://auth?access=abc.def&refresh=xyz"), "vmra://auth?access=***&refresh=***");
  EXPECT_EQ(mask_tokens("vmra://auth?refresh=1&x=2&access=3#frag"), "vmra://auth?refresh=***&x=2&access=***#frag");
  EXPECT_EQ(mask_tokens("vmra://profile?username=access"), "vmra://profile?username=access");
  EXPECT_EQ(mask_tokens("vmra://auth?accessToken=keep"), "vmra://auth?accessToken=keep");
  EXPECT_EQ(mask_tokens("/usr/bin/velmora"), "/usr/bin/velmora");
}

TEST(InstanceLineMask, WholeLine) {
  EXPECT_EQ(second_instance_line({"/bin/velmora", "vmra://auth?access=a&refresh=b"}),
            "A new app instance was opened with [\"/bin/velmora\", \"vmra://auth?access=***&refresh=***\"] and the "
            "deep link event was already triggered\n");
}

struct LinkCase {
  const char* name;
  std::vector<std::string> argv;
  std::optional<std::string> url;
};

class DeepLinkArgs : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DeepLinkArgs, RecognisesOnlyOneUrlOfTheScheme) {
  EXPECT_EQ(recognise_deep_link(GetParam().argv, {"vmra"}), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeepLinkArgs,
    ::testing::Values(
        LinkCase{"no_argument", {"/bin/velmora"}, std::nullopt},
        LinkCase{"one_url", {"/bin/velmora", "vmra://auth?access=a&refresh=b"}, "vmra://auth?access=a&refresh=b"},
        LinkCase{"upper_case_scheme", {"/bin/velmora", "VMRA://anime?id=3"}, "vmra://anime?id=3"},
        LinkCase{"trimmed", {"/bin/velmora", "  vmra://anime?id=3\n"}, "vmra://anime?id=3"},
        LinkCase{"url_plus_extra", {"/bin/velmora", "vmra://anime?id=3", "--x"}, std::nullopt},
        LinkCase{"other_scheme", {"/bin/velmora", "https://velmora.net/"}, std::nullopt},
        LinkCase{"not_a_url", {"/bin/velmora", "hello"}, std::nullopt},
        LinkCase{"relative", {"/bin/velmora", "/anime?id=3"}, std::nullopt},
        LinkCase{"invalid_utf8", {"/bin/velmora", "vmra://a\xff"}, std::nullopt},
        LinkCase{"empty", {"/bin/velmora", ""}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
