// What the command bridge hands a platform service: the call's answer and, for
// services that stream, a channel to the page. Shared argument readers keep the
// error texts for malformed calls the same across services.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora {

// Delivers one item to the page's channel, in call order. Main thread only.
using ChannelSink = std::function<void(nlohmann::json)>;
// Answers the page's call once: a JSON value, or the rejection text.
using Reply = std::function<void(Result<nlohmann::json>)>;

namespace args {

inline std::string missing(std::string_view key) { return "Missing argument `" + std::string(key) + "`"; }

inline std::string wrong_type(std::string_view key, std::string_view expected) {
  return "Invalid argument `" + std::string(key) + "`: expected " + std::string(expected);
}

inline Status require_object(const nlohmann::json& args) {
  if (!args.is_object()) return error("Invalid arguments: expected an object");
  return ok();
}

inline Result<std::string> string_arg(const nlohmann::json& args, std::string_view key) {
  if (auto s = require_object(args); !s) return error(s.error());
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return error(missing(key));
  if (!it->is_string()) return error(wrong_type(key, "a string"));
  return it->get<std::string>();
}

// Absent and null both mean "not given".
inline Result<std::optional<std::string>> optional_string_arg(const nlohmann::json& args, std::string_view key) {
  if (auto s = require_object(args); !s) return error(s.error());
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return error(wrong_type(key, "a string"));
  return std::optional<std::string>{it->get<std::string>()};
}

inline Result<std::uint64_t> unsigned_arg(const nlohmann::json& args, std::string_view key) {
  if (auto s = require_object(args); !s) return error(s.error());
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return error(missing(key));
  if (!it->is_number_unsigned()) return error(wrong_type(key, "a non-negative whole number"));
  return it->get<std::uint64_t>();
}

inline Result<bool> bool_arg(const nlohmann::json& args, std::string_view key) {
  if (auto s = require_object(args); !s) return error(s.error());
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return error(missing(key));
  if (!it->is_boolean()) return error(wrong_type(key, "a boolean"));
  return it->get<bool>();
}

}  // namespace args
}  // namespace velmora
