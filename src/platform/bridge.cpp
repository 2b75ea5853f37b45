#include "platform/bridge.hpp"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <exception>

#include "platform/app.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/guarded.hpp"
#include "platform/page_value.hpp"
#include "velmora/bridge_scripts.hpp"

namespace velmora {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }
std::string not_allowed(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

// The page's side of the bridge, injected into the top frame of the client's
// own page only, in two halves: bridge/poster.js and bridge/carrier.js,
// embedded at build time.
//
// The message handler lives in a script world of its own, so no script of
// the page, and no frame inside it, can post to the host directly. The
// carrier, the one script in that world, takes calls from the page's poster,
// refuses what is too large, too many or too deep before it posts (so a
// hostile shape costs the page's own process, never the host's main thread),
// and hands the answer back. Calls and answers cross between the two worlds
// as the details of synchronous DOM events on the document. A call crosses as
// plain data, not as JSON text: a 100 KB file body then costs neither a
// JSON.stringify in the page nor a JSON.parse in the carrier, only the copy
// the web view makes as the detail enters the carrier's world, after which
// nothing of the page can change it.
constexpr const char* kBridgeWorld = "velmora-bridge";
constexpr const char* kPageOnly[] = {"velmora://localhost/*", nullptr};

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string with_limits(std::string script) {
  script = replace_all(std::move(script), "MAX_DEPTH", std::to_string(kMaxMessageDepth));
  script = replace_all(std::move(script), "MAX_ITEMS", std::to_string(kMaxMessageItems));
  return replace_all(std::move(script), "MAX_BYTES", std::to_string(kMaxMessageTextBytes));
}

void add_top_frame_script(WebKitUserContentManager* ucm, const std::string& source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, kPageOnly, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageOnly, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

}  // namespace

Result<PageCall> parse_page_call(nlohmann::json message) {
  if (!message.is_object()) return error("invalid bridge message: expected an object");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return error("invalid bridge message: `cmd` must be a string");
  PageCall call{cmd->get<std::string>(), nlohmann::json::object()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return error("invalid bridge message: `args` must be an object");
    call.args = std::move(*args);
  }
  return call;
}

std::optional<PluginCommand> split_plugin_command(std::string_view cmd) {
  if (!cmd.starts_with(kPluginPrefix)) return std::nullopt;
  cmd.remove_prefix(kPluginPrefix.size());
  auto bar = cmd.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == cmd.size()) return std::nullopt;
  return PluginCommand{std::string(cmd.substr(0, bar)), std::string(cmd.substr(bar + 1))};
}

bool is_local_origin(std::string_view uri) {
  constexpr std::string_view kOrigin = "velmora://localhost";
  if (!uri.starts_with(kOrigin)) return false;
  if (uri.size() == kOrigin.size()) return true;
  char next = uri[kOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

// The web view behind a weak reference: a late answer or event finds it gone
// instead of touching a destroyed view.
struct Bridge::Native {
  GWeakRef view;
  gulong handler_id = 0;
  gulong terminated_id = 0;
  WebKitUserContentManager* ucm = nullptr;
  Native() { g_weak_ref_init(&view, nullptr); }
  ~Native() {
    if (ucm && handler_id) {
      g_signal_handler_disconnect(ucm, handler_id);
      g_object_unref(ucm);
    }
    if (auto alive = lease(); alive && terminated_id) g_signal_handler_disconnect(alive.get(), terminated_id);
    g_weak_ref_clear(&view);
  }
  glib::object_ptr<WebKitWebView> lease() {
    return glib::object_ptr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&view)));
  }
};

Bridge::Bridge(App& app) : app_(app), native_(std::make_unique<Native>()) {
  access_check_ = [](std::string_view command, std::string_view, std::string_view,
                     bool) -> Result<std::shared_ptr<const AccessGrant>> { return error(not_allowed(command)); };
}

Bridge::~Bridge() = default;

namespace {

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void send_reply(PendingReply pending, const Result<std::optional<nlohmann::json>>& result) {
  if (!result.ok()) {
    webkit_script_message_reply_return_error_message(pending.reply, result.error().c_str());
  } else {
    static const nlohmann::json kNull;
    auto value = glib::object_ptr<JSCValue>::adopt(
        json_to_page_value(pending.context, result.value() ? *result.value() : kNull));
    webkit_script_message_reply_return_value(pending.reply, value.get());
  }
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

void handle_message(Bridge* bridge, JSCValue* value, WebKitScriptMessageReply* reply) {
  PendingReply pending{webkit_script_message_reply_ref(reply),
                       static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)))};
  // Answer exactly once, even when a command answers twice by mistake.
  auto once = std::make_shared<std::optional<PendingReply>>(pending);
  PageReply answer = [once](Result<std::optional<nlohmann::json>> result) {
    if (!*once) return;
    send_reply(**once, result);
    once->reset();
  };

  auto message = page_value_to_json(value);
  if (!message) return answer(Error{message.error()});
  auto call = parse_page_call(std::move(message).value());
  if (!call) return answer(Error{call.error()});
  const char* uri = nullptr;
  // The handler is only connected while the view lives. Only the carrier in
  // the top frame of the client's page can post; the view's address is asked
  // as well, so that nothing answers should the view ever show another page.
  if (auto* view = bridge->view_for_origin()) uri = webkit_web_view_get_uri(view);
  if (!is_local_origin(uri ? uri : "")) return answer(Error{not_allowed(call.value().cmd)});
  bridge->dispatch(std::move(call).value(), uri, std::move(answer));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  guarded("bridge: message", [&] { handle_message(static_cast<Bridge*>(data), value, reply); });
  return TRUE;
}

}  // namespace

void Bridge::attach(WebKitWebView* view, WebKitUserContentManager* ucm) {
  g_weak_ref_set(&native_->view, view);
  native_->ucm = static_cast<WebKitUserContentManager*>(g_object_ref(ucm));
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", kBridgeWorld);
  add_top_frame_script(ucm, with_limits(kPosterScript), nullptr);
  add_top_frame_script(ucm, with_limits(kCarrierScript), kBridgeWorld);
  native_->handler_id = g_signal_connect(ucm, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), this);
  native_->terminated_id = g_signal_connect(
      view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        guarded("bridge: page gone", [&] { static_cast<Bridge*>(data)->page_gone(); });
      }),
      this);
}

void Bridge::page_gone() {
  listeners_.clear();
  ++page_;
  for (const auto& fn : page_gone_) fn();
}

WebKitWebView* Bridge::view_for_origin() {
  auto view = native_->lease();
  return view.get();  // the window keeps its own reference while it exists
}

void Bridge::dispatch(PageCall call, std::string_view page_uri, PageReply reply) {
  try {
    // Every name that begins with "plugin:" is a platform operation, even
    // one too malformed to name a service: the table refuses those.
    if (!call.cmd.starts_with(kPluginPrefix)) {
      // The host's own commands skip the permission table.
      auto handler = app_.command_handler();
      if (!handler) return reply(Error{not_found(call.cmd)});
      AppHandle handle{app_.context().config.identifier, app_.state()};
      // The arguments move on: a file body is copied once, out of the page, not again here.
      Invoke invoke{call.cmd, std::move(call.args), [reply](CommandResult result) {
                      if (!result.ok()) return reply(Error{result.error()});
                      if (!result.value()) return reply(std::optional<nlohmann::json>());
                      reply(std::optional<nlohmann::json>(nlohmann::json(std::move(*result.value()))));
                    }};
      if (!handler(handle, invoke)) reply(Error{not_found(call.cmd)});
      return;
    }

    auto grant = access_check_(call.cmd, "main", "main", is_local_origin(page_uri));
    if (!grant) return reply(Error{grant.error()});

    auto plugin = split_plugin_command(call.cmd);
    if (!plugin) return reply(Error{not_found(call.cmd)});
    Service* service = app_.service(plugin->service);
    const Operation* op = service ? service->operation(plugin->operation) : nullptr;
    if (!op) return reply(Error{not_found(plugin->operation)});
    OpCall op_call{std::move(call.args), grant.value(), [reply](Result<nlohmann::json> result) {
                     if (!result.ok()) return reply(Error{result.error()});
                     reply(std::optional<nlohmann::json>(std::move(result).value()));
                   }};
    (*op)(app_, op_call);
  } catch (const std::exception& e) {
    // Exceptions stop here: they become the call's rejection, never reach GTK.
    reply(Error{std::string("internal error: ") + e.what()});
  }
}

void Bridge::call_page(std::uint64_t callback_id, const nlohmann::json& data) {
  auto view = native_->lease();
  if (!view) return;
  std::string script = "window.__velmoraIpc&&window.__velmoraIpc.callback(" + std::to_string(callback_id) + "," +
                       data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
  webkit_web_view_evaluate_javascript(view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

std::function<void(nlohmann::json)> Bridge::channel_sink(const nlohmann::json& channel_arg) {
  if (!channel_arg.is_object()) return {};
  auto id = channel_arg.find("__channel");
  if (id == channel_arg.end() || !id->is_number_unsigned()) return {};
  std::uint64_t channel = id->get<std::uint64_t>();
  return [this, channel, page = page_](nlohmann::json message) {
    if (page == page_) call_page(channel, message);
  };
}

std::uint64_t Bridge::listen(std::string event, std::uint64_t handler) {
  std::uint64_t id = next_event_id_++;
  listeners_.emplace(id, Listener{std::move(event), handler});
  return id;
}

void Bridge::unlisten(std::string_view event, std::uint64_t event_id) {
  auto it = listeners_.find(event_id);
  if (it != listeners_.end() && it->second.event == event) listeners_.erase(it);
}

void Bridge::emit(std::string_view event, const nlohmann::json& payload) {
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    call_page(listener.handler, {{"event", event}, {"id", id}, {"payload", payload}});
  }
}

}  // namespace velmora
