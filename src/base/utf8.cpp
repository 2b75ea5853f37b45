#include "base/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora {

// Well-formed UTF-8 as Unicode defines it (no overlong forms, no surrogates,
// nothing past U+10FFFF); U+0000 is a character like any other. Runs of
// ASCII, most of any JSON text, are checked eight bytes at a time: file
// bodies of a few hundred KB pass through here on every read.
bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  auto continuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
  while (p < end) {
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ull) != 0) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char lead = *p;
    const std::ptrdiff_t left = end - p;
    if (lead < 0x80) {
      p += 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      if (left < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
      if (lead == 0xE0 && p[1] < 0xA0) return false;   // overlong
      if (lead == 0xED && p[1] >= 0xA0) return false;  // a UTF-16 surrogate
      p += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
      if (lead == 0xF0 && p[1] < 0x90) return false;   // overlong
      if (lead == 0xF4 && p[1] >= 0x90) return false;  // past U+10FFFF
      p += 4;
    } else {
      return false;  // a stray continuation byte, an overlong two-byte lead, or never valid
    }
  }
  return true;
}

}  // namespace velmora
