/*
 * Assembles the application and drives it until the process exits. run() registers the services,
 * the presence connection, the command handler and a setup step on one builder, then builds the
 * context on a worker thread and passes it with the arguments to the builder's run. Start-up
 * errors go through fail(), which ends the process. When a later launch hands its arguments over,
 * the single-instance service calls on_second_instance().
 */
#include "lib/run.hpp"

#include <glib.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <velmora/settings.hpp>

#include "config/context.hpp"
#include "lib/discord_rpc.hpp"
#include "lib/dispatch.hpp"
#include "lib/file_store.hpp"
#include "lib/instance_line.hpp"
#include "platform/app.hpp"
#include "platform/services/app_info.hpp"
#include "platform/services/deep_link.hpp"
#include "platform/services/event.hpp"
#include "platform/services/opener.hpp"
#include "platform/services/os.hpp"
#include "platform/services/process.hpp"
#include "platform/services/single_instance.hpp"
#include "platform/services/update_install.hpp"
#include "platform/services/updater.hpp"
#include "platform/services/websocket.hpp"
#include "platform/services/window_ops.hpp"
#include "platform/web_assets.hpp"

namespace velmora {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

// Status 101 marks a start-up failure, as opposed to the status the event loop returns.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

// The context is large generated data: build it on a thread of its own with an
// 8 MiB stack rather than on the main thread's.
AppContext build_context_on_worker() {
  // The worker fills this slot and the caller reads it only after pthread_join, which orders the
  // two accesses, so no lock is needed. It lives on the caller's stack and must outlast the
  // thread.
  struct Job {
    std::optional<Result<AppContext>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        pthread_setname_np(pthread_self(), "app-context");
        static_cast<Job*>(p)->result = build_app_context(embedded_web_assets(), kDefaultWindowIcon);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number instead of setting errno, hence strerror(rc). Without
  // a thread there is nothing to join, so this check has to come first.
  if (rc != 0)
    fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc) + " (os error " +
         std::to_string(rc) + ")");
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    if (job.result) std::fprintf(stderr, "%s\n", job.result->error().c_str());
    fail("failed to build the generated application context");
  }
  return std::move(*job.result).value();
}

}  // namespace

void on_second_instance(App& app, const std::vector<std::string>& argv, const std::string& /*cwd*/) {
  // The deep link is handled before the line is printed, because the line says the event was
  // already triggered.
  if (auto* deep_link = app.service_as<DeepLinkService>("deep-link")) deep_link->handle_args(app, argv);
  std::string line = second_instance_line(argv);
  // The line is informational: a closed standard output changes nothing.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void run(std::vector<std::string> argv) {
  AppBuilder builder;
  builder.plugin(std::make_unique<OsService>())
      .plugin(make_websocket_service())
      .plugin(make_process_service())
      .plugin(std::make_unique<UpdaterService>())
      .plugin(make_opener_service({.open_clicked_links = true}))
      .plugin(std::make_unique<DeepLinkService>())
      .plugin(std::make_unique<SingleInstanceService>(
          [](App& app, std::vector<std::string> args, std::string cwd) { on_second_instance(app, args, cwd); }))
      // The framework's own services, which every page reaches.
      .plugin(make_event_service())
      .plugin(make_app_info_service())
      .plugin(make_window_service());

  // One presence connection for the run, made before any window exists.
  builder.manage<DiscordRPC>(connect_presence(settings::kDiscordApplicationId));
  builder.invoke_handler(dispatch_command);
  // Runs in the one running instance only, before its page can write.
  builder.setup([](App& app) {
    remove_interrupted_writes(app.context().config.identifier);
    // The AppImage runtime sets this variable; in other kinds of installation it is normally
    // absent and the step is skipped.
    if (const char* appimage = std::getenv("APPIMAGE")) update::remove_interrupted_installs(appimage);
    update::remove_interrupted_debian_installs(g_get_tmp_dir());
    return ok();
  });

  // Built before the builder runs, so a broken context ends the process with 101 before the event
  // loop starts.
  AppContext context = build_context_on_worker();
  auto status = builder.run(std::move(context), std::move(argv));
  if (!status) fail("error while running the application: " + status.error());
  std::exit(status.value());
}

}  // namespace velmora
