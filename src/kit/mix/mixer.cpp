// Voice mixing: a tight loop per interpolation kind, split at loop ends and ramp ends so the
// inner loops test nothing per frame; each kind mixes four frames at a time in vectors.
#include "kit/mix/mixer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kit/mix/vec.h"

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace kit {
namespace {

// A position is 32.32 fixed point: whole frames above, the fraction in the low 32 bits.
constexpr int kFracBits = 32;
constexpr float kFracScale = 1.0f / 4294967296.0f;  // 2^-32

// Catmull-Rom spline through four neighbouring frames, at t between b and c.
inline float catmullRom(float a, float b, float c, float e, float t) {
  return b + 0.5f * t * (c - a + t * (2.0f * a - 5.0f * b + 4.0f * c - e + t * (3.0f * (b - c) + e - a)));
}

// The spline's four weights at 1024 positions between two frames, so the cubic mixer does a
// table look-up and four multiply-adds per frame; the fraction's top bits pick the position.
constexpr int kCubicPhaseBits = 10;
constexpr int kCubicPhases = 1 << kCubicPhaseBits;
struct CubicTable {
  float w[kCubicPhases][4];
  CubicTable() {
    for (int i = 0; i < kCubicPhases; ++i) {
      float t = float(i) / kCubicPhases;
      w[i][0] = catmullRom(1, 0, 0, 0, t);
      w[i][1] = catmullRom(0, 1, 0, 0, t);
      w[i][2] = catmullRom(0, 0, 1, 0, t);
      w[i][3] = catmullRom(0, 0, 0, 1, t);
    }
  }
};
const CubicTable kCubic;

// A frame's level in the sample's own units (the stored integer as a float): the voice's gains
// carry the scale to [-1, 1] (1/128 or 1/32768). Scaling by a power of two is exact, so this
// comes to the same bits as interpolating levels.
template <Interpolation kind, typename T>
inline float fetch(const T* __restrict d, std::uint64_t pos) {
  const T* p = d + (pos >> kFracBits);
  if constexpr (kind == Interpolation::None) {
    return float(p[0]);
  } else if constexpr (kind == Interpolation::Linear) {
    const float t = float(std::uint32_t(pos)) * kFracScale;
    const float a = float(p[0]), b = float(p[1]);
    return a + (b - a) * t;
  } else {
    const float* w = kCubic.w[std::uint32_t(pos) >> (kFracBits - kCubicPhaseBits)];
    return float(p[-1]) * w[0] + float(p[0]) * w[1] + float(p[1]) * w[2] + float(p[2]) * w[3];
  }
}

template <typename T>
constexpr float kUnit = sizeof(T) == 1 ? 1.0f / 128.0f : 1.0f / 32768.0f;

template <typename T>
const T* framesOf(const Sample& s) {
  if constexpr (sizeof(T) == 1) return s.frames8();
  else return s.frames16();
}

// A left/right pair, mixed as one small vector.
typedef float Pair __attribute__((vector_size(8)));

// The fractions of four positions as floats in [0, 1), rounded as float(uint32) * 2^-32 rounds
// them: the high and low 16 bits convert exactly, and their sum rounds once.
inline vec::F4 fractions(vec::U4 frac) {
  const vec::F4 hi = __builtin_convertvector(vec::I4(frac >> 16), vec::F4);
  const vec::F4 lo = __builtin_convertvector(vec::I4(frac & 0xFFFF), vec::F4);
  return (hi * 65536.0f + lo) * kFracScale;
}

// Four frames' stored values at once: a 32-bit word read at each position holds the frame there
// in its low bits and the next one above it (the guard frames after the data cover the bytes an
// 8-bit sample's word reaches past them).
template <typename T>
inline vec::I4 words(const T* p0, const T* p1, const T* p2, const T* p3) {
  std::int32_t w[4];
  std::memcpy(&w[0], p0, 4);
  std::memcpy(&w[1], p1, 4);
  std::memcpy(&w[2], p2, 4);
  std::memcpy(&w[3], p3, 4);
  return vec::I4{w[0], w[1], w[2], w[3]};
}
template <typename T>
inline vec::F4 first(vec::I4 w) {
  constexpr int kBits = 32 - 8 * int(sizeof(T));
  return __builtin_convertvector((w << kBits) >> kBits, vec::F4);
}
template <typename T>
inline vec::F4 second(vec::I4 w) {
  constexpr int kBits = 32 - 8 * int(sizeof(T));
  return __builtin_convertvector((w << (kBits - 8 * int(sizeof(T)))) >> kBits, vec::F4);
}

// The cubic spline at four positions, one a lane: each position's four frames times its four
// weights, then, turned so that a vector holds one product of every lane, summed in the order
// fetch sums them, so the same bits.
// p[-1], p[0], p[1], p[2] as floats. 8-bit frames are moved to the top of 32-bit lanes and
// shifted down with their sign, which every processor does in a few instructions; 16-bit ones
// convert as they are.
template <typename T>
inline vec::F4 taps(const T* p) {
  if constexpr (sizeof(T) == 1) {
    typedef std::int8_t Bytes __attribute__((vector_size(16)));
    Bytes f{};
    std::memcpy(&f, p - 1, 4);
    const Bytes top = __builtin_shufflevector(f, Bytes{}, 16, 16, 16, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3);
    vec::I4 w;
    std::memcpy(&w, &top, sizeof w);
    return __builtin_convertvector(w >> 24, vec::F4);
  } else {
    typedef std::int16_t Four __attribute__((vector_size(8)));
    Four f;
    std::memcpy(&f, p - 1, sizeof f);
    return __builtin_convertvector(f, vec::F4);
  }
}
inline vec::F4 weights(std::uint64_t pos) { return vec::load(kCubic.w[std::uint32_t(pos) >> (kFracBits - kCubicPhaseBits)]); }
template <typename T>
inline vec::F4 cubic(const T* __restrict d, std::uint64_t p0, std::uint64_t p1, std::uint64_t p2, std::uint64_t p3) {
  using vec::F4;
  const F4 r0 = taps(d + (p0 >> kFracBits)) * weights(p0), r1 = taps(d + (p1 >> kFracBits)) * weights(p1);
  const F4 r2 = taps(d + (p2 >> kFracBits)) * weights(p2), r3 = taps(d + (p3 >> kFracBits)) * weights(p3);
  const F4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5), t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
  const F4 t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7), t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
  return ((__builtin_shufflevector(t0, t1, 0, 1, 4, 5) + __builtin_shufflevector(t0, t1, 2, 3, 6, 7)) +
          __builtin_shufflevector(t2, t3, 0, 1, 4, 5)) +
         __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// Mixes frames four at a time, each lane computing what the one-frame loop below computes, in
// the same order, so both give the same bits. A ramp's gains still step frame by frame.
// kNativeUnsigned: the target converts unsigned lanes to floats in one instruction, rounding as
// fractions() does.
template <Interpolation kind, typename T, bool ramp, bool kNativeUnsigned = false>
__attribute__((always_inline)) inline std::uint32_t blocks(const T* __restrict d, std::uint64_t& position,
                                                           std::uint64_t step, Pair& gain, Pair delta,
                                                           float* __restrict out, std::uint32_t n) {
  using namespace vec;
  std::uint64_t pos = position;
  U4 frac = {std::uint32_t(pos), std::uint32_t(pos + step), std::uint32_t(pos + 2 * step),
             std::uint32_t(pos + 3 * step)};
  const U4 frac4 = {std::uint32_t(4 * step), std::uint32_t(4 * step), std::uint32_t(4 * step),
                    std::uint32_t(4 * step)};
  F4 g01 = {gain[0], gain[1], gain[0], gain[1]}, g23 = g01;
  std::uint32_t i = 0;
  for (; i + 4 <= n; i += 4, out += 8) {
    const std::uint64_t q1 = pos + step, q2 = q1 + step, q3 = q2 + step;
    F4 x;
    if constexpr (kind == Interpolation::Cubic) {
      x = cubic(d, pos, q1, q2, q3);
      pos = q3 + step;
    } else if constexpr (kind == Interpolation::None) {
      x = first<T>(words(d + (pos >> kFracBits), d + (q1 >> kFracBits), d + (q2 >> kFracBits), d + (q3 >> kFracBits)));
      pos = q3 + step;
    } else {
      const I4 w = words(d + (pos >> kFracBits), d + (q1 >> kFracBits), d + (q2 >> kFracBits), d + (q3 >> kFracBits));
      pos = q3 + step;
      const F4 a = first<T>(w), b = second<T>(w);
      if constexpr (kNativeUnsigned) x = a + (b - a) * (__builtin_convertvector(frac, F4) * kFracScale);
      else x = a + (b - a) * fractions(frac);
      frac += frac4;
    }
    if constexpr (ramp) {
      const Pair p1 = gain + delta, p2 = p1 + delta, p3 = p2 + delta;
      g01 = __builtin_shufflevector(gain, p1, 0, 1, 2, 3);
      g23 = __builtin_shufflevector(p2, p3, 0, 1, 2, 3);
      gain = p3 + delta;
    }
    store(out, load(out) + __builtin_shufflevector(x, x, 0, 0, 1, 1) * g01);
    store(out + 4, load(out + 4) + __builtin_shufflevector(x, x, 2, 2, 3, 3) * g23);
  }
  position = pos;
  return i;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight frames at a time in 256-bit registers, for the forms that have them: each lane computes
// what a lane of blocks() computes, so the same bits in half the vector operations. A ramp's
// gains still step frame by frame.
#define KIT_WIDE __attribute__((target("avx2"), always_inline)) inline

inline std::int32_t word(const void* p) {
  std::int32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
inline std::int64_t doubleWord(const void* p) {
  std::int64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
// The stored word at each of eight positions (as words() reads it).
template <typename T>
KIT_WIDE __m256i words8(const T* d, const std::uint64_t* p) {
  return _mm256_setr_epi32(word(d + (p[0] >> kFracBits)), word(d + (p[1] >> kFracBits)), word(d + (p[2] >> kFracBits)),
                           word(d + (p[3] >> kFracBits)), word(d + (p[4] >> kFracBits)), word(d + (p[5] >> kFracBits)),
                           word(d + (p[6] >> kFracBits)), word(d + (p[7] >> kFracBits)));
}
template <typename T>
KIT_WIDE __m256 first8(__m256i w) {
  constexpr int kBits = 32 - 8 * int(sizeof(T));
  return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, kBits), kBits));
}
template <typename T>
KIT_WIDE __m256 second8(__m256i w) {
  constexpr int kBits = 32 - 8 * int(sizeof(T));
  return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, kBits - 8 * int(sizeof(T))), kBits));
}
// p[-1] .. p[2] of two positions as floats, the first's in the low half.
template <typename T>
KIT_WIDE __m256 taps2(const T* a, const T* b) {
  if constexpr (sizeof(T) == 1) {
    return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(word(a - 1)), word(b - 1), 1)));
  } else {
    return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_set_epi64x(doubleWord(b - 1), doubleWord(a - 1))));
  }
}
KIT_WIDE __m256 weights2(std::uint64_t a, std::uint64_t b) {
  return _mm256_loadu2_m128(kCubic.w[std::uint32_t(b) >> (kFracBits - kCubicPhaseBits)],
                            kCubic.w[std::uint32_t(a) >> (kFracBits - kCubicPhaseBits)]);
}
// The spline at eight positions: positions k and k + 4 share a register, so turning each half's
// four products (as cubic() turns them) gives the lanes in order, summed in fetch's order.
template <typename T>
KIT_WIDE __m256 cubic8(const T* __restrict d, const std::uint64_t* p) {
  __m256 r[4];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k)
    r[k] = _mm256_mul_ps(taps2(d + (p[k] >> kFracBits), d + (p[k + 4] >> kFracBits)), weights2(p[k], p[k + 4]));
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpacklo_ps(r[2], r[3]);
  const __m256 t2 = _mm256_unpackhi_ps(r[0], r[1]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 a = _mm256_shuffle_ps(t0, t1, 0x44), b = _mm256_shuffle_ps(t0, t1, 0xEE);
  const __m256 c = _mm256_shuffle_ps(t2, t3, 0x44), e = _mm256_shuffle_ps(t2, t3, 0xEE);
  return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a, b), c), e);
}

template <Interpolation kind, typename T, bool ramp>
KIT_WIDE std::uint32_t blocks8(const T* __restrict d, std::uint64_t& position, std::uint64_t step, Pair& gain,
                               Pair delta, float* __restrict out, std::uint32_t n) {
  std::uint64_t pos = position;
  const std::uint32_t s = std::uint32_t(step);
  __m256i frac = _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(pos)),
                                  _mm256_mullo_epi32(_mm256_set1_epi32(std::int32_t(s)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  const __m256i frac8 = _mm256_set1_epi32(std::int32_t(8 * s));
  __m256 g = _mm256_setr_ps(gain[0], gain[1], gain[0], gain[1], gain[0], gain[1], gain[0], gain[1]), g2 = g;
  const __m256i low = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), high = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  std::uint32_t i = 0;
  for (; i + 8 <= n; i += 8, out += 16) {
    std::uint64_t p[8];
    p[0] = pos;
#pragma GCC unroll 8
    for (int k = 1; k < 8; ++k) p[k] = p[k - 1] + step;
    pos = p[7] + step;
    __m256 x;
    if constexpr (kind == Interpolation::Cubic) {
      x = cubic8(d, p);
    } else if constexpr (kind == Interpolation::None) {
      x = first8<T>(words8(d, p));
    } else {
      // The fractions as fractions() turns them into floats.
      const __m256 hi = _mm256_cvtepi32_ps(_mm256_srli_epi32(frac, 16));
      const __m256 lo = _mm256_cvtepi32_ps(_mm256_and_si256(frac, _mm256_set1_epi32(0xFFFF)));
      const __m256 t = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(hi, _mm256_set1_ps(65536.0f)), lo), _mm256_set1_ps(kFracScale));
      const __m256i w = words8(d, p);
      const __m256 a = first8<T>(w), b = second8<T>(w);
      x = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t));
      frac = _mm256_add_epi32(frac, frac8);
    }
    if constexpr (ramp) {  // each frame's gains one step on from the last's, as in blocks()
      Pair q[8];
      q[0] = gain;
#pragma GCC unroll 8
      for (int k = 1; k < 8; ++k) q[k] = q[k - 1] + delta;
      gain = q[7] + delta;
      g = _mm256_set_m128(__builtin_shufflevector(q[2], q[3], 0, 1, 2, 3), __builtin_shufflevector(q[0], q[1], 0, 1, 2, 3));
      g2 = _mm256_set_m128(__builtin_shufflevector(q[6], q[7], 0, 1, 2, 3), __builtin_shufflevector(q[4], q[5], 0, 1, 2, 3));
    }
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), _mm256_mul_ps(_mm256_permutevar8x32_ps(x, low), g)));
    _mm256_storeu_ps(out + 8, _mm256_add_ps(_mm256_loadu_ps(out + 8), _mm256_mul_ps(_mm256_permutevar8x32_ps(x, high), g2)));
  }
  position = pos;
  return i;
}

// A voice's frames eight at a time, the rest four at a time.
template <Interpolation kind, typename T, bool ramp, bool kNativeUnsigned>
KIT_WIDE std::uint32_t wideBlocks(const T* __restrict d, std::uint64_t& position, std::uint64_t step, Pair& gain,
                                  Pair delta, float* __restrict out, std::uint32_t n) {
  const std::uint32_t i = blocks8<kind, T, ramp>(d, position, step, gain, delta, out, n);
  return i + blocks<kind, T, ramp, kNativeUnsigned>(d, position, step, gain, delta, out + 2 * i, n - i);
}
#undef KIT_WIDE
#endif

// The block loop as every x86-64 (or other) processor runs it, and where the processor has them
// once more with AVX2's instruction encoding (three operands, unaligned memory operands) and with
// AVX-512's conversion of unsigned lanes: the same operations on the same four lanes, so the same
// bits, in fewer instructions.
enum class Form { FrameByFrame = -1, Baseline, Avx2, Avx512 };

template <Interpolation kind, typename T, bool ramp>
std::uint32_t runBlocks(const T* d, std::uint64_t& position, std::uint64_t step, Pair& gain, Pair delta, float* out,
                        std::uint32_t n) {
  return blocks<kind, T, ramp>(d, position, step, gain, delta, out, n);
}
#if defined(__x86_64__) && defined(__GNUC__)
#define KIT_MIX_X86 1
template <Interpolation kind, typename T, bool ramp>
__attribute__((target("avx2"))) std::uint32_t runBlocksAvx2(const T* d, std::uint64_t& position, std::uint64_t step,
                                                             Pair& gain, Pair delta, float* out, std::uint32_t n) {
  return wideBlocks<kind, T, ramp, false>(d, position, step, gain, delta, out, n);
}
template <Interpolation kind, typename T, bool ramp>
__attribute__((target("avx2,avx512f,avx512vl"))) std::uint32_t runBlocksAvx512(const T* d, std::uint64_t& position,
                                                                               std::uint64_t step, Pair& gain,
                                                                               Pair delta, float* out, std::uint32_t n) {
  return wideBlocks<kind, T, ramp, true>(d, position, step, gain, delta, out, n);
}
const int kForms = [] {
  __builtin_cpu_init();  // this runs among the static constructors, perhaps before the library's own
  return !__builtin_cpu_supports("avx2") ? 1 : !__builtin_cpu_supports("avx512vl") ? 2 : 3;
}();
#else
const int kForms = 1;
#endif
std::atomic<Form> form{Form(kForms - 1)};  // set by tests while a device's thread may mix

template <Interpolation kind, typename T, bool ramp>
void run(Voice& v, float* __restrict out, std::uint32_t n) {
  const T* __restrict d = framesOf<T>(*v.sample);
  std::uint64_t pos = v.position;
  const std::uint64_t step = v.step;
  Pair gain = {v.gainL * kUnit<T>, v.gainR * kUnit<T>};
  const Pair delta = {v.deltaL * kUnit<T>, v.deltaR * kUnit<T>};
  std::uint32_t i = 0;
  const Form f = form.load(std::memory_order_relaxed);
#ifdef KIT_MIX_X86
  if (f == Form::Avx512) i = runBlocksAvx512<kind, T, ramp>(d, pos, step, gain, delta, out, n);
  else if (f == Form::Avx2) i = runBlocksAvx2<kind, T, ramp>(d, pos, step, gain, delta, out, n);
  else
#endif
  if (f == Form::Baseline) i = runBlocks<kind, T, ramp>(d, pos, step, gain, delta, out, n);
  for (; i < n; ++i) {
    float s = fetch<kind>(d, pos);
    Pair acc;
    std::memcpy(&acc, out + 2 * i, sizeof acc);
    acc += s * gain;
    std::memcpy(out + 2 * i, &acc, sizeof acc);
    pos += step;
    if constexpr (ramp) gain += delta;
  }
  v.position = pos;
  if constexpr (ramp) {
    v.rampLeft -= n;
    if (v.rampLeft == 0) {
      v.gainL = v.targetL;
      v.gainR = v.targetR;
    } else {
      v.gainL = gain[0] / kUnit<T>;
      v.gainR = gain[1] / kUnit<T>;
    }
  }
}

template <Interpolation kind, typename T>
void mixKind(Voice& v, float* out, std::uint32_t frames) {
  while (frames > 0 && v.sample) {
    const Sample& s = *v.sample;
    const std::uint64_t end = std::uint64_t(s.playEnd) << 32;
    if (v.position >= end) {
      if (s.loop == LoopType::None || s.playEnd <= s.loopStart) {
        v.sample = nullptr;
        break;
      }
      const std::uint64_t start = std::uint64_t(s.loopStart) << 32;
      v.position = start + (v.position - end) % (end - start);
      v.looped = true;
    }
    if constexpr (kind == Interpolation::Cubic) {
      // Round the loop, the frame before the loop start is the loop's last frame, not the one
      // stored there: mix the frames that read it one by one.
      if (v.looped && (v.position >> 32) == s.loopStart) {
        const float t = float(std::uint32_t(v.position)) * kFracScale;
        const float x = catmullRom(s.level(s.playEnd - 1), s.level(s.loopStart), s.level(s.loopStart + 1),
                                   s.level(s.loopStart + 2), t);
        out[0] += x * v.gainL;
        out[1] += x * v.gainR;
        v.position += v.step;
        if (v.rampLeft > 0) {
          v.gainL += v.deltaL;
          v.gainR += v.deltaR;
          if (--v.rampLeft == 0) v.gainL = v.targetL, v.gainR = v.targetR;
        }
        out += 2;
        --frames;
        continue;
      }
    }
    // Frames until the position reaches the end, ceil((end - pos) / step), when that is before
    // the last frame asked for.
    const std::uint64_t span = end - v.position;
    std::uint32_t n = frames;
    if (span <= std::uint64_t(frames - 1) * v.step) n = std::uint32_t((span + v.step - 1) / v.step);
    if (n == 0) n = 1;
    if (v.rampLeft > 0) {
      n = std::min(n, v.rampLeft);
      run<kind, T, true>(v, out, n);
    } else if (v.gainL == 0 && v.gainR == 0) {
      if (v.stopWhenSilent) {
        v.sample = nullptr;
        break;
      }
      if (s.loop != LoopType::None && s.playEnd > s.loopStart) {
        // Silent round a loop: where the steps end up, wrapped once instead of at every turn.
        const std::uint64_t start = std::uint64_t(s.loopStart) << 32;
        v.position += v.step * frames;
        if (v.position >= end) {
          v.position = start + (v.position - end) % (end - start);
          v.looped = true;
        }
        break;
      }
      v.position += v.step * n;
    } else {
      run<kind, T, false>(v, out, n);
    }
    out += 2 * n;
    frames -= n;
  }
}

template <Interpolation kind>
void mixKind(Voice& v, float* out, std::uint32_t frames) {
  if (v.sample->sixteenBit) mixKind<kind, std::int16_t>(v, out, frames);
  else mixKind<kind, std::int8_t>(v, out, frames);
}

}  // namespace

void Voice::setGains(float left, float right, std::uint32_t rampFrames) {
  if (left == targetL && right == targetR) return;
  targetL = left;
  targetR = right;
  if (rampFrames == 0) {
    gainL = left;
    gainR = right;
    rampLeft = 0;
    return;
  }
  rampLeft = rampFrames;
  deltaL = (left - gainL) / float(rampFrames);
  deltaR = (right - gainR) / float(rampFrames);
}

void clampSamples(float* samples, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) vec::store(samples + i, vec::max(vec::splat(-1), vec::min(vec::load(samples + i), vec::splat(1))));
  for (; i < n; ++i) samples[i] = std::clamp(samples[i], -1.0f, 1.0f);
}

#ifdef KIT_MIX_X86
namespace {
// toPcm16's vector loop sixteen samples at a time, where the processor has AVX2: the same
// clamping and conversion a lane, so the same bits. Returns the samples done.
__attribute__((target("avx2"), always_inline)) inline __m256i convert(const float* p) {
  const __m256 limit = _mm256_set1_ps(32767.0f);
  return _mm256_cvtps_epi32(
      _mm256_max_ps(_mm256_set1_ps(-32767.0f), _mm256_min_ps(_mm256_mul_ps(_mm256_loadu_ps(p), limit), limit)));
}
__attribute__((target("avx2"))) std::size_t toPcm16Avx2(const float* __restrict in, std::int16_t* __restrict out,
                                                        std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // The pack interleaves the halves of its two inputs; the permutation puts them back in order.
    const __m256i packed = _mm256_packs_epi32(convert(in + i), convert(in + i + 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return i;
}
}  // namespace
#endif

void toPcm16(const float* __restrict in, std::int16_t* __restrict out, std::size_t n) {
  // Clamping x * 32767 to +-32767 is clamping x to +-1 first: rounding keeps the order.
  std::size_t i = 0;
#ifdef KIT_MIX_X86
  if (form.load(std::memory_order_relaxed) >= Form::Avx2) i = toPcm16Avx2(in, out, n);
#endif
#ifdef __SSE2__
  // The conversion rounds as the processor's rounding mode says, as lrint does; the values are in
  // range, so packing with saturation only narrows them.
  const __m128 lo = _mm_set1_ps(-32767.0f), hi = _mm_set1_ps(32767.0f), scale = _mm_set1_ps(32767.0f);
  auto convert = [&](const float* p) {
    return _mm_cvtps_epi32(_mm_max_ps(lo, _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(p), scale), hi)));
  };
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(convert(in + i), convert(in + i + 4)));
#endif
  // Adding and taking away 1.5 * 2^23 rounds a float below 2^22 to a whole number, ties to even,
  // as lrint does in the default rounding mode.
  constexpr float kRound = 12582912.0f;
  for (; i < n; ++i) {
    const float x = std::clamp(in[i] * 32767.0f, -32767.0f, 32767.0f);
    out[i] = std::int16_t(std::int32_t((x + kRound) - kRound));
  }
}

int mixingForms() { return kForms; }
void useMixingForm(int f) { form.store(Form(std::clamp(f, -1, kForms - 1))); }

void mixVoice(Voice& voice, float* out, std::uint32_t frames, Interpolation interpolation) {
  if (!voice.sample) return;
  switch (interpolation) {
    case Interpolation::None: mixKind<Interpolation::None>(voice, out, frames); break;
    case Interpolation::Linear: mixKind<Interpolation::Linear>(voice, out, frames); break;
    case Interpolation::Cubic: mixKind<Interpolation::Cubic>(voice, out, frames); break;
  }
}

}  // namespace kit
