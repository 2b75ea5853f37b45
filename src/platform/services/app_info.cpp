/*
 * Builds the "app" service as a table of two operations, each replying with a string from the
 * app's context.
 */
#include "platform/services/app_info.hpp"

namespace velmora {

std::unique_ptr<Service> make_app_info_service() {
  auto s = std::make_unique<TableService>("app");
  s->add("version", [](App& app, OpCall& call) { call.reply(nlohmann::json(app.context().config.version)); });
  s->add("name", [](App& app, OpCall& call) { call.reply(nlohmann::json(app.context().package.name)); });
  return s;
}

}  // namespace velmora
