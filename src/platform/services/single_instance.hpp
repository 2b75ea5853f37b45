// One running instance per user over the D-Bus session bus. The first launch
// owns "org.<id>.SingleInstance"; a later launch calls its ExecuteCallback with
// its arguments and working folder, then ends with status 0 before any window.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"

namespace velmora {

struct SingleInstanceNames {
  std::string bus_name;     // org.net_velmora_papp.SingleInstance
  std::string object_path;  // /org/net_velmora_papp/SingleInstance
  static constexpr const char* kInterface = "org.SingleInstance.DBus";
  static constexpr const char* kMethod = "ExecuteCallback";
};
SingleInstanceNames single_instance_names(std::string_view identifier);
// The names use the identifier with "." and "-" turned into "_".
std::string dbus_safe_identifier(std::string_view identifier);

// D-Bus strings must be UTF-8: invalid bytes become U+FFFD on the way out.
std::string to_valid_utf8(std::string_view text);

class SingleInstanceService : public Service {
 public:
  using Callback = std::function<void(App&, std::vector<std::string> argv, std::string cwd)>;
  explicit SingleInstanceService(Callback callback);
  ~SingleInstanceService() override;
  std::string_view name() const override { return "single-instance"; }
  Status setup(App& app) override;
  // The same with the names derived from `identifier` instead of the app's
  // configured one.
  Status setup(App& app, std::string_view identifier);

  // Gives the name up (before a relaunch, so the new process becomes the first instance).
  void release();
  // Owns the name again after release() when the relaunch did not happen.
  // Fails when another process took it meanwhile or the bus refused.
  Status retake();

 private:
  struct Native;
  Callback callback_;
  std::unique_ptr<Native> native_;
};

}  // namespace velmora
