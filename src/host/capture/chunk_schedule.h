#pragma once
// Which chunk of a recording each worker encodes, and how many chunks may be on their way (taken
// from the show, not yet joined). Chunk k goes to worker k mod N, through one encoder whose rate
// control carries on from its earlier chunks, so that a chunk's bytes depend on N alone. From
// `sharedFrom` on (the last 2N chunks of a recording whose length is known) each chunk goes to a
// new encoder in whichever worker asks first, so that at the end no worker waits for one that
// still has slower chunks before it. No threads here: the caller holds its lock.
#include <climits>
#include <vector>

namespace host {

class ChunkSchedule {
 public:
  ChunkSchedule(int workers, int maxOnTheWay, long sharedFrom = LONG_MAX);

  // Chunks from the show.
  bool hasRoom() const { return submitted_ - joined_ < maxOnTheWay_; }
  long submit() { return submitted_++; }
  void close() { closed_ = true; }  // no more come
  void joined() { ++joined_; }
  long submitted() const { return submitted_; }
  long joinedCount() const { return joined_; }
  bool closed() const { return closed_; }
  // One of the last two chunks of a closed recording.
  bool amongLastTwo(long chunk) const { return closed_ && chunk + 2 >= submitted_; }

  // A worker's next chunk. Wait: it is not there yet; Done: none comes. `endsRun`: the encoder
  // that takes it takes no more after it (the next chunk goes to a new one).
  struct Turn {
    enum Kind { Wait, Encode, Done } kind = Wait;
    long chunk = -1;
    bool endsRun = false;
  };
  Turn next(int worker);
  // The worker has chunks of its own before the shared ones (its encoder can start at once).
  bool hasOwnRun(int worker) const { return worker < sharedFrom_; }

 private:
  int workers_, maxOnTheWay_;
  long sharedFrom_;
  long submitted_ = 0, joined_ = 0, nextShared_;
  bool closed_ = false;
  std::vector<long> own_;  // each worker's next chunk of its own
};

}  // namespace host
