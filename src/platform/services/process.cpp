#include "platform/services/process.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/glib_ptr.hpp"
#include "platform/services/single_instance.hpp"

namespace velmora {

using nlohmann::json;

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";
constexpr const char* kSelfExe = "/proc/self/exe";

std::vector<std::string> split_cmdline(std::string_view cmdline) {
  std::vector<std::string> out;
  while (!cmdline.empty()) {
    std::size_t end = cmdline.find('\0');
    out.emplace_back(cmdline.substr(0, end));
    if (end == std::string_view::npos) break;
    cmdline.remove_prefix(end + 1);
  }
  return out;
}

bool is_executable_file(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) && g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE);
}

std::string read_link(const char* path) {
  glib::unique_gchar target(g_file_read_link(path, nullptr));
  return target ? target.get() : "";
}

std::string read_file(const char* path) {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &raw, &length, nullptr)) return {};
  glib::unique_gchar contents(raw);
  return std::string(raw, length);
}

}  // namespace

RestartCommand restart_command(std::string_view exe_link, std::string_view cmdline, std::optional<std::string> appimage,
                               const std::function<bool(const std::string&)>& exists) {
  RestartCommand cmd;
  cmd.argv = split_cmdline(cmdline);

  // An AppImage runs from a mount that disappears with this process; the
  // image file itself is what starts the client again.
  if (appimage && !appimage->empty() && appimage->front() == '/' && exists(*appimage)) {
    cmd.program = *appimage;
    if (cmd.argv.empty()) cmd.argv.emplace_back();
    cmd.argv[0] = *appimage;
    return cmd;
  }

  // After a package update the running binary has been replaced on disk, and
  // /proc/self/exe still leads to the old, unlinked file: start the file that
  // now sits at that path instead, or the update would not take effect.
  std::string path(exe_link);
  if (path.size() > kDeletedSuffix.size() && path.ends_with(kDeletedSuffix))
    path.resize(path.size() - kDeletedSuffix.size());
  cmd.program = !path.empty() && path.front() == '/' && exists(path) ? path : kSelfExe;
  if (cmd.argv.empty()) cmd.argv.push_back(cmd.program);
  return cmd;
}

void ProcessService::set_handover(std::function<void()> release, std::function<void()> retake) {
  release_ = std::move(release);
  retake_ = std::move(retake);
}

Status ProcessService::restart() {
  std::optional<std::string> appimage;
  if (const char* value = g_getenv("APPIMAGE")) appimage = value;
  RestartCommand cmd =
      restart_command(read_link(kSelfExe), read_file("/proc/self/cmdline"), appimage, is_executable_file);

  if (release_) release_();

  std::vector<gchar*> argv;
  argv.push_back(cmd.program.data());
  for (auto& a : cmd.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* raw = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_FILE_AND_ARGV_ZERO | G_SPAWN_CHILD_INHERITS_STDIN), nullptr,
                     nullptr, nullptr, &raw)) {
    glib::unique_error err(raw);
    if (retake_) retake_();
    return error(std::string("Failed to restart: ") + (err && err->message ? err->message : "unknown error"));
  }

  // Static destructors would run while GTK and WebKit objects are still alive
  // and could turn a clean exit into a crash; the status must be 0.
  std::fflush(nullptr);
  std::_Exit(0);
}

void ProcessService::op_restart(const json&, Reply reply) {
  Status s = restart();
  reply(error(s.error()));
}

std::unique_ptr<Service> make_process_service() {
  auto s = std::make_unique<OwningService<ProcessService>>("process");
  ProcessService* process = &s->impl;
  s->add("restart", [process](App& app, OpCall& call) {
    auto* single = app.service_as<SingleInstanceService>("single-instance");
    process->set_handover(
        [single] {
          if (single) single->release();
        },
        [single] {
          if (!single) return;
          // Nothing more can be done from here; the page hears why the restart failed.
          if (Status s = single->retake(); !s) std::fprintf(stderr, "single-instance: %s\n", s.error().c_str());
        });
    process->op_restart(call.args, call.reply);
  });
  return s;
}

}  // namespace velmora
