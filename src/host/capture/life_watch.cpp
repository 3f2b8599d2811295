/*
 * Compares the group's running totals with those kept from the last measured look.
 */
#include "host/capture/life_watch.h"

namespace host {

LifeWatch::Look LifeWatch::look() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastLook_ < std::chrono::milliseconds(100)) return {};
  lastLook_ = now;
  const GroupActivity activity = groupActivity(group_);
  Look seen;
  // Work falling to -1 when the group is gone still shows as life, once.
  if (activity_ != kNotSeen) seen = {activity.work != activity_, activity.written > written_};
  activity_ = activity.work;
  written_ = activity.written;
  return seen;
}

}  // namespace host
