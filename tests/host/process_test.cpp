// What a restart would run; restarting itself ends the process, so it is
// proven end to end.
#include "platform/services/process.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::string_literals;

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

}  // namespace
}  // namespace velmora
