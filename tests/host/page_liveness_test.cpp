/*
 * Replays timed scripts of events against LivenessWatch, which asks a page for a sign of life and
 * reports silence when the answer is overdue. A fake clock is set to each event's time before the
 * event is delivered, so no test really waits. Ticks are checked against the step they should
 * return, and the ids of the questions asked are kept so that a later answer can name an old one.
 */
#include "platform/page_liveness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Step = LivenessWatch::Step;

// One thing that happens to the watch, at a time since the start.
struct Event {
  enum Kind { kTick, kAnswer, kWatch, kPause } kind;
  std::chrono::milliseconds at;
  // A tick written without an expectation must return kWait, so the bare ticks in the scripts are
  // checks too.
  Step expected = Step::kWait;  // of a tick
  int asked = 0;                // of an answer: which question (1 = the first asked), counting every page's
};

Event tick(std::chrono::milliseconds at, Step expected = Step::kWait) { return {Event::kTick, at, expected}; }
Event answer(std::chrono::milliseconds at, int asked) { return {Event::kAnswer, at, Step::kWait, asked}; }
Event watch(std::chrono::milliseconds at) { return {Event::kWatch, at}; }
Event pause(std::chrono::milliseconds at) { return {Event::kPause, at}; }

struct Case {
  std::string name;
  std::vector<Event> events;  // the watch is watching a page from the start
};

class LivenessCases : public testing::TestWithParam<Case> {};

TEST_P(LivenessCases, SaysSilentOnlyAfterTheGraceWithoutAnAnswer) {
  // An hour past the clock's epoch, so that a zero time point cannot pass for the start.
  const LivenessWatch::Clock::time_point start{std::chrono::hours(1)};
  LivenessWatch::Clock::time_point now = start;
  // The lambda reads `now` by reference, so assigning to it moves the watch's time; `now` is
  // declared first and therefore outlives the watch.
  LivenessWatch watch(10s, [&now] { return now; });
  watch.watch();
  std::vector<std::uint64_t> asked;
  for (const Event& e : GetParam().events) {
    now = start + e.at;
    switch (e.kind) {
      case Event::kTick: {
        Step step = watch.tick();
        EXPECT_EQ(step, e.expected) << "tick at " << e.at.count() << " ms";
        // The id is read right after kAsk, while it names the question just asked; ids are kept
        // across page changes.
        if (step == Step::kAsk) asked.push_back(watch.question());
        break;
      }
      case Event::kAnswer:
        // Numbers start at 1, so answer(15s, 1) replays asked[0] even when a second question is
        // out. The bound stops a script that answers a question not yet asked from reading past
        // the end.
        ASSERT_LE(static_cast<std::size_t>(e.asked), asked.size()) << "answer at " << e.at.count() << " ms";
        watch.answered(asked[static_cast<std::size_t>(e.asked) - 1]);
        break;
      case Event::kWatch:
        watch.watch();
        break;
      case Event::kPause:
        watch.pause();
        break;
    }
  }
}

// The grace runs from the question and its end is inclusive: asked at 2s, the watch still waits at
// 11'999ms and says silent at 12s. After a pause or a reported silence watch() starts afresh, but
// with a question out it changes nothing: asked at 0s and watched again at 5s, the page is silent
// at 10s. The last argument names each run after its case, so gtest needs those names unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    LivenessWatch, LivenessCases,
    testing::Values(Case{"a_page_that_answers_is_asked_at_every_tick",
                         {tick(0s, Step::kAsk), answer(10ms, 1), tick(2s, Step::kAsk), answer(2'010ms, 2),
                          tick(4s, Step::kAsk), answer(4'010ms, 3), tick(6s, Step::kAsk)}},
                    // One question at a time: the age of the one out is how long the page
                    // has been silent.
                    Case{"frozen_right_after_an_answer",
                         {tick(0s, Step::kAsk), answer(10ms, 1), tick(2s, Step::kAsk), tick(4s), tick(6s), tick(8s),
                          tick(10s), tick(11'999ms), tick(12s, Step::kSilent)}},
                    Case{"a_page_busy_for_five_seconds_is_left_alone",
                         {tick(0s, Step::kAsk), tick(2s), tick(4s), answer(5s, 1), tick(6s, Step::kAsk),
                          answer(6'010ms, 2), tick(8s, Step::kAsk), tick(10s), tick(12s), tick(14s), tick(16s),
                          tick(17'999ms)}},
                    Case{"an_answer_just_inside_the_grace",
                         {tick(0s, Step::kAsk), tick(9'999ms), answer(9'999ms, 1), tick(10s, Step::kAsk),
                          tick(19'999ms), tick(20s, Step::kSilent)}},
                    Case{"silent_is_said_once_until_the_next_page",
                         {tick(0s, Step::kAsk), tick(10s, Step::kSilent), tick(12s), tick(30s), answer(31s, 1),
                          tick(32s), watch(33s), tick(34s, Step::kAsk)}},
                    Case{"nothing_is_asked_while_paused",
                         {pause(0s), tick(0s), tick(2s), tick(20s), watch(21s), tick(22s, Step::kAsk), tick(31'999ms),
                          tick(32s, Step::kSilent)}},
                    // The question to the page that ended is forgotten with it; a late
                    // answer from there does not speak for the new page.
                    Case{"a_new_page_is_asked_afresh",
                         {tick(0s, Step::kAsk), tick(8s), pause(9s), tick(10s), tick(12s), watch(13s),
                          tick(14s, Step::kAsk), answer(15s, 1), tick(16s), tick(23'999ms), tick(24s, Step::kSilent)}},
                    Case{"an_answer_to_an_older_question_of_the_same_page",
                         {tick(0s, Step::kAsk), answer(1s, 1), tick(2s, Step::kAsk), answer(3s, 1), tick(4s),
                          tick(12s, Step::kSilent)}},
                    Case{"watching_again_keeps_the_question_out",
                         {tick(0s, Step::kAsk), watch(5s), tick(6s), tick(10s, Step::kSilent)}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora
