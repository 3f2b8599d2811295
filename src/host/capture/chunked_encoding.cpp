#include "host/capture/chunked_encoding.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>

#include "host/capture/recording_target.h"

namespace host {

FrameFeed::FrameFeed(int width, int height) {
  if (width > 0) sized_ = std::make_unique<SizedFrames>(width, height);
  else yuv_.resize(kDoubledFrameBytes);
}

InputWrite FrameFeed::send(ChildProcess& encoder, const std::uint8_t* rgb, StopCount stops, const HelperLimits& limits) {
  const std::uint8_t* out = yuv_.data();
  std::size_t bytes = yuv_.size();
  if (sized_) {
    out = sized_->convert(rgb);
    bytes = sized_->bytes();
  } else {
    toYuv420Doubled(rgb, yuv_.data());
  }
  // The sized frames come from two buffers by turns: one is made again only after the next frame
  // went in whole.
  const bool byReference = sized_ && bytes > 2 * encoder.inputCapacity() + 8192;
  return encoder.writeInput(out, bytes, stops, limits, byReference);
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// The bytes a pipe of ours can hold (the system may refuse the megabyte that helpers' inputs ask).
std::size_t pipeCapacityOnOffer() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  const int capacity = fcntl(fds[1], F_GETPIPE_SZ);
  close(fds[0]);
  close(fds[1]);
  return capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
}

}  // namespace

ChunkedEncoding::~ChunkedEncoding() {
  if (workers_.empty() && !joining_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = failed_ = abort_ = true;
    limits_.quiet = std::chrono::milliseconds(0);
    changed_.notify_all();
  }
  for (auto& worker : workers_) worker.join();
  if (joining_.joinable()) joining_.join();
}

bool ChunkedEncoding::start(const EncoderSettings& encoding, const std::string& videoPath, int workers, StopCount stops,
                            const HelperLimits& limits, int sampleRate) {
  encoding_ = encoding;
  chunkFrames_ = std::max(1, encoding.fps);
  // A chunk is joined once its encoder began its next one, and a slow chunk holds back the
  // joining of those after it: room for four rounds, so that after a scene slow to encode the
  // encoders go on with the quicker one that follows.
  maxChunks_ = 4 * std::max(1, workers);
  workerCount_ = std::max(1, workers);
  // Chunk k goes to encoder k mod N, whose rate control carries on from its earlier chunks, so
  // that the chunk's bytes depend on N alone. At the end some encoders would wait for one that
  // still has slower chunks before it: the last 2N chunks of a recording whose length is known
  // go each to a new encoder (nothing carried on) in whichever worker is free.
  if (encoding.expectedSeconds > 0) {
    const double frames = encoding.expectedSeconds * encoding.fps + 1;
    const auto chunks = static_cast<long>(std::ceil(frames / chunkFrames_));
    sharedFrom_ = std::max(0L, chunks - 2 * workerCount_);
  }
  nextShared_ = sharedFrom_;
  stops_ = stops;
  limits_ = limits;
  // The sound goes up to three seconds ahead of the picture (see join): without a pipe that
  // holds four, the part takes none and the final step puts it in.
  sampleRate_ = std::max(0, sampleRate);
  if (sampleRate_ > 0 && pipeCapacityOnOffer() < static_cast<std::size_t>(sampleRate_) * 4 * 4) sampleRate_ = 0;
  if (!joiner_.start(chunkJoinerCommand(encoding, videoPath, sampleRate_), true, false, {}, sampleRate_ > 0))
    return false;
  filling_ = std::make_unique<Chunk>();
  filling_->rgb.resize(static_cast<std::size_t>(chunkFrames_) * kFullFrameBytes);
  for (int i = 0; i < workerCount_; ++i) workers_.emplace_back([this, i] { work(i); });
  joining_ = std::thread([this] { join(); });
  return true;
}

InputWrite ChunkedEncoding::write(const std::uint8_t* rgb) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (failed_) return failure_;
  }
  Chunk& chunk = *filling_;
  std::copy(rgb, rgb + kFullFrameBytes, chunk.rgb.begin() + static_cast<std::ptrdiff_t>(chunk.frames) * kFullFrameBytes);
  if (++chunk.frames < chunkFrames_) return InputWrite::Written;
  return submit(true, false);
}

InputWrite ChunkedEncoding::submit(bool waitForRoom, bool last) {
  auto next = std::make_unique<Chunk>();
  if (waitForRoom) next->rgb.resize(static_cast<std::size_t>(chunkFrames_) * kFullFrameBytes);
  std::unique_lock<std::mutex> hold(lock_);
  // A stop while the chunks stand still: given up after the grace time, or at a second stop.
  // Without a stop, after the helpers' quiet time without a frame taken or a stream read.
  const int seenAtStart = stops_ ? stops_() : 0;
  SteadyClock::time_point stoppedAt{}, movedAt = SteadyClock::now();
  long joinedBefore = joined_, progressBefore = progress_;
  while (waitForRoom && !failed_ && static_cast<int>(onTheWay_.size()) >= maxChunks_) {
    changed_.wait_for(hold, std::chrono::milliseconds(50));
    const auto now = SteadyClock::now();
    const int asked = stops_ ? stops_() - seenAtStart : 0;
    if (asked > 0 && (stoppedAt == SteadyClock::time_point{} || joined_ != joinedBefore)) stoppedAt = now;
    if (progress_ != progressBefore) movedAt = now;
    joinedBefore = joined_;
    progressBefore = progress_;
    const bool stopped = asked > 1 || (asked > 0 && now - stoppedAt >= limits_.grace);
    if (stopped || now - movedAt >= limits_.quiet) {
      hold.unlock();
      const InputWrite kind = stopped ? InputWrite::Stopped : InputWrite::Hung;
      trouble(kind, ChildExit{ChildExit::EndedHung, -1}, "the encoder stopped taking frames", {}, true);
      return kind;
    }
  }
  if (failed_) return failure_;
  filling_->index = submitted_++;
  onTheWay_[filling_->index] = std::move(filling_);
  filling_ = std::move(next);
  if (last) closed_ = true;  // with the chunk, so that whoever sees it sees that it is the last
  changed_.notify_all();
  return InputWrite::Written;
}

namespace {

// Finds where each frame of a raw H.264 stream starts: its access unit delimiter, a start code
// (00 00 01, which the stream holds nowhere else, or 00 00 00 01) and a NAL header of type 9.
// Fed the stream piece by piece.
class DelimiterScan {
 public:
  // Calls found(offset of the start code in `bytes`) for each delimiter from `from` on.
  template <typename Found>
  void scan(const std::vector<std::uint8_t>& bytes, std::size_t from, Found found) {
    for (std::size_t i = from; i < bytes.size(); ++i) {
      const std::uint8_t b = bytes[i];
      if (header_ && (b & 0x1f) == 9) found(i - 1 - static_cast<std::size_t>(lead_));
      header_ = b == 1 && zeros_ >= 2;
      if (header_) lead_ = std::min(zeros_, 3);
      zeros_ = b == 0 ? zeros_ + 1 : 0;
    }
  }

 private:
  int zeros_ = 0, lead_ = 2;
  bool header_ = false;
};

// The joiner reads the frames in IVF's framing (a 32-byte file header, then each frame's size and
// number before it), so that it takes them as they are instead of looking for their ends in the
// stream byte by byte again (half its processor time).
std::vector<std::uint8_t> ivfFileHeader(int width, int height, int fps) {
  std::vector<std::uint8_t> h = {'D', 'K', 'I', 'F', 0, 0, 32, 0, 'H', '2', '6', '4'};
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(static_cast<std::uint64_t>(width), 2);
  put(static_cast<std::uint64_t>(height), 2);
  put(static_cast<std::uint64_t>(fps), 4);  // the time base: 1/fps, a frame a tick
  put(1, 4);
  put(0, 8);  // the frame count (unknown) and a word unused
  return h;
}

std::array<std::uint8_t, 12> ivfFrameHeader(std::size_t bytes, std::uint64_t frame) {
  std::array<std::uint8_t, 12> h{};
  for (int i = 0; i < 4; ++i) h[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bytes >> (8 * i));
  for (int i = 0; i < 8; ++i) h[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(frame >> (8 * i));
  return h;
}

}  // namespace

void ChunkedEncoding::work(int worker) {
  if (!encode(worker, workerCount_, sharedFrom_)) return;
  // Then the chunks of the show's last seconds, one by one to whichever worker is free.
  while (true) {
    long k = 0;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return failed_ || closed_ || onTheWay_.count(nextShared_) > 0; });
      if (failed_ || onTheWay_.count(nextShared_) == 0) return;
      k = nextShared_++;
    }
    if (!encode(k, 1, k + 1)) return;
  }
}

bool ChunkedEncoding::encode(long first, long step, long end) {
  FrameFeed feed(encoding_.width, encoding_.height);
  auto settings = [&](StopCount* stops, HelperLimits* limits) {
    std::lock_guard<std::mutex> hold(lock_);
    *stops = stops_;
    *limits = limits_;
    return abort_;
  };
  ChildProcess encoder;
  if (!encoder.start(chunkEncoderCommand(encoding_, chunkFrames_), true, true, encoderEnvironment())) {
    trouble(InputWrite::Closed, ChildExit{}, "cannot start " + encoding_.ffmpeg, {}, true);
    return false;
  }
  // Its stream is read as it comes, so the encoder never waits for the joiner, and cut into its
  // chunks: a chunk is whole once the next one's first frame begins, or the stream ends.
  long reading = first;  // the chunk the stream is at
  std::thread reader([&] {
    std::vector<std::uint8_t> bytes, buffer(1 << 20);
    std::vector<std::uint32_t> starts;  // of the frames of the chunk being read, from its start
    DelimiterScan delimiters;
    long frame = 0;
    while (true) {
      const ssize_t n = read(encoder.outputFd(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      {
        std::lock_guard<std::mutex> hold(lock_);
        ++progress_;
      }
      const std::size_t from = bytes.size();
      bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
      // The chunks this piece ended: where each begins and ends in `bytes`, and its frames.
      struct Whole {
        std::size_t begin, end;
        std::vector<std::uint32_t> starts;
      };
      std::vector<Whole> ended;
      std::size_t chunkStart = 0;
      delimiters.scan(bytes, from, [&](std::size_t at) {
        if (frame++ == 0 || (frame - 1) % chunkFrames_ != 0) {
          starts.push_back(static_cast<std::uint32_t>(at - chunkStart));
          return;
        }
        ended.push_back({chunkStart, at, std::move(starts)});
        starts.assign(1, 0);
        chunkStart = at;
      });
      for (std::size_t i = 0; i < ended.size(); ++i) {
        // A chunk that is all but the end of what was read takes the bytes as they are (no copy
        // of a chunk that can be tens of megabytes); the rest starts the next one.
        std::vector<std::uint8_t> whole;
        const Whole& w = ended[i];
        if (i + 1 == ended.size() && w.begin == 0) {
          whole.swap(bytes);
          bytes.reserve(whole.size() + whole.size() / 4);
          bytes.assign(whole.begin() + static_cast<std::ptrdiff_t>(w.end), whole.end());
          whole.resize(w.end);
          chunkStart = 0;
        } else {
          whole.assign(bytes.begin() + static_cast<std::ptrdiff_t>(w.begin), bytes.begin() + static_cast<std::ptrdiff_t>(w.end));
        }
        std::lock_guard<std::mutex> hold(lock_);
        const auto chunk = onTheWay_.find(reading);
        if (chunk != onTheWay_.end()) {
          chunk->second->stream = std::move(whole);
          chunk->second->frameStarts = std::move(ended[i].starts);
          chunk->second->ok = chunk->second->done = true;
        }
        reading += step;
        changed_.notify_all();
      }
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(chunkStart));
    }
    std::lock_guard<std::mutex> hold(lock_);
    const auto chunk = onTheWay_.find(reading);
    if (chunk != onTheWay_.end() && !bytes.empty()) {
      chunk->second->stream = std::move(bytes);
      chunk->second->frameStarts = std::move(starts);
    }
  });
  StopCount stops = nullptr;
  HelperLimits limits;
  InputWrite sent = InputWrite::Written;
  bool aborted = false;
  long fed = -1;  // the last chunk given to the encoder
  long frames = 0;  // the frames it took in all
  for (long k = first; k < end; k += step) {
    Chunk* chunk = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return failed_ || closed_ || onTheWay_.count(k) > 0; });
      // After a failure no chunk is started; the ones being encoded are finished (all before the
      // failing one go into the part).
      if (failed_ || onTheWay_.count(k) == 0) break;
      chunk = onTheWay_[k].get();
    }
    fed = k;
    for (int f = 0; f < chunk->frames; ++f) {
      if ((aborted = settings(&stops, &limits))) break;
      sent = feed.send(encoder, chunk->rgb.data() + static_cast<std::size_t>(f) * kFullFrameBytes, stops, limits);
      if (sent != InputWrite::Written) break;
      ++frames;
      std::lock_guard<std::mutex> hold(lock_);
      ++progress_;
    }
    std::vector<std::uint8_t>().swap(chunk->rgb);
    if (aborted || sent != InputWrite::Written) break;
  }
  encoder.closeInput();
  aborted = settings(&stops, &limits) || aborted;
  // One that took no frames for a while, or whose stream is no longer wanted, is not waited for.
  if (aborted || sent == InputWrite::Hung || sent == InputWrite::Stopped) limits.quiet = std::chrono::milliseconds(0);
  const ChildExit exit = encoder.wait(stops, limits);
  reader.join();
  const bool ok = !aborted && sent == InputWrite::Written && exit.ok();
  {
    // The chunks its stream had not finished: the last one is whole if the encoder ended well.
    std::lock_guard<std::mutex> hold(lock_);
    for (long k = reading; k <= fed; k += step) {
      const auto chunk = onTheWay_.find(k);
      if (chunk == onTheWay_.end()) continue;
      chunk->second->ok = ok && k == fed;
      chunk->second->done = true;
    }
    changed_.notify_all();
  }
  if (!ok && !aborted) {
    // The time of the frame it stopped at, in the show.
    const long before = fed < 0 ? 0 : (fed - first) / step * chunkFrames_;
    const double at = fed < 0 ? 0 : static_cast<double>(fed * chunkFrames_ + frames - before) / encoding_.fps;
    if (sent == InputWrite::Hung || sent == InputWrite::Stopped) {
      trouble(sent, ChildExit{ChildExit::EndedHung, -1}, "the encoder stopped taking frames", encoder.errors(), true);
    } else if (exit.how == ChildExit::Exited || exit.how == ChildExit::Signalled) {
      // It ended by itself: how it ended is what happened.
      trouble(InputWrite::Closed, exit,
              at == 0 ? "the encoder ended before it took the first frame (" + exitText(exit) + ")"
                      : "the encoder ended after " + secondsText(at) + " (" + exitText(exit) + ")",
              encoder.errors(), false);
    } else {
      trouble(InputWrite::Stopped, exit, stepFailure("the encoder", exit), encoder.errors(), true);
    }
  }
  return ok;
}

void ChunkedEncoding::takeSound(const std::int16_t* samples, std::size_t frames) {
  if (sampleRate_ <= 0) return;
  std::lock_guard<std::mutex> hold(soundLock_);
  for (std::size_t i = 0; i < frames * 2; ++i) {
    const auto v = static_cast<std::uint16_t>(samples[i]);
    sound_.push_back(static_cast<std::uint8_t>(v));
    sound_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
}

InputWrite ChunkedEncoding::joinSound(std::int64_t frames, StopCount stops, const HelperLimits& limits) {
  std::vector<std::uint8_t> piece;
  {
    std::lock_guard<std::mutex> hold(soundLock_);
    const std::size_t waiting = sound_.size() - soundRead_;
    const auto bytes = static_cast<std::size_t>(std::clamp<std::int64_t>(frames - soundJoined_, 0, waiting / 4)) * 4;
    const auto from = sound_.begin() + static_cast<std::ptrdiff_t>(soundRead_);
    piece.assign(from, from + static_cast<std::ptrdiff_t>(bytes));
    soundRead_ += bytes;
    soundJoined_ += static_cast<std::int64_t>(bytes / 4);
    // What was given is dropped now and then, not at every frame.
    if (soundRead_ >= (1u << 20) && soundRead_ * 2 >= sound_.size()) {
      sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(soundRead_));
      soundRead_ = 0;
    }
  }
  return piece.empty() ? InputWrite::Written : joiner_.writeSecondInput(piece.data(), piece.size(), stops, limits);
}

void ChunkedEncoding::join() {
  bool soundEnded = false;
  long framesJoined = 0;
  for (long k = 0;; ++k) {
    Chunk* chunk = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return abort_ || onTheWay_.count(k) > 0 || closed_ || failed_; });
      if (abort_ || onTheWay_.count(k) == 0) break;
      chunk = onTheWay_[k].get();
    }
    // A chunk is joined whole; one that failed ends the part before it.
    std::vector<std::uint8_t> stream;
    std::vector<std::uint32_t> starts;
    StopCount stops = nullptr;
    HelperLimits limits;
    bool lastSound = false;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return abort_ || chunk->done; });
      if (abort_ || !chunk->ok) return;
      stream.swap(chunk->stream);
      starts.swap(chunk->frameStarts);
      stops = stops_;
      limits = limits_;
      // One of the last two chunks (the last ones are whole only once their encoders were told
      // that no more come, so the show has ended by then).
      lastSound = closed_ && k + 2 >= submitted_;
    }
    // The sound goes ahead of each frame, to two seconds past it (as far as the show has made it).
    // The joiner reads the input whose stream is behind in the part, and waits for it when it has
    // nothing there: a picture that went ahead of its sound would wait for sound that comes only
    // after it. Before the last two chunks all the sound goes, and its end, so that the joiner
    // does not wait for sound past the show's end either; what the part holds never depends on
    // when the pieces came (it interleaves them by their times).
    auto soundAhead = [&](bool all) {
      if (sampleRate_ <= 0 || soundEnded) return true;
      const std::int64_t upTo = all ? INT64_MAX
                                    : (static_cast<std::int64_t>(framesJoined) + 1) * sampleRate_ / encoding_.fps +
                                          2 * static_cast<std::int64_t>(sampleRate_);
      const InputWrite written = joinSound(upTo, stops, limits);
      if (written != InputWrite::Written) {
        trouble(written, ChildExit{ChildExit::EndedHung, -1}, "the encoder stopped taking frames", joiner_.errors(), true);
        return false;
      }
      if (all) {
        joiner_.closeSecondInput();
        soundEnded = true;
      }
      return true;
    };
    if (!soundAhead(lastSound)) return;
    // Its frames, each after its IVF header (and the file's first); anything before the first
    // delimiter goes with the first frame.
    if (starts.empty() || starts[0] != 0) starts.insert(starts.begin(), 0);
    std::vector<std::uint8_t> head = k == 0 ? ivfFileHeader(encoding_.width, encoding_.height, encoding_.fps)
                                            : std::vector<std::uint8_t>{};
    for (std::size_t f = 0; f < starts.size() && !stream.empty(); ++f) {
      if (!soundAhead(false)) return;
      const std::size_t begin = starts[f], end = f + 1 < starts.size() ? starts[f + 1] : stream.size();
      const auto frameHead = ivfFrameHeader(end - begin, static_cast<std::uint64_t>(framesJoined++));
      head.insert(head.end(), frameHead.begin(), frameHead.end());
      InputWrite written = joiner_.writeInput(head.data(), head.size(), stops, limits);
      head.clear();
      if (written == InputWrite::Written) written = joiner_.writeInput(stream.data() + begin, end - begin, stops, limits);
      if (written == InputWrite::Closed) {
        const ChildExit exit = joiner_.wait(stops, limits);
        trouble(written, exit, "the encoder ended after " + secondsText(static_cast<double>(k) * chunkFrames_ / encoding_.fps) +
                                   " (" + exitText(exit) + ")",
                joiner_.errors(), true);
        return;
      }
      if (written != InputWrite::Written) {
        trouble(written, ChildExit{ChildExit::EndedHung, -1}, "the encoder stopped taking frames", joiner_.errors(), true);
        return;
      }
    }
    std::lock_guard<std::mutex> hold(lock_);
    onTheWay_.erase(k);
    ++joined_;
    changed_.notify_all();
  }
  // Every chunk joined: the sound has gone whole unless there was trouble.
  std::lock_guard<std::mutex> hold(lock_);
  soundWhole_ = soundEnded && !abort_ && !failed_;
}

void ChunkedEncoding::trouble(InputWrite kind, const ChildExit& exit, const std::string& what, const std::string& errors,
                              bool abort) {
  std::lock_guard<std::mutex> hold(lock_);
  if (abort) abort_ = true;
  changed_.notify_all();
  if (failed_) return;
  failed_ = true;
  failure_ = kind;
  failedExit_ = exit;
  problem_ = what;
  errors_ = errors;
}

ChildExit ChunkedEncoding::finish(StopCount stops, const HelperLimits& limits, bool hung) {
  bool failed = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    failed = failed_;
  }
  if (!failed && filling_ && filling_->frames > 0) submit(false, true);
  {
    std::lock_guard<std::mutex> hold(lock_);
    stops_ = stops;
    limits_ = limits;
    if (hung) {
      limits_.quiet = std::chrono::milliseconds(0);
      abort_ = true;
    }
    closed_ = true;
    changed_.notify_all();
  }
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  if (joining_.joinable()) joining_.join();
  joiner_.closeInput();
  HelperLimits joinerLimits = limits;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (abort_) joinerLimits.quiet = std::chrono::milliseconds(0);
  }
  const ChildExit exit = joiner_.running() ? joiner_.wait(stops, joinerLimits) : ChildExit{};
  std::lock_guard<std::mutex> hold(lock_);
  // A joiner that got no chunk has nothing to write: how it ended says nothing.
  if (!failed_ && submitted_ == 0) return ChildExit{};
  if (!failed_ && !exit.ok()) {
    failed_ = true;
    failedExit_ = exit;
    problem_ = stepFailure("the encoder", exit);
    errors_ = joiner_.errors();
  }
  if (!failed_) errors_ = joiner_.errors();
  return failed_ ? failedExit_ : exit;
}

std::string ChunkedEncoding::problem() const {
  std::lock_guard<std::mutex> hold(lock_);
  return problem_;
}

bool ChunkedEncoding::soundWhole() const {
  std::lock_guard<std::mutex> hold(lock_);
  return soundWhole_ && !failed_;
}

std::string ChunkedEncoding::errors() const {
  std::lock_guard<std::mutex> hold(lock_);
  return errors_;
}

}  // namespace host
