// The updater's real transport against loopback libsoup servers: an HTTPS one
// with a certificate made for the test, and a plain-HTTP one that must never
// be reached. The fetch runs on a worker thread, as in the service.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "main_loop.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/services/update_transport.hpp"
#include "update_fixtures.hpp"

namespace velmora {
namespace {

using testing_support::run_tool;
using testing_support::run_until;
using testing_support::TempDir;

// gzip of "hello": a client that decoded it would hand over other bytes.
const std::string kGzip(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05\x00\x00\x00", 25);

struct Seen {
  std::string accept;
  std::string user_agent;
};

class Servers {
 public:
  explicit Servers(const TempDir& dir) {
    cert_ = dir / "cert.pem";
    std::string key = dir / "key.pem";
    EXPECT_EQ(run_tool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", cert_, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"}),
              0);
    GError* raw = nullptr;
    auto cert =
        glib::object_ptr<GTlsCertificate>::adopt(g_tls_certificate_new_from_files(cert_.c_str(), key.c_str(), &raw));
    glib::unique_error err(raw);
    EXPECT_TRUE(cert) << (err ? err->message : "");
    tls_ = glib::object_ptr<SoupServer>::adopt(soup_server_new("tls-certificate", cert.get(), nullptr));
    plain_ = glib::object_ptr<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
    soup_server_add_handler(tls_.get(), nullptr, &Servers::on_tls, this, nullptr);
    soup_server_add_handler(plain_.get(), nullptr, &Servers::on_plain, this, nullptr);
    tls_port_ = listen(tls_.get(), SOUP_SERVER_LISTEN_HTTPS);
    plain_port_ = listen(plain_.get(), static_cast<SoupServerListenOptions>(0));
  }
  ~Servers() { close(); }
  void close() {
    soup_server_disconnect(tls_.get());
    soup_server_disconnect(plain_.get());
  }

  std::string https(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(tls_port_) + path; }
  const std::string& cert() const { return cert_; }
  int plain_requests() const { return plain_requests_; }
  std::size_t endless_bytes() const { return endless_bytes_; }
  std::map<std::string, Seen> seen;

 private:
  static guint listen(SoupServer* server, SoupServerListenOptions https) {
    GError* raw = nullptr;
    bool ok = soup_server_listen_local(
        server, 0, static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY | https), &raw);
    glib::unique_error err(raw);
    EXPECT_TRUE(ok) << (err ? err->message : "");
    GSList* uris = soup_server_get_uris(server);
    guint port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return port;
  }

  static void on_plain(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
    static_cast<Servers*>(self)->plain_requests_++;
    soup_server_message_set_status(msg, 200, nullptr);
  }

  static void on_tls(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<Servers*>(data);
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    auto header = [&](const char* name) {
      const char* v = soup_message_headers_get_one(in, name);
      return std::string(v ? v : "");
    };
    self->seen[path] = Seen{header("Accept"), header("User-Agent")};
    std::string p = path;
    auto redirect = [&](const std::string& to) {
      soup_server_message_set_status(msg, 302, nullptr);
      soup_message_headers_replace(out, "Location", to.c_str());
    };
    auto body = [&](const std::string& bytes) {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY, bytes.data(), bytes.size());
    };
    if (p == "/manifest.json") body(R"({"version":"0.5.3"})");
    else if (p == "/to-https") redirect("/manifest.json");
    else if (p == "/to-http") redirect("http://127.0.0.1:" + std::to_string(self->plain_port_) + "/manifest.json");
    else if (p == "/loop") redirect("/loop");
    else if (p == "/gzip") {
      body(kGzip);
      soup_message_headers_replace(out, "Content-Encoding", "gzip");
    } else if (p == "/chunked") {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_message_headers_set_encoding(out, SOUP_ENCODING_CHUNKED);
      soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY, "abc", 3);
      soup_message_body_complete(soup_server_message_get_response_body(msg));
    } else if (p == "/endless") {
      // Chunks for as long as the client reads: one more after each one written.
      soup_server_message_set_status(msg, 200, nullptr);
      soup_message_headers_set_encoding(out, SOUP_ENCODING_CHUNKED);
      SoupMessageBody* response = soup_server_message_get_response_body(msg);
      soup_message_body_set_accumulate(response, FALSE);
      auto more = +[](SoupServerMessage* m, gpointer data) {
        static const std::string kChunk(64 * 1024, ' ');
        static_cast<Servers*>(data)->endless_bytes_ += kChunk.size();
        soup_message_body_append(soup_server_message_get_response_body(m), SOUP_MEMORY_STATIC, kChunk.data(),
                                 kChunk.size());
      };
      more(msg, self);
      g_signal_connect(msg, "wrote-chunk", G_CALLBACK(more), self);
    } else if (p == "/trickle") {
      // A whole package announced, then a byte at a time: never silent long
      // enough for an idle limit.
      self->paced(msg, 1 << 20, 1, 20);
    } else if (p == "/steady") {
      // Slow but moving: 32 KiB every 100 ms, three seconds in all.
      self->paced(msg, 30 * 32 * 1024, 32 * 1024, 100);
    } else if (p == "/silent") {
      // Takes the request and never answers it.
      soup_server_message_pause(msg);
    } else soup_server_message_set_status(msg, 404, nullptr);
  }

  // Answers `length` bytes, `piece` bytes every `every_ms`, for as long as the
  // client stays; the timer goes with the message.
  void paced(SoupServerMessage* msg, std::size_t length, std::size_t piece, guint every_ms) {
    struct Pace {
      SoupServerMessage* msg;
      std::size_t left, piece;
      guint timer = 0;
    };
    soup_server_message_set_status(msg, 200, nullptr);
    soup_message_headers_set_content_length(soup_server_message_get_response_headers(msg), length);
    soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
    auto* pace = new Pace{msg, length, piece};
    pace->timer = g_timeout_add(
        every_ms,
        [](gpointer data) -> gboolean {
          auto* pace = static_cast<Pace*>(data);
          static const std::string kBytes(64 * 1024, 'x');
          std::size_t n = std::min(pace->piece, pace->left);
          pace->left -= n;
          SoupMessageBody* body = soup_server_message_get_response_body(pace->msg);
          soup_message_body_append(body, SOUP_MEMORY_STATIC, kBytes.data(), n);
          if (pace->left == 0) soup_message_body_complete(body);
          soup_server_message_unpause(pace->msg);
          if (pace->left > 0) return G_SOURCE_CONTINUE;
          pace->timer = 0;
          return G_SOURCE_REMOVE;
        },
        pace);
    g_object_set_data_full(G_OBJECT(msg), "pace", pace, [](gpointer data) {
      auto* pace = static_cast<Pace*>(data);
      if (pace->timer) g_source_remove(pace->timer);
      delete pace;
    });
    soup_server_message_pause(msg);
  }

  std::string cert_;
  glib::object_ptr<SoupServer> tls_, plain_;
  guint tls_port_ = 0, plain_port_ = 0;
  int plain_requests_ = 0;
  std::size_t endless_bytes_ = 0;
};

struct Fetched {
  Status status = ok();
  std::optional<update::Head> head;
  std::string body;
};

// Runs the fetch on a worker while this thread serves the loopback servers.
Fetched fetch_on_worker(const update::Fetch& fetch, const std::string& url, const char* accept = "application/json",
                        const update::Limits& limits = {}) {
  Fetched out;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    out.status = fetch(
        url, accept, limits,
        [&](const update::Head& h) {
          out.head = h;
          return true;
        },
        [&](std::string_view chunk) {
          out.body.append(chunk);
          return true;
        });
    done = true;
    // The servers may have nothing left to do: wake the loop that waits for us.
    g_main_context_wakeup(nullptr);
  });
  EXPECT_TRUE(run_until([&] { return done.load(); }));
  worker.join();
  return out;
}

TEST(UpdateTransport, RealHttps) {
  TempDir dir;
  Servers servers(dir);
  auto fetch = update::soup_fetch("velmora-updater/0.5.3", servers.cert());
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> body;  // nullopt: the fetch fails
    const char* error = "";
    std::optional<std::uint64_t> length = std::nullopt;
  } cases[] = {
      {"manifest", "/manifest.json", R"({"version":"0.5.3"})", "", 19},
      {"redirect_to_https", "/to-https", R"({"version":"0.5.3"})", "", 19},
      {"redirect_to_http", "/to-http", std::nullopt, "not https"},
      {"redirect_loop", "/loop", std::nullopt, "too many redirects"},
      {"bytes_as_sent", "/gzip", kGzip, "", 25},
      {"no_length", "/chunked", "abc"},
  };
  for (const auto& c : cases) {
    Fetched f = fetch_on_worker(fetch, servers.https(c.path));
    if (!c.body) {
      ASSERT_FALSE(f.status) << c.name;
      EXPECT_NE(f.status.error().find(c.error), std::string::npos) << c.name << ": " << f.status.error();
      EXPECT_FALSE(f.head) << c.name;
      continue;
    }
    ASSERT_TRUE(f.status) << c.name << ": " << f.status.error();
    ASSERT_TRUE(f.head) << c.name;
    EXPECT_EQ(f.head->status, 200u) << c.name;
    EXPECT_EQ(f.head->content_length, c.length) << c.name;
    EXPECT_EQ(f.body, *c.body) << c.name;
  }
  EXPECT_EQ(servers.plain_requests(), 0) << "a redirect to plain http is never followed";
  EXPECT_EQ(servers.seen["/manifest.json"].accept, "application/json");
  EXPECT_EQ(servers.seen["/manifest.json"].user_agent, "velmora-updater/0.5.3");

  // Without the test's certificate among the trusted ones, the server is refused.
  Fetched untrusted = fetch_on_worker(update::soup_fetch("velmora-updater/0.5.3"), servers.https("/manifest.json"));
  EXPECT_FALSE(untrusted.status);
  EXPECT_FALSE(untrusted.head);
}

// A server that keeps a request alive with a byte now and then, or with
// nothing at all, is cut off by the request's own limits; a slow download that
// keeps its pace runs past many windows. The limits are short here, the
// servers' paces far from them.
TEST(UpdateTransport, LimitsCutOffWhatCrawls) {
  using std::chrono::milliseconds;
  TempDir dir;
  Servers servers(dir);
  auto fetch = update::soup_fetch("velmora-updater/0.5.3", servers.cert());
  const update::Limits overall{.total = milliseconds(1000)};
  const update::Limits pace{.window = milliseconds(1000), .min_bytes = 16 * 1024};
  struct Case {
    const char* name;
    const char* path;
    update::Limits limits;
    const char* error;  // nullptr: the whole body arrives
  } cases[] = {
      {"trickle_past_the_total", "/trickle", overall, "took longer than 1 s"},
      {"trickle_below_the_pace", "/trickle", pace, "received fewer than 16384 bytes in 1 s"},
      {"silence_past_the_total", "/silent", overall, "took longer than 1 s"},
      {"silence_below_the_pace", "/silent", pace, "received fewer than 16384 bytes in 1 s"},
      {"steady_over_many_windows", "/steady", pace, nullptr},
  };
  for (const auto& c : cases) {
    Fetched f = fetch_on_worker(fetch, servers.https(c.path), "application/octet-stream", c.limits);
    if (!c.error) {
      ASSERT_TRUE(f.status) << c.name << ": " << f.status.error();
      EXPECT_EQ(f.body.size(), 30u * 32 * 1024) << c.name;
      continue;
    }
    ASSERT_FALSE(f.status) << c.name;
    EXPECT_NE(f.status.error().find(c.error), std::string::npos) << c.name << ": " << f.status.error();
    EXPECT_NE(f.status.error().find(c.path), std::string::npos) << c.name << ": " << f.status.error();
    EXPECT_LT(f.body.size(), 1u << 20) << c.name;
  }
}

// A body nobody wants is not read to its end: neither past the head nor past
// the chunk that said stop. The server here never ends its answer, so a
// transport that read on would never come back.
TEST(UpdateTransport, AStoppedReadEndsTheRequest) {
  TempDir dir;
  Servers servers(dir);
  auto fetch = update::soup_fetch("velmora-updater/0.5.3", servers.cert());
  for (bool stop_at_head : {true, false}) {
    SCOPED_TRACE(stop_at_head ? "at the head" : "after the first chunk");
    Status status = ok();
    std::size_t received = 0;
    std::atomic<bool> done = false;
    std::thread worker([&] {
      status = fetch(
          servers.https("/endless"), "application/json", {}, [&](const update::Head&) { return !stop_at_head; },
          [&](std::string_view chunk) {
            received += chunk.size();
            return false;
          });
      done = true;
      g_main_context_wakeup(nullptr);
    });
    bool returned = run_until([&] { return done.load(); });
    if (!returned) servers.close();  // lets the worker go, so the failure is reported
    worker.join();
    ASSERT_TRUE(returned);
    EXPECT_TRUE(status) << status.error();
    if (stop_at_head) {
      EXPECT_EQ(received, 0u);
    } else {
      EXPECT_GT(received, 0u);
    }
    EXPECT_LE(received, 64u * 1024);
  }
  EXPECT_LT(servers.endless_bytes(), 64u << 20) << "the server was not drained";
}

}  // namespace
}  // namespace velmora
