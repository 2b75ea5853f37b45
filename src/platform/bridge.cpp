#include "platform/bridge.hpp"

#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdint>
#include <exception>

#include "platform/app.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/guarded.hpp"

namespace velmora {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace

Result<PageCall> parse_page_call(const nlohmann::json& message) {
  if (!message.is_object()) return error("invalid bridge message: expected an object");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return error("invalid bridge message: `cmd` must be a string");
  PageCall call{cmd->get<std::string>(), nlohmann::json::object()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return error("invalid bridge message: `args` must be an object");
    call.args = *args;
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
  WebKitUserContentManager* ucm = nullptr;
  Native() { g_weak_ref_init(&view, nullptr); }
  ~Native() {
    if (ucm && handler_id) {
      g_signal_handler_disconnect(ucm, handler_id);
      g_object_unref(ucm);
    }
    g_weak_ref_clear(&view);
  }
  glib::object_ptr<WebKitWebView> lease() {
    return glib::object_ptr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&view)));
  }
};

Bridge::Bridge(App& app) : app_(app), native_(std::make_unique<Native>()) {
  access_check_ = [](std::string_view command, std::string_view, std::string_view, bool)
      -> Result<std::shared_ptr<const AccessGrant>> {
    return error("Command " + std::string(command) + " not allowed by ACL");
  };
}

Bridge::~Bridge() = default;

namespace {

// Reads the posted value straight into JSON. Going through JSON text instead
// (jsc_value_to_json, then parsing it) costs about 2 ms for a 100 KB file
// body, every call. Mirrors JSON.stringify: undefined members are left out,
// undefined array items become null; nesting is bounded so that a cyclic
// object cannot recurse for ever.
constexpr int kMaxDepth = 64;

std::optional<nlohmann::json> to_json(JSCValue* value, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) return nlohmann::json();
  if (jsc_value_is_boolean(value)) return nlohmann::json(jsc_value_to_boolean(value) != FALSE);
  if (jsc_value_is_number(value)) {
    double d = jsc_value_to_double(value);
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9007199254740992.0) {
      if (d >= 0) return nlohmann::json(static_cast<std::uint64_t>(d));
      return nlohmann::json(static_cast<std::int64_t>(d));
    }
    return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json();
  }
  if (jsc_value_is_string(value)) {
    glib::unique_gchar text(jsc_value_to_string(value));
    return nlohmann::json(std::string(text ? text.get() : ""));
  }
  if (jsc_value_is_array(value)) {
    glib::object_ptr<JSCValue> length =
        glib::object_ptr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    auto n = static_cast<guint>(jsc_value_to_int32(length.get()));
    nlohmann::json out = nlohmann::json::array();
    for (guint i = 0; i < n; ++i) {
      glib::object_ptr<JSCValue> item =
          glib::object_ptr<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, i));
      auto converted = to_json(item.get(), depth + 1);
      if (!converted) return std::nullopt;
      out.push_back(std::move(*converted));
    }
    return out;
  }
  if (jsc_value_is_object(value) && !jsc_value_is_function(value)) {
    nlohmann::json out = nlohmann::json::object();
    gchar** names = jsc_value_object_enumerate_properties(value);
    for (gchar** name = names; name && *name; ++name) {
      glib::object_ptr<JSCValue> member =
          glib::object_ptr<JSCValue>::adopt(jsc_value_object_get_property(value, *name));
      if (jsc_value_is_undefined(member.get()) || jsc_value_is_function(member.get())) continue;
      auto converted = to_json(member.get(), depth + 1);
      if (!converted) {
        g_strfreev(names);
        return std::nullopt;
      }
      out[*name] = std::move(*converted);
    }
    g_strfreev(names);
    return out;
  }
  return nlohmann::json();
}

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void send_reply(PendingReply pending, const Result<std::optional<nlohmann::json>>& result) {
  if (!result.ok()) {
    webkit_script_message_reply_return_error_message(pending.reply, result.error().c_str());
  } else if (!result.value() || result.value()->is_null()) {
    glib::object_ptr<JSCValue> value = glib::object_ptr<JSCValue>::adopt(jsc_value_new_null(pending.context));
    webkit_script_message_reply_return_value(pending.reply, value.get());
  } else {
    // Invalid UTF-8 in a result is replaced rather than thrown at GTK's feet.
    std::string text = result.value()->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    glib::object_ptr<JSCValue> value =
        glib::object_ptr<JSCValue>::adopt(jsc_value_new_string(pending.context, text.c_str()));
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

  auto message = to_json(value, 0);
  if (!message) return answer(Error{"invalid bridge message: nested too deeply"});
  auto call = parse_page_call(*message);
  if (!call) return answer(Error{call.error()});
  const char* uri = nullptr;
  // The handler is only connected while the view lives; the URI classifies the caller.
  if (auto* view = bridge->view_for_origin()) uri = webkit_web_view_get_uri(view);
  bridge->dispatch(call.value(), uri ? uri : "", std::move(answer));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  guarded("bridge: message", [&] { handle_message(static_cast<Bridge*>(data), value, reply); });
  return TRUE;
}

}  // namespace

void Bridge::attach(WebKitWebView* view, WebKitUserContentManager* ucm) {
  g_weak_ref_set(&native_->view, view);
  native_->ucm = static_cast<WebKitUserContentManager*>(g_object_ref(ucm));
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", nullptr);
  native_->handler_id =
      g_signal_connect(ucm, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), this);
}

WebKitWebView* Bridge::view_for_origin() {
  auto view = native_->lease();
  return view.get();  // the window keeps its own reference while it exists
}

void Bridge::dispatch(const PageCall& call, std::string_view page_uri, PageReply reply) {
  try {
    // Every name that begins with "plugin:" is a platform operation, even
    // one too malformed to name a service: the table refuses those.
    if (!call.cmd.starts_with(kPluginPrefix)) {
      // The host's own commands skip the permission table.
      auto handler = app_.command_handler();
      if (!handler) return reply(Error{not_found(call.cmd)});
      AppHandle handle{app_.context().config.identifier, app_.state()};
      Invoke invoke{call.cmd, call.args, [reply](CommandResult result) {
                      if (!result.ok()) return reply(Error{result.error()});
                      if (!result.value()) return reply(std::optional<nlohmann::json>());
                      reply(std::optional<nlohmann::json>(nlohmann::json(*result.value())));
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
    OpCall op_call{call.args, grant.value(), [reply](Result<nlohmann::json> result) {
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
  webkit_web_view_evaluate_javascript(view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::function<void(nlohmann::json)> Bridge::channel_sink(const nlohmann::json& channel_arg) {
  if (!channel_arg.is_object()) return {};
  auto id = channel_arg.find("__channel");
  if (id == channel_arg.end() || !id->is_number_unsigned()) return {};
  std::uint64_t channel = id->get<std::uint64_t>();
  return [this, channel](nlohmann::json message) { call_page(channel, message); };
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
