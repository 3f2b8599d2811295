#include "host/capture/chunked_encoding.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "host/capture/frame_feed.h"
#include "host/capture/helper_wait.h"
#include "host/capture/recording_target.h"

namespace host {
// One encoder and the reader of its stream, for a run of chunks a worker gives it. Its stream is
// read as it comes, so the encoder never waits for the joiner, and cut into its chunks.
class ChunkedEncoding::EncoderRun {
 public:
  explicit EncoderRun(ChunkedEncoding& owner)
      : owner_(owner), feed_(owner.encoding_.width, owner.encoding_.height) {}
  ~EncoderRun() {
    if (reader_.joinable()) reader_.join();
  }

  bool start() {
    if (!encoder_.start(chunkEncoderCommand(owner_.encoding_, owner_.chunkFrames_), true, true, encoderEnvironment())) {
      owner_.trouble(InputWrite::Closed, ChildExit{}, "cannot start " + owner_.encoding_.ffmpeg, {}, true);
      return false;
    }
    reader_ = std::thread([this] { read(); });
    return true;
  }

  // Chunk k's frames into the encoder. False when they did not all go in.
  bool feed(long k, Chunk& chunk) {
    {
      std::lock_guard<std::mutex> hold(owner_.lock_);
      fed_.push_back(k);
    }
    framesOfLast_ = 0;
    StopCount stops = nullptr;
    HelperLimits limits;
    for (int f = 0; f < chunk.frames; ++f) {
      if ((aborted_ = owner_.waitSettings(&stops, &limits))) break;
      sent_ = feed_.send(encoder_, chunk.rgb.data() + static_cast<std::size_t>(f) * kFullFrameBytes, stops, limits);
      if (sent_ != InputWrite::Written) break;
      ++framesOfLast_;
      std::lock_guard<std::mutex> hold(owner_.lock_);
      ++owner_.progress_;
    }
    std::vector<std::uint8_t>().swap(chunk.rgb);
    return !aborted_ && sent_ == InputWrite::Written;
  }

  // The encoder told that no more frames come and waited for. False after trouble.
  bool end() {
    encoder_.closeInput();
    StopCount stops = nullptr;
    HelperLimits limits;
    aborted_ = owner_.waitSettings(&stops, &limits) || aborted_;
    // One that took no frames for a while, or whose stream is no longer wanted, is not waited for.
    limits = limitsAfter(aborted_ && sent_ == InputWrite::Written ? InputWrite::Hung : sent_, limits);
    const ChildExit exit = encoder_.wait(stops, limits);
    reader_.join();
    const bool ok = !aborted_ && sent_ == InputWrite::Written && exit.ok();
    {
      // The chunks its stream had not finished: the last one is whole if the encoder ended well.
      std::lock_guard<std::mutex> hold(owner_.lock_);
      for (std::size_t i = reading_; i < fed_.size(); ++i) {
        const auto chunk = owner_.onTheWay_.find(fed_[i]);
        if (chunk == owner_.onTheWay_.end()) continue;
        chunk->second->ok = ok && i + 1 == fed_.size();
        chunk->second->done = true;
      }
      owner_.changed_.notify_all();
    }
    if (!ok && !aborted_) report(exit);
    return ok;
  }

 private:
  void read() {
    StreamCutter cutter(owner_.chunkFrames_);
    std::vector<std::uint8_t> buffer(1 << 20);
    while (true) {
      const long n = encoder_.readOutput(buffer.data(), buffer.size());
      if (n <= 0) break;
      {
        std::lock_guard<std::mutex> hold(owner_.lock_);
        ++owner_.progress_;
      }
      for (CutChunk& whole : cutter.take(buffer.data(), static_cast<std::size_t>(n))) {
        std::lock_guard<std::mutex> hold(owner_.lock_);
        if (Chunk* chunk = reading()) {
          chunk->encoded = std::move(whole);
          chunk->ok = chunk->done = true;
        }
        ++reading_;
        owner_.changed_.notify_all();
      }
    }
    CutChunk rest = cutter.rest();
    std::lock_guard<std::mutex> hold(owner_.lock_);
    Chunk* chunk = reading();
    if (chunk && !rest.stream.empty()) chunk->encoded = std::move(rest);
  }

  // The chunk the stream is at (under the owner's lock), or nullptr.
  Chunk* reading() {
    if (reading_ >= fed_.size()) return nullptr;
    const auto chunk = owner_.onTheWay_.find(fed_[reading_]);
    return chunk == owner_.onTheWay_.end() ? nullptr : chunk->second.get();
  }

  void report(const ChildExit& exit) {
    // The time of the frame it stopped at, in the show.
    const double at = fed_.empty() ? 0
                                   : static_cast<double>(fed_.back() * owner_.chunkFrames_ + framesOfLast_) /
                                         owner_.encoding_.fps;
    if (sent_ == InputWrite::Hung || sent_ == InputWrite::Stopped) {
      owner_.trouble(sent_, ChildExit{ChildExit::EndedHung, -1}, "the encoder stopped taking frames", encoder_.errors(), true);
    } else if (exit.how == ChildExit::Exited || exit.how == ChildExit::Signalled) {
      // It ended by itself: how it ended is what happened.
      owner_.trouble(InputWrite::Closed, exit,
                     at == 0 ? "the encoder ended before it took the first frame (" + exitText(exit) + ")"
                             : "the encoder ended after " + secondsText(at) + " (" + exitText(exit) + ")",
                     encoder_.errors(), false);
    } else {
      owner_.trouble(InputWrite::Stopped, exit, stepFailure("the encoder", exit), encoder_.errors(), true);
    }
  }

  ChunkedEncoding& owner_;
  FrameFeed feed_;
  ChildProcess encoder_;
  std::thread reader_;
  std::vector<long> fed_;    // the chunks given to it, in order (under the owner's lock)
  std::size_t reading_ = 0;  // of fed_: the chunk its stream is at (under the owner's lock)
  InputWrite sent_ = InputWrite::Written;
  bool aborted_ = false;
  long framesOfLast_ = 0;  // of the last chunk given, the frames it took
};

// The joiner's inputs, with the waits' settings of the chunk being joined.
class ChunkedEncoding::JoinerPipes : public JoinerInput {
 public:
  explicit JoinerPipes(ChildProcess& joiner) : joiner_(joiner) {}
  InputWrite picture(const std::uint8_t* data, std::size_t size) override {
    return joiner_.writeInput(data, size, stops, limits);
  }
  InputWrite sound(const std::uint8_t* data, std::size_t size) override {
    return joiner_.writeSecondInput(data, size, stops, limits);
  }
  void soundEnds() override { joiner_.closeSecondInput(); }

  StopCount stops = nullptr;
  HelperLimits limits;

 private:
  ChildProcess& joiner_;
};

ChunkedEncoding::~ChunkedEncoding() {
  if (workers_.empty() && !joining_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    schedule_.close();
    failed_ = abort_ = true;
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
  const int workerCount = std::max(1, workers);
  // The last 2N chunks of a recording whose length is known go each to a new encoder.
  long sharedFrom = LONG_MAX;
  if (encoding.expectedSeconds > 0) {
    const double frames = encoding.expectedSeconds * encoding.fps + 1;
    const auto chunks = static_cast<long>(std::ceil(frames / chunkFrames_));
    sharedFrom = std::max(0L, chunks - 2L * workerCount);
  }
  // A chunk is joined once its encoder began its next one, and a slow chunk holds back the
  // joining of those after it: room for four rounds, so that after a scene slow to encode the
  // encoders go on with the quicker one that follows.
  schedule_ = ChunkSchedule(workerCount, 4 * workerCount, sharedFrom);
  stops_ = stops;
  limits_ = limits;
  // The sound goes up to three seconds ahead of the picture (see joiner_feed.h): without a pipe
  // that holds four, the part takes none and the final step puts it in.
  sampleRate_ = std::max(0, sampleRate);
  if (sampleRate_ > 0 && pipeCapacityOnOffer() < static_cast<std::size_t>(sampleRate_) * 4 * 4) sampleRate_ = 0;
  joinerFeed_ = std::make_unique<JoinerFeed>(encoding.width, encoding.height, encoding.fps, sampleRate_);
  joiner_.setRole("the joiner");
  if (!joiner_.start(chunkJoinerCommand(encoding, videoPath, sampleRate_), true, false, {}, sampleRate_ > 0))
    return false;
  filling_ = std::make_unique<Chunk>();
  filling_->rgb.resize(static_cast<std::size_t>(chunkFrames_) * kFullFrameBytes);
  for (int i = 0; i < workerCount; ++i) workers_.emplace_back([this, i] { work(i); });
  joining_ = std::thread([this] { join(); });
  return true;
}

void ChunkedEncoding::takeSound(const std::int16_t* samples, std::size_t frames) {
  if (sampleRate_ > 0) joinerFeed_->takeSound(samples, frames);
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
  // The stop's grace starts again at each chunk joined; the quiet time at each frame taken or
  // piece of stream read.
  WaitRule rule(stops_, limits_);
  long joinedBefore = schedule_.joinedCount(), progressBefore = progress_;
  while (waitForRoom && !failed_ && !schedule_.hasRoom()) {
    changed_.wait_for(hold, std::chrono::milliseconds(50));
    if (schedule_.joinedCount() != joinedBefore) rule.progressed();
    else if (progress_ != progressBefore) rule.alive();
    joinedBefore = schedule_.joinedCount();
    progressBefore = progress_;
    const WaitRule::Verdict verdict = rule.check();
    if (verdict != WaitRule::Verdict::Wait) {
      hold.unlock();
      const InputWrite kind = verdict == WaitRule::Verdict::Stopped ? InputWrite::Stopped : InputWrite::Hung;
      trouble(kind, ChildExit{ChildExit::EndedHung, -1}, "the encoder stopped taking frames", {}, true);
      return kind;
    }
  }
  if (failed_) return failure_;
  onTheWay_[schedule_.submit()] = std::move(filling_);
  filling_ = std::move(next);
  if (last) schedule_.close();  // with the chunk, so that whoever sees it sees that it is the last
  changed_.notify_all();
  return InputWrite::Written;
}

void ChunkedEncoding::work(int worker) {
  std::unique_ptr<EncoderRun> run;
  // Its own encoder starts at once, ready when its first chunk comes.
  if (schedule_.hasOwnRun(worker)) {
    run = std::make_unique<EncoderRun>(*this);
    if (!run->start()) return;
  }
  while (true) {
    ChunkSchedule::Turn turn;
    Chunk* chunk = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return failed_ || (turn = schedule_.next(worker)).kind != ChunkSchedule::Turn::Wait; });
      // After a failure no chunk is started; the ones being encoded are finished (all before the
      // failing one go into the part).
      if (failed_ || turn.kind == ChunkSchedule::Turn::Done) break;
      chunk = onTheWay_[turn.chunk].get();
    }
    if (!run) {
      run = std::make_unique<EncoderRun>(*this);
      if (!run->start()) return;
    }
    const bool fed = run->feed(turn.chunk, *chunk);
    if (!fed || turn.endsRun) {
      const bool ok = run->end();
      run.reset();
      if (!ok) return;
    }
  }
  if (run) run->end();
}

void ChunkedEncoding::join() {
  JoinerPipes pipes(joiner_);
  for (long k = 0;; ++k) {
    Chunk* chunk = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return abort_ || onTheWay_.count(k) > 0 || schedule_.closed() || failed_; });
      if (abort_ || onTheWay_.count(k) == 0) break;
      chunk = onTheWay_[k].get();
    }
    // A chunk is joined whole; one that failed ends the part before it.
    CutChunk encoded;
    bool allSound = false;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return abort_ || chunk->done; });
      if (abort_ || !chunk->ok) return;
      encoded = std::move(chunk->encoded);
      pipes.stops = stops_;
      pipes.limits = limits_;
      // One of the last two chunks (the last ones are whole only once their encoders were told
      // that no more come, so the show has ended by then).
      allSound = schedule_.amongLastTwo(k);
    }
    const InputWrite written = joinerFeed_->chunk(encoded, allSound, pipes);
    if (written != InputWrite::Written) {
      joinerFailed(written, static_cast<double>(k) * chunkFrames_ / encoding_.fps, pipes);
      return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    onTheWay_.erase(k);
    schedule_.joined();
    changed_.notify_all();
  }
  // Every chunk joined: the sound has gone whole unless there was trouble.
  std::lock_guard<std::mutex> hold(lock_);
  soundWhole_ = sampleRate_ > 0 && joinerFeed_->soundEnded() && !abort_ && !failed_;
}

void ChunkedEncoding::joinerFailed(InputWrite written, double seconds, const JoinerPipes& pipes) {
  const std::string input = joinerFeed_->failedOnSound() ? "sound" : "frames";
  if (written != InputWrite::Closed) {
    trouble(written, ChildExit{ChildExit::EndedHung, -1}, "the joiner stopped taking " + input, joiner_.errors(), true);
    return;
  }
  // It closed the input: it ended, or it lives on without it and is ended.
  const ChildExit exit = joiner_.wait(pipes.stops, pipes.limits);
  const bool byItself = exit.how == ChildExit::Exited || exit.how == ChildExit::Signalled;
  trouble(written, exit,
          byItself ? "the joiner ended after " + secondsText(seconds) + " (" + exitText(exit) + ")"
                   : "the joiner stopped taking " + input + " after " + secondsText(seconds) + " and had to be ended",
          joiner_.errors(), true);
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

bool ChunkedEncoding::waitSettings(StopCount* stops, HelperLimits* limits) {
  std::lock_guard<std::mutex> hold(lock_);
  *stops = stops_;
  *limits = limits_;
  return abort_;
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
    schedule_.close();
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
  if (!failed_ && schedule_.submitted() == 0) return ChildExit{};
  if (!failed_ && !exit.ok()) {
    failed_ = true;
    failedExit_ = exit;
    problem_ = stepFailure("the joiner", exit);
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
