// XM loader. Every size, count and offset from the file is checked against the data and the
// format's limits before use. A file that ends inside its sample data or its last instruments
// loads with what is there, as the reference players load it; one that ends earlier (in the
// header, a pattern, an instrument's envelopes or a sample header) is refused.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>

#include "kit/format/module.h"
#include "kit/format/xm.h"
#include "kit/host_seam.h"

namespace kit {
namespace {

constexpr std::uint32_t kMaxChannels = 64;
constexpr std::uint32_t kMaxPatterns = 256;
constexpr std::uint32_t kMaxInstruments = 128;
constexpr std::uint32_t kMaxSamples = 16;
constexpr std::uint32_t kStandardSampleHeader = 40;
// What a loaded module keeps, at most, per byte of its file: so with the file read whole, loading
// takes at most one more at its peak.
constexpr std::uint64_t kKeptPerFileByte = 2;

// Byte offsets of the file's fields, as the format lays them out.
namespace module_header {  // from the start of the file
constexpr std::size_t kName = 17;     // after "Extended Module: "
constexpr std::size_t kTracker = 38;  // after the name and a 0x1A byte
constexpr std::size_t kSize = 60;     // the header's size, counted from here
constexpr std::size_t kSongLength = 64, kRestart = 66, kChannels = 68, kPatterns = 70, kInstruments = 72;
constexpr std::size_t kFlags = 74, kSpeed = 76, kTempo = 78;
constexpr std::size_t kOrders = 80;
constexpr std::uint32_t kBeforeOrders = kOrders - kSize;  // header bytes before the order table
}  // namespace module_header
namespace pattern_header {  // from the start of each pattern
constexpr std::size_t kLength = 0, kRows = 5, kPackedSize = 7;
constexpr std::uint32_t kMinLength = 9;
}  // namespace pattern_header
namespace instrument_header {  // from the start of each instrument
constexpr std::size_t kLength = 0, kName = 4, kSampleCount = 27, kSampleHeaderSize = 29, kNoteSamples = 33;
constexpr std::size_t kVolumePoints = 129, kPanningPoints = 177, kVolumeCount = 225, kPanningCount = 226;
constexpr std::size_t kVolumeSustain = 227, kVolumeLoopStart = 228, kVolumeLoopEnd = 229;
constexpr std::size_t kPanningSustain = 230, kPanningLoopStart = 231, kPanningLoopEnd = 232;
constexpr std::size_t kVolumeType = 233, kPanningType = 234;
constexpr std::size_t kVibratoType = 235, kVibratoSweep = 236, kVibratoDepth = 237, kVibratoRate = 238;
constexpr std::size_t kFadeout = 239;
constexpr std::uint32_t kMinLength = 29;  // an instrument without samples ends after its count
// Up to the sample header size: a file that ends before it ends before the instrument's samples,
// which are then missing; one that ends after it and inside the header is refused.
constexpr std::uint32_t kCountsLength = 33;
constexpr std::uint32_t kFullLength = 243;
}  // namespace instrument_header
namespace sample_header {  // from the start of each sample header
constexpr std::size_t kLength = 0, kLoopStart = 4, kLoopLength = 8, kVolume = 12, kFinetune = 13, kType = 14;
constexpr std::size_t kPanning = 15, kRelativeNote = 16, kName = 18;
}  // namespace sample_header

// Bounds-checked little-endian reads from the file image.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t size() const { return size_; }
  bool has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
  std::uint8_t u8(std::size_t at) const { return at < size_ ? data_[at] : 0; }
  std::uint16_t u16(std::size_t at) const { return std::uint16_t(u8(at) | u8(at + 1) << 8); }
  std::uint32_t u32(std::size_t at) const {
    return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16;
  }
  std::string text(std::size_t at, std::size_t n) const {
    std::string s;
    for (std::size_t i = 0; i < n && has(at + i, 1); ++i) {
      char c = char(data_[at + i]);
      if (c == '\0') break;
      s += c;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  const std::uint8_t* at(std::size_t pos) const { return data_ + pos; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Where a refusal's words go; every part's reader returns fail(...) when it refuses the file.
struct Failure {
  std::string* error;
  bool fail(const std::string& what) const {
    if (error) *error = what;
    return false;
  }
};

std::string at(const char* what, std::size_t offset) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s (offset %zu)", what, offset);
  return buf;
}

Envelope readEnvelope(const Bytes& b, std::size_t points, std::size_t count, std::size_t sustain,
                      std::size_t loopStart, std::size_t loopEnd, std::size_t type) {
  Envelope env;
  env.count = std::min<std::uint32_t>(b.u8(count), kMaxEnvelopePoints);
  for (std::uint32_t i = 0; i < env.count; ++i) {
    std::uint16_t x = b.u16(points + 4 * i);
    if (i > 0 && x <= env.x[i - 1]) {  // positions must rise; keep the well-formed start
      env.count = i;
      break;
    }
    env.x[i] = x;
    env.y[i] = std::uint8_t(std::min<std::uint16_t>(b.u16(points + 4 * i + 2), 64));
  }
  std::uint8_t flags = b.u8(type);
  env.enabled = (flags & 1) && env.count > 0;
  env.sustainOn = (flags & 2) && b.u8(sustain) < env.count;
  env.loopOn = (flags & 4) && b.u8(loopStart) <= b.u8(loopEnd) && b.u8(loopEnd) < env.count;
  env.sustain = b.u8(sustain);
  env.loopStart = b.u8(loopStart);
  env.loopEnd = b.u8(loopEnd);
  return env;
}

// Decodes `present` delta-coded frames of type T straight into the mixer's layout (see
// Sample::pcm8), silence after them, so a sample costs no more memory than its frames take there.
template <typename T>
void decodeFrames(const std::uint8_t* raw, std::uint32_t present, const Sample& s, std::vector<T>& pcm) {
  const std::uint32_t loopEnd = s.loop == LoopType::None ? s.length : s.loopStart + s.loopLength;
  pcm.assign(kGuardFront + std::size_t(s.playEnd) + kGuardBack, 0);
  T* out = pcm.data() + kGuardFront;
  T acc = 0;
  for (std::uint32_t i = 0, n = std::min(present, loopEnd); i < n; ++i) {
    const T delta = sizeof(T) == 2 ? T(raw[2 * i] | raw[2 * i + 1] << 8) : T(raw[i]);
    acc = T(acc + delta);
    out[i] = acc;
  }
  if (s.loop == LoopType::PingPong) {
    for (std::uint32_t k = 0; k < s.loopLength; ++k) out[loopEnd + k] = out[loopEnd - 1 - k];
  }
  if (s.loop != LoopType::None) {
    const std::uint32_t period = s.playEnd - s.loopStart;
    for (std::uint32_t k = 0; k < kGuardBack; ++k) out[s.playEnd + k] = out[s.loopStart + k % period];
  }
}

// Checks the loop against the `frames` the sample has (`present` of them in the file, silence
// after them) and lays it out for the mixer.
void buildSampleData(const std::uint8_t* raw, std::uint32_t present, std::uint32_t frames, Sample& s) {
  s.length = frames;
  if (s.loop != LoopType::None) {
    if (s.loopStart >= frames || s.loopLength == 0) {
      s.loop = LoopType::None;
    } else {
      s.loopLength = std::min(s.loopLength, frames - s.loopStart);
    }
  }
  const std::uint32_t loopEnd = s.loop == LoopType::None ? frames : s.loopStart + s.loopLength;
  s.playEnd = s.loop == LoopType::PingPong ? loopEnd + s.loopLength : loopEnd;
  if (s.sixteenBit) decodeFrames(raw, present, s, s.pcm16);
  else decodeFrames(raw, present, s, s.pcm8);
}

// What a file cut short lacks, said in one line: "file ends at offset N: ...; ...".
class MissingParts {
 public:
  explicit MissingParts(std::size_t end) : end_(end) {}
  void sample(std::uint32_t instrument, std::uint32_t sample, std::size_t lacking, std::uint32_t bytes) {
    add("instrument " + std::to_string(instrument) + " sample " + std::to_string(sample) + " lacks " +
        std::to_string(lacking) + " of its " + std::to_string(bytes) + " bytes (silence)");
  }
  void samples(std::uint32_t instrument, std::uint32_t first, std::uint32_t last) {
    add("instrument " + std::to_string(instrument) + " " + range("sample", first, last) + " missing (silent)");
  }
  void instruments(std::uint32_t first, std::uint32_t last) { add(range("instrument", first, last) + " missing (empty)"); }
  std::string text() const { return parts_.empty() ? "" : "file ends at offset " + std::to_string(end_) + ": " + parts_; }

 private:
  static std::string range(const std::string& what, std::uint32_t first, std::uint32_t last) {
    return first == last ? what + " " + std::to_string(first)
                         : what + "s " + std::to_string(first) + "-" + std::to_string(last);
  }
  void add(const std::string& part) { parts_ += (parts_.empty() ? "" : "; ") + part; }
  std::size_t end_;
  std::string parts_;
};

// What a file that ends early loads as, decided here and nowhere else. It is refused when it
// ends inside the module header, a pattern, an instrument's envelopes or a sample header. It
// loads when it ends before an instrument says whether it has samples (that instrument and the
// ones after it are missing), inside an instrument without samples (its name is what is there),
// or in sample data (the rest of that sample is silence; the samples after it are missing).
// What was missing is said in one line (MissingParts).
class CutFile {
 public:
  CutFile(const Bytes& b, std::uint32_t instruments) : b_(b), instruments_(instruments), lacking_(b.size()) {}

  enum class Instrument { Whole, MissingFromHere, EndsInside, Refused };
  // The instrument at `pos` (number n, 1..), whose header states its length and sample count.
  Instrument instrument(std::size_t pos, std::uint32_t n) {
    namespace ih = instrument_header;
    if (!b_.has(pos, ih::kMinLength)) return missingFrom(n);
    if (b_.has(pos, b_.u32(pos + ih::kLength))) return Instrument::Whole;
    if (b_.u16(pos + ih::kSampleCount) == 0) {
      if (n < instruments_) lacking_.instruments(n + 1, instruments_);
      return Instrument::EndsInside;
    }
    // Cut before its sample header size, the instrument is missing with the rest; after it, the
    // file ends inside what describes its samples.
    if (b_.has(pos, ih::kCountsLength)) return Instrument::Refused;
    return missingFrom(n);
  }

  // The bytes of a sample's data (`bytes` long, from `pos`) that the file has; what it lacks is
  // noted for the sample (instrument n, sample i) or, when nothing is there, for a run of samples.
  std::size_t sampleData(std::size_t pos, std::uint32_t bytes, std::uint32_t n, std::uint32_t i) {
    const std::size_t there = std::min<std::size_t>(bytes, b_.size() - pos);
    if (there == bytes) return there;
    if (there > 0) {
      lacking_.sample(n, i, bytes - there, bytes);
    } else {
      if (firstMissing_ == 0) firstMissing_ = i;
      lastMissing_ = i;
    }
    return there;
  }
  // After instrument n's samples: the run of those with nothing of their data in the file.
  void instrumentDone(std::uint32_t n) {
    if (firstMissing_ > 0) lacking_.samples(n, firstMissing_, lastMissing_);
    firstMissing_ = lastMissing_ = 0;
  }

  // The frames a cut sample keeps, `present` of them from the file, when the module already
  // holds `held` bytes: where the sample ends that is the same as ending early, but a loop that
  // begins in what is there goes round through the silence. The silence is sized from what the
  // file can hold: the module with it keeps at most kKeptPerFileByte bytes per byte of file
  // (a ping-pong loop's silence counted twice, as it is unrolled), so a lying header cannot make
  // memory out of nothing.
  std::uint32_t framesOfCut(const Sample& s, std::uint32_t present, std::uint32_t statedFrames, std::uint64_t held) const {
    if (s.loop == LoopType::None || s.loopStart >= present) return present;
    const std::uint64_t unit = s.sixteenBit ? 2 : 1, turns = s.loop == LoopType::PingPong ? 2 : 1;
    const std::uint64_t own = unit * (present + (turns - 1) * (present - s.loopStart));
    const std::uint64_t budget = kKeptPerFileByte * b_.size(), spent = held + own;
    const std::uint64_t silence = budget > spent ? (budget - spent) / (unit * turns) : 0;
    const std::uint64_t loopEnd = std::uint64_t(s.loopStart) + s.loopLength;
    return std::uint32_t(std::clamp<std::uint64_t>(std::min<std::uint64_t>(loopEnd, statedFrames), present, present + silence));
  }

  std::string missing() const { return lacking_.text(); }

 private:
  Instrument missingFrom(std::uint32_t n) {
    lacking_.instruments(n, instruments_);
    return Instrument::MissingFromHere;
  }
  const Bytes& b_;
  std::uint32_t instruments_;
  MissingParts lacking_;
  std::uint32_t firstMissing_ = 0, lastMissing_ = 0;  // samples with nothing of their data in the file
};

// Whether the tracker that wrote the file mixes with FastTracker 2's square-root pan law, told by
// the header's tracker field (20 bytes, as written) and the song name field before it:
// FastTracker 2 writes "FastTracker v2.00   " and pads the name with spaces (ModPlug Tracker
// wrote the same tracker name with zero padding), its clone and MilkyTracker since it has put its
// version there follow FT2, as OpenMPT does from 1.22.07.19 on. Every other writer mixes linearly.
bool writtenWithSquareRootPanLaw(const std::uint8_t* nameField, const std::uint8_t* trackerField) {
  const std::string tracker(reinterpret_cast<const char*>(trackerField), 20);
  auto startsWith = [&](const char* prefix) { return tracker.compare(0, std::strlen(prefix), prefix) == 0; };
  if (tracker == "FastTracker v2.00   ") return std::find(nameField, nameField + 20, 0) == nameField + 20;
  if (startsWith("Fasttracker II clone")) return true;
  if (startsWith("MilkyTracker")) return tracker.find_first_not_of(' ', 12) != std::string::npos;
  if (startsWith("OpenMPT ")) {
    unsigned v[4] = {0, 0, 0, 0};
    if (std::sscanf(tracker.c_str() + 8, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) != 4) return false;
    return std::make_tuple(v[0], v[1], v[2], v[3]) >= std::make_tuple(1u, 22u, 7u, 19u);
  }
  return false;
}


// The module header: song settings, counts and the order table; `pos` is left after it.
bool readHeader(const Bytes& b, const Failure& f, Module& m, std::uint32_t& patterns, std::uint32_t& instruments,
                std::size_t& pos) {
  namespace mh = module_header;
  const std::size_t size = b.size();
  if (size < mh::kOrders) return f.fail(at("file ends inside the module header", size));
  m.name = b.text(mh::kName, 20);
  m.tracker = b.text(mh::kTracker, 20);
  m.squareRootPanLaw = writtenWithSquareRootPanLaw(b.at(mh::kName), b.at(mh::kTracker));
  std::uint32_t headerSize = b.u32(mh::kSize);
  if (headerSize < mh::kBeforeOrders || !b.has(mh::kSize, headerSize))
    return f.fail(at("header size out of range", mh::kSize));
  m.songLength = b.u16(mh::kSongLength);
  m.restart = b.u16(mh::kRestart);
  m.channels = b.u16(mh::kChannels);
  patterns = b.u16(mh::kPatterns);
  instruments = b.u16(mh::kInstruments);
  m.linearFrequencies = b.u16(mh::kFlags) & 1;
  m.speed = b.u16(mh::kSpeed);
  m.bpm = b.u16(mh::kTempo);
  if (m.songLength == 0 || m.songLength > 256) return f.fail(at("song length not in 1..256", mh::kSongLength));
  if (m.channels == 0 || m.channels > kMaxChannels)
    return f.fail(at("channel count not in 1..64", mh::kChannels));
  if (patterns > kMaxPatterns) return f.fail(at("more than 256 patterns", mh::kPatterns));
  if (instruments > kMaxInstruments) return f.fail(at("more than 128 instruments", mh::kInstruments));
  if (m.speed == 0 || m.speed > 31) m.speed = 6;
  if (m.bpm < 32 || m.bpm > 255) m.bpm = 125;
  std::uint32_t orderBytes = std::min<std::uint32_t>(headerSize - mh::kBeforeOrders, 256);
  for (std::uint32_t i = 0; i < orderBytes; ++i) m.orders[i] = b.u8(mh::kOrders + i);
  pos = mh::kSize + std::size_t(headerSize);
  return true;
}

// The patterns, each a header and its packed cells.
bool readPatterns(const Bytes& b, const Failure& f, std::uint32_t count, Module& m, std::size_t& pos) {
  namespace ph = pattern_header;
  m.patterns.resize(count);
  std::vector<Cell> cells;  // each pattern unpacked once, to check it
  for (std::uint32_t p = 0; p < count; ++p) {
    const std::string where = "pattern " + std::to_string(p);
    if (!b.has(pos, ph::kMinLength)) return f.fail(at((where + ": header past end of file").c_str(), pos));
    std::uint32_t length = b.u32(pos + ph::kLength);
    std::uint32_t rows = b.u16(pos + ph::kRows);
    std::uint32_t packed = b.u16(pos + ph::kPackedSize);
    if (length < ph::kMinLength || !b.has(pos, length))
      return f.fail(at((where + ": header length out of range").c_str(), pos));
    if (rows == 0 || rows > 256) return f.fail(at((where + ": row count not in 1..256").c_str(), pos + ph::kRows));
    pos += length;
    if (!b.has(pos, packed)) return f.fail(at((where + ": packed data past end of file").c_str(), pos));
    Pattern& pattern = m.patterns[p];
    pattern.rows = rows;
    if (packed > 0 && !unpackPattern(b.at(pos), packed, rows, m.channels, cells))
      return f.fail(at((where + ": packed data ends inside a cell").c_str(), pos));
    pattern.packed.assign(b.at(pos), b.at(pos) + packed);
    pos += packed;
  }
  return true;
}

// An instrument's header from `head` (zeros past what the file has): the note map, envelopes,
// auto-vibrato and fadeout.
void readInstrumentHeader(const Bytes& h, Instrument& ins) {
  namespace ih = instrument_header;
  for (int i = 0; i < 96; ++i) ins.sampleForNote[i] = h.u8(ih::kNoteSamples + i);
  ins.volumeEnvelope = readEnvelope(h, ih::kVolumePoints, ih::kVolumeCount, ih::kVolumeSustain,
                                    ih::kVolumeLoopStart, ih::kVolumeLoopEnd, ih::kVolumeType);
  ins.panningEnvelope = readEnvelope(h, ih::kPanningPoints, ih::kPanningCount, ih::kPanningSustain,
                                     ih::kPanningLoopStart, ih::kPanningLoopEnd, ih::kPanningType);
  ins.vibratoType = h.u8(ih::kVibratoType);
  ins.vibratoSweep = h.u8(ih::kVibratoSweep);
  ins.vibratoDepth = h.u8(ih::kVibratoDepth);
  ins.vibratoRate = h.u8(ih::kVibratoRate);
  ins.fadeout = h.u16(ih::kFadeout);
}

// An instrument's samples (instrument n): their headers, each `headerSize` bytes, then their
// data, laid out for the mixer. The sample lengths in bytes go to `byteLengths`.
bool readSampleHeaders(const Bytes& b, const std::function<bool(const char*, std::size_t)>& fail, std::uint32_t headerSize,
                       Instrument& ins, std::vector<std::uint32_t>& byteLengths, std::size_t& pos) {
  namespace sh = sample_header;
  for (std::size_t i = 0; i < ins.samples.size(); ++i) {
    if (!b.has(pos, headerSize)) return fail("sample header past end of file", pos);
    std::uint8_t head[kStandardSampleHeader] = {};
    std::memcpy(head, b.at(pos), std::min(headerSize, kStandardSampleHeader));
    Bytes s(head, sizeof head);
    Sample& smp = ins.samples[i];
    byteLengths[i] = s.u32(sh::kLength);
    if (byteLengths[i] > kMaxSampleBytes) return fail("sample length out of range", pos + sh::kLength);
    std::uint8_t type = s.u8(sh::kType);
    smp.sixteenBit = type & 0x10;
    std::uint32_t unit = smp.sixteenBit ? 2 : 1;
    smp.loopStart = s.u32(sh::kLoopStart) / unit;
    smp.loopLength = s.u32(sh::kLoopLength) / unit;
    smp.volume = std::min<std::uint8_t>(s.u8(sh::kVolume), 64);
    smp.finetune = std::int8_t(s.u8(sh::kFinetune));
    smp.loop = (type & 3) == 1 ? LoopType::Forward : (type & 3) >= 2 ? LoopType::PingPong : LoopType::None;
    smp.panning = s.u8(sh::kPanning);
    smp.relativeNote = std::int8_t(s.u8(sh::kRelativeNote));
    smp.name = s.text(sh::kName, 22);
    pos += headerSize;
  }
  return true;
}

// The bytes of patterns and sample data the module holds so far.
std::uint64_t heldBytes(const Module& m) {
  std::uint64_t held = 0;
  for (const Pattern& p : m.patterns) held += p.packed.size();
  for (const Instrument& ins : m.instruments)
    for (const Sample& s : ins.samples) held += s.pcm8.size() + 2 * s.pcm16.size();
  return held;
}

void readSampleData(const Bytes& b, CutFile& cut, std::uint32_t n, Module& m, std::vector<std::uint32_t>& byteLengths,
                    std::size_t& pos) {
  Instrument& ins = m.instruments[n - 1];
  for (std::uint32_t i = 0; i < ins.samples.size(); ++i) {
    Sample& smp = ins.samples[i];
    const std::size_t bytes = cut.sampleData(pos, byteLengths[i], n, i + 1);
    const std::uint32_t unit = smp.sixteenBit ? 2 : 1;
    const std::uint32_t present = std::uint32_t(bytes / unit);
    const std::uint32_t frames =
        bytes < byteLengths[i] ? cut.framesOfCut(smp, present, byteLengths[i] / unit, heldBytes(m)) : present;
    buildSampleData(b.at(pos), present, frames, smp);
    pos += bytes;
  }
  cut.instrumentDone(n);
}

// The instruments, each a header and its samples' headers and data.
bool readInstruments(const Bytes& b, const Failure& f, CutFile& cut, std::uint32_t count, Module& m, std::size_t& pos) {
  namespace ih = instrument_header;
  m.instruments.resize(count);
  for (std::uint32_t n = 1; n <= count; ++n) {
    const std::string where = "instrument " + std::to_string(n);
    auto fail = [&](const char* what, std::size_t offset) { return f.fail(at((where + ": " + what).c_str(), offset)); };
    if (b.has(pos, ih::kMinLength)) {
      if (b.u32(pos + ih::kLength) < ih::kMinLength) return fail("header length out of range", pos);
      if (b.u16(pos + ih::kSampleCount) > kMaxSamples) return fail("more than 16 samples", pos + ih::kSampleCount);
    }
    const CutFile::Instrument part = cut.instrument(pos, n);
    if (part == CutFile::Instrument::MissingFromHere) break;
    if (part == CutFile::Instrument::Refused) return fail("header length past end of file", pos);
    const std::uint32_t headerLength = b.u32(pos + ih::kLength);
    const std::uint32_t sampleCount = b.u16(pos + ih::kSampleCount);
    Instrument& ins = m.instruments[n - 1];
    // Fields beyond the stated header length (or the end of a file cut inside an instrument
    // without samples) read as zero.
    const std::uint32_t present = part == CutFile::Instrument::EndsInside ? std::uint32_t(b.size() - pos) : headerLength;
    std::vector<std::uint8_t> head(std::max<std::uint32_t>(present, ih::kFullLength), 0);
    std::memcpy(head.data(), b.at(pos), present);
    Bytes h(head.data(), head.size());
    ins.name = h.text(ih::kName, 22);
    if (part == CutFile::Instrument::EndsInside) break;
    pos += headerLength;
    if (sampleCount == 0) continue;
    std::uint32_t sampleHeader = h.u32(ih::kSampleHeaderSize);
    if (sampleHeader == 0) sampleHeader = kStandardSampleHeader;
    if (sampleHeader > 1024) return fail("sample header size out of range", pos - headerLength + ih::kSampleHeaderSize);
    readInstrumentHeader(h, ins);
    ins.samples.resize(sampleCount);
    std::vector<std::uint32_t> byteLengths(sampleCount);
    if (!readSampleHeaders(b, fail, sampleHeader, ins, byteLengths, pos)) return false;
    readSampleData(b, cut, n, m, byteLengths, pos);
  }
  return true;
}

}  // namespace

void ModuleDeleter::operator()(Module* module) const { delete module; }

ModulePtr loadXm(const std::uint8_t* data, std::size_t size, std::string* error, std::string* missing) {
  const Failure f{error};
  if (missing) missing->clear();
  if (size == 0) return f.fail("not an XM module: the file is empty"), nullptr;
  if (!data || size > kMaxModuleBytes) return f.fail("not an XM module: no data or far too large"), nullptr;
  if (size < 16 || std::memcmp(data, "Extended Module:", 16) != 0)
    return f.fail("not an XM module: missing \"Extended Module:\" signature at offset 0"), nullptr;
  const Bytes b(data, size);
  auto m = ModulePtr(new Module);
  std::uint32_t patterns = 0, instruments = 0;
  std::size_t pos = 0;
  if (!readHeader(b, f, *m, patterns, instruments, pos) || !readPatterns(b, f, patterns, *m, pos)) return nullptr;
  CutFile cut(b, instruments);
  if (!readInstruments(b, f, cut, instruments, *m, pos)) return nullptr;
  if (missing) *missing = cut.missing();
  if (error) error->clear();
  return m;
}

ModulePtr loadXmFile(const std::string& path, std::string* error, std::string* missing) {
  const auto bytes = host::readRegularFile(path, kMaxModuleBytes, error);
  if (!bytes) return nullptr;
  ModulePtr m = loadXm(bytes->data(), bytes->size(), error, missing);
  if (!m && error) *error = path + ": " + *error;
  return m;
}

std::string moduleName(const Module& module) { return module.name; }
std::uint32_t moduleChannels(const Module& module) { return module.channels; }
std::uint32_t moduleSongLength(const Module& module) { return module.songLength; }

}  // namespace kit
