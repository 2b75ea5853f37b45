// The opener's arguments, and launching with a named program (a recording
// script). The system's default handler is proven end to end.
#include "platform/services/opener.hpp"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/glib_ptr.hpp"

namespace velmora {
namespace {

using nlohmann::json;

// Polls `done` (a file appearing wakes no main loop) until it holds; the
// bound only keeps a broken build from hanging the suite.
template <class Pred>
bool wait_until(Pred done, guint seconds = 20) {
  const gint64 end = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10000);
  }
  return done();
}

std::vector<Result<json>> call(void (*op)(const json&, Reply), const json& args) {
  std::vector<Result<json>> replies;
  op(args, [&](Result<json> r) { replies.push_back(std::move(r)); });
  return replies;
}

TEST(OpenerArgs, BadCallsAnswerClearErrors) {
  struct Case {
    void (*op)(const json&, Reply);
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {opener::op_open_url, json::object(), "Missing argument `url`"},
      {opener::op_open_url, {{"url", 3}}, "Invalid argument `url`: expected a string"},
      {opener::op_open_url, {{"url", "https://example.invalid/"}, {"with", 1}},
       "Invalid argument `with`: expected a string"},
      {opener::op_open_url, {{"url", "no scheme here"}}, "Invalid URL: no scheme here"},
      {opener::op_open_url, {{"url", "https://example.invalid/"}, {"with", ""}},
       "Invalid argument `with`: empty program name"},
      {opener::op_open_path, json::object(), "Missing argument `path`"},
      {opener::op_open_path, {{"path", json::array()}}, "Invalid argument `path`: expected a string"},
      {opener::op_open_path, {{"path", ""}}, "Invalid argument `path`: empty path"},
      {opener::op_open_path, "text", "Invalid arguments: expected an object"},
  };
  for (const auto& c : cases) {
    auto replies = call(c.op, c.args);
    ASSERT_EQ(replies.size(), 1u) << c.args.dump();
    ASSERT_FALSE(replies[0].ok()) << c.args.dump();
    EXPECT_EQ(replies[0].error(), c.error);
  }
}

TEST(OpenerWith, UnknownProgramAnswersTheSystemError) {
  auto replies = call(opener::op_open_url, {{"url", "https://example.invalid/"}, {"with", "velmora-no-such-program"}});
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_FALSE(replies[0].ok());
  EXPECT_NE(replies[0].error().find("velmora-no-such-program"), std::string::npos) << replies[0].error();
}

// The target reaches the program as one argument, untouched by any shell.
TEST(OpenerWith, ProgramReceivesTheTargetAsItsOnlyArgument) {
  glib::unique_gchar dir(g_dir_make_tmp("opener-XXXXXX", nullptr));
  ASSERT_TRUE(dir);
  const std::string base = dir.get();
  const std::string script = base + "/record";
  const std::string out = base + "/args";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out << ".tmp' && mv '" << out << ".tmp' '" << out << "'\n";
  }
  ASSERT_EQ(g_chmod(script.c_str(), 0700), 0);

  const std::vector<std::pair<void (*)(const json&, Reply), json>> calls = {
      {opener::op_open_url, {{"url", "https://example.invalid/a b?q=$(touch " + base + "/pwned);x=`id`&y=1"}}},
      {opener::op_open_path, {{"path", "/tmp/some file; rm -rf " + base}}},
  };
  for (const auto& [op, args] : calls) {
    json with_args = args;
    with_args["with"] = script;
    auto replies = call(op, with_args);
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_TRUE(replies[0].ok()) << replies[0].error();
    ASSERT_TRUE(wait_until([&] { return g_file_test(out.c_str(), G_FILE_TEST_EXISTS); }));
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    const std::string target = args.contains("url") ? args["url"].get<std::string>() : args["path"].get<std::string>();
    EXPECT_EQ(got.str(), "1\n" + target + "\n");
    g_remove(out.c_str());
  }
  EXPECT_FALSE(g_file_test((base + "/pwned").c_str(), G_FILE_TEST_EXISTS));
  g_remove(script.c_str());
  g_rmdir(base.c_str());
}

}  // namespace
}  // namespace velmora
