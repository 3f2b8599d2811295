#pragma once
// The picture of a recording encoded by several encoders side by side: the frames are cut into
// chunks of a second, handed to the workers as the schedule says (chunk_schedule.h), each
// encoder's stream is cut back into its chunks (stream_cutter.h), and the joiner is fed the
// chunks one after another (joiner_feed.h) into the picture part. Which encoder takes which chunk
// depends on the number of workers alone, so the part is the same from run to run whatever the
// timing. The show only copies its frames into the chunk; the workers convert them to the frame
// size and hand them to their encoders. Here: the threads and what they share.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/child_process.h"
#include "host/capture/chunk_schedule.h"
#include "host/capture/encoder_settings.h"
#include "host/capture/joiner_feed.h"
#include "host/capture/stream_cutter.h"

namespace host {

class ChunkedEncoding {
 public:
  ChunkedEncoding() = default;
  ~ChunkedEncoding();  // ends whatever still runs
  ChunkedEncoding(const ChunkedEncoding&) = delete;
  ChunkedEncoding& operator=(const ChunkedEncoding&) = delete;

  // Starts the joiner writing `videoPath` and `workers` workers. False when the joiner cannot start.
  // With `sampleRate` (soundJoinedIn) the sound goes into the part too, ahead of the picture
  // (when the system's pipes hold enough of it; takesSound).
  bool start(const EncoderSettings& encoding, const std::string& videoPath, int workers, StopCount stops,
             const HelperLimits& limits, int sampleRate = 0);
  // Sound for the part (16-bit stereo), as the show makes it.
  bool takesSound() const { return sampleRate_ > 0; }
  void takeSound(const std::int16_t* samples, std::size_t frames);
  // Takes a scanned-out picture (320x200 8-bit RGB). Waits while four chunks an encoder are on
  // their way. Not Written once a helper failed (problem() says how), when a stop came and no
  // chunk was joined for the grace time, or when no encoder took a frame or wrote anything for
  // the quiet time.
  InputWrite write(const std::uint8_t* rgb);
  // The frames taken so far encoded and joined (`hung`: a helper stopped responding, so none is
  // waited for). How the picture step ended: the first helper's trouble, or the joiner's end.
  ChildExit finish(StopCount stops, const HelperLimits& limits, bool hung);
  // The first trouble in words ("the encoder ended after 12.0 s (exit status 1)"), or empty.
  std::string problem() const;
  // What the helper in trouble (or else the joiner) said.
  std::string errors() const;
  // After a finish without trouble: the part holds all the sound taken, after all the picture.
  bool soundWhole() const;

 private:
  struct Chunk {
    int frames = 0;
    std::vector<std::uint8_t> rgb;  // the frames, 320x200 RGB each
    CutChunk encoded;               // not yet joined
    bool done = false, ok = false;  // its stream is all there; whole
  };
  class EncoderRun;
  class JoinerPipes;

  // The chunk being filled goes to the workers (`waitForRoom`: once fewer are on their way);
  // `last`: no more come.
  InputWrite submit(bool waitForRoom, bool last);
  void work(int worker);  // the chunks the schedule gives the worker, each run through one encoder
  void join();
  // The first trouble is kept: no chunk is started after it, and the part ends before the chunk
  // that failed. With `abort` (a helper that hangs, a stop, the joiner gone) everything stops.
  void trouble(InputWrite kind, const ChildExit& exit, const std::string& what, const std::string& errors,
               bool abort);
  // The joiner did not take a chunk (`seconds`: the picture joined before it): the trouble, in
  // words true to what happened (it ended, had to be ended, or took no more while it lived).
  void joinerFailed(InputWrite written, double seconds, const JoinerPipes& pipes);
  // The stop requests and limits the helpers' waits take now; true once everything stops.
  bool waitSettings(StopCount* stops, HelperLimits* limits);

  EncoderSettings encoding_;
  int chunkFrames_ = 70;
  ChildProcess joiner_;
  std::unique_ptr<JoinerFeed> joinerFeed_;  // the joining thread's
  std::vector<std::thread> workers_;
  std::thread joining_;
  int sampleRate_ = 0;  // 0: no sound in the part

  mutable std::mutex lock_;  // all below
  std::condition_variable changed_;
  StopCount stops_ = nullptr;
  HelperLimits limits_;
  ChunkSchedule schedule_{1, 4};
  std::unique_ptr<Chunk> filling_;
  std::map<long, std::unique_ptr<Chunk>> onTheWay_;  // submitted, not yet joined
  long progress_ = 0;  // frames taken and pieces of stream read, by all the encoders
  bool failed_ = false, abort_ = false;
  InputWrite failure_ = InputWrite::Written;
  ChildExit failedExit_;
  std::string problem_, errors_;
  bool soundWhole_ = false;
};

}  // namespace host
