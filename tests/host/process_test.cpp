// What a restart would run; a successful restart ends the process, so it is
// proven end to end. A restart whose new process cannot start is proven here.
#include "platform/services/process.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "env_guard.hpp"
#include "main_loop.hpp"
#include "platform/acl.hpp"
#include "platform/bridge.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/services/single_instance.hpp"

namespace velmora {
namespace {

using namespace std::string_literals;
using nlohmann::json;

TEST(ProcessRestart, Command) {
  struct Case {
    const char* name;
    std::string exe_link;
    std::string cmdline;
    std::optional<std::string> appimage;
    std::set<std::string> existing;
    std::string program;
    std::vector<std::string> argv;
  };
  const std::vector<Case> cases = {
      {"same_binary",
       "/usr/bin/velmora",
       "velmora\0--flag\0vmra://auth?x=1\0"s,
       std::nullopt,
       {"/usr/bin/velmora"},
       "/usr/bin/velmora",
       {"velmora", "--flag", "vmra://auth?x=1"}},
      {"binary_replaced_by_update",
       "/usr/bin/velmora (deleted)",
       "/usr/bin/velmora\0"s,
       std::nullopt,
       {"/usr/bin/velmora"},
       "/usr/bin/velmora",
       {"/usr/bin/velmora"}},
      {"binary_removed", "/usr/bin/velmora (deleted)", "velmora\0"s, std::nullopt, {}, "/proc/self/exe", {"velmora"}},
      {"appimage",
       "/tmp/.mount_velXYZ/usr/bin/velmora",
       "/tmp/.mount_velXYZ/usr/bin/velmora\0a b\0"s,
       "/home/u/Velmora.AppImage",
       {"/home/u/Velmora.AppImage"},
       "/home/u/Velmora.AppImage",
       {"/home/u/Velmora.AppImage", "a b"}},
      {"appimage_gone",
       "/opt/velmora",
       "velmora\0"s,
       "/home/u/Velmora.AppImage",
       {"/opt/velmora"},
       "/opt/velmora",
       {"velmora"}},
      {"empty_argument_kept",
       "/opt/velmora",
       "velmora\0\0last\0"s,
       std::nullopt,
       {"/opt/velmora"},
       "/opt/velmora",
       {"velmora", "", "last"}},
      {"unreadable_proc", "", "", std::nullopt, {}, "/proc/self/exe", {"/proc/self/exe"}},
  };
  for (const auto& c : cases) {
    auto cmd = restart_command(c.exe_link, c.cmdline, c.appimage,
                               [&](const std::string& p) { return c.existing.count(p) > 0; });
    EXPECT_EQ(cmd.program, c.program) << c.name;
    EXPECT_EQ(cmd.argv, c.argv) << c.name;
  }
}

// The unique name of whoever owns `name` on `bus`, or "" when nobody does.
std::string owner_of(GDBusConnection* bus, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return "";
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string out = owner;
  g_variant_unref(reply);
  return out;
}

// A private session bus for one test; its daemon ends with the test, failed or not.
class PrivateBus {
 public:
  PrivateBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus_); }
  ~PrivateBus() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const char* address() const { return g_test_dbus_get_bus_address(bus_); }

 private:
  GTestDBus* bus_;
};

// A folder of its own for one test, removed with what it holds.
class TemporaryFolder {
 public:
  TemporaryFolder() : path_(g_dir_make_tmp("velmora-restart-XXXXXX", nullptr)) {}
  ~TemporaryFolder() {
    for (const auto& file : files_) g_unlink(file.c_str());
    if (path_) g_rmdir(path_.get());
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  std::string file(const std::string& name) { return files_.emplace_back(std::string(path_.get()) + "/" + name); }

 private:
  glib::unique_gchar path_;
  std::vector<std::string> files_;
};

// A relaunch the kernel refuses (the new AppImage names an interpreter that
// does not exist) must leave the running client the single instance: it
// answers the page with the failure, owns the bus name again, and a later
// launch hands its arguments over instead of starting a second client.
TEST(ProcessRestart, FailedStartKeepsTheSingleInstance) {
  glib::unique_gchar daemon(g_find_program_in_path("dbus-daemon"));
  if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed";
  testing_support::EnvGuard env;
  env.unset("DBUS_SESSION_BUS_ADDRESS");
  PrivateBus test_bus;
  TemporaryFolder dir;
  const std::string stub = dir.file("Velmora.AppImage");
  std::ofstream(stub) << "#!/nonexistent/velmora-interpreter\n";
  ASSERT_EQ(g_chmod(stub.c_str(), 0755), 0);
  env.set("APPIMAGE", stub);
  // restart() must pick the stub; were it to start this test binary instead,
  // the test would end with status 0 and prove nothing.
  ASSERT_EQ(restart_command("/opt/velmora", "velmora\0"s, stub,
                            [](const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_IS_EXECUTABLE); })
                .program,
            stub);

  const std::string identifier = "test.velmora-restart";
  const auto names = single_instance_names(identifier);
  std::mutex lock;
  std::vector<std::vector<std::string>> handed_over;
  // The application, and its bus connection with it, ends before the bus does.
  {
    AppBuilder builder;
    builder.plugin(make_process_service())
        .plugin(std::make_unique<SingleInstanceService>([&](App&, std::vector<std::string> argv, std::string) {
          std::lock_guard<std::mutex> hold(lock);
          handed_over.push_back(std::move(argv));
        }));
    App& app = builder.app();
    app.bridge().set_access_check(
        [](std::string_view, std::string_view, std::string_view, bool) -> Result<std::shared_ptr<const AccessGrant>> {
          return std::make_shared<const AccessGrant>();
        });
    auto* single = app.service_as<SingleInstanceService>("single-instance");
    ASSERT_TRUE(single->setup(app, identifier).ok());

    GError* raw = nullptr;
    auto other = glib::object_ptr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        test_bus.address(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    glib::unique_error connect_error(raw);
    ASSERT_TRUE(other) << (connect_error ? connect_error->message : "");
    auto ours = glib::object_ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    const std::string our_name = g_dbus_connection_get_unique_name(ours.get());
    ASSERT_EQ(owner_of(other.get(), names.bus_name), our_name);

    std::vector<Result<json>> replies;
    app.bridge().dispatch(PageCall{"plugin:process|restart", json::object()}, "velmora://localhost/index.html",
                          [&](Result<std::optional<json>> r) {
                            if (!r) return replies.push_back(Error{r.error()});
                            replies.push_back(r.value().value_or(json()));
                          });
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_FALSE(replies[0].ok()) << "the page must hear that the restart failed";
    EXPECT_TRUE(replies[0].error().starts_with("Failed to restart: ")) << replies[0].error();
    EXPECT_NE(replies[0].error().find(stub), std::string::npos) << replies[0].error();

    EXPECT_EQ(owner_of(other.get(), names.bus_name), our_name) << "the running client owns the name again";

    // A later launch's hand-over, as its set-up sends it. The running client
    // serves the call from its main loop, which the test turns meanwhile.
    GVariantBuilder argv;
    g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&argv, "s", "velmora");
    g_variant_builder_add(&argv, "s", "vmra://auth?access=a&refresh=r");
    struct Answer {
      bool done = false;
      std::string error;
    } answer;
    g_dbus_connection_call(
        other.get(), names.bus_name.c_str(), names.object_path.c_str(), SingleInstanceNames::kInterface,
        SingleInstanceNames::kMethod, g_variant_new("(ass)", &argv, "/"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* answer = static_cast<Answer*>(data);
          GError* failure = nullptr;
          GVariant* result = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &failure);
          glib::unique_error owned(failure);
          if (result) g_variant_unref(result);
          if (owned) answer->error = owned->message;
          answer->done = true;
        },
        &answer);
    auto seen = [&] {
      std::lock_guard<std::mutex> hold(lock);
      return answer.done && !handed_over.empty();
    };
    testing_support::run_until(seen);
    EXPECT_EQ(answer.error, "");
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(handed_over.size(), 1u);
    EXPECT_EQ(handed_over[0], (std::vector<std::string>{"velmora", "vmra://auth?access=a&refresh=r"}));
  }
}

}  // namespace
}  // namespace velmora
