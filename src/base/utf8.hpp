// Below both layers of the host, so that every edge taking bytes in (host
// files, the presence peer) means the same thing by "valid UTF-8".
#pragma once

#include <string_view>

namespace velmora {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace velmora
