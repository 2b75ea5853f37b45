// The WebSocket client service: connections the page opens and drives by id.
// Everything runs on the GLib main context without blocking it; incoming items
// reach the page in arrival order. The service never pings and never
// reconnects on its own: that is the page's decision.
//
// Not thread-safe: construct, call and destroy on the main thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/app.hpp"
#include "platform/services/service_types.hpp"

namespace velmora {

class WebSocketService {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // One incoming item: a typed message {"type": "Text"|"Binary"|"Ping"|"Pong"|"Close", "data": …}
  // or a plain JSON text describing a failure to read from the connection.
  using Deliver = std::function<void(nlohmann::json item)>;

  WebSocketService();
  // Drops every connection and pending connect; their later answers are not sent.
  ~WebSocketService();
  WebSocketService(const WebSocketService&) = delete;
  WebSocketService& operator=(const WebSocketService&) = delete;

  // Answers with the new connection's id (1, 2, …) or the reason it failed.
  void connect(std::string url, Headers headers, Deliver deliver, std::function<void(Result<std::uint32_t>)> done);

  // `message` is {"type":"Text","data":"…"} or {"type":"Close","data":{"code":N,"reason":"…"}|null}.
  void send(std::uint32_t id, const nlohmann::json& message, std::function<void(Status)> done);

  // The page that opened the connections is gone: each open one is closed
  // with "going away" and delivers nothing more; a pending connect is given up.
  void close_all();

  // Bridge adapters.
  // args: {"url": text, "config"?: {"headers"?: [[name, value], …] | {name: value}},
  //        "onMessage": {"__channel": number}}; answers the id as a number.
  void op_connect(const nlohmann::json& args, ChannelSink sink, Reply reply);
  // args: {"id": number, "message": {…}}; answers null.
  void op_send(const nlohmann::json& args, Reply reply);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The service as the bridge sees it: "connect" and "send".
std::unique_ptr<Service> make_websocket_service();

}  // namespace velmora
