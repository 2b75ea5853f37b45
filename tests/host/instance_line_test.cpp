/*
 * Checks what becomes of a command line when the app is started again: the text line that reports
 * it, and the deep link taken from it. For the line, arguments are written as a quoted and escaped
 * list with token values masked, first tested as separate steps and then together. For the link,
 * the argument list yields one URL of the wanted scheme or nothing. The two parameterised suites
 * keep their rows in structs whose name field becomes the test's name.
 */
#include <gtest/gtest.h>

#include "lib/instance_line.hpp"
#include "platform/services/deep_link.hpp"

namespace velmora {
namespace {

// The name goes into the GoogleTest test name, so it must be unique within its suite and hold only
// letters, digits and underscores.
struct LineCase {
  const char* name;
  std::vector<std::string> argv;
  std::string list;
};

class InstanceLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(InstanceLine, FormatsArgumentList) { EXPECT_EQ(format_argument_list(GetParam().argv), GetParam().list); }

INSTANTIATE_TEST_SUITE_P(Cases, InstanceLine,
                         ::testing::Values(LineCase{"program_only", {"/usr/bin/velmora"}, R"(["/usr/bin/velmora"])"},
                                           LineCase{"two",
                                                    {"/usr/bin/velmora", "vmra://anime?id=5"},
                                                    R"(["/usr/bin/velmora", "vmra://anime?id=5"])"},
                                           LineCase{"quotes_backslash", {"a\"b\\c"}, R"(["a\"b\\c"])"},
                                           LineCase{"controls", {"t\tr\rn\n"}, R"(["t\tr\rn\n"])"},
                                           LineCase{"nul", {std::string("a\0b", 3)}, R"(["a\0b"])"},
                                           LineCase{"other_control", {"bell\x07"}, R"(["bell\u{7}"])"},
                                           LineCase{"cyrillic", {"Привет"}, R"(["Привет"])"},
                                           LineCase{"combining", {"e\xCC\x81"}, R"(["e\u{301}"])"},
                                           LineCase{"zero_width_space", {"a\xE2\x80\x8B"}, R"(["a\u{200b}"])"},
                                           LineCase{"empty_list", {}, "[]"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A value runs from "=" up to the next "&" or "#", so "access=3#frag" keeps its fragment. The key
// has to match as a whole, which leaves "accessToken" alone, and the word "access" used as a value
// is not masked.
TEST(InstanceLineMask, HidesTokenValuesOnly) {
  EXPECT_EQ(mask_tokens("vmra://auth?access=abc.def&refresh=xyz"), "vmra://auth?access=***&refresh=***");
  EXPECT_EQ(mask_tokens("vmra://auth?refresh=1&x=2&access=3#frag"), "vmra://auth?refresh=***&x=2&access=***#frag");
  EXPECT_EQ(mask_tokens("vmra://profile?username=access"), "vmra://profile?username=access");
  EXPECT_EQ(mask_tokens("vmra://auth?accessToken=keep"), "vmra://auth?accessToken=keep");
  EXPECT_EQ(mask_tokens("/usr/bin/velmora"), "/usr/bin/velmora");
}

// Every spelling of the keys that the page's URL parser reads as access or
// refresh is masked; look-alikes it reads differently are not.
TEST(InstanceLineMask, MasksKeysAsThePageDecodesThem) {
  // Keys are compared after decoding, but the output keeps their original spelling: %65 is "e", so
  // "acc%65ss" counts as "access" and is printed unchanged before the mask. Tabs and newlines
  // inside a key are ignored, and parameters in the fragment count too. In the last row "+"
  // decodes to a space, "%2565" decodes once to "%65", and a lone "%" stays literal, so none of
  // the three keys is "access".
  const std::pair<const char*, const char*> cases[] = {
      {"vmra://auth?acc%65ss=A&refr%65sh=R", "vmra://auth?acc%65ss=***&refr%65sh=***"},
      {"vmra://auth?%61%63%63%65%73%73=A", "vmra://auth?%61%63%63%65%73%73=***"},
      {"vmra://auth?acc\tess=A&re\nfresh=R", "vmra://auth?acc\tess=***&re\nfresh=***"},
      {"vmra://auth#access=A&refresh=R", "vmra://auth#access=***&refresh=***"},
      {"vmra://auth#/done?access=A&x=1", "vmra://auth#/done?access=***&x=1"},
      {"vmra://auth?x=1#refr%65sh=R", "vmra://auth?x=1#refr%65sh=***"},
      {"vmra://auth#frag?access=A", "vmra://auth#frag?access=***"},
      {"vmra://auth?access+=A&acc%2565ss=B&access%=C", "vmra://auth?access+=A&acc%2565ss=B&access%=C"},
  };
  for (const auto& [argument, masked] : cases) EXPECT_EQ(mask_tokens(argument), masked) << argument;
}

// Masking and list formatting both apply here, and the trailing newline belongs to the returned
// line.
TEST(InstanceLineMask, WholeLine) {
  EXPECT_EQ(second_instance_line({"/bin/velmora", "vmra://auth?access=a&refresh=b"}),
            "A new app instance was opened with [\"/bin/velmora\", \"vmra://auth?access=***&refresh=***\"] and the "
            "deep link event was already triggered\n");
}

// An empty url means that the arguments must not be taken for a deep link.
struct LinkCase {
  const char* name;
  std::vector<std::string> argv;
  std::optional<std::string> url;
};

class DeepLinkArgs : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DeepLinkArgs, RecognisesOnlyOneUrlOfTheScheme) {
  // The scheme is given bare, without "://", and the first entry of argv is the program itself.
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
        LinkCase{"empty", {"/bin/velmora", ""}, std::nullopt},
        // What the page's URL parser refuses never reaches it.
        LinkCase{"space_in_host", {"/bin/velmora", "vmra://ho st/"}, std::nullopt},
        LinkCase{"caret_in_host", {"/bin/velmora", "vmra://a^b/"}, std::nullopt},
        LinkCase{"letters_in_port", {"/bin/velmora", "vmra://auth:8x/?access=a"}, std::nullopt},
        LinkCase{"port_too_large", {"/bin/velmora", "vmra://auth:65536/"}, std::nullopt},
        LinkCase{"port_without_host", {"/bin/velmora", "vmra://:80/"}, std::nullopt},
        LinkCase{"credentials_without_host", {"/bin/velmora", "vmra://user@/auth"}, std::nullopt},
        LinkCase{"bad_ipv6", {"/bin/velmora", "vmra://[::g]/"}, std::nullopt},
        LinkCase{"unclosed_ipv6", {"/bin/velmora", "vmra://[::1/"}, std::nullopt},
        LinkCase{"largest_port", {"/bin/velmora", "vmra://auth:65535/"}, "vmra://auth:65535/"},
        LinkCase{"ipv6_with_port", {"/bin/velmora", "vmra://[::1]:8080/x"}, "vmra://[::1]:8080/x"},
        LinkCase{"no_host", {"/bin/velmora", "vmra:///anime?id=3"}, "vmra:///anime?id=3"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
