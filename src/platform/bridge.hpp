// Page <-> host. A page call {cmd, args} arrives on the main thread through the
// web view's script-message handler, which only the top frame of the client's
// own page can reach, and is answered asynchronously: the result as a value (a
// text result as the text itself), null, or an error text.
// Reading top-down: parse the call, check it against the permission table,
// find the command, run it with its reply.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace velmora {

class App;
struct AccessGrant;

struct PageCall {
  std::string cmd;
  nlohmann::json args;  // an object
};

// Validates the message the page posted; the error is the text the page gets.
Result<PageCall> parse_page_call(nlohmann::json message);

// "plugin:window|minimize" -> {"window", "minimize"}; nullopt when malformed.
struct PluginCommand {
  std::string service;
  std::string operation;
};
std::optional<PluginCommand> split_plugin_command(std::string_view cmd);

// Pages of the application itself: scheme "velmora", host "localhost".
bool is_local_origin(std::string_view page_uri);

// Decides whether a platform command may run: the admitting grants' scopes, or
// the refusal text.
using AccessCheck = std::function<Result<std::shared_ptr<const AccessGrant>>(
    std::string_view command, std::string_view window_label, std::string_view webview_label, bool local)>;

// How an answer travels back to the page.
using PageReply = std::function<void(Result<std::optional<nlohmann::json>>)>;

class Bridge {
 public:
  explicit Bridge(App& app);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void set_access_check(AccessCheck check) { access_check_ = std::move(check); }

  // Registers the "ipc" handler with reply on the view's content manager and
  // gives the client's page its way to call: window.__velmoraPost(cmd, args).
  void attach(WebKitWebView* view, WebKitUserContentManager* ucm);

  // Routes one call; `page_uri` is the calling page's address. Public so that
  // tests can drive the router without a web view.
  void dispatch(PageCall call, std::string_view page_uri, PageReply reply);

  // Page callbacks (events and channels), main thread only. Calls are dropped
  // once the web view is gone; a channel's also once the page that opened it
  // is gone, since a page loaded after it counts its callbacks anew.
  void call_page(std::uint64_t callback_id, const nlohmann::json& data);
  std::function<void(nlohmann::json)> channel_sink(const nlohmann::json& channel_arg);

  // Runs `fn` whenever the page's web process has ended (main thread), once
  // the page's event listeners are dropped: what the page held in the host
  // goes with it, and the next page starts afresh.
  void on_page_gone(std::function<void()> fn) { page_gone_.push_back(std::move(fn)); }

  // Application events.
  std::uint64_t listen(std::string event, std::uint64_t handler);
  // The attached view, borrowed (nullptr once it is gone).
  WebKitWebView* view_for_origin();
  void unlisten(std::string_view event, std::uint64_t event_id);
  void emit(std::string_view event, const nlohmann::json& payload);

 private:
  struct Listener {
    std::string event;
    std::uint64_t handler;
  };
  App& app_;
  AccessCheck access_check_;
  struct Native;
  std::unique_ptr<Native> native_;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t next_event_id_ = 1;
  std::uint64_t page_ = 0;  // counts the pages whose web process ended
  std::vector<std::function<void()>> page_gone_;

  void page_gone();
};

}  // namespace velmora
