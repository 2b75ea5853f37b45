/*
 * Assembles the application and runs it on the GTK main loop. The builder fills the private fields
 * of one App, and run() then installs the permission check, sets up the services, opens the
 * display, creates the windows and calls the setup hook before entering the loop. A failure
 * reported by a service, GTK or the hook returns as an error before the loop starts.
 */
#include "platform/app.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "platform/acl.hpp"
#include "platform/bridge.hpp"
#include "platform/window.hpp"

namespace velmora {

const Operation* TableService::operation(std::string_view op) const {
  // The result points into ops_, so a later add() can invalidate it; with duplicate names the
  // first entry wins.
  for (const auto& [name, fn] : ops_)
    if (name == op) return &fn;
  return nullptr;
}

App::App() : bridge_(std::make_unique<Bridge>(*this)) {}
App::~App() = default;

Service* App::service(std::string_view name) const {
  for (const auto& s : services_)
    if (s->name() == name) return s.get();
  return nullptr;
}

void App::emit(std::string_view event, const nlohmann::json& payload) { bridge_->emit(event, payload); }

void App::exit(int status) {
  // Stored before quitting because run() reads it once gtk_main() returns.
  exit_status_ = status;
  if (gtk_main_level() > 0) gtk_main_quit();
}

void App::attach_window(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
}

// App's constructor is private to this friend, so std::make_unique could not call it.
AppBuilder::AppBuilder() : app_(new App()) {}
AppBuilder::~AppBuilder() = default;

ManagedState& AppBuilder::state() { return app_->state_; }

AppBuilder& AppBuilder::plugin(std::unique_ptr<Service> service) {
  app_->services_.push_back(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  app_->handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(std::function<Status(App&)> hook) {
  app_->setup_hook_ = std::move(hook);
  return *this;
}

Result<int> AppBuilder::run(AppContext context, std::vector<std::string> argv) {
  App& app = *app_;
  app.context_ = std::move(context);
  app.argv_ = std::move(argv);
  // Every platform command is looked up in the permission table; the host's
  // own commands never reach this check.
  if (auto table = app.context_.permissions) {
    // The lambda shares ownership of the table. Without a table, the bridge keeps its initial
    // check, which refuses every platform command.
    app.bridge_->set_access_check([table](std::string_view command, std::string_view window, std::string_view webview,
                                          bool local) -> Result<std::shared_ptr<const AccessGrant>> {
      auto grant = check_command_access(*table, command, window, webview, local);
      if (!grant) return Error{grant.error()};
      return std::make_shared<const AccessGrant>(std::move(grant).value());
    });
  }

  // Services are set up front to back; a second launch ends inside this loop.
  for (const auto& service : app.services_) {
    // GTK is not initialized by this function yet, so setup cannot count on a display.
    Status status = service->setup(app);
    if (!status) return error("failed to set up service `" + std::string(service->name()) + "`: " + status.error());
  }

  if (!gtk_init_check(nullptr, nullptr)) return error("failed to initialize GTK: cannot open the display");

  bool automation = false;
#ifdef VELMORA_E2E
  // Without VELMORA_E2E the flag stays false whatever the arguments.
  for (const auto& arg : app.argv_) automation = automation || arg == "--automation";
#endif
  for (const WindowRecord& record : app.context_.config.windows) {
    if (!record.create) continue;
    create_window(app, record, automation);
  }
  if (app.setup_hook_) {
    Status status = app.setup_hook_(app);
    if (!status) return error("setup hook failed: " + status.error());
  }
  gtk_main();
  // Zero unless App::exit() stored another status.
  return app.exit_status_;
}

}  // namespace velmora
