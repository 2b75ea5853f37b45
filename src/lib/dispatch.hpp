// The host's own command handler: the three commands the page may always call.
#pragma once

#include "platform/command.hpp"

namespace velmora {

// Answers `read_json`, `write_json` and `update_rich_presence` synchronously
// (call.reply is invoked before it returns) and reports them handled; any
// other name is left to the bridge.
bool dispatch_command(AppHandle& app, Invoke& call);

}  // namespace velmora
