// XM loader. Every size, count and offset from the file is checked against the data and the
// format's limits before use. A file that ends inside its sample data or its last instruments
// loads with what is there, as the reference players load it; one that ends earlier (in the
// header, a pattern, an instrument's envelopes or a sample header) is refused.
#include <algorithm>
#include <cstdio>
#include <cstring>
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
constexpr std::uint64_t kMaxSilentFrames = 1u << 20;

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

struct Failure {
  std::string* error;
  ModulePtr fail(const std::string& what) {
    if (error) *error = what;
    return nullptr;
  }
};

std::string at(const char* what, std::size_t offset) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s (offset %zu)", what, offset);
  return buf;
}

// Unpacks one pattern's data; false when the packed data is malformed.
bool unpackPattern(const std::uint8_t* p, std::size_t size, std::uint32_t channels, Pattern& pattern) {
  pattern.cells.assign(std::size_t(pattern.rows) * channels, Cell{});
  std::size_t pos = 0;
  auto next = [&](std::uint8_t& out) {
    if (pos >= size) return false;
    out = p[pos++];
    return true;
  };
  for (Cell& cell : pattern.cells) {
    if (pos >= size) break;  // the rest of the pattern is empty
    std::uint8_t first = p[pos++];
    std::uint8_t fields = 0x1F;
    if (first & 0x80) {
      fields = first;
    } else {
      cell.note = first;
      fields = 0x1E;
    }
    bool ok = true;
    if (fields & 0x01) ok = ok && next(cell.note);
    if (fields & 0x02) ok = ok && next(cell.instrument);
    if (fields & 0x04) ok = ok && next(cell.volume);
    if (fields & 0x08) ok = ok && next(cell.effect);
    if (fields & 0x10) ok = ok && next(cell.param);
    if (!ok) return false;
    if (cell.note > kNoteOff) cell.note = 0;
  }
  return true;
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

}  // namespace

void ModuleDeleter::operator()(Module* module) const { delete module; }

ModulePtr loadXm(const std::uint8_t* data, std::size_t size, std::string* error, std::string* missing) {
  Failure f{error};
  if (missing) missing->clear();
  if (size == 0) return f.fail("not an XM module: the file is empty");
  if (!data || size > kMaxModuleBytes) return f.fail("not an XM module: no data or far too large");
  Bytes b(data, size);
  if (size < 16 || std::memcmp(data, "Extended Module:", 16) != 0)
    return f.fail("not an XM module: missing \"Extended Module:\" signature at offset 0");
  namespace mh = module_header;
  namespace ph = pattern_header;
  namespace ih = instrument_header;
  namespace sh = sample_header;
  if (size < mh::kOrders) return f.fail(at("file ends inside the module header", size));

  auto m = ModulePtr(new Module);
  m->name = b.text(mh::kName, 20);
  m->tracker = b.text(mh::kTracker, 20);
  m->squareRootPanLaw = writtenWithSquareRootPanLaw(b.at(mh::kName), b.at(mh::kTracker));
  std::uint32_t headerSize = b.u32(mh::kSize);
  if (headerSize < mh::kBeforeOrders || !b.has(mh::kSize, headerSize))
    return f.fail(at("header size out of range", mh::kSize));
  m->songLength = b.u16(mh::kSongLength);
  m->restart = b.u16(mh::kRestart);
  m->channels = b.u16(mh::kChannels);
  std::uint32_t patternCount = b.u16(mh::kPatterns);
  std::uint32_t instrumentCount = b.u16(mh::kInstruments);
  m->linearFrequencies = b.u16(mh::kFlags) & 1;
  m->speed = b.u16(mh::kSpeed);
  m->bpm = b.u16(mh::kTempo);
  if (m->songLength == 0 || m->songLength > 256) return f.fail(at("song length not in 1..256", mh::kSongLength));
  if (m->channels == 0 || m->channels > kMaxChannels)
    return f.fail(at("channel count not in 1..64", mh::kChannels));
  if (patternCount > kMaxPatterns) return f.fail(at("more than 256 patterns", mh::kPatterns));
  if (instrumentCount > kMaxInstruments) return f.fail(at("more than 128 instruments", mh::kInstruments));
  if (m->speed == 0 || m->speed > 31) m->speed = 6;
  if (m->bpm < 32 || m->bpm > 255) m->bpm = 125;
  std::uint32_t orderBytes = std::min<std::uint32_t>(headerSize - mh::kBeforeOrders, 256);
  for (std::uint32_t i = 0; i < orderBytes; ++i) m->orders[i] = b.u8(mh::kOrders + i);

  std::size_t pos = mh::kSize + std::size_t(headerSize);
  m->patterns.resize(patternCount);
  for (std::uint32_t p = 0; p < patternCount; ++p) {
    char where[64];
    std::snprintf(where, sizeof where, "pattern %u", p);
    if (!b.has(pos, ph::kMinLength))
      return f.fail(at((std::string(where) + ": header past end of file").c_str(), pos));
    std::uint32_t length = b.u32(pos + ph::kLength);
    std::uint32_t rows = b.u16(pos + ph::kRows);
    std::uint32_t packed = b.u16(pos + ph::kPackedSize);
    if (length < ph::kMinLength || !b.has(pos, length))
      return f.fail(at((std::string(where) + ": header length out of range").c_str(), pos));
    if (rows == 0 || rows > 256)
      return f.fail(at((std::string(where) + ": row count not in 1..256").c_str(), pos + ph::kRows));
    pos += length;
    if (!b.has(pos, packed))
      return f.fail(at((std::string(where) + ": packed data past end of file").c_str(), pos));
    Pattern& pattern = m->patterns[p];
    pattern.rows = rows;
    if (packed > 0 && !unpackPattern(b.at(pos), packed, m->channels, pattern))
      return f.fail(at((std::string(where) + ": packed data ends inside a cell").c_str(), pos));
    pos += packed;
  }

  m->instruments.resize(instrumentCount);
  MissingParts lacking(size);
  for (std::uint32_t n = 0; n < instrumentCount; ++n) {
    char where[64];
    std::snprintf(where, sizeof where, "instrument %u", n + 1);
    auto fail = [&](const char* what, std::size_t offset) {
      return f.fail(at((std::string(where) + ": " + what).c_str(), offset));
    };
    // The file ends before this instrument says whether it has samples: it and the rest are missing.
    if (!b.has(pos, ih::kMinLength)) {
      lacking.instruments(n + 1, instrumentCount);
      break;
    }
    std::uint32_t headerLength = b.u32(pos + ih::kLength);
    std::uint32_t sampleCount = b.u16(pos + ih::kSampleCount);
    if (headerLength < ih::kMinLength) return fail("header length out of range", pos);
    if (sampleCount > kMaxSamples) return fail("more than 16 samples", pos + ih::kSampleCount);
    const bool headerCut = !b.has(pos, headerLength);
    if (headerCut && sampleCount > 0) {
      // Cut before its sample header size, the instrument is missing with the rest; after it, the
      // file ends inside what describes its samples.
      if (b.has(pos, ih::kCountsLength)) return fail("header length past end of file", pos);
      lacking.instruments(n + 1, instrumentCount);
      break;
    }
    Instrument& ins = m->instruments[n];
    // Fields beyond the stated header length (or the end of a file cut inside an instrument
    // without samples) read as zero.
    const std::uint32_t present = headerCut ? std::uint32_t(size - pos) : headerLength;
    std::vector<std::uint8_t> head(std::max<std::uint32_t>(present, ih::kFullLength), 0);
    std::memcpy(head.data(), b.at(pos), present);
    Bytes h(head.data(), head.size());
    ins.name = h.text(ih::kName, 22);
    if (headerCut) {
      if (n + 1 < instrumentCount) lacking.instruments(n + 2, instrumentCount);
      break;
    }
    pos += headerLength;
    if (sampleCount == 0) continue;
    std::uint32_t sampleHeader = h.u32(ih::kSampleHeaderSize);
    if (sampleHeader == 0) sampleHeader = kStandardSampleHeader;
    if (sampleHeader > 1024) return fail("sample header size out of range", pos - headerLength + ih::kSampleHeaderSize);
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

    ins.samples.resize(sampleCount);
    std::vector<std::uint32_t> byteLengths(sampleCount);
    for (std::uint32_t i = 0; i < sampleCount; ++i) {
      if (!b.has(pos, sampleHeader)) return fail("sample header past end of file", pos);
      std::uint8_t head[kStandardSampleHeader] = {};
      std::memcpy(head, b.at(pos), std::min(sampleHeader, kStandardSampleHeader));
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
      pos += sampleHeader;
    }
    std::uint32_t firstMissing = 0, lastMissing = 0;  // samples with nothing of their data in the file
    for (std::uint32_t i = 0; i < sampleCount; ++i) {
      Sample& smp = ins.samples[i];
      const std::size_t bytes = std::min<std::size_t>(byteLengths[i], size - pos);
      const std::uint32_t unit = smp.sixteenBit ? 2 : 1;
      const std::uint32_t present = std::uint32_t(bytes / unit);
      std::uint32_t frames = present;
      if (bytes < byteLengths[i]) {
        // The missing part is silence. Where the sample ends that is the same as ending early,
        // but a loop that begins in what is there goes round through the silence. That silence
        // is at most as long as the file or 2^20 frames (24 s at 44.1 kHz), whichever is longer, so a
        // lying header cannot make much memory out of nothing.
        if (bytes > 0) {
          lacking.sample(n + 1, i + 1, byteLengths[i] - bytes, byteLengths[i]);
        } else {
          if (firstMissing == 0) firstMissing = i + 1;
          lastMissing = i + 1;
        }
        if (smp.loop != LoopType::None && smp.loopStart < present) {
          const std::uint64_t loopEnd = std::uint64_t(smp.loopStart) + smp.loopLength;
          frames = std::uint32_t(std::clamp<std::uint64_t>(std::min<std::uint64_t>(loopEnd, byteLengths[i] / unit), present,
                                                           present + std::max<std::uint64_t>(size, kMaxSilentFrames)));
        }
      }
      buildSampleData(b.at(pos), present, frames, smp);
      pos += bytes;
    }
    if (firstMissing > 0) lacking.samples(n + 1, firstMissing, lastMissing);
  }
  if (missing) *missing = lacking.text();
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
