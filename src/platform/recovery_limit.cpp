/*
 * Keeps a sliding window of admitted times, oldest first, so expired ones are dropped from the
 * front before the rest are counted.
 */
#include "platform/recovery_limit.hpp"

#include <utility>

namespace velmora {

RecoveryLimit::RecoveryLimit(std::size_t most, Clock::duration window, Now now)
    : most_(most), window_(window), now_(std::move(now)) {}

bool RecoveryLimit::admit() {
  const Clock::time_point now = now_();
  while (!admitted_.empty() && now - admitted_.front() >= window_) admitted_.pop_front();
  if (admitted_.size() >= most_) return false;
  admitted_.push_back(now);
  return true;
}

}  // namespace velmora
