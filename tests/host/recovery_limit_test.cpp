/*
 * Drives a sliding-window limiter through scripted attempts without any real waiting. A case gives
 * a limit, a window and a list of timed attempts; the one test body moves a fake clock to each
 * attempt and compares the limiter's answer with the expected one. The attempts of a case share
 * one limiter, so what was admitted earlier counts against what comes later.
 */
#include "platform/recovery_limit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

struct Attempt {
  std::chrono::milliseconds at;  // since the first attempt
  bool admitted;
};

struct Case {
  std::string name;
  std::size_t most;
  std::chrono::milliseconds window;
  std::vector<Attempt> attempts;
};

class RecoveryLimitCases : public testing::TestWithParam<Case> {};

TEST_P(RecoveryLimitCases, AdmitsAtMostSoManyWithinTheWindow) {
  const Case& c = GetParam();
  const RecoveryLimit::Clock::time_point start{std::chrono::hours(1)};
  RecoveryLimit::Clock::time_point now = start;
  // The limiter reads the time through this lambda, which holds `now` by reference, so assigning
  // `now` in the loop is all that moves its clock.
  RecoveryLimit limit(c.most, c.window, [&now] { return now; });
  for (const Attempt& attempt : c.attempts) {
    now = start + attempt.at;
    EXPECT_EQ(limit.admit(), attempt.admitted) << "at " << attempt.at.count() << " ms";
  }
}

// In `the_window_slides` the admission at 0 s still counts at 59.999 s but no longer at exactly 60
// s. The attempt at 60 s takes its place, so 60.5 s is refused until the admission at 1 s drops
// out at 61 s.
INSTANTIATE_TEST_SUITE_P(
    RecoveryLimit, RecoveryLimitCases,
    testing::Values(
        Case{"within_the_limit", 3, 60s, {{0s, true}, {10s, true}, {20s, true}}},
        Case{"one_past_the_limit_is_refused", 3, 60s, {{0s, true}, {1s, true}, {2s, true}, {3s, false}}},
        Case{"a_burst_at_one_instant", 3, 60s, {{0s, true}, {0s, true}, {0s, true}, {0s, false}}},
        Case{"the_window_slides",
             3,
             60s,
             {{0s, true}, {1s, true}, {2s, true}, {59'999ms, false}, {60s, true}, {60'500ms, false}, {61s, true}}},
        // Were the refusal at 30 s noted, the window ending at 60 s would
        // still be full.
        Case{"a_refusal_is_not_noted", 3, 60s, {{0s, true}, {1s, true}, {2s, true}, {30s, false}, {60s, true}}},
        Case{"steady_recoveries_spaced_wider_than_the_limit",
             3,
             60s,
             {{0s, true}, {25s, true}, {50s, true}, {75s, true}, {100s, true}, {125s, true}}},
        Case{"a_limit_of_none", 0, 60s, {{0s, false}, {120s, false}}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora
