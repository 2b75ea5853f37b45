#include "platform/services/update_transport.hpp"

#include <libsoup/soup.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/glib_ptr.hpp"

namespace velmora::update {

namespace {

constexpr int kMaxRedirects = 10;
constexpr std::size_t kReadSize = 64 * 1024;
// The session's limit on silence; the request's own limits come on top.
constexpr guint kIdleTimeoutSeconds = 60;

std::string seconds_text(std::chrono::milliseconds ms) {
  auto tenths = (ms.count() + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

// Cancels a request whose time is up. The worker is blocked in a read all the
// while, so the clock runs on a thread of its own and stops the read through
// the request's cancellable.
class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  Watchdog(const Limits& limits, GCancellable* cancellable) : limits_(limits), cancellable_(cancellable) {
    auto now = Clock::now();
    if (limits_.total.count() > 0) total_end_ = now + limits_.total;
    if (limits_.window.count() > 0) window_end_ = now + limits_.window;
    if (total_end_ || window_end_) thread_ = std::thread([this] { watch(); });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Counts body bytes towards the current window.
  void received(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (!window_end_) return;
    in_window_ += bytes;
    if (in_window_ >= limits_.min_bytes) {
      in_window_ = 0;
      window_end_ = Clock::now() + limits_.window;
    }
  }

  // Why the request was stopped, once it was.
  std::optional<std::string> expired() {
    std::lock_guard lock(mutex_);
    return why_;
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
      Clock::time_point next =
          std::min(total_end_.value_or(Clock::time_point::max()), window_end_.value_or(Clock::time_point::max()));
      if (wake_.wait_until(lock, next, [this] { return stopped_; })) return;
      auto now = Clock::now();
      if (total_end_ && now >= *total_end_) why_ = "took longer than " + seconds_text(limits_.total);
      else if (window_end_ && now >= *window_end_)
        why_ = "received fewer than " + std::to_string(limits_.min_bytes) + " bytes in " + seconds_text(limits_.window);
      if (why_) {
        g_cancellable_cancel(cancellable_);
        return;
      }
    }
  }

  const Limits limits_;
  GCancellable* const cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::optional<Clock::time_point> total_end_, window_end_;
  std::uint64_t in_window_ = 0;
  std::optional<std::string> why_;
  std::thread thread_;
};
bool is_followed_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string gerror_text(const GError* err) { return err && err->message ? err->message : "unknown error"; }

using UriPtr = std::unique_ptr<GUri, decltype(&g_uri_unref)>;

UriPtr parse_uri(const std::string& text) {
  return UriPtr(g_uri_parse(text.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr), g_uri_unref);
}

// Ends a response whose body is not wanted (any more). A plain close would
// read the rest of it to keep the connection, however long it runs; a
// cancelled close drops the connection instead.
void drop(GInputStream* stream) {
  auto cancelled = glib::object_ptr<GCancellable>::adopt(g_cancellable_new());
  g_cancellable_cancel(cancelled.get());
  g_input_stream_close(stream, cancelled.get(), nullptr);
}

// One GET on a session of the calling thread, following https redirects by hand
// so that none of them can lead to a plain-http address.
Status fetch_on_session(SoupSession* session, std::string url, std::string_view accept, const Limits& limits,
                        const std::function<bool(const Head&)>& on_head,
                        const std::function<bool(std::string_view)>& on_chunk) {
  auto cancellable = glib::object_ptr<GCancellable>::adopt(g_cancellable_new());
  Watchdog watchdog(limits, cancellable.get());
  auto failed = [&](const std::string& what, const GError* err) {
    if (auto why = watchdog.expired()) return error(what + ": it " + *why);
    return error(what + ": " + gerror_text(err));
  };
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (!is_https_url(url)) return error("refusing an address that is not https: " + url);
    UriPtr uri = parse_uri(url);
    auto msg = glib::object_ptr<SoupMessage>::adopt(soup_message_new_from_uri(SOUP_METHOD_GET, uri.get()));
    soup_message_add_flags(msg.get(), SOUP_MESSAGE_NO_REDIRECT);
    soup_message_headers_replace(soup_message_get_request_headers(msg.get()), "Accept", std::string(accept).c_str());
    GError* raw = nullptr;
    auto stream = glib::object_ptr<GInputStream>::adopt(soup_session_send(session, msg.get(), cancellable.get(), &raw));
    glib::unique_error err(raw);
    if (!stream) return failed("the request to " + url + " failed", err.get());

    unsigned status = soup_message_get_status(msg.get());
    SoupMessageHeaders* headers = soup_message_get_response_headers(msg.get());
    if (is_followed_redirect(status)) {
      const char* location = soup_message_headers_get_one(headers, "Location");
      if (!location) return error("the redirect from " + url + " has no Location");
      GError* rel_raw = nullptr;
      UriPtr next(g_uri_parse_relative(uri.get(), location, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &rel_raw),
                  g_uri_unref);
      glib::unique_error rel_err(rel_raw);
      if (!next) return error("the redirect from " + url + " is not a valid address: " + gerror_text(rel_err.get()));
      glib::unique_gchar text(g_uri_to_string(next.get()));
      drop(stream.get());
      url = text.get();
      continue;
    }

    Head head;
    head.status = status;
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
      head.content_length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    if (!on_head(head)) {
      drop(stream.get());
      return ok();
    }
    std::string buffer(kReadSize, '\0');
    for (;;) {
      GError* read_raw = nullptr;
      gssize n = g_input_stream_read(stream.get(), buffer.data(), buffer.size(), cancellable.get(), &read_raw);
      glib::unique_error read_err(read_raw);
      if (n < 0) {
        // Closed plainly, the stream would wait for the rest of a body that may never come.
        drop(stream.get());
        return failed("reading " + url + " failed", read_err.get());
      }
      if (n == 0) break;
      watchdog.received(static_cast<std::size_t>(n));
      if (!on_chunk(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
        drop(stream.get());
        return ok();
      }
    }
    g_input_stream_close(stream.get(), nullptr, nullptr);
    return ok();
  }
  return error("too many redirects from " + url);
}

}  // namespace

bool is_https_url(std::string_view url) {
  UriPtr uri = parse_uri(std::string(url));
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  return scheme && g_ascii_strcasecmp(scheme, "https") == 0 && host && *host;
}

Fetch soup_fetch(std::string user_agent, std::string trust_file) {
  return [user_agent, trust_file](const std::string& url, std::string_view accept, const Limits& limits,
                                  const std::function<bool(const Head&)>& on_head,
                                  const std::function<bool(std::string_view)>& on_chunk) -> Status {
    // A context of this thread's own, so that nothing of the request ever
    // touches the main loop.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Status result = ok();
    {
      auto session = glib::object_ptr<SoupSession>::adopt(
          soup_session_new_with_options("user-agent", user_agent.c_str(), "timeout", kIdleTimeoutSeconds, nullptr));
      // The signature covers the bytes as published; nothing may decode them first.
      soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
      if (!trust_file.empty()) {
        GError* raw = nullptr;
        auto trust = glib::object_ptr<GTlsDatabase>::adopt(g_tls_file_database_new(trust_file.c_str(), &raw));
        glib::unique_error err(raw);
        if (trust) soup_session_set_tls_database(session.get(), trust.get());
        else result = error("cannot read the trust file: " + gerror_text(err.get()));
      }
      if (result) result = fetch_on_session(session.get(), url, accept, limits, on_head, on_chunk);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return result;
  };
}

}  // namespace velmora::update
