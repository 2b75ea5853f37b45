// Whether the page still answers while nothing is asked of it.
//
// WebKit takes a page for unresponsive only once input waits on it, so a web
// process that deadlocks while the user merely watches (the media pipeline's
// freeze at a video start) leaves a still spinner for as long as nobody
// clicks. The host therefore asks the page itself for a sign of life at an
// interval, one question at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

typedef struct _GCancellable GCancellable;
typedef struct _WebKitWebView WebKitWebView;

namespace velmora {

// The timing, plain C++ with the clock handed in, so that it is tested
// without waiting. A question is asked only once the last one was answered:
// a page that is busy answers them all at once when it is done, and the age
// of the one question out is exactly how long the page has not answered.
class LivenessWatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  enum class Step {
    kWait,    // nothing to do at this tick
    kAsk,     // ask the page now, tagging the question with question()
    kSilent,  // the question out has gone unanswered for the grace
  };

  explicit LivenessWatch(Clock::duration grace, Now now = Clock::now);

  // At each tick of the host's timer. kSilent comes once per page: the host
  // ends it, and the watch waits for the next one.
  Step tick();
  // The tag of the latest question asked.
  std::uint64_t question() const { return question_; }
  // The page answered question `id`. An answer to a question the watch has
  // forgotten (one asked of an earlier page) changes nothing.
  void answered(std::uint64_t id);
  // A page to watch: its document is in place in a live web process.
  void watch();
  // No page to watch (its web process ended, or it was given up): the
  // question out, if any, is forgotten.
  void pause();

 private:
  Clock::duration grace_;
  Now now_;
  bool watching_ = false;
  std::uint64_t question_ = 0;
  std::optional<Clock::time_point> asked_;  // when the question out was asked
};

// For the life of `view` (main thread): while a page is being watched, a
// tiny script in a world of its own asks the page at an interval, and
// `on_silent` runs once a question has gone unanswered for `grace`. The
// owner starts and stops the watching as pages come and go.
class PageLiveness {
 public:
  PageLiveness(WebKitWebView* view, std::chrono::milliseconds grace, std::function<void()> on_silent);
  PageLiveness(const PageLiveness&) = delete;
  PageLiveness& operator=(const PageLiveness&) = delete;
  ~PageLiveness();

  void watch() { watch_.watch(); }
  void pause() { watch_.pause(); }

 private:
  static int on_tick(void* self);
  void ask();

  WebKitWebView* view_;
  std::function<void()> on_silent_;
  LivenessWatch watch_;
  unsigned timer_ = 0;
  // Cancelled when this goes: an answer that comes later finds nothing to tell.
  GCancellable* cancellable_;
};

}  // namespace velmora
