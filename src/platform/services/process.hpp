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
  // `release` runs right before the new process starts: the single-instance
  // service gives its bus name up there, or the new process would hand over to
  // this one. `retake` runs when the new process could not be started: this
  // client goes on running and must own the name again, or the next launch (a
  // browser sign-in's hand-back among them) would start a second client.
  void set_handover(std::function<void()> release, std::function<void()> retake);

  // Starts the program again with the same arguments and ends this process
  // with status 0. Returns only when the new process could not be started,
  // with the reason, after the hand-over has been taken back.
  Status restart();

  // args: none; answers only a failure.
  void op_restart(const nlohmann::json& args, Reply reply);

 private:
  std::function<void()> release_;
  std::function<void()> retake_;
};

// The command restart() runs, worked out from the kernel's view of this process:
// `exe_link` is the target of /proc/self/exe, `cmdline` the NUL-separated
// /proc/self/cmdline, `appimage` the AppImage path when running as one.
// `exists` says whether a path names an executable file.
RestartCommand restart_command(std::string_view exe_link, std::string_view cmdline, std::optional<std::string> appimage,
                               const std::function<bool(const std::string&)>& exists);

// The service as the bridge sees it. `restart` releases the single-instance
// name first, so the new process does not hand over to the one that is ending,
// and takes it back when the new process cannot be started.
std::unique_ptr<Service> make_process_service();

}  // namespace velmora
