/*
 * Opens client WebSocket connections through libsoup, hands what arrives to the page's channel as
 * JSON, and sends the page's texts and close requests. A connect checks the request, runs the
 * handshake asynchronously and, on success, files a record under a numeric id, by which later
 * sends find it. libsoup's signals drive the receiving side until "closed" takes the record out
 * again. The table, the pending handshakes and the flags have no locks, so calls and signals must
 * share one thread. The bridge adapters check the page's arguments and turn outcomes into replies.
 */
#include "platform/services/websocket.hpp"

#include <glib.h>
#include <libsoup/soup.h>

#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "platform/bridge.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/guarded.hpp"
#include "platform/main_thread.hpp"

namespace velmora {

using nlohmann::json;

namespace {

constexpr std::string_view kNotFound = "Connection not found";
// A close frame's payload is at most 125 bytes, two of which carry the code.
constexpr std::size_t kMaxCloseReason = 123;

// Texts from the wire go into JSON, whose serialiser rejects invalid UTF-8.
std::string utf8_text(const char* data, gsize length) {
  if (!data) return {};
  if (g_utf8_validate_len(data, length, nullptr)) return std::string(data, length);
  // Each byte that cannot be decoded becomes U+FFFD, three bytes in UTF-8, so the bytes 'a', 0xFF,
  // 'b' come out as a five-byte string.
  glib::unique_gchar fixed(g_utf8_make_valid(data, static_cast<gssize>(length)));
  return fixed.get();
}

// JSON has no byte type, so the payload becomes a list of numbers from 0 to 255: the bytes 0x01
// 0xFF give [1,255]. An empty payload gives [], not null.
json byte_array(GBytes* bytes) {
  json out = json::array();
  if (!bytes) return out;
  gsize size = 0;
  const auto* data = static_cast<const guint8*>(g_bytes_get_data(bytes, &size));
  for (gsize i = 0; i < size; ++i) out.push_back(data[i]);
  return out;
}

// The braces make an object only because each element is a pair that starts with a string; an
// element of another shape would turn the whole value into an array.
json typed(std::string_view type, json data) { return json{{"type", type}, {"data", std::move(data)}}; }

// The one place where a read failure becomes the plain text the page receives.
std::string failure_text(const GError* err) {
  // This prefix stays for an error from a domain other than the three tested below.
  std::string_view prefix = "WebSocket error: ";
  if (err->domain == SOUP_WEBSOCKET_ERROR) prefix = "WebSocket protocol error: ";
  else if (err->domain == G_IO_ERROR) prefix = "IO error: ";
  else if (err->domain == G_TLS_ERROR) prefix = "TLS error: ";
  return std::string(prefix) + (err->message ? err->message : "unknown");
}

// A refused handshake ends as a generic "not a WebSocket" error; the HTTP status
// the server answered says far more about why.
std::string connect_failure_text(SoupMessage* msg, const GError* err) {
  guint status = soup_message_get_status(msg);
  // No status means that no answer came, and 101 means that the server did agree to switch; in
  // both cases the GError is the better source.
  if (status != SOUP_STATUS_NONE && status != SOUP_STATUS_SWITCHING_PROTOCOLS) {
    const char* reason = soup_message_get_reason_phrase(msg);
    // The server may leave the phrase out; libsoup's standard text then fills in, so a bare 403
    // reads "HTTP error: 403 Forbidden".
    if (!reason || !*reason) reason = soup_status_get_phrase(status);
    return "HTTP error: " + std::to_string(status) + (reason && *reason ? std::string(" ") + reason : "");
  }
  return err && err->message ? err->message : "WebSocket connection failed";
}

// Tells whether a byte may stand in an HTTP header name. The ASCII-only test and the fixed list
// leave out spaces, colons and all bytes from 0x80 up.
bool is_token_char(unsigned char c) {
  if (g_ascii_isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

Status check_header(const std::string& name, const std::string& value) {
  if (name.empty()) return error("Invalid header name: empty");
  for (unsigned char c : name)
    if (!is_token_char(c)) return error("Invalid header name: " + name);
  // A line break would end the header early and let the rest of the value pass as another header.
  // A NUL would cut the value short, because it is handed on as a C string. An empty value is
  // allowed.
  for (unsigned char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return error("Invalid header value for " + name);
  return ok();
}

// Codes a peer may legitimately receive in a close frame.
bool sendable_close_code(std::int64_t code) {
  // The gaps matter: 1005 and 1006 only describe a close locally and may not be sent, and 1004,
  // 1015 and the range from 1016 to 2999 are refused too.
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// A connection the page holds by id; its signal handlers live exactly as long.
struct Connection {
  // Not owning. The owner's table holds this record, so the pointer is good for as long as the
  // record stays in the table.
  WebSocketService::Impl* owner = nullptr;
  std::uint32_t id = 0;
  glib::object_ptr<SoupWebsocketConnection> ws;
  WebSocketService::Deliver deliver;
  // Zero marks a slot with no handler, which the destructor skips.
  std::array<gulong, 4> handlers{};
  // Set once an error text has gone to the page, so that on_closed does not report the same
  // failure again.
  bool failure_reported = false;
  // Set when the page itself asked for the close; a missing closing handshake is then not reported
  // as a reset.
  bool close_requested = false;

  // The signal handlers carry this record's address and the destructor disconnects them, so a copy
  // would disconnect the original's handlers.
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Runs before the members are destroyed, so `ws` still holds its reference here. Without this
  // step a later signal would reach a freed record.
  ~Connection() {
    for (gulong h : handlers)
      if (h) g_signal_handler_disconnect(ws.get(), h);
  }
};

}  // namespace

// Held by shared_ptr so that a handshake in flight can keep a weak reference and notice when the
// service has gone.
struct WebSocketService::Impl {
  glib::object_ptr<SoupSession> session;
  std::uint32_t next_id = 1;
  std::map<std::uint32_t, std::unique_ptr<Connection>> connections;
  // One entry for each handshake in flight, kept so that it can be cancelled; on_connected removes
  // it whatever the outcome.
  std::vector<glib::object_ptr<GCancellable>> pending;

  // The last shared_ptr is gone by now, so on_connected can no longer lock its owner: it frees its
  // data and `done` is not called.
  ~Impl() {
    for (auto& c : pending) g_cancellable_cancel(c.get());
  }

  void forget_pending(GCancellable* c) {
    std::erase_if(pending, [c](const auto& p) { return p.get() == c; });
  }

  // Ids count up from 1, and 0 is not handed out. After 4294967295 the counter wraps to 0; the
  // next call moves on to 1, or to 2 if 1 is still in the table.
  std::uint32_t take_id() {
    while (next_id == 0 || connections.count(next_id)) ++next_id;
    return next_id++;
  }

  void adopt(std::uint32_t id, glib::object_ptr<SoupWebsocketConnection> ws, Deliver deliver);
};

namespace {

Connection* as_connection(gpointer data) { return static_cast<Connection*>(data); }

// A text "hi" reaches the page as {"type":"Text","data":"hi"}; other data goes out as "Binary"
// with a list of byte values.
void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
  guarded("websocket: message", [&] {
    Connection* c = as_connection(data);
    if (type == SOUP_WEBSOCKET_DATA_TEXT) {
      gsize size = 0;
      const auto* text = static_cast<const char*>(g_bytes_get_data(message, &size));
      c->deliver(typed("Text", utf8_text(text, size)));
    } else {
      c->deliver(typed("Binary", byte_array(message)));
    }
  });
}

void on_pong(SoupWebsocketConnection*, GBytes* message, gpointer data) {
  guarded("websocket: pong", [&] { as_connection(data)->deliver(typed("Pong", byte_array(message))); });
}

void on_error(SoupWebsocketConnection*, GError* err, gpointer data) {
  guarded("websocket: error", [&] {
    Connection* c = as_connection(data);
    c->failure_reported = true;
    // A failure goes out as a bare string, not as an object with `type` and `data`; that is how
    // the page can tell it from a message.
    c->deliver(json(failure_text(err)));
  });
}

void on_closed(SoupWebsocketConnection* ws, gpointer data) {
  guarded("websocket: closed", [&] {
    // Out of the table first, so that the id is gone whatever the page does
    // with the last item; the object itself lives until this handler returns.
    Connection* c = as_connection(data);
    // extract, not erase: the node keeps the record alive until the lambda ends, while erase would
    // free it here and leave `c` dangling for the lines below.
    auto node = c->owner->connections.extract(c->id);
    gushort code = soup_websocket_connection_get_close_code(ws);
    // 1005 means that the peer's close frame carried no code. The page gets null data, the same
    // form it uses to send such a close.
    if (code == SOUP_WEBSOCKET_CLOSE_NO_STATUS) {
      c->deliver(typed("Close", nullptr));
    } else if (code != 0 && code != SOUP_WEBSOCKET_CLOSE_ABNORMAL) {
      const char* reason = soup_websocket_connection_get_close_data(ws);
      c->deliver(typed("Close", json{{"code", code}, {"reason", reason ? utf8_text(reason, strlen(reason)) : ""}}));
    } else if (!c->failure_reported && !c->close_requested) {
      // The peer went away without a closing handshake; libsoup closes quietly,
      // but for the page this is a failed read like any other.
      c->deliver(json("WebSocket protocol error: Connection reset without closing handshake"));
    }
    // libsoup may still touch the object after this emission returns.
    post([last = c->ws] {});
  });
}

}  // namespace

// `id` must be free, as take_id ensures: emplace does not replace an existing entry, so the new
// record would be lost.
void WebSocketService::Impl::adopt(std::uint32_t id, glib::object_ptr<SoupWebsocketConnection> ws, Deliver deliver) {
  auto c = std::make_unique<Connection>();
  c->owner = this;
  c->id = id;
  c->ws = std::move(ws);
  c->deliver = std::move(deliver);
  // Keepalive pings are the page's business, not the service's.
  soup_websocket_connection_set_keepalive_interval(c->ws.get(), 0);
  // The record lives on the heap, so this address stays the same when the unique_ptr moves into
  // the table.
  gpointer data = c.get();
  c->handlers = {
      g_signal_connect(c->ws.get(), "message", G_CALLBACK(on_message), data),
      g_signal_connect(c->ws.get(), "pong", G_CALLBACK(on_pong), data),
      g_signal_connect(c->ws.get(), "error", G_CALLBACK(on_error), data),
      g_signal_connect(c->ws.get(), "closed", G_CALLBACK(on_closed), data),
  };
  connections.emplace(id, std::move(c));
}

namespace {

// Carries one handshake through libsoup's C callback. connect allocates it and on_connected
// deletes it. `msg` is kept because a refused handshake is explained from its HTTP status.
struct PendingConnect {
  std::weak_ptr<WebSocketService::Impl> owner;
  glib::object_ptr<GCancellable> cancellable;
  glib::object_ptr<SoupMessage> msg;
  WebSocketService::Deliver deliver;
  std::function<void(Result<std::uint32_t>)> done;
};

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingConnect> p(static_cast<PendingConnect*>(data));
  GError* raw = nullptr;
  // The result is collected before the owner is checked, so a connection that did come up is
  // released even when nobody is left to take it.
  auto ws = glib::object_ptr<SoupWebsocketConnection>::adopt(
      soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &raw));
  glib::unique_error err(raw);
  auto owner = p->owner.lock();
  if (!owner) return;  // the service is gone: the answer is dropped
  owner->forget_pending(p->cancellable.get());
  guarded("websocket: connect", [&] {
    if (!ws) {
      p->done(error(connect_failure_text(p->msg.get(), err.get())));
      return;
    }
    // The record is in the table before `done` gives out the id, so a send made from within `done`
    // already finds it.
    std::uint32_t id = owner->take_id();
    owner->adopt(id, std::move(ws), std::move(p->deliver));
    p->done(id);
  });
}

// Builds the GET request for the handshake, or an error text for the page. Nothing touches the
// network here.
Result<glib::object_ptr<SoupMessage>> handshake_request(const std::string& url,
                                                        const WebSocketService::Headers& headers) {
  GError* raw = nullptr;
  GUri* parsed = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &raw);
  glib::unique_error err(raw);
  if (!parsed) return error("Invalid URL: " + std::string(err->message));
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(parsed, g_uri_unref);
  std::string_view scheme = g_uri_get_scheme(uri.get());
  if (scheme != "ws" && scheme != "wss") return error("Invalid URL: the scheme must be ws or wss: " + url);
  const char* host = g_uri_get_host(uri.get());
  if (!host || !*host) return error("Invalid URL: no host: " + url);
  auto msg = glib::object_ptr<SoupMessage>::adopt(soup_message_new_from_uri(SOUP_METHOD_GET, uri.get()));
  if (!msg) return error("Invalid URL: " + url);
  SoupMessageHeaders* out = soup_message_get_request_headers(msg.get());
  for (const auto& [name, value] : headers) {
    if (auto s = check_header(name, value); !s) return error(s.error());
    // Append, not replace: a name given twice is sent with both values. One bad header drops the
    // whole request.
    soup_message_headers_append(out, name.c_str(), value.c_str());
  }
  return msg;
}

}  // namespace

WebSocketService::WebSocketService() : impl_(std::make_shared<Impl>()) {}

WebSocketService::~WebSocketService() = default;

// A bad URL or header calls `done` before this returns; otherwise on_connected calls it later,
// unless the service has been destroyed by then.
void WebSocketService::connect(std::string url, Headers headers, Deliver deliver,
                               std::function<void(Result<std::uint32_t>)> done) {
  auto msg = handshake_request(url, headers);
  if (!msg) return done(error(msg.error()));
  // Created on first use and then shared by later connections.
  if (!impl_->session) impl_->session = glib::object_ptr<SoupSession>::adopt(soup_session_new());

  // A raw pointer because libsoup carries it as user data; on_connected takes it back into a
  // unique_ptr.
  auto* p = new PendingConnect{impl_, glib::object_ptr<GCancellable>::adopt(g_cancellable_new()),
                               std::move(msg).value(), std::move(deliver), std::move(done)};
  impl_->pending.push_back(p->cancellable);
  // The two null arguments are the origin and the list of subprotocols: neither is offered.
  soup_session_websocket_connect_async(impl_->session.get(), p->msg.get(), nullptr, nullptr, G_PRIORITY_DEFAULT,
                                       p->cancellable.get(), on_connected, p);
}

void WebSocketService::close_all() {
  // The entries stay in the list; each one's on_connected still runs, removes it and passes the
  // error to `done`.
  for (auto& c : impl_->pending) g_cancellable_cancel(c.get());
  // The table is emptied before any socket is closed, so a send with an old id is already answered
  // with "Connection not found".
  auto connections = std::exchange(impl_->connections, {});
  for (auto& [id, c] : connections) {
    // The handlers go with the connection record; the socket itself is held
    // until its closing handshake is over (libsoup gives up on a silent peer).
    glib::object_ptr<SoupWebsocketConnection> ws = c->ws;
    // Disconnects the page's handlers before the close begins, so the page hears nothing of it.
    // `ws` was copied first because the record's own reference goes here.
    c.reset();
    SoupWebsocketState state = soup_websocket_connection_get_state(ws.get());
    if (state == SOUP_WEBSOCKET_STATE_CLOSED) continue;
    g_signal_connect(ws.get(), "closed", G_CALLBACK(+[](SoupWebsocketConnection* closed, gpointer) {
                       post([last = glib::object_ptr<SoupWebsocketConnection>::adopt(closed)] {});
                     }),
                     nullptr);
    // The reference passes to the "closed" handler above, which adopts it and drops it through
    // post(). A socket that is already closing only needs that handler, so close is called on open
    // ones alone.
    SoupWebsocketConnection* held = ws.release();
    if (state == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(held, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
  }
}

namespace {

// Takes null for a close without a code, or {"code":1000,"reason":"bye"} with an optional reason.
// close_requested is set only after every check has passed, so a refused request leaves the
// connection as it was.
Status send_close(Connection& c, const json& data) {
  if (data.is_null()) {
    c.close_requested = true;
    soup_websocket_connection_close(c.ws.get(), SOUP_WEBSOCKET_CLOSE_NO_STATUS, nullptr);
    return ok();
  }
  if (!data.is_object()) return error("Invalid close message: `data` must be an object or null");
  auto code = data.find("code");
  if (code == data.end() || !code->is_number_integer())
    return error("Invalid close message: `code` must be an integer");
  std::int64_t value = code->get<std::int64_t>();
  // Checked at full width, before the cast to 16 bits: 66536 would otherwise wrap round to 1000
  // and pass.
  if (!sendable_close_code(value)) return error("Invalid close code: " + std::to_string(value));
  std::string reason;
  if (auto r = data.find("reason"); r != data.end() && !r->is_null()) {
    if (!r->is_string()) return error("Invalid close message: `reason` must be a string");
    reason = r->get<std::string>();
  }
  // size() counts bytes, not characters: 62 two-byte characters make 124 bytes and are refused.
  if (reason.size() > kMaxCloseReason) return error("Invalid close message: the reason is longer than 123 bytes");
  // The reason is passed as a C string, which would end at the first NUL.
  if (reason.find('\0') != std::string::npos)
    return error("Invalid close message: the reason contains a NUL character");
  c.close_requested = true;
  soup_websocket_connection_close(c.ws.get(), static_cast<gushort>(value), reason.c_str());
  return ok();
}

Status send_message(Connection& c, const json& message) {
  if (!message.is_object()) return error("Invalid message: expected an object with `type` and `data`");
  auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return error("Invalid message: `type` must be a string");
  auto data = message.find("data");
  const json null_data;
  // A missing `data` counts as null, so {"type":"Close"} is a close without a code. `null_data` is
  // a named local so that this reference has something to bind to without copying the payload.
  const json& payload = data == message.end() ? null_data : *data;
  const std::string& kind = type->get_ref<const std::string&>();

  // Tested before the connection's state, so an unsupported type is named as such even on a closed
  // connection.
  if (kind != "Text" && kind != "Close") return error("Unsupported message type: " + kind);
  if (soup_websocket_connection_get_state(c.ws.get()) != SOUP_WEBSOCKET_STATE_OPEN)
    return error("Connection is closed");

  if (kind == "Close") return send_close(c, payload);
  if (!payload.is_string()) return error("Invalid message: `data` of a Text message must be a string");
  const std::string& text = payload.get_ref<const std::string&>();
  // send_message, not send_text: a text may hold NUL characters.
  glib::bytes_ptr bytes = glib::bytes_ptr::adopt(g_bytes_new(text.data(), text.size()));
  soup_websocket_connection_send_message(c.ws.get(), SOUP_WEBSOCKET_DATA_TEXT, bytes.get());
  return ok();
}

}  // namespace

// Calls `done` exactly once and before returning; op_send relies on that.
void WebSocketService::send(std::uint32_t id, const json& message, std::function<void(Status)> done) {
  auto it = impl_->connections.find(id);
  if (it == impl_->connections.end()) return done(error(std::string(kNotFound)));
  done(send_message(*it->second, message));
}

// ---------------------------------------------------------------------------
// Bridge adapters

namespace {

// Accepts {"A":"1"} and [["A","1"]], which give the same single pair. Only the list form can
// repeat a name or keep its own order. A missing or null `config` or `headers` gives no extra
// headers.
Result<WebSocketService::Headers> parse_headers(const json& args) {
  WebSocketService::Headers out;
  auto config = args.find("config");
  if (config == args.end() || config->is_null()) return out;
  if (!config->is_object()) return error(args::wrong_type("config", "an object"));
  auto headers = config->find("headers");
  if (headers == config->end() || headers->is_null()) return out;

  const std::string_view shape = "a list of [name, value] pairs or an object of texts";
  if (headers->is_object()) {
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return error(args::wrong_type("config.headers", shape));
      out.emplace_back(name, value.get<std::string>());
    }
    return out;
  }
  if (!headers->is_array()) return error(args::wrong_type("config.headers", shape));
  for (const auto& pair : *headers) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return error(args::wrong_type("config.headers", shape));
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

// Checks only the shape, an object whose `__channel` is an integer of 0 or more; whether a channel
// can be reached through it is shown by the sink.
Status check_channel(const json& args) {
  auto channel = args.find("onMessage");
  if (channel == args.end() || channel->is_null()) return error(args::missing("onMessage"));
  auto id = channel->is_object() ? channel->find("__channel") : channel->end();
  if (!channel->is_object() || id == channel->end() || !id->is_number_integer() || id->get<std::int64_t>() < 0)
    return error(args::wrong_type("onMessage", "a channel"));
  return ok();
}

Result<std::uint32_t> connection_id(const json& args) {
  auto id = args.find("id");
  if (id == args.end() || id->is_null()) return error(args::missing("id"));
  // The range is checked before narrowing: 4294967297 would otherwise become 1 and address another
  // connection. A value such as 1.0 is refused because it is not an integer in JSON terms.
  if (!id->is_number_integer() || id->get<std::int64_t>() < 0 ||
      id->get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max())
    return error(args::wrong_type("id", "a connection id"));
  return static_cast<std::uint32_t>(id->get<std::int64_t>());
}

}  // namespace

// Answers the first fault found, in the order URL, headers, channel, and opens nothing until all
// have passed. On success the reply is the connection's id as a number.
void WebSocketService::op_connect(const json& args, ChannelSink sink, Reply reply) {
  auto url = args::string_arg(args, "url");
  if (!url) return reply(error(url.error()));
  auto headers = parse_headers(args);
  if (!headers) return reply(error(headers.error()));
  if (auto s = check_channel(args); !s) return reply(error(s.error()));
  if (!sink) return reply(error(args::wrong_type("onMessage", "a channel")));

  // The sink becomes the connection's `deliver` and stays with its record, while `reply` is kept
  // only until the handshake ends.
  connect(std::move(url).value(), std::move(headers).value(), std::move(sink),
          [reply = std::move(reply)](Result<std::uint32_t> r) {
            if (!r) return reply(error(r.error()));
            reply(json(r.value()));
          });
}

void WebSocketService::op_send(const json& args, Reply reply) {
  if (auto s = args::require_object(args); !s) return reply(error(s.error()));
  auto id = connection_id(args);
  if (!id) return reply(error(id.error()));
  auto message = args.find("message");
  if (message == args.end() || message->is_null()) return reply(error(args::missing("message")));
  // Capturing `reply` by reference works only because send calls this before it returns; if send
  // became asynchronous, the reply would have to be moved in.
  send(id.value(), *message, [&reply](Status s) {
    if (!s) return reply(error(s.error()));
    reply(json(nullptr));
  });
}

namespace {

// The connections belong to the page that opened them and end with it.
class WebSocketEntry : public OwningService<WebSocketService> {
 public:
  WebSocketEntry() : OwningService("websocket") {}
  Status setup(App& app) override {
    // The service stays usable for the next page. The id counter is not reset, so an old page's id
    // does not match a new connection unless the counter has wrapped round.
    app.bridge().on_page_gone([this] { impl.close_all(); });
    return ok();
  }
};

}  // namespace

std::unique_ptr<Service> make_websocket_service() {
  auto s = std::make_unique<WebSocketEntry>();
  // Points into the heap object that `s` owns, so it stays valible when the unique_ptr is
  // returned, for as long as the entry lives.
  WebSocketService* ws = &s->impl;
  // The sink is made here because that needs the app's bridge. A call without a usable channel is
  // therefore answered before op_connect looks at its URL or headers.
  s->add("connect", [ws](App& app, OpCall& call) {
    ChannelSink sink;
    if (call.args.is_object()) {
      if (auto it = call.args.find("onMessage"); it != call.args.end()) sink = app.bridge().channel_sink(*it);
    }
    if (!sink) return call.reply(Error{args::wrong_type("onMessage", "a channel")});
    ws->op_connect(call.args, std::move(sink), call.reply);
  });
  s->add("send", [ws](App&, OpCall& call) { ws->op_send(call.args, call.reply); });
  return s;
}

}  // namespace velmora
