#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(Utf8, EveryMalformedFormIsFoundWhereverItSits) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::string ascii(13, 'a');  // longer than one eight-byte step
  const std::vector<Case> cases = {
      {"", true},
      {std::string("a\0b", 3), true},
      {"\x7f", true},
      {"\xc2\x80", true},           // U+0080, the first two-byte form
      {"\xdf\xbf", true},           // U+07FF
      {"\xe0\xa0\x80", true},       // U+0800
      {"\xed\x9f\xbf", true},       // U+D7FF, just below the surrogates
      {"\xee\x80\x80", true},       // U+E000, just above them
      {"\xef\xbf\xbf", true},       // U+FFFF
      {"\xf0\x90\x80\x80", true},   // U+10000
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\x80", false},              // a continuation byte alone
      {"\xc1\xbf", false},          // overlong two-byte form
      {"\xe0\x9f\xbf", false},      // overlong three-byte form
      {"\xf0\x8f\xbf\xbf", false},  // overlong four-byte form
      {"\xed\xbf\xbf", false},      // a low surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xc3", false},  // cut short at the end
      {"\xe2\x82", false},
      {"\xf0\x9f\xa6", false},
      {"\xc3\x28", false},  // a lead byte followed by ASCII
      {"\xe2\x28\xa1", false},
      {"\xfe", false},
      {"\xff", false},
  };
  for (const auto& c : cases) {
    // Alone, after a run of ASCII that the eight-byte steps skip, and followed by more of it.
    for (const auto& text : {c.bytes, ascii + c.bytes, ascii + c.bytes + ascii, c.bytes + ascii}) {
      EXPECT_EQ(is_valid_utf8(text), c.valid) << testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace velmora
