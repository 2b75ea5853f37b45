/*
 * Builds the table of operations through which the page adds and removes its listeners at the
 * bridge and emits events through the app. Each operation checks its arguments in order and
 * answers with the first error, before it has changed or sent anything.
 */
#include "platform/services/event.hpp"

#include "platform/bridge.hpp"
#include "platform/services/service_types.hpp"

namespace velmora {

std::unique_ptr<Service> make_event_service() {
  auto s = std::make_unique<TableService>("event");
  s->add("listen", [](App& app, OpCall& call) {
    auto event = args::string_arg(call.args, "event");
    if (!event) return call.reply(Error{event.error()});
    auto handler = args::unsigned_arg(call.args, "handler");
    if (!handler) return call.reply(Error{handler.error()});
    call.reply(nlohmann::json(app.bridge().listen(event.value(), handler.value())));
  });
  s->add("unlisten", [](App& app, OpCall& call) {
    auto event = args::string_arg(call.args, "event");
    if (!event) return call.reply(Error{event.error()});
    auto id = args::unsigned_arg(call.args, "eventId");
    if (!id) return call.reply(Error{id.error()});
    app.bridge().unlisten(event.value(), id.value());
    call.reply(nlohmann::json());
  });
  auto emit = [](App& app, OpCall& call) {
    auto event = args::string_arg(call.args, "event");
    if (!event) return call.reply(Error{event.error()});
    auto payload = call.args.find("payload");
    // A missing payload is sent as JSON null, the same value as an explicit null, so the two
    // cannot be told apart further on.
    app.emit(event.value(), payload == call.args.end() ? nlohmann::json() : *payload);
    call.reply(nlohmann::json());
  };
  s->add("emit", emit);
  s->add("emit_to", emit);
  return s;
}

}  // namespace velmora
