/*
 * Builds the websocket, process, opener and window services as tables that connect page calls to
 * the code doing the work. The handlers pass on the arguments and the reply, and first settle what
 * the call depends on: a message channel, the release of the single-instance name, a scope check
 * or an existing window. Page calls to the opener go through checked_open, while a clicked link
 * takes its own path and has no reply, so its failures go to the log.
 */
#include "platform/services/platform_services.hpp"

#include <glib.h>

#include "platform/acl.hpp"
#include "platform/bridge.hpp"
#include "platform/services/opener.hpp"
#include "platform/services/process.hpp"
#include "platform/services/single_instance.hpp"
#include "platform/services/websocket.hpp"
#include "platform/services/window_ops.hpp"

namespace velmora {

namespace {

// A table service that owns the object its operations work on.
template <class Impl>
class OwningService : public TableService {
 public:
  explicit OwningService(std::string name) : TableService(std::move(name)) {}
  Impl impl;
};

}  // namespace

std::unique_ptr<Service> make_websocket_service() {
  auto s = std::make_unique<OwningService<WebSocketService>>("websocket");
  // The handlers keep a plain pointer into the service whose table holds them. The service is on
  // the heap, so returning the unique_ptr does not move the object and the pointer stays valid.
  WebSocketService* ws = &s->impl;
  s->add("connect", [ws](App& app, OpCall& call) {
    ChannelSink sink;
    if (call.args.is_object()) {
      if (auto it = call.args.find("onMessage"); it != call.args.end()) sink = app.bridge().channel_sink(*it);
    }
    // The sink is still empty when the arguments are no object, when onMessage is absent, or when
    // the bridge makes no sink from it. All three are refused before a connection is tried.
    if (!sink) return call.reply(Error{args::wrong_type("onMessage", "a channel")});
    ws->op_connect(call.args, std::move(sink), call.reply);
  });
  s->add("send", [ws](App&, OpCall& call) { ws->op_send(call.args, call.reply); });
  return s;
}

std::unique_ptr<Service> make_process_service() {
  auto s = std::make_unique<OwningService<ProcessService>>("process");
  ProcessService* process = &s->impl;
  s->add("restart", [process](App& app, OpCall& call) {
    // The callback has to be set before op_restart is called. It looks the service up when it
    // runs, and releases nothing if there is none.
    process->set_before_restart([&app] {
      if (auto* single = app.service_as<SingleInstanceService>("single-instance")) single->release();
    });
    process->op_restart(call.args, call.reply);
  });
  return s;
}

namespace {

// Reads {key: text, "with"?: text}, checks it against the call's scopes, then opens.
template <class Check, class Open>
void checked_open(OpCall& call, const char* key, Check check, Open open) {
  // Each refusal replies and returns at once, so `open` is not reached unless the arguments and
  // the scope check have passed.
  auto target = args::string_arg(call.args, key);
  if (!target) return call.reply(Error{target.error()});
  auto with = args::optional_string_arg(call.args, "with");
  // Two layers: the outer result fails on a bad argument, while the optional inside it is empty
  // when no program was named.
  if (!with) return call.reply(Error{with.error()});
  std::optional<std::string_view> program;
  if (with.value()) program = *with.value();
  // The bridge hands every admitted call its grant; without one nothing is in scope.
  Status allowed = call.grant ? check(*call.grant, target.value(), program) : check(AccessGrant{}, target.value(), program);
  if (!allowed) return call.reply(Error{allowed.error()});
  // The launch may finish after this function has returned, so the callback owns a copy of the
  // reply instead of referring to `call`.
  auto reply = call.reply;
  open(target.value(), with.value(), [reply](Status status) {
    if (!status) return reply(Error{status.error()});
    reply(nlohmann::json());
  });
}

}  // namespace

OpenerService::OpenerService(bool open_clicked_links)
    : TableService("opener"), open_clicked_links_(open_clicked_links) {
  add("open_url", [](App&, OpCall& call) { checked_open(call, "url", check_open_url, opener::open_url); });
  add("open_path", [](App&, OpCall& call) { checked_open(call, "path", check_open_path, opener::open_path); });
}

void OpenerService::open_clicked_link(const App& app, const std::string& url) const {
  if (!open_clicked_links_) return;
  // A clicked link carries no grant of its own: only the opener's global
  // scope (web, mail and telephone addresses) speaks for it.
  AccessGrant grant;
  // Without a permission table, or without an entry under this service's name, the grant stays
  // empty and the check below decides on that.
  if (const auto& table = app.context().permissions) {
    if (auto scope = table->global_scopes.find(std::string(name())); scope != table->global_scopes.end())
      grant.global_scope = scope->second;
  }
  if (Status allowed = check_open_url(grant, url, std::nullopt); !allowed) {
    g_message("%s", allowed.error().c_str());
    return;
  }
  // The callback holds its own copy of the address, because it may run after the caller's string
  // is gone.
  opener::open_url(url, std::nullopt, [url](Status status) {
    if (!status) g_warning("opening %s: %s", url.c_str(), status.error().c_str());
  });
}

std::unique_ptr<Service> make_opener_service(OpenerOptions options) {
  return std::make_unique<OpenerService>(options.open_clicked_links);
}

std::unique_ptr<Service> make_window_service() {
  auto s = std::make_unique<TableService>("window");
  using Op = void (*)(GtkWindow*, const nlohmann::json&, Reply);
  const std::pair<const char*, Op> ops[] = {
      {"minimize", window_ops::op_minimize},
      {"toggle_maximize", window_ops::op_toggle_maximize},
      {"internal_toggle_maximize", window_ops::op_internal_toggle_maximize},
      {"close", window_ops::op_close},
      {"start_dragging", window_ops::op_start_dragging},
      {"set_fullscreen", window_ops::op_set_fullscreen},
      {"unmaximize", window_ops::op_unmaximize},
  };
  // `op` is captured by value, since the array ends with this function while the handlers live on
  // in the service.
  for (const auto& [name, op] : ops) {
    s->add(name, [op](App& app, OpCall& call) {
      // Asked on each call rather than when the table is built, so that the operations receive the
      // current window and not a null pointer.
      if (!app.main_window()) return call.reply(Error{"the window does not exist"});
      op(app.main_window(), call.args, call.reply);
    });
  }
  return s;
}

}  // namespace velmora
