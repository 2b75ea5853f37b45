/*
 * Checks the pieces a start of the program depends on: the configuration compiled into it, version
 * parsing, the bus names of the single instance, and the form of calls and addresses coming from
 * the page. The tests call the functions directly and need no window or bus. They share no state,
 * so they can run in any order; most work through a table of inputs with the expected answers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "config/context.hpp"
#include "platform/acl.hpp"
#include "platform/bridge.hpp"
#include "platform/services/os.hpp"
#include "platform/services/single_instance.hpp"
#include "platform/web_assets.hpp"
#include "platform/window.hpp"

namespace velmora {
namespace {

// The one place the version is written.
std::string package_json_version() {
  // The source tree must be there when the test runs. A missing file leaves the stream empty, and
  // the parse then throws, which fails the calling test.
  std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/package.json");
  return nlohmann::json::parse(in).at("version").get<std::string>();
}

TEST(StartupContext, CompiledInConfiguration) {
  // The configuration has to build from an empty asset table too, so what is checked below does
  // not come from web assets.
  RuntimeWebAssetTable assets({});
  auto built = build_app_context(assets.table(), nullptr);
  ASSERT_TRUE(built.ok()) << built.error();
  const AppContext& ctx = built.value();
  EXPECT_EQ(ctx.config.product_name, "velmora");
  const std::string version = package_json_version();
  EXPECT_EQ(ctx.config.version, version);
  EXPECT_EQ(ctx.config.identifier, "net.velmora.papp");
  EXPECT_EQ(ctx.package.version, parse_semantic_version(version));
  EXPECT_EQ(ctx.package.description.size(), 11u);
  // An ASSERT, because the next line reads element 0.
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const WindowRecord& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "velmora");
  EXPECT_EQ(w.width, 1024.0);
  EXPECT_EQ(w.height, 650.0);
  EXPECT_EQ(w.min_width, 1024.0);
  EXPECT_EQ(w.min_height, 650.0);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable && w.visible && w.focus && w.create);
  EXPECT_FALSE(ctx.config.content_security_policy.has_value());
  // Comparing the whole dump makes an added key or a second scheme fail as well.
  EXPECT_EQ(ctx.config.plugins["deep-link"].dump(), R"({"desktop":{"schemes":["vmra"]}})");
  const auto& updater = ctx.config.plugins["updater"];
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().starts_with("https://"));
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().ends_with("/pcapp/{{target}}/{{arch}}/manifest.json"));
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  ASSERT_TRUE(ctx.permissions);
  // Allowing or dropping a permission changes this count, so the number has to be updated along
  // with it.
  EXPECT_EQ(ctx.permissions->allowed.size(), 107u);
}

// Exactly three numeric parts are accepted, with no suffix. A lone 0 is fine, as in 10.0.12, but a
// leading zero, as in 01.2.3, is not.
TEST(StartupContext, SemanticVersions) {
  const std::pair<const char*, std::optional<SemanticVersion>> cases[] = {
      {"0.5.3", SemanticVersion{0, 5, 3}},
      {"10.0.12", SemanticVersion{10, 0, 12}},
      {"0.5", std::nullopt},
      {"0.5.3-beta", std::nullopt},
      {"01.2.3", std::nullopt},
      {"a.b.c", std::nullopt},
      {"", std::nullopt},
      {"1..3", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_semantic_version(text), expected) << text;
}

TEST(StartupSingleInstance, BusNamesFromTheIdentifier) {
  // Dots and dashes of the identifier become underscores, which turns it into a single element of
  // the name: `a-b.c` gives `a_b_c`. An object path may hold neither character within an element.
  auto names = single_instance_names("net.velmora.papp");
  EXPECT_EQ(names.bus_name, "org.net_velmora_papp.SingleInstance");
  EXPECT_EQ(names.object_path, "/org/net_velmora_papp/SingleInstance");
  EXPECT_EQ(single_instance_names("a-b.c").bus_name, "org.a_b_c.SingleInstance");
  // The stray byte 0xFF becomes U+FFFD, the bytes EF BF BD. The literals are split because a
  // following `b` would be read as one more hex digit of the escape.
  EXPECT_EQ(to_valid_utf8("a\xff"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(to_valid_utf8("Привет"), "Привет");
}

TEST(StartupBridge, PageCallsAreValidated) {
  using nlohmann::json;
  auto ok = parse_page_call(json{{"cmd", "read_json"}, {"args", {{"filename", "a.json"}}}});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().cmd, "read_json");
  EXPECT_EQ(ok.value().args["filename"], "a.json");
  // Absent arguments become an empty object, while arguments of another type are refused below.
  auto no_args = parse_page_call(json{{"cmd", "x"}});
  ASSERT_TRUE(no_args.ok());
  EXPECT_TRUE(no_args.value().args.is_object());

  const json bad[] = {json(),
                      json("read_json"),
                      json{{"cmd", 5}},
                      json{{"args", json::object()}},
                      json{{"cmd", "x"}, {"args", json::array()}},
                      json{{"cmd", "x"}, {"args", "a"}}};
  for (const auto& message : bad) EXPECT_FALSE(parse_page_call(message).ok()) << message.dump();
}

TEST(StartupBridge, PluginNamesAndOrigins) {
  // Both halves around the bar must be non-empty, and the prefix is matched with its case.
  auto cmd = split_plugin_command("plugin:window|toggle_maximize");
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->service, "window");
  EXPECT_EQ(cmd->operation, "toggle_maximize");
  for (const char* bad : {"read_json", "plugin:", "plugin:window", "plugin:|x", "plugin:window|", "Plugin:a|b"})
    EXPECT_FALSE(split_plugin_command(bad)) << bad;

  const std::pair<const char*, bool> origins[] = {
      {"velmora://localhost/index.html", true},
      {"velmora://localhost", true},
      {"velmora://localhost?x", true},
      {"velmora://localhost.evil/index.html", false},
      {"velmora://other/index.html", false},
      {"https://localhost/index.html", false},
      {"", false},
  };
  for (const auto& [uri, local] : origins) EXPECT_EQ(is_local_origin(uri), local) << uri;
}

TEST(StartupWindow, PageAddressAndOsScript) {
  // A leading slash makes no difference to a relative address, and one with a scheme of its own
  // passes through unchanged.
  EXPECT_EQ(window_page_url("index.html"), "velmora://localhost/index.html");
  EXPECT_EQ(window_page_url("/index.html"), "velmora://localhost/index.html");
  EXPECT_EQ(window_page_url("https://example.invalid/"), "https://example.invalid/");
  std::string script = os_info_script();
  EXPECT_NE(script.find("__velmoraOs"), std::string::npos);
  EXPECT_NE(script.find(R"("type":"linux")"), std::string::npos);
}

}  // namespace
}  // namespace velmora
