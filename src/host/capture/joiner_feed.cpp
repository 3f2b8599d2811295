/*
 * Turns cut chunks of H.264 and the show's samples into the joiner's two byte streams. chunk()
 * lets the sound go first, through soundAhead() and soundUpTo(), then writes each frame behind its
 * header, and gives up at the first write that fails. framesJoined_ runs on from chunk to chunk
 * and sets both the frame numbers and how far the sound may go, so chunks must come in the show's
 * order. takeSound() fills the queue under a lock that is not held during writes.
 */
#include "host/capture/joiner_feed.h"

#include <algorithm>
#include <array>
#include <climits>

namespace host {
namespace {

// The joiner reads the frames in IVF's framing so that it takes them as they are instead of
// looking for their ends in the stream byte by byte again (half its processor time).
std::vector<std::uint8_t> ivfFileHeader(int width, int height, int fps) {
  // Bytes 6 and 7 hold the header's length, 32: these 12 bytes and the 20 put below, low byte
  // first.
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

// soundAhead() divides by fps, so it is at least 1; a negative rate counts as no sound.
JoinerFeed::JoinerFeed(int width, int height, int fps, int sampleRate)
    : width_(width), height_(height), fps_(std::max(1, fps)), sampleRate_(std::max(0, sampleRate)) {}

void JoinerFeed::takeSound(const std::int16_t* samples, std::size_t frames) {
  if (sampleRate_ <= 0) return;
  std::lock_guard<std::mutex> hold(soundLock_);
  for (std::size_t i = 0; i < frames * 2; ++i) {
    const auto v = static_cast<std::uint16_t>(samples[i]);
    sound_.push_back(static_cast<std::uint8_t>(v));
    sound_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
}

InputWrite JoinerFeed::soundUpTo(std::int64_t frames, JoinerInput& to) {
  std::vector<std::uint8_t> piece;
  {
    std::lock_guard<std::mutex> hold(soundLock_);
    const std::size_t waiting = sound_.size() - soundRead_;
    // Whole stereo frames of 4 bytes; a limit already passed gives 0, not a negative count.
    const auto bytes = static_cast<std::size_t>(std::clamp<std::int64_t>(frames - soundGiven_, 0, waiting / 4)) * 4;
    const auto from = sound_.begin() + static_cast<std::ptrdiff_t>(soundRead_);
    piece.assign(from, from + static_cast<std::ptrdiff_t>(bytes));
    // Counted before the write, so a piece whose write fails is not offered again.
    soundRead_ += bytes;
    soundGiven_ += static_cast<std::int64_t>(bytes / 4);
    // What was given is dropped now and then, not at every frame.
    if (soundRead_ >= (1u << 20) && soundRead_ * 2 >= sound_.size()) {
      // At least half the buffer is spent here, so the erase moves no more bytes than it drops.
      sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(soundRead_));
      soundRead_ = 0;
    }
  }
  return piece.empty() ? InputWrite::Written : to.sound(piece.data(), piece.size());
}

InputWrite JoinerFeed::soundAhead(bool all, JoinerInput& to) {
  if (sampleRate_ <= 0 || soundEnded_) return InputWrite::Written;
  // At 48000 Hz and 30 fps, frame 0 lets sound go up to 1600 + 96000 = 97600 frames, and each
  // later frame 1600 more.
  const std::int64_t upTo = all ? INT64_MAX
                                : (static_cast<std::int64_t>(framesJoined_) + 1) * sampleRate_ / fps_ +
                                      2 * static_cast<std::int64_t>(sampleRate_);
  const InputWrite written = soundUpTo(upTo, to);
  if (written != InputWrite::Written) {
    failedOnSound_ = true;
    return written;
  }
  if (all) {
    to.soundEnds();
    soundEnded_ = true;
  }
  return InputWrite::Written;
}

InputWrite JoinerFeed::chunk(const CutChunk& chunk, bool allSound, JoinerInput& to) {
  InputWrite written = soundAhead(allSound, to);
  if (written != InputWrite::Written) return written;
  // Anything before the first delimiter goes with the first frame.
  std::vector<std::uint32_t> starts = chunk.frameStarts;
  if (starts.empty() || starts[0] != 0) starts.insert(starts.begin(), 0);
  const std::vector<std::uint8_t>& stream = chunk.stream;
  std::vector<std::uint8_t> head;
  for (std::size_t f = 0; f < starts.size() && !stream.empty(); ++f) {
    // Once all the sound has gone, this returns at once.
    if ((written = soundAhead(false, to)) != InputWrite::Written) return written;
    // The file header goes once in the feed's life, in one write with the first frame's header.
    if (!headerSent_) head = ivfFileHeader(width_, height_, fps_);
    headerSent_ = true;
    const std::size_t begin = starts[f], end = f + 1 < starts.size() ? starts[f + 1] : stream.size();
    const auto frameHead = ivfFrameHeader(end - begin, static_cast<std::uint64_t>(framesJoined_++));
    head.insert(head.end(), frameHead.begin(), frameHead.end());
    written = to.picture(head.data(), head.size());
    head.clear();
    if (written == InputWrite::Written) written = to.picture(stream.data() + begin, end - begin);
    if (written != InputWrite::Written) return written;
  }
  return InputWrite::Written;
}

}  // namespace host
