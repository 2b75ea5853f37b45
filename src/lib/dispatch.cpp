/*
 * Matches a page's call by name against a constant table of three commands, runs the handler found
 * and sends its outcome through the call's reply. Each handler first pulls its arguments out of
 * the call's JSON with string_arg, then hands them to the file store or the presence client, and
 * passes an error text on unchanged. Everything happens on the caller's thread before
 * dispatch_command returns. Most of the remaining code words the rejection for an argument that is
 * missing or has the wrong type.
 */
#include "lib/dispatch.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "lib/discord_rpc.hpp"
#include "lib/file_store.hpp"

namespace velmora {
namespace {

using json = nlohmann::json;

// A float the way the page's reference JSON reader prints it: the shortest
// digits that read back to the same value, never in exponent form, and always
// with a decimal point ("1.0", "0.0000001", "-0.0").
std::string float_text(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  // 64 characters hold the shortest scientific form of any double, so this branch is only a
  // fallback.
  if (ec != std::errc()) return "NaN";
  std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  std::string sign;
  if (!scientific.empty() && scientific.front() == '-') {
    sign = "-";
    scientific.remove_prefix(1);
  }
  const auto e = scientific.find('e');
  if (e == std::string_view::npos) return sign + std::string(scientific);  // inf or nan
  // The mantissa without its point: 1500 arrives as "1.5e+03" and leaves "15" here, with exponent
  // 3.
  std::string digits;
  for (char c : scientific.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e + 1);
  // from_chars accepts a leading minus but not a plus, so "+03" would otherwise fail and leave the
  // exponent at 0.
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  std::string text;
  if (exponent < 0) {
    // For 1e-7 the exponent is -7, giving six zeros after the point and then the digit:
    // "0.0000001".
    text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    // The number of digits before the point. 1500 has whole = 4, so "15" is padded to "1500" and
    // gets ".0"; 12.5 has digits "125" and whole = 2, so it is split into "12.5".
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      text = digits + std::string(whole - digits.size(), '0') + ".0";
    } else {
      text = digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return sign + text;
}

// What stood where a string was expected, in the words of the page's
// reference JSON reader ("integer `5`", "map", ...).
std::string unexpected(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // The JSON parser stores negative integers as signed and the others as unsigned; reading each
    // by its own type keeps values above the signed 64-bit range intact.
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::object:
      return "map";
    case json::value_t::array:
      return "sequence";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::string:
      return "string";
    case json::value_t::discarded:
      break;
  }
  return "unit value";
}

// The text in place: a file body is not copied on its way to the disk.
Result<const std::string*> string_arg(const Invoke& call, const std::string& key) {
  const std::string prefix = "invalid args `" + key + "` for command `" + call.command + "`: ";
  const auto found = call.args.is_object() ? call.args.find(key) : call.args.end();
  // Arguments that are not an object at all are reported the same way as a missing key.
  if (!call.args.is_object() || found == call.args.end())
    return error(prefix + "command " + call.command + " missing required key " + key);
  if (!found->is_string()) return error(prefix + "invalid type: " + unexpected(*found) + ", expected a string");
  // Points into call.args, so it holds only while the call lives and its arguments stay unchanged.
  return &found->get_ref<const std::string&>();
}

CommandResult run_read_json(AppHandle& app, const Invoke& call) {
  auto filename = string_arg(call, "filename");
  if (!filename) return error(filename.error());
  auto text = read_json(app, *filename.value());
  if (!text) return error(text.error());
  return CommandValue(std::move(text).value());
}

// Both arguments are checked before the disk is touched; if both are bad, only the filename is
// reported.
CommandResult run_write_json(AppHandle& app, const Invoke& call) {
  auto filename = string_arg(call, "filename");
  if (!filename) return error(filename.error());
  auto data = string_arg(call, "data");
  if (!data) return error(data.error());
  if (auto written = write_json(app, *filename.value(), *data.value()); !written) return error(written.error());
  // An empty CommandValue reaches the page as null.
  return CommandValue{};
}

CommandResult run_update_rich_presence(AppHandle& app, const Invoke& call) {
  auto details = string_arg(call, "details");
  if (!details) return error(details.error());
  auto state_text = string_arg(call, "stateText");
  if (!state_text) return error(state_text.error());
  auto large_image = string_arg(call, "largeImage");
  if (!large_image) return error(large_image.error());
  // Start-up always registers the state; without it there is no client either.
  auto* state = app.state.try_get<DiscordRPC>();
  if (state == nullptr) return error("Discord RPC client is not initialized");
  if (auto updated = update_rich_presence(*state, *details.value(), *state_text.value(), *large_image.value());
      !updated)
    return error(updated.error());
  return CommandValue{};
}

struct HostCommand {
  std::string_view name;
  CommandResult (*run)(AppHandle&, const Invoke&);
};

constexpr std::array<HostCommand, 3> kHostCommands = {{
    {"read_json", run_read_json},
    {"write_json", run_write_json},
    {"update_rich_presence", run_update_rich_presence},
}};

}  // namespace

bool dispatch_command(AppHandle& app, Invoke& call) {
  const HostCommand* command = nullptr;
  for (const auto& candidate : kHostCommands)
    if (candidate.name == call.command) command = &candidate;
  // The reply is left untouched here, so whoever handles the call next can still answer it.
  if (command == nullptr) return false;

  // The one place where an exception becomes a rejection; it never travels
  // on into the bridge's C callbacks.
  CommandResult result = CommandValue{};
  try {
    // An exception thrown under the presence lock has already marked DiscordRPC as poisoned when
    // it is caught here: this call gets the exception's text, later updates the poisoned-lock
    // error.
    result = command->run(app, call);
  } catch (const std::exception& e) {
    result = error(e.what());
  } catch (...) {
    result = error("command " + call.command + " failed unexpectedly");
  }
  // Without a reply the command has still run and counts as handled; only its result is dropped.
  if (call.reply) call.reply(std::move(result));
  return true;
}

}  // namespace velmora
