// How often a page that keeps dying is brought back: at most `most` times
// within any `window` of time. Past that the page stays down, so a page that
// fails at every start does not load and die in a loop.
//
// Plain C++ with the clock handed in, so that it is tested without waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>

namespace velmora {

class RecoveryLimit {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  RecoveryLimit(std::size_t most, Clock::duration window, Now now = Clock::now);

  // Notes a recovery now and answers true while fewer than `most` were noted
  // within the window that ends now (one exactly `window` ago has left it).
  // A refused one is not noted.
  bool admit();

 private:
  std::size_t most_;
  Clock::duration window_;
  Now now_;
  std::deque<Clock::time_point> admitted_;
};

}  // namespace velmora
