#include "effects/blur.h"

#include "base/tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kRow = kScreenWidth;

// others[i] = right + lower + upper neighbour of p[i], for i < length.
void sumOtherNeighbours(const std::uint8_t* p, int length, std::uint16_t* others) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto widen = [&](const std::uint8_t* at) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), zero);
  };
  for (; i + 8 <= length; i += 8) {
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(widen(p + i + 1), widen(p + i + kRow)), widen(p + i - kRow));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(others + i), sum);
  }
#endif
  for (; i < length; ++i) others[i] = static_cast<std::uint16_t>(p[i + 1] + p[i + kRow] + p[i - kRow]);
}

}  // namespace

// Works in chunks of at most one row. Within a chunk the right, lower and upper neighbours do not
// depend on the chunk's own results (the upper ones are final, the right and lower ones still
// old), so their sums c[i] are formed first, eight at a time.
//
// What is left is the chain through the left neighbour, v' = (v + c) >> 2. Nested floor divisions
// merge: (((v + c0) >> 2) + c1) >> 2 = (v + c0 + 4 c1) >> 4, and so on, so each byte of a block of
// eight is (v + s_j) >> 2(j + 1) with prefixes s_j = c0 + 4 c1 + ... + 4^j c_j that do not depend
// on v: the serial chain is one addition and one shift per block instead of per byte. The largest
// prefix, 765 * (4^8 - 1) / 3, fits in 32 bits.
void fourNeighbourBlur(std::uint8_t* buffer, int first, int count) {
  std::uint16_t others[kRow];
  const int end = first + count;
  for (int start = first; start < end; start += kRow) {
    const int length = end - start < kRow ? end - start : kRow;
    std::uint8_t* p = buffer + start;
    sumOtherNeighbours(p, length, others);
    std::uint32_t left = p[-1];
    int i = 0;
    for (; i + 8 <= length; i += 8) {
      const std::uint16_t* c = others + i;
      const std::uint32_t s0 = c[0];
      const std::uint32_t s1 = s0 + (std::uint32_t{c[1]} << 2);
      const std::uint32_t s2 = s1 + (std::uint32_t{c[2]} << 4);
      const std::uint32_t s3 = s2 + (std::uint32_t{c[3]} << 6);
      const std::uint32_t s4 = s3 + (std::uint32_t{c[4]} << 8);
      const std::uint32_t s5 = s4 + (std::uint32_t{c[5]} << 10);
      const std::uint32_t s6 = s5 + (std::uint32_t{c[6]} << 12);
      const std::uint32_t s7 = s6 + (std::uint32_t{c[7]} << 14);
      p[i] = static_cast<std::uint8_t>((left + s0) >> 2);
      p[i + 1] = static_cast<std::uint8_t>((left + s1) >> 4);
      p[i + 2] = static_cast<std::uint8_t>((left + s2) >> 6);
      p[i + 3] = static_cast<std::uint8_t>((left + s3) >> 8);
      p[i + 4] = static_cast<std::uint8_t>((left + s4) >> 10);
      p[i + 5] = static_cast<std::uint8_t>((left + s5) >> 12);
      p[i + 6] = static_cast<std::uint8_t>((left + s6) >> 14);
      left = (left + s7) >> 16;
      p[i + 7] = static_cast<std::uint8_t>(left);
    }
    for (; i < length; ++i) {
      left = (left + others[i]) >> 2;
      p[i] = static_cast<std::uint8_t>(left);
    }
  }
}

void copyNonZero(const std::uint8_t* source, std::uint8_t* destination, int count) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
    const __m128i keep = _mm_cmpeq_epi8(s, zero);  // 0xFF where the source is transparent
    const __m128i merged = _mm_or_si128(_mm_and_si128(keep, d), s);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), merged);
  }
#endif
  for (; i < count; ++i) {
    if (source[i] != 0) destination[i] = source[i];
  }
}
