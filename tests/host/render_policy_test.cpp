/*
 * Checks that compositing is given up only where the device folder has no render node and neither
 * WebKit variable is set, using made-up device folders in the temporary directory.
 */
#include "platform/render_policy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "env_guard.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(RenderPolicy, CompositingIsLeftOnWhereARenderNodeExistsOrWebKitIsTold) {
  // The process id keeps test processes that run side by side out of each other's folders.
  fs::path root = fs::temp_directory_path() / ("dri-" + std::to_string(::getpid()));
  fs::create_directories(root / "gpu" / "by-path");
  fs::create_directories(root / "none" / "by-path");
  // Both folders hold a `card0`, so a card alone does not count as a render node; only
  // `renderD128` tells them apart.
  std::ofstream(root / "gpu" / "card0").put('\n');
  std::ofstream(root / "gpu" / "renderD128").put('\n');
  std::ofstream(root / "none" / "card0").put('\n');
  const std::string gpu = (root / "gpu").string();
  const std::string none = (root / "none").string();
  const std::string missing = (root / "missing").string();

  testing_support::EnvGuard env;
  // A value inherited from the shell would otherwise decide the answers below.
  env.unset("WEBKIT_DISABLE_COMPOSITING_MODE");
  env.unset("WEBKIT_FORCE_COMPOSITING_MODE");
  EXPECT_TRUE(has_render_node(gpu));
  EXPECT_FALSE(has_render_node(none));
  EXPECT_FALSE(has_render_node(missing));
  EXPECT_FALSE(draw_without_compositing(gpu));
  EXPECT_TRUE(draw_without_compositing(none));
  EXPECT_TRUE(draw_without_compositing(missing));

  for (const char* name : {"WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_FORCE_COMPOSITING_MODE"}) {
    testing_support::EnvGuard one;
    one.set(name, "1");
    // `none` gave true while both variables were unset, so false here comes from the variable.
    EXPECT_FALSE(draw_without_compositing(none)) << name;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace velmora
