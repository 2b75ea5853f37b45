// Process control: the relaunch after an update. Main thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/app.hpp"
#include "platform/services/service_types.hpp"

namespace velmora {

// What a restart runs: `program` with `argv` (argv[0] included).
struct RestartCommand {
  std::string program;
  std::vector<std::string> argv;
};

class ProcessService {
 public:
  // Runs right before the new process starts; the single-instance service
  // releases its bus name here, or the new process would hand over to this one.
  void set_before_restart(std::function<void()> hook);

  // Starts the program again with the same arguments and ends this process
  // with status 0. Returns only when the new process could not be started.
  Status restart();

  // args: none; answers only a failure.
  void op_restart(const nlohmann::json& args, Reply reply);

 private:
  std::function<void()> before_restart_;
};

// The command restart() runs, worked out from the kernel's view of this process:
// `exe_link` is the target of /proc/self/exe, `cmdline` the NUL-separated
// /proc/self/cmdline, `appimage` the AppImage path when running as one.
// `exists` says whether a path names an executable file.
RestartCommand restart_command(std::string_view exe_link, std::string_view cmdline, std::optional<std::string> appimage,
                               const std::function<bool(const std::string&)>& exists);

// The service as the bridge sees it. `restart` releases the single-instance
// name first, so the new process does not hand over to the one that is ending.
std::unique_ptr<Service> make_process_service();

}  // namespace velmora
