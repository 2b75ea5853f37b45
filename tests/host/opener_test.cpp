// The opener as the page reaches it, through the bridge and the call's scopes:
// its arguments, and launching with a named program (a recording script). The
// system's default handler is proven end to end.
#include "platform/services/opener.hpp"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/acl.hpp"
#include "platform/bridge.hpp"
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

// Every URL and every path, with or without a program.
AccessGrant grant_everything() {
  AccessGrant grant;
  grant.command_scope.allow = {{{"url", "*"}, {"app", true}}, {{"path", "**"}, {"app", true}}};
  return grant;
}

// An application with the opener registered, whose bridge admits every call
// with `grant`, as the permission table would.
class Opener {
 public:
  explicit Opener(AccessGrant grant = grant_everything()) {
    builder_.plugin(make_opener_service());
    auto admitted = std::make_shared<const AccessGrant>(std::move(grant));
    builder_.app().bridge().set_access_check(
        [admitted](std::string_view, std::string_view, std::string_view,
                   bool) -> Result<std::shared_ptr<const AccessGrant>> { return admitted; });
  }

  // Replies that arrived before the call returned.
  std::vector<Result<json>> call(const std::string& operation, const json& args) {
    std::vector<Result<json>> replies;
    builder_.app().bridge().dispatch(PageCall{"plugin:opener|" + operation, args}, "velmora://localhost/index.html",
                                     [&](Result<std::optional<json>> r) {
                                       if (!r) return replies.push_back(Error{r.error()});
                                       replies.push_back(r.value().value_or(json()));
                                     });
    return replies;
  }

 private:
  AppBuilder builder_;
};

TEST(OpenerArgs, BadCallsAnswerClearErrors) {
  struct Case {
    const char* op;
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"open_url", json::object(), "Missing argument `url`"},
      {"open_url", {{"url", 3}}, "Invalid argument `url`: expected a string"},
      {"open_url", {{"url", "https://example.invalid/"}, {"with", 1}}, "Invalid argument `with`: expected a string"},
      {"open_url", {{"url", "no scheme here"}}, "Invalid URL: no scheme here"},
      {"open_url", {{"url", "https://example.invalid/"}, {"with", ""}}, "Invalid argument `with`: empty program name"},
      {"open_path", json::object(), "Missing argument `path`"},
      {"open_path", {{"path", json::array()}}, "Invalid argument `path`: expected a string"},
      {"open_path", {{"path", ""}}, "Invalid argument `path`: empty path"},
      {"open_path", "text", "Invalid arguments: expected an object"},
  };
  Opener opener;
  for (const auto& c : cases) {
    auto replies = opener.call(c.op, c.args);
    ASSERT_EQ(replies.size(), 1u) << c.args.dump();
    ASSERT_FALSE(replies[0].ok()) << c.args.dump();
    EXPECT_EQ(replies[0].error(), c.error);
  }
}

// The scopes speak before anything is launched: a refused program never runs.
TEST(OpenerScope, CallsOutsideTheGrantedScopesAreRefused) {
  AccessGrant grant;
  grant.command_scope.allow = {{{"url", "https://*"}}};
  grant.global_scope.allow = {{{"path", "/tmp/**"}, {"app", "velmora-no-such-program"}}};
  grant.global_scope.deny = {{{"url", "https://denied.invalid/*"}}};
  Opener opener(grant);
  const std::vector<std::tuple<const char*, json, std::string>> cases = {
      {"open_url", {{"url", "mailto:a@b.invalid"}}, "Not allowed to open url mailto:a@b.invalid"},
      {"open_url", {{"url", "https://denied.invalid/x"}}, "Not allowed to open url https://denied.invalid/x"},
      {"open_url",
       {{"url", "https://example.invalid/"}, {"with", "velmora-no-such-program"}},
       "Not allowed to open url https://example.invalid/ with velmora-no-such-program"},
      {"open_path", {{"path", "/etc/passwd"}}, "Not allowed to open path /etc/passwd"},
      {"open_path", {{"path", "/tmp/velmora-none"}}, "Not allowed to open path /tmp/velmora-none"},
      // Admitted by the scope, so the launch itself answers.
      {"open_path", {{"path", "/tmp/velmora-none"}, {"with", "velmora-no-such-program"}}, "velmora-no-such-program"},
  };
  for (const auto& [op, args, text] : cases) {
    auto replies = opener.call(op, args);
    ASSERT_EQ(replies.size(), 1u) << args.dump();
    ASSERT_FALSE(replies[0].ok()) << args.dump();
    if (text.starts_with("Not allowed")) EXPECT_EQ(replies[0].error(), text);
    else EXPECT_NE(replies[0].error().find(text), std::string::npos) << replies[0].error();
  }
}

TEST(OpenerWith, UnknownProgramAnswersTheSystemError) {
  auto replies = Opener().call("open_url", {{"url", "https://example.invalid/"}, {"with", "velmora-no-such-program"}});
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

  Opener opener;
  const std::vector<std::pair<const char*, json>> calls = {
      {"open_url", {{"url", "https://example.invalid/a b?q=$(touch " + base + "/pwned);x=`id`&y=1"}}},
      {"open_path", {{"path", "/tmp/some file; rm -rf " + base}}},
  };
  for (const auto& [op, args] : calls) {
    json with_args = args;
    with_args["with"] = script;
    auto replies = opener.call(op, with_args);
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
