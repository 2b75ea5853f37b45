/*
 * Checks how commands sent by the page are routed, how their arguments are judged and what comes
 * back. Tests go through call(), which hands dispatch_command an Invoke with a recording callback
 * and returns an Answer saying whether the command was taken, how often it was answered and with
 * what. File commands work below a temporary XDG_DATA_HOME, while presence commands depend on what
 * the test has placed in the managed state. Rejection texts are compared in full, so their exact
 * wording is part of what is tested.
 */
#include "lib/dispatch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/discord_rpc.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Also the name of the application's folder below XDG_DATA_HOME, which the tests look for on disk.
constexpr const char* kIdentifier = "net.velmora.papp";

// What the page would receive: the text or null on success, the rejection text otherwise.
struct Answer {
  // The return value of dispatch_command; false leaves the call for someone else to answer.
  bool handled = false;
  // Counts runs of the callback, so a missing answer and a double one are both noticed.
  int replies = 0;
  bool ok = false;
  // Empty both for a null result and for a rejection; ok tells the two apart.
  std::optional<std::string> value;
  std::string error;
};

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora-dispatch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The old value is copied into a string because the pointer from getenv may become invalid
    // once setenv runs.
    const char* old = std::getenv("XDG_DATA_HOME");
    old_data_home_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    // A variable that was unset before is unset again, not left as an empty string.
    if (old_data_home_) ::setenv("XDG_DATA_HOME", old_data_home_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Runs one command from start to end. The callback writes to a local variable by reference, so
  // this relies on dispatch_command answering before it returns.
  Answer call(const std::string& command, json args) {
    Answer answer;
    Invoke invoke{command, std::move(args), [&answer](CommandResult result) {
                    ++answer.replies;
                    answer.ok = result.ok();
                    if (result.ok()) answer.value = result.value();
                    else answer.error = result.error();
                  }};
    answer.handled = dispatch_command(app_, invoke);
    return answer;
  }

  fs::path cache() const { return root_ / kIdentifier / "cache"; }

  fs::path root_;
  std::optional<std::string> old_data_home_;
  // Must stay above app_, which is constructed from it: members are built in the order of
  // declaration and destroyed in reverse.
  ManagedState state_;
  // Built before SetUp runs, when XDG_DATA_HOME still has its old value.
  AppHandle app_{kIdentifier, state_};
};

// Arguments are extracted in a fixed order and the first bad one ends the call. With stateText set
// to 3 and largeImage set to null, the rejection speaks of stateText alone. Key names must match
// exactly, so state_text counts as a missing stateText.
TEST_F(Dispatch, BadArgumentsAreRejectedWithTheFirstFailingKey) {
  struct Case {
    std::string command;
    json args;
    std::string rejection;
  };
  const std::string read = "invalid args `filename` for command `read_json`: ";
  const std::string write_name = "invalid args `filename` for command `write_json`: ";
  const std::string write_data = "invalid args `data` for command `write_json`: ";
  const std::string details = "invalid args `details` for command `update_rich_presence`: ";
  const std::string state_text = "invalid args `stateText` for command `update_rich_presence`: ";
  const std::string large_image = "invalid args `largeImage` for command `update_rich_presence`: ";
  // Numbers are quoted in plain decimal form: 2.0 keeps its .0, 1e-7 becomes 0.0000001, and 1e21
  // is written out with 21 zeros and .0, so that a float cannot be mistaken for an integer.
  const std::vector<Case> cases = {
      // absent keys, in extraction order
      {"read_json", json::object(), read + "command read_json missing required key filename"},
      {"read_json", {{"fileName", "a.json"}}, read + "command read_json missing required key filename"},
      {"write_json", json::object(), write_name + "command write_json missing required key filename"},
      {"write_json", {{"data", "{}"}}, write_name + "command write_json missing required key filename"},
      {"write_json", {{"filename", "a.json"}}, write_data + "command write_json missing required key data"},
      {"write_json", {{"filename", 1}}, write_name + "invalid type: integer `1`, expected a string"},
      {"update_rich_presence", json::object(), details + "command update_rich_presence missing required key details"},
      {"update_rich_presence",
       {{"details", "d"}, {"largeImage", "l"}},
       state_text + "command update_rich_presence missing required key stateText"},
      {"update_rich_presence",
       {{"details", "d"}, {"stateText", "s"}},
       large_image + "command update_rich_presence missing required key largeImage"},
      {"update_rich_presence",
       {{"details", "d"}, {"state_text", "s"}, {"largeImage", "l"}},
       state_text + "command update_rich_presence missing required key stateText"},
      // values that are not strings
      {"read_json", {{"filename", 5}}, read + "invalid type: integer `5`, expected a string"},
      {"read_json", {{"filename", -7}}, read + "invalid type: integer `-7`, expected a string"},
      {"read_json",
       {{"filename", 18446744073709551615ull}},
       read + "invalid type: integer `18446744073709551615`, expected a string"},
      {"read_json", {{"filename", 1.5}}, read + "invalid type: floating point `1.5`, expected a string"},
      {"read_json", {{"filename", 2.0}}, read + "invalid type: floating point `2.0`, expected a string"},
      {"read_json", {{"filename", 1e-7}}, read + "invalid type: floating point `0.0000001`, expected a string"},
      {"read_json",
       {{"filename", 1e21}},
       read + "invalid type: floating point `1000000000000000000000.0`, expected a string"},
      {"read_json", {{"filename", true}}, read + "invalid type: boolean `true`, expected a string"},
      {"read_json", {{"filename", false}}, read + "invalid type: boolean `false`, expected a string"},
      {"read_json", {{"filename", nullptr}}, read + "invalid type: null, expected a string"},
      {"read_json", {{"filename", json::object()}}, read + "invalid type: map, expected a string"},
      {"read_json", {{"filename", json::array({"a.json"})}}, read + "invalid type: sequence, expected a string"},
      {"write_json",
       {{"filename", "a.json"}, {"data", json{{"a", 1}}}},
       write_data + "invalid type: map, expected a string"},
      {"update_rich_presence",
       {{"details", "d"}, {"stateText", 3}, {"largeImage", nullptr}},
       state_text + "invalid type: integer `3`, expected a string"},
      {"update_rich_presence",
       {{"details", "d"}, {"stateText", "s"}, {"largeImage", nullptr}},
       large_image + "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    Answer answer = call(c.command, c.args);
    EXPECT_TRUE(answer.handled);
    // A rejected call still counts as handled and gets exactly one answer.
    EXPECT_EQ(answer.replies, 1);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.rejection);
  }
  // None of the refused calls reached the file store.
  EXPECT_FALSE(fs::exists(root_ / kIdentifier));
}

TEST_F(Dispatch, ArgumentsArrivingAsJsonTextAreJudgedTheSameWay) {
  // Parsing keeps the value and not its spelling, so 12.50 in the text is reported as 12.5.
  Answer answer = call("write_json", json::parse(R"({"filename": "a.json", "data": 12.50})"));
  EXPECT_EQ(answer.error,
            "invalid args `data` for command `write_json`: invalid type: floating point `12.5`, expected a string");
}

TEST_F(Dispatch, OtherNamesAreLeftToTheBridge) {
  // Near misses in case, in length and by a trailing space, plus the empty name and one in plugin
  // form: names are matched whole and case counts.
  for (const std::string name :
       {"read_jsonx", "Read_json", "READ_JSON", "write_json ", "update_rich_Presence", "", "plugin:os|platform"}) {
    SCOPED_TRACE(name);
    // The arguments would suit read_json, so the name alone decides that the call is not taken.
    Answer answer = call(name, {{"filename", "a.json"}});
    EXPECT_FALSE(answer.handled);
    // Answering here as well would give the page two replies once the bridge handles the call.
    EXPECT_EQ(answer.replies, 0);
  }
}

TEST_F(Dispatch, FileCommandsAnswerTextAndNullAndIgnoreExtraKeys) {
  // Line breaks, indentation and Cyrillic letters must come back unchanged, which shows that the
  // text is stored as given and not reformatted.
  const std::string data = "{\n  \"theme\": \"тёмная\"\n}\n";
  Answer written = call("write_json", {{"filename", "local-storage.json"}, {"data", data}, {"extra", 1}});
  EXPECT_TRUE(written.handled);
  EXPECT_EQ(written.replies, 1);
  EXPECT_TRUE(written.ok) << written.error;
  // A successful write answers null, which is recorded as an empty value with ok set.
  EXPECT_EQ(written.value, std::nullopt);

  // A number under data would be rejected by write_json, but read_json does not look at that key.
  Answer read = call("read_json", {{"filename", "local-storage.json"}, {"data", 5}});
  EXPECT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.value, data);

  Answer missing = call("read_json", {{"filename", "users.json"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "Файл не найден");

  Answer refused = call("write_json", {{"filename", "../escape.json"}, {"data", "{}"}});
  EXPECT_EQ(refused.error, "Недопустимое имя файла");
  // From the folder that cache() names, ../escape.json would lead to this path.
  EXPECT_FALSE(fs::exists(root_ / kIdentifier / "escape.json"));
}

TEST_F(Dispatch, PresenceWithoutAClientIsNotInitialized) {
  // The additional pid key is ignored, as extra keys are for the file commands.
  const json args = {{"details", "Главная"}, {"stateText", "В меню"}, {"largeImage", "logo"}, {"pid", 1}};
  Answer without_state = call("update_rich_presence", args);
  EXPECT_TRUE(without_state.handled);
  EXPECT_EQ(without_state.error, "Discord RPC client is not initialized");

  // Now the DiscordRPC object exists but holds no client. The page gets the same message as when
  // nothing was registered.
  state_.manage<DiscordRPC>(std::nullopt);
  Answer without_client = call("update_rich_presence", args);
  EXPECT_EQ(without_client.replies, 1);
  EXPECT_EQ(without_client.error, "Discord RPC client is not initialized");
}

TEST_F(Dispatch, PoisonedPresenceLockIsReported) {
  // The reference is to the managed object itself, so poisoning it here affects the dispatch
  // below.
  auto& rpc = state_.manage<DiscordRPC>(std::nullopt);
  EXPECT_THROW(rpc.with_client([](std::optional<PresenceClient>&) -> Status { throw std::runtime_error("boom"); }),
               std::runtime_error);
  // There is no client here either, yet the answer names the lock: its state is checked before the
  // presence of a client.
  Answer answer = call("update_rich_presence", {{"details", "a"}, {"stateText", "b"}, {"largeImage", "c"}});
  EXPECT_EQ(answer.error, "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace velmora
