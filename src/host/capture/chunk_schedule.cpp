/*
 * Steps each worker through its own chunk numbers until `sharedFrom_`, then hands out the rest
 * from one common counter.
 */
#include "host/capture/chunk_schedule.h"

#include <algorithm>

namespace host {

ChunkSchedule::ChunkSchedule(int workers, int maxOnTheWay, long sharedFrom)
    : workers_(std::max(1, workers)), maxOnTheWay_(std::max(1, maxOnTheWay)), sharedFrom_(std::max(0L, sharedFrom)),
      nextShared_(sharedFrom_) {
  for (int w = 0; w < workers_; ++w) own_.push_back(w);
}

ChunkSchedule::Turn ChunkSchedule::next(int worker) {
  Turn turn;
  long& own = own_[static_cast<std::size_t>(worker)];
  const bool inOwnRun = own < sharedFrom_;
  long& chunk = inOwnRun ? own : nextShared_;
  if (chunk >= submitted_) {
    turn.kind = closed_ ? Turn::Done : Turn::Wait;
    return turn;
  }
  turn.kind = Turn::Encode;
  turn.chunk = chunk;
  chunk += inOwnRun ? workers_ : 1;
  // `own` has stepped on already: with 3 workers and `sharedFrom_` 7, worker 1's chunk 4 ends its
  // run, since 7 is shared.
  turn.endsRun = !inOwnRun || own >= sharedFrom_;
  return turn;
}

}  // namespace host
