#pragma once
// Arithmetic whose results are the same on every machine: only +, -, *, / and sqrt, which IEEE
// rounds exactly, so the generated files never depend on the C library's transcendental functions.
#include <cmath>
#include <cstdint>

namespace mk {

constexpr double kPi = 3.14159265358979323846;

// sin(x) for any x: reduced to [-pi/2, pi/2], then a Taylor series accurate to about 1e-15.
inline double dsin(double x) {
  const double twoPi = 2 * kPi;
  double k = double(std::int64_t(x / twoPi));
  x -= k * twoPi;
  if (x > kPi) x -= twoPi;
  if (x < -kPi) x += twoPi;
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  const double x2 = x * x;
  double term = x, sum = x;
  for (int n = 1; n < 12; ++n) {
    term *= -x2 / double((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}
inline double dcos(double x) { return dsin(x + kPi / 2); }

// e^x by halving the argument until small, a short series, then squaring back.
inline double dexp(double x) {
  int halvings = 0;
  while (x > 0.5 || x < -0.5) x /= 2, ++halvings;
  double term = 1, sum = 1;
  for (int n = 1; n < 14; ++n) {
    term *= x / n;
    sum += term;
  }
  while (halvings-- > 0) sum *= sum;
  return sum;
}

inline double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
inline double smooth(double t) {
  t = clamp01(t);
  return t * t * (3 - 2 * t);
}

// The generator's own noise source (independent of the show's random numbers).
struct Rng {
  std::uint32_t state;
  explicit Rng(std::uint32_t seed) : state(seed ? seed : 1) {}
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  double unit() { return double(next() >> 8) / double(1u << 24); }  // [0, 1)
  double bipolar() { return unit() * 2 - 1; }                       // [-1, 1)
};

}  // namespace mk
