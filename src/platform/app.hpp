// Our own small desktop layer: an application builder that registers services
// in order, keeps managed state by type, installs the host's command handler
// and a setup hook, and runs the GTK main loop with the compiled-in context.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/command.hpp"
#include "platform/context.hpp"
#include "platform/state.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace velmora {

class App;
struct AccessGrant;

// One call of a platform operation ("plugin:<service>|<operation>").
struct OpCall {
  nlohmann::json args;                                // always an object
  std::shared_ptr<const AccessGrant> grant;           // scopes of the grants that admitted the call
  std::function<void(Result<nlohmann::json>)> reply;  // main thread only, once
};
using Operation = std::function<void(App&, OpCall&)>;

// A platform service. Set up in registration order when the application runs.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  virtual Status setup(App&) { return ok(); }
  // nullptr when this layer does not implement the operation.
  virtual const Operation* operation(std::string_view) const { return nullptr; }
};

// A service whose operations are a table.
class TableService : public Service {
 public:
  explicit TableService(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  const Operation* operation(std::string_view op) const override;
  void add(std::string op, Operation fn) { ops_.emplace_back(std::move(op), std::move(fn)); }

 private:
  std::string name_;
  std::vector<std::pair<std::string, Operation>> ops_;
};

// A table service that owns the object its operations work on.
template <class Impl>
class OwningService : public TableService {
 public:
  explicit OwningService(std::string name) : TableService(std::move(name)) {}
  Impl impl;
};

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(const AppBuilder&) = delete;
  AppBuilder& operator=(const AppBuilder&) = delete;

  AppBuilder& plugin(std::unique_ptr<Service> service);
  template <class T, class... Args>
  AppBuilder& manage(Args&&... args) {
    state().template manage<T>(std::forward<Args>(args)...);
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler);
  // The application being assembled: before run() its registered services
  // can already be reached, and driven through its bridge.
  App& app() { return *app_; }
  AppBuilder& setup(std::function<Status(App&)> hook);

  // Sets the services up, creates the configured windows when the loop is
  // ready, runs the setup hook and then the loop. Returns the exit status when
  // the loop ends, or an error when the application could not be built or run.
  Result<int> run(AppContext context, std::vector<std::string> argv);

 private:
  ManagedState& state();
  std::unique_ptr<App> app_;
};

class App {
 public:
  const AppContext& context() const { return context_; }
  const std::vector<std::string>& argv() const { return argv_; }
  ManagedState& state() { return state_; }
  Service* service(std::string_view name) const;
  template <class T>
  T* service_as(std::string_view name) const {
    return dynamic_cast<T*>(service(name));
  }

  // The main window and its web view, once created (main thread).
  GtkWindow* main_window() const { return window_; }
  WebKitWebView* main_view() const { return view_; }

  // Delivers an application event to every page listener (main thread).
  void emit(std::string_view event, const nlohmann::json& payload);

  // Ends the event loop; run() then returns `status`.
  void exit(int status);

  // Scripts injected into every page at document start, in order.
  void add_init_script(std::string source) { init_scripts_.push_back(std::move(source)); }
  const std::vector<std::string>& init_scripts() const { return init_scripts_; }

  // Used by the window and the bridge.
  void attach_window(GtkWindow* window, WebKitWebView* view);
  const CommandHandler& command_handler() const { return handler_; }
  class Bridge& bridge() {
    return *bridge_;
  }

  ~App();

 private:
  friend class AppBuilder;
  App();
  AppContext context_;
  std::vector<std::string> argv_;
  ManagedState state_;
  std::vector<std::unique_ptr<Service>> services_;
  CommandHandler handler_;
  std::function<Status(App&)> setup_hook_;
  std::vector<std::string> init_scripts_;
  std::unique_ptr<class Bridge> bridge_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  int exit_status_ = 0;
};

}  // namespace velmora
