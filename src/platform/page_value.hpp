// A value the page posted, read into JSON without losing a byte and without
// letting its shape hold the main thread: every text is taken whole (U+0000
// included), a text that UTF-8 cannot carry is refused, and a message past
// any of the limits below is refused before the part that breaks them is
// walked.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>

#include "base/result.hpp"

typedef struct _JSCValue JSCValue;
typedef struct _JSCContext JSCContext;

namespace velmora {

// The page's deepest call nests four levels (a WebSocket connect's headers);
// a cyclic object hits this limit instead of recursing for ever.
inline constexpr int kMaxMessageDepth = 32;
// Array items and object members of one message together. The page sends a
// few dozen at most; an array's length is checked before any item is read,
// so a sparse array claiming millions of items costs nothing.
inline constexpr std::size_t kMaxMessageItems = 10'000;
// UTF-8 bytes of all texts of one message, member names included. The
// largest thing the page sends is a cached list or its storage mirror, a few
// hundred KB.
inline constexpr std::size_t kMaxMessageTextBytes = 32u << 20;

struct PageValueLimits {
  int depth = kMaxMessageDepth;
  std::size_t items = kMaxMessageItems;
  std::size_t text_bytes = kMaxMessageTextBytes;
};

// Mirrors JSON.stringify: undefined and function members are left out,
// undefined array items and non-finite numbers become null. The error is the
// text the page gets.
Result<nlohmann::json> page_value_to_json(JSCValue* value, const PageValueLimits& limits = {});

// An answer for the page: null, a text as the text itself (U+0000 included,
// so the page never parses JSON to get a file's content back), anything else
// as the value its JSON describes. Returns a new reference.
JSCValue* json_to_page_value(JSCContext* context, const nlohmann::json& value);

}  // namespace velmora
