#include "platform/page_liveness.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "platform/guarded.hpp"

namespace velmora {

LivenessWatch::LivenessWatch(Clock::duration grace, Now now) : grace_(grace), now_(std::move(now)) {}

LivenessWatch::Step LivenessWatch::tick() {
  if (!watching_) return Step::kWait;
  const Clock::time_point now = now_();
  if (!asked_) {
    asked_ = now;
    ++question_;
    return Step::kAsk;
  }
  if (now - *asked_ < grace_) return Step::kWait;
  // Said once: the page is ended, and the next one is watched afresh.
  watching_ = false;
  asked_.reset();
  return Step::kSilent;
}

void LivenessWatch::answered(std::uint64_t id) {
  if (watching_ && asked_ && id == question_) asked_.reset();
}

void LivenessWatch::watch() { watching_ = true; }

void LivenessWatch::pause() {
  watching_ = false;
  asked_.reset();
  // Answers to anything asked so far no longer count.
  ++question_;
}

namespace {

// A tick every second: a page frozen right after an answer is noticed at
// most two ticks past the grace. Each question costs a message to the web
// process and back and the evaluation of a literal, in a world of its own so
// that the page's scripts neither see nor disturb it.
constexpr guint kTickMs = 1'000;
constexpr const char* kQuestion = "0";
constexpr const char* kWorld = "velmora-liveness";

struct Question {
  PageLiveness* liveness;
  std::uint64_t id;
  GCancellable* cancellable;  // owned reference
};

}  // namespace

PageLiveness::PageLiveness(WebKitWebView* view, std::chrono::milliseconds grace, std::function<void()> on_silent)
    : view_(view), on_silent_(std::move(on_silent)), watch_(grace), cancellable_(g_cancellable_new()) {
  // Kept on while the window is minimised. WebKit slows a hidden page's
  // timers and animations, but a script the host sends is run as soon as the
  // page's main thread is free, so a hidden page that is alive still answers
  // at once; and a frozen page holds its memory, its decoders and often the
  // sound device whether or not it is shown, and the user who brings the
  // window back should find the page already back, not a still spinner.
  timer_ = g_timeout_add(kTickMs, &PageLiveness::on_tick, this);
}

PageLiveness::~PageLiveness() {
  if (timer_) g_source_remove(timer_);
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
}

int PageLiveness::on_tick(void* data) {
  auto* self = static_cast<PageLiveness*>(data);
  guarded("page liveness", [&] {
    switch (self->watch_.tick()) {
      case LivenessWatch::Step::kWait:
        break;
      case LivenessWatch::Step::kAsk:
        self->ask();
        break;
      case LivenessWatch::Step::kSilent:
        self->on_silent_();
        break;
    }
  });
  return G_SOURCE_CONTINUE;
}

void PageLiveness::ask() {
  auto* question = new Question{this, watch_.question(), G_CANCELLABLE(g_object_ref(cancellable_))};
  webkit_web_view_evaluate_javascript(
      view_, kQuestion, -1, kWorld, nullptr, cancellable_,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* q = static_cast<Question*>(data);
        // Whatever came back, value or error, came from a web process that
        // took the message: that is the sign of life. The result is freed
        // either way.
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
          g_object_unref(value);
        if (error) g_error_free(error);
        if (!g_cancellable_is_cancelled(q->cancellable))
          guarded("page liveness: answer", [&] { q->liveness->watch_.answered(q->id); });
        g_object_unref(q->cancellable);
        delete q;
      },
      question);
}

}  // namespace velmora
