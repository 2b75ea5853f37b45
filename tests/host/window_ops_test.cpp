// What the window operations decide without a display: their arguments, and
// calls that name no window. Their effect on a real window is proven end to end.
#include "platform/services/window_ops.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using nlohmann::json;

// Only a JSON boolean is accepted: the text "true" and the number 1 are refused, not converted,
// and null counts as missing.
TEST(WindowOpsArgs, FullscreenValue) {
  struct Case {
    json args;
    // Empty when the call must fail; error_part is then a fragment of the expected message, and
    // otherwise unused.
    std::optional<bool> value;
    std::string error_part;
  };
  const std::vector<Case> cases = {
      {{{"value", true}}, true, ""},
      {{{"value", false}}, false, ""},
      {json::object(), std::nullopt, "Missing argument `value`"},
      {{{"value", nullptr}}, std::nullopt, "Missing argument `value`"},
      {{{"value", "true"}}, std::nullopt, "Invalid argument `value`: expected a boolean"},
      {{{"value", 1}}, std::nullopt, "Invalid argument `value`: expected a boolean"},
      {json::array({true}), std::nullopt, "expected an object"},
  };
  for (const auto& c : cases) {
    auto r = window_ops::fullscreen_value(c.args);
    if (c.value) {
      ASSERT_TRUE(r.ok()) << c.args.dump();
      EXPECT_EQ(r.value(), *c.value);
    } else {
      ASSERT_FALSE(r.ok()) << c.args.dump();
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    }
  }
}

TEST(WindowOpsArgs, EveryOperationAnswersOnceWithoutAWindow) {
  using Op = void (*)(GtkWindow*, const json&, Reply);
  // Only the fullscreen operation gets an argument, because it checks that before the window; with
  // an empty object it would answer about the missing value instead.
  const std::vector<std::pair<Op, json>> ops = {
      {window_ops::op_minimize, json::object()},
      {window_ops::op_toggle_maximize, json::object()},
      {window_ops::op_internal_toggle_maximize, json::object()},
      {window_ops::op_close, json::object()},
      {window_ops::op_start_dragging, json::object()},
      {window_ops::op_set_fullscreen, {{"value", true}}},
      {window_ops::op_unmaximize, json::object()},
  };
  for (const auto& [op, args] : ops) {
    std::vector<Result<json>> replies;
    // No main loop runs here, so the answer must come during the call, and the exact count catches
    // both a forgotten and a doubled reply.
    op(nullptr, args, [&](Result<json> r) { replies.push_back(std::move(r)); });
    ASSERT_EQ(replies.size(), 1u) << args.dump();
    ASSERT_FALSE(replies[0].ok());
    EXPECT_EQ(replies[0].error(), "Window not found");
  }
}

// Both the argument and the window are wrong here, so the error shows which check comes first. The
// exact comparison leaves no room for "Window not found".
TEST(WindowOpsArgs, BadFullscreenArgumentIsCheckedBeforeTheWindow) {
  std::vector<Result<json>> replies;
  window_ops::op_set_fullscreen(nullptr, {{"value", "yes"}}, [&](Result<json> r) { replies.push_back(std::move(r)); });
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_FALSE(replies[0].ok());
  EXPECT_EQ(replies[0].error(), "Invalid argument `value`: expected a boolean");
}

}  // namespace
}  // namespace velmora
