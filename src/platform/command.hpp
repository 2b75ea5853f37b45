// One call from the page: a command name, one object of named arguments, and
// the way to answer it. Answers may be sent later, but only on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/state.hpp"

namespace velmora {

// What a host command sees of the running application.
struct AppHandle {
  std::string_view identifier;  // "net.velmora.papp": names the per-user data folder
  ManagedState& state;
};

struct Invoke {
  std::string command;
  nlohmann::json args;  // always an object
  std::function<void(CommandResult)> reply;
};

// The host's command handler: answers the call and returns true, or returns
// false for a name it does not take (the bridge then answers "Command <name> not found").
using CommandHandler = std::function<bool(AppHandle&, Invoke&)>;

}  // namespace velmora
