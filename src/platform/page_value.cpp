#include "platform/page_value.hpp"

#include <jsc/jsc.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/glib_ptr.hpp"

namespace velmora {

namespace {

using nlohmann::json;

// UTF-16 code units that a UTF-8 text stands for: one per sequence, two for
// a four-byte one.
// Eight bytes at a time: a file body of a few hundred KB passes through here
// on every write. A byte 10xxxxxx continues a sequence and stands for no
// unit; a byte 11110xxx leads a four-byte sequence, which takes two.
// How many bytes of `word` have their top bit set, when no other bit is.
// The build targets plain x86-64, where std::popcount is a call into libgcc;
// the multiply sums the eight flags into the top byte instead.
std::size_t flagged_bytes(std::uint64_t word) {
  return static_cast<std::size_t>(((word >> 7) * 0x0101010101010101ull) >> 56);
}

std::size_t utf16_units(std::string_view utf8) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::size_t units = 0;
  std::size_t i = 0;
  for (; i + 8 <= utf8.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, utf8.data() + i, sizeof word);
    const std::uint64_t continuation = word & ~(word << 1) & kHighBits;
    const std::uint64_t four_byte_lead = word & (word << 1) & (word << 2) & (word << 3) & kHighBits;
    units += 8 - flagged_bytes(continuation) + flagged_bytes(four_byte_lead);
  }
  for (; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    units += static_cast<std::size_t>((byte & 0xC0) != 0x80) + static_cast<std::size_t>(byte >= 0xF0);
  }
  return units;
}

// Reading straight into JSON rather than through JSON text (jsc_value_to_json,
// then parsing it) saves about 2 ms per 100 KB file body, every call.
class Reader {
 public:
  explicit Reader(const PageValueLimits& limits)
      : limits_(limits), items_left_(limits.items), bytes_left_(limits.text_bytes) {}

  Result<json> read(JSCValue* value, int depth) {
    if (depth > limits_.depth)
      return error("invalid bridge message: nested too deeply (more than " + std::to_string(limits_.depth) +
                   " levels)");
    if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) return json();
    if (jsc_value_is_boolean(value)) return json(jsc_value_to_boolean(value) != FALSE);
    if (jsc_value_is_number(value)) return number(jsc_value_to_double(value));
    if (jsc_value_is_string(value)) return string(value);
    if (jsc_value_is_array(value)) return array(value, depth);
    if (jsc_value_is_object(value) && !jsc_value_is_function(value)) return object(value, depth);
    return json();
  }

 private:
  using Names = std::unique_ptr<gchar*, decltype(&g_strfreev)>;

  static json number(double d) {
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9007199254740992.0) {
      if (d >= 0) return json(static_cast<std::uint64_t>(d));
      return json(static_cast<std::int64_t>(d));
    }
    return std::isfinite(d) ? json(d) : json();
  }

  // NaN and lengths past the limit alike are refused.
  Status take_items(double count) {
    if (!(count <= static_cast<double>(items_left_)))
      return error("invalid bridge message: too many items (more than " + std::to_string(limits_.items) + ")");
    items_left_ -= static_cast<std::size_t>(count);
    return ok();
  }

  Status take_bytes(double bytes) {
    if (!(bytes <= static_cast<double>(bytes_left_)))
      return error("invalid bridge message: too large (more than " + std::to_string(limits_.text_bytes) +
                   " bytes of text)");
    bytes_left_ -= static_cast<std::size_t>(bytes);
    return ok();
  }

  // The text as bytes, so that U+0000 survives; JavaScriptCore stops at a
  // lone surrogate, which the length comparison catches.
  Result<json> string(JSCValue* value) {
    auto length = glib::object_ptr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    const double units = jsc_value_to_double(length.get());
    // A UTF-16 unit never takes less than one UTF-8 byte: too long a text is
    // refused before it is copied.
    if (!(units <= static_cast<double>(bytes_left_))) return Error{take_bytes(units).error()};
    auto bytes = glib::bytes_ptr::adopt(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    // Checked where JavaScriptCore put the bytes, so that the text is copied
    // once, into the message, and only when it passes.
    const std::string_view view(data ? data : "", data ? size : 0);
    if (static_cast<double>(utf16_units(view)) != units)
      return error("invalid bridge message: a text holds a lone surrogate, which UTF-8 cannot carry");
    if (auto taken = take_bytes(static_cast<double>(view.size())); !taken) return Error{taken.error()};
    return json(view);
  }

  Result<json> array(JSCValue* value, int depth) {
    auto length = glib::object_ptr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    const double count = jsc_value_to_double(length.get());
    if (auto taken = take_items(count); !taken) return Error{taken.error()};
    const auto n = static_cast<guint>(count);
    json out = json::array();
    for (guint i = 0; i < n; ++i) {
      auto item = glib::object_ptr<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, i));
      auto converted = read(item.get(), depth + 1);
      if (!converted) return converted;
      out.push_back(std::move(converted).value());
    }
    return out;
  }

  Result<json> object(JSCValue* value, int depth) {
    Names names(jsc_value_object_enumerate_properties(value), &g_strfreev);
    std::size_t count = 0;
    for (gchar** name = names.get(); name && *name; ++name) ++count;
    if (auto taken = take_items(static_cast<double>(count)); !taken) return Error{taken.error()};
    json out = json::object();
    for (gchar** name = names.get(); name && *name; ++name) {
      // Names come as C texts: one holding U+0000 or a lone surrogate arrives
      // cut, and then names no member or one already read.
      if (!jsc_value_object_has_property(value, *name) || out.contains(*name))
        return error("invalid bridge message: a member name holds U+0000 or a lone surrogate");
      if (auto taken = take_bytes(static_cast<double>(std::strlen(*name))); !taken) return Error{taken.error()};
      auto member = glib::object_ptr<JSCValue>::adopt(jsc_value_object_get_property(value, *name));
      if (jsc_value_is_undefined(member.get()) || jsc_value_is_function(member.get())) continue;
      auto converted = read(member.get(), depth + 1);
      if (!converted) return converted;
      out[*name] = std::move(converted).value();
    }
    return out;
  }

  PageValueLimits limits_;
  std::size_t items_left_;
  std::size_t bytes_left_;
};

}  // namespace

Result<json> page_value_to_json(JSCValue* value, const PageValueLimits& limits) {
  return Reader(limits).read(value, 0);
}

namespace {

// JavaScriptCore decodes the bytes itself and makes the empty text of any
// that are not UTF-8; only then is the text made valid and decoded again,
// so a well-formed answer is checked once, by the decoder that reads it.
JSCValue* text_to_page_value(JSCContext* context, GBytes* bytes, const char* data, std::size_t size) {
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  if (size == 0) return value;
  auto length = glib::object_ptr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
  if (jsc_value_to_double(length.get()) > 0) return value;
  g_object_unref(value);
  glib::unique_gchar valid(g_utf8_make_valid(data, static_cast<gssize>(size)));
  auto fixed = glib::bytes_ptr::adopt(g_bytes_new(valid.get(), std::strlen(valid.get())));
  return jsc_value_new_string_from_bytes(context, fixed.get());
}

}  // namespace

JSCValue* json_to_page_value(JSCContext* context, const json& value) {
  if (value.is_null()) return jsc_value_new_null(context);
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    auto bytes = glib::bytes_ptr::adopt(g_bytes_new_static(text.data(), text.size()));
    return text_to_page_value(context, bytes.get(), text.data(), text.size());
  }
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  return jsc_value_new_from_json(context, text.c_str());
}

}  // namespace velmora
