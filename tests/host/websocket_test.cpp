// The WebSocket client service against a loopback libsoup server on 127.0.0.1,
// with the GLib main loop driven by the test itself.
#include "platform/services/websocket.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main_loop.hpp"
#include "platform/glib_ptr.hpp"

namespace velmora {
namespace {

using nlohmann::json;

using testing_support::run_until;

// One accepted server-side connection and what it saw.
struct Peer {
  // An own reference, so the connection stays usable for sends, closes and disconnecting signals
  // after on_socket has returned.
  glib::object_ptr<SoupWebsocketConnection> ws;
  std::vector<std::string> texts;
  bool closed = false;
  // Stays -1 until the "closed" signal; no real close code is negative, so an unclosed peer cannot
  // pass for a closed one.
  int close_code = -1;
  std::string close_reason;
};

// Accepts WebSocket handshakes on /ws and records what each connection receives, with peers
// numbered in the order they were accepted. It shares the test's thread and main loop, so nothing
// is accepted, received or closed until the test runs the loop.
class LoopbackServer {
 public:
  LoopbackServer() {
    server_ = glib::object_ptr<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
    // The handler gets the bare this pointer, so the server object must stay at one address for
    // its whole life.
    soup_server_add_websocket_handler(server_.get(), "/ws", nullptr, nullptr, &LoopbackServer::on_socket, this,
                                      nullptr);
    // A plain HTTP handler, not a WebSocket one: the client's upgrade request gets an ordinary
    // response, and its handshake fails.
    soup_server_add_handler(server_.get(), "/refuse", &LoopbackServer::on_refuse, nullptr, nullptr);
    GError* raw = nullptr;
    bool listening = soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &raw);
    glib::unique_error err(raw);
    EXPECT_TRUE(listening) << (err ? err->message : "");
    // The chosen port is known only once the server listens, so it is read back from its first
    // URI. The caller owns both the list and its URIs, hence the full free.
    GSList* uris = soup_server_get_uris(server_.get());
    port_ = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  // The signal handlers hold raw Peer pointers, and a connection may outlive this object if
  // something else still references it. They are therefore disconnected before peers_ is
  // destroyed.
  ~LoopbackServer() {
    for (auto& [id, peer] : handlers_)
      for (gulong h : peer) g_signal_handler_disconnect(peers_.at(id)->ws.get(), h);
    soup_server_disconnect(server_.get());
  }

  std::string url(const std::string& path = "/ws") const { return "ws://127.0.0.1:" + std::to_string(port_) + path; }
  std::size_t peer_count() const { return peers_.size(); }
  // Throws std::out_of_range for a connection not accepted yet, so tests wait for peer_count()
  // first. The reference survives later connections, because the vector holds pointers and not the
  // peers themselves.
  Peer& peer(std::size_t i = 0) { return *peers_.at(i); }
  const std::map<std::string, std::string>& last_headers() const { return headers_; }

  // The text passes as a C string, so it would end at an embedded NUL.
  void send_text(const std::string& text, std::size_t i = 0) {
    soup_websocket_connection_send_text(peer(i).ws.get(), text.c_str());
  }
  void close(gushort code, const char* reason, std::size_t i = 0) {
    soup_websocket_connection_close(peer(i).ws.get(), code, reason);
  }
  // The TCP connection ends without a closing handshake.
  void drop(std::size_t i = 0) {
    g_io_stream_close(soup_websocket_connection_get_io_stream(peer(i).ws.get()), nullptr, nullptr);
  }

 private:
  static void on_socket(SoupServer*, SoupServerMessage* msg, const char*, SoupWebsocketConnection* ws,
                        gpointer self_ptr) {
    auto* self = static_cast<LoopbackServer*>(self_ptr);
    // Only the latest handshake is kept; without clearing, a header from an earlier connection
    // could satisfy a check on a later one.
    self->headers_.clear();
    // Names are stored as the client spelled them and the map is case-sensitive, so a test must
    // look up the same spelling. A repeated name keeps its last value.
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char* name, const char* value, gpointer out) {
          (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
        },
        &self->headers_);
    auto peer = std::make_unique<Peer>();
    peer->ws = glib::object_ptr<SoupWebsocketConnection>::ref(ws);
    // Taken before the move below; the heap object keeps this address while the vector grows, so
    // the signal handlers can hold it.
    Peer* p = peer.get();
    // Read before the push, so it is the new peer's position. The destructor relies on the same
    // number to pair handler ids with their connection.
    std::size_t index = self->peers_.size();
    self->peers_.push_back(std::move(peer));
    self->handlers_[index] = {
        g_signal_connect(ws, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes* bytes, gpointer d) {
                           gsize size = 0;
                           auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                           static_cast<Peer*>(d)->texts.emplace_back(data, size);
                         }),
                         p),
        g_signal_connect(ws, "closed", G_CALLBACK(+[](SoupWebsocketConnection* c, gpointer d) {
                           auto* peer = static_cast<Peer*>(d);
                           peer->closed = true;
                           peer->close_code = soup_websocket_connection_get_close_code(c);
                           // Null when the close carried no reason, and a std::string must not be
                           // built from null; the test then sees an empty reason.
                           const char* reason = soup_websocket_connection_get_close_data(c);
                           peer->close_reason = reason ? reason : "";
                         }),
                         p),
    };
  }

  static void on_refuse(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
    soup_server_message_set_status(msg, SOUP_STATUS_UNAUTHORIZED, nullptr);
  }

  glib::object_ptr<SoupServer> server_;
  guint port_ = 0;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::map<std::size_t, std::vector<gulong>> handlers_;
  std::map<std::string, std::string> headers_;
};

// Records the answers and channel items the service produces.
struct Client {
  WebSocketService service;
  std::vector<Result<json>> replies;
  std::vector<json> items;

  // The callback captures this, so a Client must not be moved or copied while an operation is
  // pending. Answers of all operations gather in one list, in order of arrival.
  Reply reply() {
    return [this](Result<json> r) { replies.push_back(std::move(r)); };
  }
  ChannelSink sink() {
    return [this](json item) { items.push_back(std::move(item)); };
  }

  // Connects and waits for the answer; returns the id or fails the test.
  std::uint32_t open(const json& args) {
    // Replies pile up over the client's life, so the wait is for one more than before; waiting for
    // a non-empty list would be satisfied by an older answer.
    std::size_t before = replies.size();
    service.op_connect(args, sink(), reply());
    EXPECT_TRUE(run_until([&] { return replies.size() > before; }));
    const auto& r = replies.back();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    // The checks are EXPECT because ASSERT needs a function returning void. A failed connect
    // therefore goes on and returns 0, which differs from the ids the tests expect, as these start
    // at 1.
    EXPECT_TRUE(r.ok() && r.value().is_number_unsigned());
    return r.ok() ? r.value().get<std::uint32_t>() : 0;
  }

  Result<json> send(std::uint32_t id, const json& message) {
    std::size_t before = replies.size();
    // The main loop does not run between this call and the check, so only an answer given inside
    // op_send itself counts.
    service.op_send(json{{"id", id}, {"message", message}}, reply());
    EXPECT_EQ(replies.size(), before + 1) << "op_send answers at once";
    return replies.back();
  }

  // The counterpart of open() for connects that must fail. It takes both an answer given during
  // the call, as for bad arguments, and one that comes later from the network.
  Result<json> connect_error(const json& args) {
    std::size_t before = replies.size();
    service.op_connect(args, sink(), reply());
    EXPECT_TRUE(run_until([&] { return replies.size() > before; }));
    EXPECT_FALSE(replies.back().ok());
    return replies.back();
  }
};

// Stands in for the page's channel argument. Items are delivered through the sink passed to
// op_connect, so no test depends on the number.
json channel() { return json{{"__channel", 7}}; }
// Both directions share this shape: it is the item the client receives and the message it sends.
json text(const std::string& s) { return json{{"type", "Text"}, {"data", s}}; }

class WebSocketHeaders : public ::testing::TestWithParam<json> {};

TEST_P(WebSocketHeaders, ArriveAtTheServerInTheHandshake) {
  LoopbackServer server;
  Client client;
  std::uint32_t id =
      client.open({{"url", server.url()}, {"config", {{"headers", GetParam()}}}, {"onMessage", channel()}});
  EXPECT_EQ(id, 1u);
  // The client's answer and the server's callback are separate events, so the headers may be read
  // only after the server has seen the connection.
  ASSERT_TRUE(run_until([&] { return server.peer_count() == 1; }));
  EXPECT_EQ(server.last_headers().at("Authorization"), "Bearer token-1");
  EXPECT_EQ(server.last_headers().at("X-Client"), "velmora");
}

// The same two headers, once as a list of pairs and once as an object. The pairs need explicit
// json::array calls, because nlohmann turns a braced list of pairs that start with a string into
// an object, which would make both cases equal.
INSTANTIATE_TEST_SUITE_P(BothShapes, WebSocketHeaders,
                         ::testing::Values(json::array({json::array({"Authorization", "Bearer token-1"}),
                                                        json::array({"X-Client", "velmora"})}),
                                           json{{"Authorization", "Bearer token-1"}, {"X-Client", "velmora"}}));

TEST(WebSocket, TextFlowsBothWaysInOrder) {
  LoopbackServer server;
  Client client;
  std::uint32_t id = client.open({{"url", server.url()}, {"onMessage", channel()}});
  ASSERT_TRUE(run_until([&] { return server.peer_count() == 1; }));

  // Covers multi-byte text and an empty message, which must arrive as an item with empty data and
  // not be skipped; hence four items below.
  for (const char* s : {"one", "two", "три", ""}) server.send_text(s);
  ASSERT_TRUE(run_until([&] { return client.items.size() == 4; }));
  EXPECT_EQ(client.items, (std::vector<json>{text("one"), text("two"), text("три"), text("")}));

  // Sending does not run the loop, so all three messages are handed over before the server can
  // read the first, and their order has to survive the queueing.
  for (const char* s : {"a", "b", "c"}) EXPECT_TRUE(client.send(id, text(s)).ok());
  ASSERT_TRUE(run_until([&] { return server.peer().texts.size() == 3; }));
  EXPECT_EQ(server.peer().texts, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(WebSocket, ServerCloseArrivesAsCloseItemAndDropsTheConnection) {
  LoopbackServer server;
  Client client;
  std::uint32_t id = client.open({{"url", server.url()}, {"onMessage", channel()}});
  ASSERT_TRUE(run_until([&] { return server.peer_count() == 1; }));

  // Text and close go out back to back: the text must still be delivered, and ahead of the Close
  // item.
  server.send_text("last words");
  server.close(4001, "token expired");
  ASSERT_TRUE(run_until([&] { return client.items.size() == 2; }));
  EXPECT_EQ(client.items[0], text("last words"));
  EXPECT_EQ(client.items[1], (json{{"type", "Close"}, {"data", {{"code", 4001}, {"reason", "token expired"}}}}));

  // No further waiting here: once the Close item is visible, the id must already be forgotten.
  auto after = client.send(id, text("too late"));
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "Connection not found");
}

TEST(WebSocket, ServerCloseWithoutCodeArrivesAsNullClose) {
  LoopbackServer server;
  Client client;
  client.open({{"url", server.url()}, {"onMessage", channel()}});
  ASSERT_TRUE(run_until([&] { return server.peer_count() == 1; }));
  // This code stands for an empty Close frame and is never sent itself. The client must report
  // null data, not an object with a made-up code.
  server.close(SOUP_WEBSOCKET_CLOSE_NO_STATUS, nullptr);
  ASSERT_TRUE(run_until([&] { return client.items.size() == 1; }));
  EXPECT_EQ(client.items[0], (json{{"type", "Close"}, {"data", nullptr}}));
}

// What the client sends as the data of its Close message, and the code and reason the server must
// then see.
struct ClientClose {
  json data;
  int code_at_server;
  std::string reason_at_server;
};

class WebSocketClientClose : public ::testing::TestWithParam<ClientClose> {};

TEST_P(WebSocketClientClose, ReachesTheServer) {
  LoopbackServer server;
  Client client;
  std::uint32_t id = client.open({{"url", server.url()}, {"onMessage", channel()}});
  ASSERT_TRUE(run_until([&] { return server.peer_count() == 1; }));

  auto r = client.send(id, json{{"type", "Close"}, {"data", GetParam().data}});
  ASSERT_TRUE(r.ok()) << r.error();
  // A successful send answers JSON null.
  EXPECT_TRUE(r.value().is_null());
  ASSERT_TRUE(run_until([&] { return server.peer().closed; }));
  EXPECT_EQ(server.peer().close_code, GetParam().code_at_server);
  EXPECT_EQ(server.peer().close_reason, GetParam().reason_at_server);

  // The peer's answer to our close ends the connection; no failure is reported.
  ASSERT_TRUE(run_until([&] { return !client.items.empty(); }));
  // A failure would arrive as a plain string, on which this lookup by key throws, so the check
  // also rules out a failure as the last item.
  EXPECT_EQ(client.items.back()["type"], "Close");
  EXPECT_EQ(client.send(id, text("x")).error(), "Connection not found");
}

// The second case closes without a code: null data must reach the server as an empty Close frame,
// seen there as the no-status code and no reason.
INSTANTIATE_TEST_SUITE_P(Cases, WebSocketClientClose,
                         ::testing::Values(ClientClose{{{"code", 1000}, {"reason", "Disconnected by client"}},
                                                       1000,
                                                       "Disconnected by client"},
                                           ClientClose{nullptr, SOUP_WEBSOCKET_CLOSE_NO_STATUS, ""}));

TEST(WebSocket, DroppedTcpConnectionArrivesAsPlainTextFailure) {
  LoopbackServer server;
  Client client;
  std::uint32_t id = client.open({{"url", server.url()}, {"onMessage", channel()}});
  ASSERT_TRUE(run_until([&] { return server.peer_count() == 1; }));

  server.send_text("before");
  // Waits for the text before cutting the connection, so it cannot be lost with the stream and the
  // failure is certain to be the second item.
  ASSERT_TRUE(run_until([&] { return client.items.size() == 1; }));
  server.drop();
  ASSERT_TRUE(run_until([&] { return client.items.size() == 2; }));
  EXPECT_EQ(client.items[0], text("before"));
  // The type tells the two endings apart: an orderly close is an object with a type, a broken
  // connection a bare string.
  ASSERT_TRUE(client.items[1].is_string()) << client.items[1].dump();
  EXPECT_NE(client.items[1].get<std::string>().find("error"), std::string::npos) << client.items[1].dump();

  // The failure is the last item, and the connection is gone.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  // The loop turns above do not block; they give a stray Close item the chance to show up after
  // the failure.
  EXPECT_EQ(client.items.size(), 2u);
  EXPECT_EQ(client.send(id, text("x")).error(), "Connection not found");
}

TEST(WebSocket, ConnectFailuresAnswerTheirReason) {
  Client client;
  {
    // A port that was just free: nobody listens there.
    auto listener = glib::object_ptr<GSocketListener>::adopt(g_socket_listener_new());
    // The system picks the port and closing the listener frees it again, so the connect is refused
    // at once. The wording of that error belongs to the system, so the test only asks for some
    // text.
    guint16 port = g_socket_listener_add_any_inet_port(listener.get(), nullptr, nullptr);
    g_socket_listener_close(listener.get());
    auto r =
        client.connect_error({{"url", "ws://127.0.0.1:" + std::to_string(port) + "/ws"}, {"onMessage", channel()}});
    EXPECT_FALSE(r.error().empty());
  }
  {
    LoopbackServer server;
    auto r = client.connect_error({{"url", server.url("/refuse")}, {"onMessage", channel()}});
    // The HTTP status of the refused handshake must show in the error, so that a rejected login
    // can be told from a network fault.
    EXPECT_NE(r.error().find("401"), std::string::npos) << r.error();
  }
  // A connect that fails reports through its reply alone; the channel stays silent.
  EXPECT_TRUE(client.items.empty());
}

TEST(WebSocket, IdsCountFromOneAndConnectionsAreIndependent) {
  LoopbackServer server;
  Client client;
  std::uint32_t first = client.open({{"url", server.url()}, {"onMessage", channel()}});
  std::uint32_t second = client.open({{"url", server.url()}, {"onMessage", channel()}});
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  ASSERT_TRUE(run_until([&] { return server.peer_count() == 2; }));
  EXPECT_TRUE(client.send(second, text("to second")).ok());
  // open() waits for each connect in turn, so the second id belongs to the server's peer 1.
  ASSERT_TRUE(run_until([&] { return server.peer(1).texts.size() == 1; }));
  EXPECT_TRUE(server.peer(0).texts.empty());
}

TEST(WebSocket, ClosingAllForAGonePageClosesEachConnectionAndDeliversNothingMore) {
  LoopbackServer server;
  Client client;
  std::uint32_t first = client.open({{"url", server.url()}, {"onMessage", channel()}});
  std::uint32_t second = client.open({{"url", server.url()}, {"onMessage", channel()}});
  ASSERT_TRUE(run_until([&] { return server.peer_count() == 2; }));
  // The first one is already closing at the page's request.
  EXPECT_TRUE(client.send(first, {{"type", "Close"}, {"data", {{"code", 4000}, {"reason", "bye"}}}}).ok());
  // Sent but not yet read by the client, as the loop does not run again before close_all(). It
  // must not surface as an item afterwards.
  server.send_text("in flight", 1);

  client.service.close_all();
  ASSERT_TRUE(run_until([&] { return server.peer(0).closed && server.peer(1).closed; }));
  // close_all() leaves a close already under way as it is, so the first peer sees the page's 4000;
  // the second, still open, gets the going-away code.
  EXPECT_EQ(server.peer(0).close_code, 4000);
  EXPECT_EQ(server.peer(1).close_code, SOUP_WEBSOCKET_CLOSE_GOING_AWAY);
  // Turns the loop without blocking, so that late items or the text in flight would have time to
  // arrive.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(client.items.empty());
  for (std::uint32_t id : {first, second}) {
    auto r = client.send(id, text("after"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Connection not found");
  }
  // The service goes on for the next page.
  EXPECT_EQ(client.open({{"url", server.url()}, {"onMessage", channel()}}), 3u);
}

TEST(WebSocket, SendToUnknownIdAnswersConnectionNotFound) {
  Client client;
  auto r = client.send(42, text("hello"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Connection not found");
}

// One rejected call, used for both connect and send. The name becomes part of the test's name, so
// it must be unique in its list and hold only letters, digits and underscores; error_part is a
// fragment the error must contain.
struct BadCall {
  const char* name;
  json args;
  const char* error_part;
};

class WebSocketBadConnect : public ::testing::TestWithParam<BadCall> {};

TEST_P(WebSocketBadConnect, AnswersAClearError) {
  Client client;
  // No server is started. A check that let the arguments through would end in some network error,
  // which lacks the expected fragment.
  auto r = client.connect_error(GetParam().args);
  EXPECT_NE(r.error().find(GetParam().error_part), std::string::npos) << r.error();
  EXPECT_TRUE(client.items.empty());
}

// The header cases guard the handshake itself: a space is not allowed in a header name, and the
// line break in "v\r\nX-B: w" would otherwise start a second header, X-B.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebSocketBadConnect,
    ::testing::Values(
        BadCall{"not_an_object", json::array({1, 2}), "expected an object"},
        BadCall{"no_url", {{"onMessage", channel()}}, "Missing argument `url`"},
        BadCall{"url_not_text", {{"url", 5}, {"onMessage", channel()}}, "Invalid argument `url`"},
        BadCall{"url_unparsable", {{"url", "not a url"}, {"onMessage", channel()}}, "Invalid URL"},
        BadCall{"url_http", {{"url", "http://127.0.0.1/"}, {"onMessage", channel()}}, "Invalid URL"},
        BadCall{"url_no_host", {{"url", "ws:///path"}, {"onMessage", channel()}}, "Invalid URL"},
        BadCall{"config_not_object",
                {{"url", "ws://127.0.0.1/"}, {"config", 3}, {"onMessage", channel()}},
                "Invalid argument `config`"},
        BadCall{"headers_not_pairs",
                {{"url", "ws://127.0.0.1/"},
                 {"config", {{"headers", json::array({"Authorization"})}}},
                 {"onMessage", channel()}},
                "Invalid argument `config.headers`"},
        BadCall{"header_value_not_text",
                {{"url", "ws://127.0.0.1/"}, {"config", {{"headers", {{"X", 1}}}}}, {"onMessage", channel()}},
                "Invalid argument `config.headers`"},
        BadCall{"header_name_bad",
                {{"url", "ws://127.0.0.1/"}, {"config", {{"headers", {{"Bad Name", "v"}}}}}, {"onMessage", channel()}},
                "Invalid header name: Bad Name"},
        BadCall{
            "header_value_injects",
            {{"url", "ws://127.0.0.1/"}, {"config", {{"headers", {{"X-A", "v\r\nX-B: w"}}}}}, {"onMessage", channel()}},
            "Invalid header value for X-A"},
        BadCall{"no_channel", {{"url", "ws://127.0.0.1/"}}, "Missing argument `onMessage`"},
        BadCall{
            "channel_not_channel", {{"url", "ws://127.0.0.1/"}, {"onMessage", "x"}}, "Invalid argument `onMessage`"}),
    [](const auto& info) { return std::string(info.param.name); });

class WebSocketBadSend : public ::testing::TestWithParam<BadCall> {};

// Argument checks that hold before the id is looked up.
TEST_P(WebSocketBadSend, AnswersAClearError) {
  Client client;
  std::vector<Result<json>> replies;
  // The service has no connections, so looking up the id first would answer "Connection not found"
  // instead of the expected argument error.
  client.service.op_send(GetParam().args, [&](Result<json> r) { replies.push_back(std::move(r)); });
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_FALSE(replies[0].ok());
  EXPECT_NE(replies[0].error().find(GetParam().error_part), std::string::npos) << replies[0].error();
}

// Ids are not converted: the text "1", a negative number and a fraction are each refused, not
// parsed, wrapped or rounded.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebSocketBadSend,
    ::testing::Values(BadCall{"not_an_object", "x", "expected an object"},
                      BadCall{"no_id", {{"message", text("x")}}, "Missing argument `id`"},
                      BadCall{"id_text", {{"id", "1"}, {"message", text("x")}}, "Invalid argument `id`"},
                      BadCall{"id_negative", {{"id", -1}, {"message", text("x")}}, "Invalid argument `id`"},
                      BadCall{"id_fraction", {{"id", 1.5}, {"message", text("x")}}, "Invalid argument `id`"},
                      BadCall{"no_message", {{"id", 1}}, "Missing argument `message`"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSocket, MalformedMessagesOnALiveConnectionAnswerClearErrorsAndKeepItOpen) {
  LoopbackServer server;
  Client client;
  std::uint32_t id = client.open({{"url", server.url()}, {"onMessage", channel()}});
  ASSERT_TRUE(run_until([&] { return server.peer_count() == 1; }));

  // The close limits come from the protocol. 1006 is reserved and may not be sent; 70000 does not
  // fit 16 bits and would become 4464, a valid code, if cut down. A control frame holds 125 bytes,
  // 2 of them the code, so a reason of 124 bytes is one too long.
  const std::vector<std::pair<json, std::string>> cases = {
      {"Text", "Invalid message"},
      {json::object(), "`type` must be a string"},
      {{{"type", "Binary"}, {"data", json::array({1})}}, "Unsupported message type: Binary"},
      {{{"type", "Text"}, {"data", 5}}, "`data` of a Text message must be a string"},
      {{{"type", "Close"}, {"data", "bye"}}, "must be an object or null"},
      {{{"type", "Close"}, {"data", {{"reason", "no code"}}}}, "`code` must be an integer"},
      {{{"type", "Close"}, {"data", {{"code", 1006}}}}, "Invalid close code: 1006"},
      {{{"type", "Close"}, {"data", {{"code", 70000}}}}, "Invalid close code: 70000"},
      {{{"type", "Close"}, {"data", {{"code", 1000}, {"reason", std::string(124, 'x')}}}}, "longer than 123 bytes"},
  };
  for (const auto& [message, part] : cases) {
    auto r = client.send(id, message);
    ASSERT_FALSE(r.ok()) << message.dump();
    EXPECT_NE(r.error().find(part), std::string::npos) << message.dump() << " -> " << r.error();
  }
  EXPECT_TRUE(client.send(id, text("still open")).ok());
  // Exactly one text at the server also shows that none of the refused messages was sent in part.
  ASSERT_TRUE(run_until([&] { return server.peer().texts.size() == 1; }));
  EXPECT_FALSE(server.peer().closed);
}

TEST(WebSocket, DestroyingTheServiceDropsPendingAnswers) {
  LoopbackServer server;
  std::vector<Result<json>> replies;
  {
    // The service is destroyed while its handshake is still pending, as the loop has not run since
    // the call. The list outlives it, so a late answer would be recorded.
    WebSocketService service;
    service.op_connect(
        {{"url", server.url()}, {"onMessage", channel()}}, [](json) {},
        [&](Result<json> r) { replies.push_back(std::move(r)); });
  }
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(replies.empty());
}

}  // namespace
}  // namespace velmora
