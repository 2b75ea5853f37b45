// The updater: version ordering, manifest rules, the check against a scripted
// update server, the download notices, and the service's operations with a
// fake network and installer. Signatures come from the real minisign tool.
#include "platform/services/updater.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main_loop.hpp"
#include "update_fixtures.hpp"

namespace velmora {
namespace {

using nlohmann::json;
using testing_support::MinisignKey;
using testing_support::TempDir;

// Parses a version the test takes to be well formed. A text that does not parse fails the test
// without stopping it, and a default Version stands in so that the caller's comparison can still
// run.
update::Version v(const std::string& text) {
  auto parsed = update::parse_version(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(update::Version{});
}

// Numbers compare by value, so 0.5.9 comes before 0.5.10, and a pre-release sorts before its
// release. Build metadata takes part in the order too: 0.5.3+2 is older than 0.5.3+10. The
// pre-release is decided first, which puts 0.5.3-rc.1+9 below plain 0.5.3. The last pair sits at
// the top of the unsigned 64-bit range, where a signed or floating-point comparison would go
// wrong.
TEST(UpdateVersion, Ordering) {
  // Each pair is strictly ascending.
  const std::pair<const char*, const char*> ascending[] = {
      {"0.5.3", "0.5.4"},
      {"0.5.3", "0.6.0"},
      {"0.5.9", "0.5.10"},
      {"0.9.9", "1.0.0"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"0.5.3", "0.5.3+1"},
      {"0.5.3+1", "0.5.3+2"},
      {"0.5.3+2", "0.5.3+10"},
      {"0.5.3+1", "0.5.3+build"},
      {"0.5.3+build", "0.5.3+build.1"},
      {"0.5.3-rc.1+9", "0.5.3"},
      {"0.5.3", "0.5.4-rc.1"},
      {"18446744073709551614.0.0", "18446744073709551615.0.0"},
  };
  // Both directions are checked, so a comparison that answers true whichever way round it is asked
  // cannot pass.
  for (const auto& [lo, hi] : ascending) {
    EXPECT_LT(v(lo), v(hi)) << lo << " < " << hi;
    EXPECT_GT(v(hi), v(lo)) << hi << " > " << lo;
  }
  EXPECT_EQ(v("0.5.3"), v("0.5.3"));
  EXPECT_EQ(v("1.0.0-rc.1+b.2"), v("1.0.0-rc.1+b.2"));
  // The text has to come back whole, with its pre-release and build parts, because tests further
  // down compare an offered version through text().
  EXPECT_EQ(v("1.0.0-rc.1+b.2").text(), "1.0.0-rc.1+b.2");
}

TEST(UpdateVersion, RejectsMalformed) {
  // The last entry is 2^64, one more than an unsigned 64-bit number holds. It must be refused and
  // not wrap round to 0, which would make a huge version look like the oldest one.
  for (const char* bad : {"", "0.5", "0.5.3.1", "v0.5.3", "00.5.3", "0.05.3", "0.5.3-", "0.5.3-01", "0.5.3-a..b",
                          "0.5.3+", "0.5.3+a_b", "0.5.x", "-1.0.0", "0.5.3 ", "18446744073709551616.0.0"})
    EXPECT_FALSE(update::parse_version(bad)) << bad;
  // The same kind of number is refused in a pre-release, as 0.5.3-01 is in the list above, so the
  // two kinds of identifier cannot share one check.
  EXPECT_TRUE(update::parse_version("0.5.3+007")) << "build identifiers may have leading zeros";
}

TEST(UpdateVersion, Rfc3339) {
  // The accepted forms include lower-case t and z, a space in place of the T, a fraction of a
  // second, and second 60 for a leap second. 2024 is a leap year, so its 29 February exists.
  for (const char* good : {"2026-12-01T10:00:00Z", "2026-12-01t10:00:00z", "2026-12-01T10:00:00.123+03:00",
                           "2024-02-29T23:59:60-01:30", "2026-12-01 10:00:00Z"})
    EXPECT_TRUE(update::is_rfc3339(good)) << good;
  // The refused forms are near misses: month 13, 29 February in 2025, hour 24, a decimal point
  // with no digits after it, an offset without its colon, and a good date with text behind it. A
  // date without a time or an offset is not enough either.
  for (const char* bad :
       {"", "2026-12-01", "2026-12-01T10:00:00", "2026-13-01T10:00:00Z", "2025-02-29T10:00:00Z", "2026-12-01T24:00:00Z",
        "2026-12-01T10:00:00.Z", "2026-12-01T10:00:00+0300", "2026-12-01T10:00:00Z junk", "yesterday"})
    EXPECT_FALSE(update::is_rfc3339(bad)) << bad;
}

const json kEntry = {{"url", "https://u.test/p.tar.gz"}, {"signature", "c2ln"}};

// Parsing looks at each listed platform, so a darwin entry without a signature spoils a manifest
// whose linux entry is complete. An empty platform list is valid here: whether this machine's
// platform is present matters only later, in check_for_update. Unknown fields such as `extra` are
// let through.
TEST(UpdateManifest, Rules) {
  struct Case {
    const char* name;
    json manifest;
    const char* error;  // nullptr: valid
  } cases[] = {
      {"platforms", {{"version", "0.5.4"}, {"platforms", {{"linux-x86_64", kEntry}}}}, nullptr},
      {"top_level", {{"version", "0.5.4"}, {"url", "https://u.test/p"}, {"signature", "c2ln"}}, nullptr},
      {"name_alias", {{"name", "v0.5.4"}, {"platforms", {{"linux-x86_64", kEntry}}}}, nullptr},
      {"with_notes_and_date",
       {{"version", "0.5.4"},
        {"notes", "n"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms", json::object()},
        {"extra", 1}},
       nullptr},
      {"no_version", {{"platforms", {{"linux-x86_64", kEntry}}}}, "lacks `version`"},
      {"version_not_semver", {{"version", "0.5"}, {"platforms", json::object()}}, "not a semantic version"},
      {"version_not_text", {{"version", 5}, {"platforms", json::object()}}, "not a string"},
      {"entry_without_url",
       {{"version", "0.5.4"}, {"platforms", {{"linux-x86_64", {{"signature", "s"}}}}}},
       "lacks `url`"},
      {"other_entry_without_signature",
       {{"version", "0.5.4"}, {"platforms", {{"linux-x86_64", kEntry}, {"darwin-aarch64", {{"url", "u"}}}}}},
       "lacks `signature`"},
      {"no_platforms_no_url", {{"version", "0.5.4"}, {"signature", "s"}}, "lacks `url`"},
      {"no_platforms_no_signature", {{"version", "0.5.4"}, {"url", "u"}}, "lacks `signature`"},
      {"bad_date", {{"version", "0.5.4"}, {"pub_date", "1 Dec 2026"}, {"platforms", json::object()}}, "RFC 3339"},
      {"not_object", json::array({1, 2}), "not a JSON object"},
  };
  for (const auto& c : cases) {
    auto m = update::parse_manifest(c.manifest);
    if (!c.error) {
      EXPECT_TRUE(m) << c.name << ": " << m.error();
    } else {
      // The assertion must come before m.error() is read, since a result that succeeded has no
      // error to give. It ends the whole test at the first wrong case, so later cases are not run.
      ASSERT_FALSE(m) << c.name;
      EXPECT_NE(m.error().find(c.error), std::string::npos) << c.name << ": " << m.error();
    }
  }
  // parse_version refuses a leading v, as RejectsMalformed shows, so the manifest parser has to
  // drop it before it parses the version.
  auto aliased = update::parse_manifest({{"name", "v0.5.4"}, {"platforms", {{"linux-x86_64", kEntry}}}});
  ASSERT_TRUE(aliased);
  EXPECT_EQ(aliased.value().version, v("0.5.4")) << "a leading v is ignored";
}

TEST(UpdateManifest, EndpointTemplate) {
  // The version goes into a query string, so it must be percent-encoded: + becomes %2B and the
  // space %20. Left as it is, a + in a query is commonly read as a space, and the server would see
  // another version.
  EXPECT_EQ(update::endpoint_url("https://u.test/pcapp/{{target}}/{{arch}}/manifest.json?v={{current_version}}",
                                 "linux", "x86_64", "0.5.3+a b"),
            "https://u.test/pcapp/linux/x86_64/manifest.json?v=0.5.3%2Ba%20b");
}

// A scripted update server: each URL answers a status and a body, or a
// transport failure; every request is recorded.
struct ScriptedServer {
  struct Answer {
    // The defaults let a case write {200, "abc"} and leave out the rest. A failure text outranks
    // the status and body, which is why failing cases give status 0. With content_length false the
    // head carries no length, as in a chunked answer.
    Answer(unsigned status = 200, std::string body = "", std::optional<std::string> failure = std::nullopt,
           bool content_length = true)
        : status(status), body(std::move(body)), failure(std::move(failure)), content_length(content_length) {}
    unsigned status;
    std::string body;
    std::optional<std::string> failure;
    bool content_length;
  };
  // A URL with no entry here behaves like a server that is down: the fetch fails with "connection
  // refused".
  std::map<std::string, Answer> answers;
  std::vector<std::pair<std::string, std::string>> requests;  // url, Accept
  // Filled together with `requests`, so the same index in both vectors belongs to the same
  // request.
  std::vector<update::Limits> limits_asked;
  // A chunk is counted after the reader has accepted it, so the chunk at which the reader says
  // stop is left out of the sum.
  std::size_t delivered = 0;  // body bytes the reader took

  // The returned function keeps a pointer to this server, not a copy. Answers changed later are
  // therefore seen by a fetch handed out earlier, which the UpdaterOps fixture relies on, and the
  // server must stay in place and outlive the function.
  update::Fetch fetch() {
    return [this](const std::string& url, std::string_view accept, const update::Limits& limits,
                  const std::function<bool(const update::Head&)>& on_head,
                  const std::function<bool(std::string_view)>& on_chunk) -> Status {
      // Recorded before the lookup, so a request that fails still counts as asked. The endpoint
      // tests need this to see that a dead server was tried before the next one.
      requests.emplace_back(url, std::string(accept));
      limits_asked.push_back(limits);
      auto it = answers.find(url);
      if (it == answers.end()) return error("connection refused");
      const Answer& a = it->second;
      if (a.failure) return error(*a.failure);
      update::Head head{a.status, a.content_length ? std::optional<std::uint64_t>(a.body.size()) : std::nullopt};
      // A reader that stops is no transport failure, so the answer is ok() here and after a
      // refused chunk. The caller has to remember for itself why it stopped.
      if (!on_head(head)) return ok();
      // Two chunks and an empty read in between, as a slow server delivers
      // them, for as long as the reader goes on.
      std::string_view body = a.body;
      // The body is cut at half its size, rounded down: "abcdef" arrives as "abc", nothing, "def",
      // and "abc" as "a", nothing, "bc". An empty body gives three empty chunks.
      for (std::string_view chunk :
           {body.substr(0, body.size() / 2), std::string_view(), body.substr(body.size() / 2)}) {
        if (!on_chunk(chunk)) return ok();
        delivered += chunk.size();
      }
      return ok();
    };
  }
};

// Without the linux entry the manifest still lists Windows, so it stays valid and only the search
// for this machine's package can fail.
json manifest(const std::string& version, bool with_platform = true) {
  json platforms = json::object();
  if (with_platform) platforms["linux-x86_64"] = {{"url", "https://u.test/pkg.tar.gz"}, {"signature", "c2ln"}};
  platforms["windows-x86_64"] = {{"url", "https://u.test/pkg.msi"}, {"signature", "c2ln"}};
  return {
      {"version", version}, {"notes", "Исправления"}, {"pub_date", "2026-12-01T10:00:00Z"}, {"platforms", platforms}};
}

// A server error, a transport error or an invalid manifest sends the check on to the next
// endpoint, while a 200 answer that is not JSON ends it at once. If each endpoint fails, the last
// error is reported. A missing platform is an error only when the version is greater: with an
// equal version there is nothing to install, and the check just finds no update.
TEST(UpdateCheck, Endpoints) {
  const std::string a = "https://a.test/m.json", b = "https://b.test/m.json";
  using Answer = ScriptedServer::Answer;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Answer>> answers;
    std::vector<std::string> asked;      // endpoints requested, in order
    std::optional<std::string> offered;  // version offered; nullopt: no update
    const char* error = nullptr;
  } cases[] = {
      {"no_content", {{a, {204, ""}}}, {a}, std::nullopt},
      {"equal_version", {{a, {200, manifest("0.5.3").dump()}}}, {a}, std::nullopt},
      {"older_version", {{a, {200, manifest("0.5.2").dump()}}}, {a}, std::nullopt},
      {"greater_version", {{a, {200, manifest("0.5.4").dump()}}}, {a}, "0.5.4"},
      {"build_metadata_is_newer", {{a, {200, manifest("0.5.3+1").dump()}}}, {a}, "0.5.3+1"},
      {"not_json_fails_at_once",
       {{a, {200, "<html>"}}, {b, {200, manifest("0.5.4").dump()}}},
       {a},
       std::nullopt,
       "not JSON"},
      {"server_error_tries_next", {{a, {500, "{}"}}, {b, {200, manifest("0.5.4").dump()}}}, {a, b}, "0.5.4"},
      {"transport_error_tries_next", {{a, {0, "", "TLS error"}}, {b, {204, ""}}}, {a, b}, std::nullopt},
      {"invalid_manifest_tries_next",
       {{a, {200, R"({"notes":"x"})"}}, {b, {200, manifest("0.5.4").dump()}}},
       {a, b},
       "0.5.4"},
      {"missing_platform_when_greater",
       {{a, {200, manifest("0.5.4", false).dump()}}},
       {a},
       std::nullopt,
       "linux-x86_64"},
      {"missing_platform_when_equal", {{a, {200, manifest("0.5.3", false).dump()}}}, {a}, std::nullopt},
      {"all_fail", {{a, {404, ""}}, {b, {0, "", "refused"}}}, {a, b}, std::nullopt, "refused"},
  };
  for (const auto& c : cases) {
    ScriptedServer server;
    for (const auto& [url, answer] : c.answers) server.answers[url] = answer;
    // Both endpoints are offered in each case, even where only the first has an answer. A check
    // that wrongly went on to the second would show up in `asked`.
    auto result = update::check_for_update({a, b}, v("0.5.3"), server.fetch());
    std::vector<std::string> asked;
    for (const auto& [url, accept] : server.requests) {
      asked.push_back(url);
      EXPECT_EQ(accept, "application/json") << c.name;
    }
    // A manifest that trickles in is cut off whole, not only when it falls silent.
    for (const update::Limits& limits : server.limits_asked) EXPECT_GT(limits.total.count(), 0) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_NE(result.error().find(c.error), std::string::npos) << c.name << ": " << result.error();
      continue;
    }
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    // Comparing presence first, with an assertion, keeps the lines below from reaching into an
    // empty optional when an expected offer is missing.
    ASSERT_EQ(result.value().has_value(), c.offered.has_value()) << c.name;
    if (c.offered) {
      EXPECT_EQ(result.value()->manifest.version.text(), *c.offered) << c.name;
      // The manifest also lists a Windows package, so this shows that the entry was chosen by
      // platform and not by position.
      EXPECT_EQ(result.value()->entry.url, "https://u.test/pkg.tar.gz") << c.name;
    }
  }
}

// A manifest is read up to its limit and no further: an answer that says it
// is larger is not read at all, one that does not say so is cut off as soon
// as it passes the limit. Either fails the check at once.
TEST(UpdateCheck, TheManifestIsBounded) {
  const std::string a = "https://a.test/m.json", b = "https://b.test/m.json";
  std::string at_limit = manifest("0.5.4").dump();
  // Trailing spaces are valid after a JSON value, so the padded manifest is exactly as long as the
  // limit and still parses. One more space makes it too large without changing what it says.
  at_limit.resize(update::kMaxManifestBytes, ' ');
  const std::string too_large = at_limit + " ";
  const char* kTooLarge = "is larger than the 1048576 bytes a manifest may take";
  struct Case {
    const char* name;
    ScriptedServer::Answer answer;
    const char* error;
    // An exact figure, compared with `delivered`. An announced excess is refused at the head, so 0
    // bytes are read. Unannounced, the 1048577 bytes come as 524288 and 524289: the first half is
    // accepted, and the second would pass the limit, so it is refused and not counted.
    std::size_t most_read;
  } cases[] = {
      {"at_the_limit", {200, at_limit}, nullptr, at_limit.size()},
      {"past_the_limit_announced", {200, too_large}, kTooLarge, 0},
      {"past_the_limit_unannounced", {200, too_large, std::nullopt, false}, kTooLarge, too_large.size() / 2},
  };
  for (const auto& c : cases) {
    ScriptedServer server;
    server.answers[a] = c.answer;
    // The second endpoint would offer a good update, so a check that moved on after an oversized
    // answer would succeed and be noticed.
    server.answers[b] = {200, manifest("0.5.4").dump()};
    auto result = update::check_for_update({a, b}, v("0.5.3"), server.fetch());
    EXPECT_EQ(server.requests.size(), 1u) << c.name << ": the next endpoint is not asked";
    EXPECT_EQ(server.delivered, c.most_read) << c.name;
    if (!c.error) {
      ASSERT_TRUE(result && result.value()) << c.name;
      EXPECT_EQ(result.value()->manifest.version.text(), "0.5.4") << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), "the update server's answer to " + a + " " + kTooLarge) << c.name;
  }

  // An answer that never ends: reading stops within one chunk past the limit.
  std::size_t offered = 0;
  // Answers without a length and offers 64 KiB at a time until the reader refuses. The bound of 4
  // GiB is there so that a reader that never refuses fails the test instead of hanging it.
  update::Fetch endless = [&](const std::string&, std::string_view, const update::Limits&,
                              const std::function<bool(const update::Head&)>& on_head,
                              const std::function<bool(std::string_view)>& on_chunk) -> Status {
    if (!on_head(update::Head{200, std::nullopt})) return ok();
    const std::string chunk(64 * 1024, ' ');
    while (offered < (1ull << 32) && on_chunk(chunk)) offered += chunk.size();
    return ok();
  };
  auto result = update::check_for_update({a}, v("0.5.3"), endless);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find(kTooLarge), std::string::npos) << result.error();
  // `offered` grows only after a chunk is accepted. Sixteen chunks of 65536 bytes make 1048576,
  // exactly the limit, and the seventeenth must be refused.
  EXPECT_LE(offered, update::kMaxManifestBytes);
}

// "Started" waits for the first bytes, not for the head: an empty package reports "Finished"
// alone. The empty read in the middle gives no "Progress" notice. An answer with status 404 gives
// no notices at all, so the page never sees a download begin that cannot succeed.
TEST(UpdateDownload, Notices) {
  const std::string url = "https://u.test/pkg.tar.gz";
  struct Case {
    const char* name;
    std::string url;
    ScriptedServer::Answer answer;
    std::vector<json> notices;
    const char* error = nullptr;
  } cases[] = {
      {"with_length",
       url,
       {200, "abcdef"},
       {json::parse(R"({"event":"Started","data":{"contentLength":6}})"),
        json::parse(R"({"event":"Progress","data":{"chunkLength":3}})"),
        json::parse(R"({"event":"Progress","data":{"chunkLength":3}})"), json::parse(R"({"event":"Finished"})")}},
      {"without_length",
       url,
       {200, "abc", std::nullopt, false},
       {json::parse(R"({"event":"Started","data":{"contentLength":null}})"),
        json::parse(R"({"event":"Progress","data":{"chunkLength":1}})"),
        json::parse(R"({"event":"Progress","data":{"chunkLength":2}})"), json::parse(R"({"event":"Finished"})")}},
      {"empty_package", url, {200, ""}, {json::parse(R"({"event":"Finished"})")}},
      {"not_found", url, {404, "missing"}, {}, "status 404"},
      {"plain_http", "http://u.test/pkg.tar.gz", {200, "abc"}, {}, "not https"},
  };
  for (const auto& c : cases) {
    ScriptedServer server;
    server.answers[c.url] = c.answer;
    std::vector<json> notices;
    auto bytes = update::download_package(c.url, server.fetch(), [&](json n) { notices.push_back(std::move(n)); });
    // Checked before the split between success and failure, so that the failing cases also prove
    // that they sent no notices.
    EXPECT_EQ(notices, c.notices) << c.name;
    if (c.error) {
      ASSERT_FALSE(bytes) << c.name;
      EXPECT_NE(bytes.error().find(c.error), std::string::npos) << c.name << ": " << bytes.error();
      continue;
    }
    ASSERT_TRUE(bytes) << c.name;
    EXPECT_EQ(bytes.value(), c.answer.body) << c.name;
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].second, "application/octet-stream");
    // However long a moving package takes, one that crawls is cut off.
    EXPECT_GT(server.limits_asked[0].window.count(), 0) << c.name;
    // A minimum of one byte would be met by a server that sends a single byte per window, so the
    // pace has to ask for more than that.
    EXPECT_GT(server.limits_asked[0].min_bytes, 1u) << c.name;
  }
  // This server has no answers but would still record a request, so an empty list proves that the
  // address was refused before the fetch was called.
  ScriptedServer none;
  EXPECT_FALSE(update::download_package("http://u.test/p", none.fetch(), [](json) {}));
  EXPECT_TRUE(none.requests.empty()) << "nothing is requested from a plain-http address";
}

TEST(UpdateTransport, HttpsOnly) {
  for (const char* good : {"https://u.test/m.json", "HTTPS://u.test:8443/a?b=c"})
    EXPECT_TRUE(update::is_https_url(good)) << good;
  for (const char* bad :
       {"http://u.test/m.json", "file:///etc/passwd", "https:///no-host", "u.test/m.json", "", "ftp://u.test/x"})
    EXPECT_FALSE(update::is_https_url(bad)) << bad;
  // The real transport refuses before it connects anywhere.
  auto fetch = update::soup_fetch("velmora-updater/test");
  bool head_seen = false;
  Status s = fetch(
      "http://127.0.0.1:9/m.json", "application/json", {}, [&](const update::Head&) { return head_seen = true; },
      [](std::string_view) { return true; });
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("not https"), std::string::npos) << s.error();
  EXPECT_FALSE(head_seen);
}

// ---------------------------------------------------------------------------
// The service's operations, with the main loop driven by the test.

using testing_support::run_until;

// What an operation answered. A JSON null is a successful answer, so success is told by `value`
// being set and not by what it holds. `done` separates an operation that failed from one that has
// not answered yet.
struct Answer {
  bool done = false;
  std::optional<json> value;
  std::string error;
};

// Runs the real UpdaterService with its network and installer replaced. The service's replies and
// notices arrive through the main loop, which the helpers drive, while the fetch and the installer
// run on a worker. State that both sides touch is therefore either atomic or set before an
// operation starts.
class UpdaterOps : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = MinisignKey::make(dir_, "update");
    other_ = MinisignKey::make(dir_, "other");
    // The explicit length of 21 takes in the 20 characters and the literal's closing null byte.
    // Anyone changing the text must change the count with it.
    package_ = std::string("\x1f\x8b the 0.5.4 package", 21);
    testing_support::write_file(dir_ / "pkg", package_);
    // The same package is signed with two keys. The service is configured with key_ alone, so
    // good_ must verify and foreign_ must not, though both are well-formed signatures from the
    // same tool.
    good_ = testing_support::base64(key_.sign(dir_ / "pkg", false, "velmora 0.5.4"));
    foreign_ = testing_support::base64(other_.sign(dir_ / "pkg"));
    serve(good_);
    server_.answers[kPackage] = {200, package_};

    UpdaterService::Backend backend;
    // The package may be held half-way, as a slow server's is.
    backend.fetch = [this, served = server_.fetch()](const std::string& url, std::string_view accept,
                                                     const update::Limits& limits,
                                                     const std::function<bool(const update::Head&)>& on_head,
                                                     const std::function<bool(std::string_view)>& on_chunk) -> Status {
      // Only the package is held back. Manifest requests still go to the scripted server, so a
      // test can run a check while a download stands still. A held package does not appear in
      // server_.requests.
      if (!held_ || url != kPackage) return served(url, accept, limits, on_head, on_chunk);
      const std::string_view body = package_;
      if (!on_head(update::Head{200, body.size()})) return ok();
      if (!on_chunk(body.substr(0, body.size() / 2))) return ok();
      // Set once the first half has been handed over and just before the wait, so a test that sees
      // it knows where the worker stands. The worker then blocks until release() is called.
      halfway_ = true;
      held_->wait();
      on_chunk(body.substr(body.size() / 2));
      return ok();
    };
    // The captured token lets settle() count who still holds the installer. The call is recorded
    // before the result is returned, so a failed install leaves an entry in installed_ as well.
    backend.install = [this, token = worker_token_](std::span<const std::uint8_t> bytes) -> Status {
      installed_.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return install_result_;
    };
    service_ = std::make_unique<UpdaterService>(std::move(backend));
    json settings = {{"endpoints", {"https://u.test/pcapp/{{target}}/{{arch}}/manifest.json"}},
                     {"pubkey", testing_support::base64(key_.pub_text())},
                     {"windows", {{"installMode", "passive"}}}};
    ASSERT_TRUE(service_->configure(settings, "0.5.3"));
  }

  // Replaces the manifest and leaves the package bytes alone, so a test can change the signature
  // and the body independently.
  void serve(const std::string& signature, const std::string& version = "0.5.4") {
    json m = {{"version", version},
              {"notes", "Исправления"},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms", {{"linux-x86_64", {{"url", kPackage}, {"signature", signature}}}}}};
    server_.answers[kManifest] = {200, m.dump()};
  }

  // Starts an operation; its answer comes while the test drives the loop.
  template <class Op>
  std::shared_ptr<Answer> start(Op op) {
    // Shared with the reply callback, because the answer may arrive long after start() has
    // returned. The fixture's call() instead waits for the reply itself.
    auto a = std::make_shared<Answer>();
    op([a](Result<json> r) {
      a->done = true;
      if (r) a->value = r.value();
      else a->error = r.error();
    });
    return a;
  }
  template <class Op>
  Answer call(Op op) {
    Answer a;
    op([&a](Result<json> r) {
      a.done = true;
      if (r) a.value = r.value();
      else a.error = r.error();
    });
    EXPECT_TRUE(run_until([&] { return a.done; }));
    return a;
  }
  Answer check(json args = json::object()) {
    return call([&](Reply r) { service_->op_check(args, r); });
  }
  Answer download(json args) {
    return call([&](Reply r) { service_->op_download(args, notify(), r); });
  }
  Answer install(json args) {
    return call([&](Reply r) { service_->op_install(args, r); });
  }
  Answer download_and_install(json args) {
    return call([&](Reply r) { service_->op_download_and_install(args, notify(), r); });
  }
  // Keeps just the event names, in order of arrival. The vector is held by pointer, so one passed
  // in must live for as long as notices can still arrive.
  UpdaterService::Notify notify(std::vector<std::string>* into = nullptr) {
    if (!into) into = &events_;
    return [into](json n) { into->push_back(n.value("event", "")); };
  }
  std::size_t manifest_requests() const {
    std::size_t n = 0;
    for (const auto& [url, accept] : server_.requests) n += url == kManifest;
    return n;
  }
  // Holds the package half-way until release().
  void hold() {
    // A promise can be fulfilled only once, so each round needs a new one. Call this before the
    // operation starts, since the worker reads held_ without a lock. After release() the future
    // stays ready, and later packages pass the wait without stopping.
    release_ = std::promise<void>();
    held_ = release_.get_future().share();
    halfway_ = false;
  }
  void release() { release_.set_value(); }
  // Answers 0 when no update was offered, after recording a failure, so the calling test goes on
  // to its own assertions.
  std::uint64_t offered_handle() {
    Answer a = check();
    EXPECT_TRUE(a.value && a.value->is_object()) << a.error;
    return a.value && a.value->is_object() ? a.value->value("rid", 0ull) : 0;
  }

  // The configured endpoint with its target and arch filled in. The two must agree, or the
  // scripted server answers "connection refused".
  static constexpr const char* kManifest = "https://u.test/pcapp/linux/x86_64/manifest.json";
  static constexpr const char* kPackage = "https://u.test/pcapp/linux/x86_64/velmora_0.5.4_amd64.AppImage.tar.gz";
  TempDir dir_;
  MinisignKey key_, other_;
  std::string package_, good_, foreign_;
  ScriptedServer server_;
  std::unique_ptr<UpdaterService> service_;
  std::vector<std::string> installed_;
  std::vector<std::string> events_;
  Status install_result_ = ok();
  std::optional<std::shared_future<void>> held_;
  std::promise<void> release_;
  std::atomic<bool> halfway_{false};
  // Shared by the installer: the fixture's reference, the service's copy,
  // and one more for each worker that holds the installer.
  std::shared_ptr<int> worker_token_ = std::make_shared<int>();

  // Runs the loop until no worker holds the installer any more and all that
  // the workers posted has run.
  void settle() {
    while (worker_token_.use_count() > 2) g_main_context_iteration(nullptr, FALSE);
    // The queue is emptied only after the workers have let go. Drained earlier, it could miss
    // something that a worker still running was about to post.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
};

TEST_F(UpdaterOps, CheckAnswer) {
  Answer a = check();
  ASSERT_TRUE(a.value) << a.error;
  EXPECT_EQ(a.value->at("available"), true);
  EXPECT_EQ(a.value->at("currentVersion"), "0.5.3");
  EXPECT_EQ(a.value->at("version"), "0.5.4");
  EXPECT_EQ(a.value->at("date"), "2026-12-01T10:00:00Z");
  EXPECT_EQ(a.value->at("body"), "Исправления");
  // The notes travel once: as the body, not again inside the manifest.
  json sent = json::parse(server_.answers[kManifest].body);
  sent.erase("notes");
  EXPECT_EQ(a.value->at("rawJson"), sent);
  const std::string whole = a.value->dump();
  // The first and last occurrence being at the same place means the notes appear once in the whole
  // answer. A second copy would move rfind further on.
  EXPECT_EQ(whole.find("Исправления"), whole.rfind("Исправления")) << whole;
  EXPECT_TRUE(a.value->at("rid").is_number_unsigned());

  // The offered version now equals the configured one, so the check succeeds with nothing to
  // offer.
  serve(good_, "0.5.3");
  Answer none = check();
  ASSERT_TRUE(none.value) << none.error;
  EXPECT_TRUE(none.value->is_null()) << "no update answers null";
}

TEST_F(UpdaterOps, DownloadAndInstallVerifiesFirst) {
  Answer done = download_and_install({{"rid", offered_handle()}, {"onEvent", {{"__channel", 7}}}});
  ASSERT_TRUE(done.value) << done.error;
  EXPECT_TRUE(done.value->is_null());
  ASSERT_EQ(installed_, std::vector<std::string>{package_}) << "the exact downloaded bytes are installed";
  EXPECT_EQ(events_, (std::vector<std::string>{"Started", "Progress", "Progress", "Finished"}));

  // A package whose signature comes from another key, or that was changed on
  // the way, never reaches the installer; "Finished" still came first.
  for (const auto& [name, signature, body] :
       {std::tuple{"foreign key", foreign_, package_}, std::tuple{"tampered bytes", good_, package_ + "!"}}) {
    installed_.clear();
    events_.clear();
    serve(signature);
    server_.answers[kPackage] = {200, body};
    Answer refused = download_and_install({{"rid", offered_handle()}, {"onEvent", {{"__channel", 7}}}});
    EXPECT_FALSE(refused.value) << name;
    EXPECT_NE(refused.error.find("verification"), std::string::npos) << name << ": " << refused.error;
    EXPECT_TRUE(installed_.empty()) << name;
    // Guards back() below, which must not be called on an empty vector. "Finished" speaks of the
    // download alone and says nothing about whether the signature held.
    ASSERT_FALSE(events_.empty()) << name;
    EXPECT_EQ(events_.back(), "Finished") << name;
  }
}

TEST_F(UpdaterOps, DownloadThenInstall) {
  std::uint64_t update = offered_handle();
  // Only a verified download can be installed: the check's handle is not one.
  Answer early = install({{"rid", update}});
  EXPECT_EQ(early.error, "No verified download with this handle");

  Answer downloaded = download({{"rid", update}, {"onEvent", {{"__channel", 1}}}});
  ASSERT_TRUE(downloaded.value && downloaded.value->is_number_unsigned()) << downloaded.error;
  EXPECT_TRUE(installed_.empty()) << "downloading installs nothing";

  // A failed install must leave the verified download usable, so that the user can try again
  // without fetching it anew. Only a successful install uses the handle up. That is why installed_
  // ends with two entries: the failed call and the retry.
  install_result_ = error("the package installer failed with exit status 126");
  Answer failed = install({{"rid", *downloaded.value}});
  EXPECT_EQ(failed.error, "the package installer failed with exit status 126");
  install_result_ = ok();
  Answer retried = install({{"rid", *downloaded.value}});
  ASSERT_TRUE(retried.value) << retried.error << " (a failed install may be tried again)";
  EXPECT_EQ(installed_, (std::vector<std::string>{package_, package_}));
  Answer again = install({{"rid", *downloaded.value}});
  EXPECT_EQ(again.error, "No verified download with this handle") << "an installed download is used up";

  // Downloading alone also verifies, so a package signed with the wrong key never gets a handle
  // that could be installed.
  serve(foreign_);
  Answer bad = download({{"rid", offered_handle()}, {"onEvent", {{"__channel", 1}}}});
  EXPECT_NE(bad.error.find("verification"), std::string::npos) << bad.error;
}

// The page dies while its update downloads: the download goes on, and the
// page that comes back finds the same update and follows it from where it
// is, to the installed package, instead of being refused beside it.
TEST_F(UpdaterOps, ThePageAfterADeathFollowsTheRunningUpdate) {
  hold();
  const std::uint64_t rid = offered_handle();
  const json channel = {{"__channel", 3}};
  // Started without waiting, since the operation cannot end while the package is held. The wait
  // that follows needs both conditions: the worker sets halfway_ itself, while the notices reach
  // events_ through the main loop.
  auto first = start([&](Reply r) {
    service_->op_download_and_install({{"rid", rid}, {"onEvent", channel}}, notify(), r);
  });
  // The first half's "Started" and "Progress" have reached the page.
  ASSERT_TRUE(run_until([&] { return halfway_ && events_.size() == 2; }));
  Answer twice = download_and_install({{"rid", rid}, {"onEvent", channel}});
  EXPECT_EQ(twice.error, "This update is already being downloaded") << "a live page's call is its own";

  // The dead page's call is answered with an error at once, without the loop being driven, while
  // the download behind it carries on.
  service_->page_gone();
  EXPECT_TRUE(first->done);
  EXPECT_FALSE(first->value);

  Answer again = check();
  ASSERT_TRUE(again.value && again.value->is_object()) << again.error;
  EXPECT_EQ(again.value->at("rid"), rid);
  EXPECT_EQ(again.value->at("version"), "0.5.4");
  // One manifest request in all: while an update is under way, check hands back its handle and
  // does not ask the server.
  EXPECT_EQ(manifest_requests(), 1u) << "the update under way is the answer";

  std::vector<std::string> followed;
  auto second = start([&](Reply r) {
    service_->op_download_and_install({{"rid", rid}, {"onEvent", channel}}, notify(&followed), r);
  });
  // The loop has not run since the call, so the catch-up notice is sent within the call itself.
  // The "Progress" of the first half is not repeated, and the follower later gets only the second
  // half's.
  EXPECT_EQ(followed, std::vector<std::string>{"Started"}) << "the step reached so far";
  EXPECT_FALSE(second->done);
  release();
  ASSERT_TRUE(run_until([&] { return second->done; }));
  ASSERT_TRUE(second->value) << second->error;
  EXPECT_TRUE(second->value->is_null());
  EXPECT_EQ(followed, (std::vector<std::string>{"Started", "Progress", "Finished"}));
  EXPECT_EQ(events_, (std::vector<std::string>{"Started", "Progress"})) << "nothing more to the dead page";
  EXPECT_EQ(installed_, std::vector<std::string>{package_}) << "downloaded and installed once";

  // Over and told: the next check asks the server again.
  ASSERT_TRUE(check().value);
  EXPECT_EQ(manifest_requests(), 2u);
}

// The update ends before the next page asks: that page is told how it ended,
// with the steps it reached, and nothing is downloaded or installed again.
TEST_F(UpdaterOps, AnUpdateThatEndedUnseenIsToldToTheNextPage) {
  for (const Status& result : std::vector<Status>{ok(), error("the package installer failed with exit status 126")}) {
    installed_.clear();
    install_result_ = result;
    hold();
    const std::uint64_t rid = offered_handle();
    // Counted after the offer, so the check made by the returning page can be shown to add no
    // request.
    const std::size_t asked = manifest_requests();
    auto first = start([&](Reply r) {
      service_->op_download_and_install({{"rid", rid}, {"onEvent", {{"__channel", 3}}}}, notify(), r);
    });
    ASSERT_TRUE(run_until([&] { return halfway_.load(); }));
    service_->page_gone();
    release();
    // The first call was already answered when the page went, so no reply is left to wait for. The
    // end of the work has to be seen from the worker letting go of the installer.
    settle();
    ASSERT_EQ(installed_.size(), 1u);
    Answer again = check();
    ASSERT_TRUE(again.value && again.value->is_object()) << again.error;
    EXPECT_EQ(again.value->at("rid"), rid);
    EXPECT_EQ(manifest_requests(), asked);

    std::vector<std::string> followed;
    Answer told = call([&](Reply r) {
      service_->op_download_and_install({{"rid", rid}, {"onEvent", {{"__channel", 4}}}}, notify(&followed), r);
    });
    // A page that comes too late is told the steps and not the single chunks, so no "Progress" is
    // among them. The list is the same when the install failed, because the download itself had
    // finished.
    EXPECT_EQ(followed, (std::vector<std::string>{"Started", "Finished"}));
    if (result) {
      ASSERT_TRUE(told.value) << told.error;
      EXPECT_TRUE(told.value->is_null());
    } else {
      EXPECT_EQ(told.error, "the package installer failed with exit status 126");
    }
    EXPECT_EQ(installed_.size(), 1u);
  }
}

TEST_F(UpdaterOps, PageCannotSteer) {
  // The handle is a real one, so a refused download fails because of the argument under test. For
  // install it is the wrong kind of handle, and the expected error still names the extra argument,
  // which shows that arguments are checked before the handle is looked up.
  std::uint64_t rid = offered_handle();
  const json channel = {{"__channel", 1}};
  struct Case {
    const char* name;
    // Kept as a function so that each operation runs inside the loop below, one after the other,
    // and not while the table is being built.
    std::function<Answer()> op;
    std::string error;
  } cases[] = {
      {"check_with_headers",
       [&] {
         return check({{"headers", {{"X", "y"}}}});
       },
       "The update check takes no arguments"},
      {"check_with_target",
       [&] {
         return check({{"target", "windows"}});
       },
       "The update check takes no arguments"},
      {"download_with_url",
       [&] {
         return download({{"rid", rid}, {"onEvent", channel}, {"url", "https://x/y"}});
       },
       "Unexpected argument `url`"},
      {"download_with_timeout",
       [&] {
         return download({{"rid", rid}, {"onEvent", channel}, {"timeout", 1}});
       },
       "Unexpected argument `timeout`"},
      {"download_without_channel",
       [&] {
         return download({{"rid", rid}});
       },
       "Missing argument `onEvent`"},
      {"download_unknown_handle",
       [&] {
         return download({{"rid", 999u}, {"onEvent", channel}});
       },
       "No update with this handle"},
      {"download_handle_text",
       [&] {
         return download({{"rid", "1"}, {"onEvent", channel}});
       },
       "Invalid argument `rid`: expected a non-negative whole number"},
      {"install_with_path",
       [&] {
         return install({{"rid", rid}, {"path", "/tmp/x.deb"}});
       },
       "Unexpected argument `path`"},
      {"install_with_bytes",
       [&] {
         return install({{"rid", rid}, {"bytes", json::array({1, 2})}});
       },
       "Unexpected argument `bytes`"},
      {"download_and_install_with_proxy",
       [&] {
         return download_and_install({{"rid", rid}, {"onEvent", channel}, {"proxy", "http://p"}});
       },
       "Unexpected argument `proxy`"},
  };
  for (const auto& c : cases) {
    Answer a = c.op();
    EXPECT_FALSE(a.value) << c.name;
    EXPECT_EQ(a.error, c.error) << c.name;
  }
  EXPECT_TRUE(installed_.empty());
  // The one request comes from offered_handle(). The refused checks and downloads were turned away
  // before any of them used the network.
  EXPECT_EQ(server_.requests.size(), 1u) << "only the one check reached the server";
}

TEST(UpdaterConfig, Endpoints) {
  // Configuring neither fetches nor installs, so a fetch that does nothing and an empty installer
  // are enough here.
  UpdaterService service(UpdaterService::Backend{[](auto&&...) { return ok(); }, {}});
  for (const char* endpoint : {"http://u.test/m.json", "ws://u.test/m.json", "not a url"}) {
    // The first endpoint is fine and the second is not: a single insecure address makes the whole
    // configuration fail, instead of being skipped in favour of the good one.
    Status s = service.configure({{"endpoints", {"https://fine.test/m.json", endpoint}}, {"pubkey", "x"}}, "0.5.3");
    ASSERT_FALSE(s) << endpoint;
    EXPECT_EQ(s.error(), "The configured updater endpoint must use a secure protocol like `https`.") << endpoint;
  }
  // The placeholders are still unfilled when the configuration is checked, so the test for a
  // secure address has to accept braces in the path.
  EXPECT_TRUE(service.configure({{"endpoints", {"https://u.test/{{target}}/{{arch}}"}}, {"pubkey", "x"}}, "0.5.3"));
  EXPECT_FALSE(service.configure({{"endpoints", "https://u.test"}}, "0.5.3"));
}

}  // namespace
}  // namespace velmora
