#pragma once
// The picture of a recording encoded by several encoders side by side: the frames are cut into
// chunks of a second, chunk k goes to encoder k mod N (one processor each, as many as there are
// processors), each encoder's stream is cut back into its chunks at their first frames' delimiters,
// and the joiner writes the chunks one after another into the picture part. Which encoder takes
// which chunk depends on N alone, so the part is the same from run to run whatever the timing.
// The show only copies its frames into the chunk; the workers convert them to the frame size and
// hand them to their encoders.
#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/child_process.h"
#include "host/capture/encoder_settings.h"
#include "host/capture/video_frames.h"

namespace host {

// Frames for an encoder's pipe: 640x400 (width 0) or a chosen size, converted from scanned-out
// pictures and written to the encoder's input. A sized frame over twice the pipe's size goes in
// by reference: its buffer is made again only after the next frame went in whole, so the encoder
// read all of it.
class FrameFeed {
 public:
  FrameFeed(int width, int height);
  InputWrite send(ChildProcess& encoder, const std::uint8_t* rgb, StopCount stops, const HelperLimits& limits);

 private:
  std::unique_ptr<SizedFrames> sized_;
  std::vector<std::uint8_t> yuv_;
};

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
    long index = 0;
    int frames = 0;
    std::vector<std::uint8_t> rgb;                  // the frames, 320x200 RGB each
    std::vector<std::uint8_t> stream;          // encoded, not yet joined
    std::vector<std::uint32_t> frameStarts;    // in the stream
    bool done = false, ok = false;                 // its stream is all there; whole
  };

  // The chunk being filled goes to the workers (`waitForRoom`: once fewer are on their way);
  // `last`: no more come.
  InputWrite submit(bool waitForRoom, bool last);
  void work(int worker);  // chunks worker, worker + N, ... through one encoder, then shared ones
  // Chunks first, first + step, ... before `end` through one encoder. False after trouble.
  bool encode(long first, long step, long end);
  void join();
  // The sound up to `frames` frames from the start (or all taken so far) to the joiner.
  InputWrite joinSound(std::int64_t frames, StopCount stops, const HelperLimits& limits);
  // The first trouble is kept: no chunk is started after it, and the part ends before the chunk
  // that failed. With `abort` (a helper that hangs, a stop, the joiner gone) everything stops.
  void trouble(InputWrite kind, const ChildExit& exit, const std::string& what, const std::string& errors,
               bool abort);

  EncoderSettings encoding_;
  int chunkFrames_ = 70;
  int maxChunks_ = 2;  // on their way at once
  long workerCount_ = 1;
  long sharedFrom_ = LONG_MAX;  // the first chunk that goes to whichever worker is free
  ChildProcess joiner_;
  std::vector<std::thread> workers_;
  std::thread joining_;

  mutable std::mutex lock_;  // all below
  std::condition_variable changed_;
  StopCount stops_ = nullptr;
  HelperLimits limits_;
  std::unique_ptr<Chunk> filling_;
  std::map<long, std::unique_ptr<Chunk>> onTheWay_;  // submitted, not yet joined
  long submitted_ = 0, joined_ = 0;
  long nextShared_ = LONG_MAX;  // the next of them a free worker takes
  long progress_ = 0;    // frames taken and pieces of stream read, by all the encoders
  bool closed_ = false;  // no more chunks come
  bool failed_ = false, abort_ = false;
  InputWrite failure_ = InputWrite::Written;
  ChildExit failedExit_;
  std::string problem_, errors_;
  bool soundWhole_ = false;

  int sampleRate_ = 0;  // 0: no sound in the part
  std::mutex soundLock_;  // the sound waiting for the joiner
  std::vector<std::uint8_t> sound_;  // little-endian samples, those from soundRead_ on not yet given
  std::size_t soundRead_ = 0;
  std::int64_t soundJoined_ = 0;     // frames given to the joiner
};

}  // namespace host
