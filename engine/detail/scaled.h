// A double significand with a separate binary exponent: value = m * 2^e.
//
// Normalised form: m = +-0 (e = 0), 1 <= |m| < 2, or m infinite or NaN (e = 0, only from
// infinite or NaN inputs or a division by zero). Every operation forms the double operation on
// the significands, which are kept in [1, 2), and renormalises; multiplying by a power of two
// is exact and commutes with IEEE rounding as long as nothing under- or overflows, and on
// significands in [1, 2) nothing does. So each operation rounds exactly as the double
// operation on m * 2^e would round with an unbounded exponent range: wherever a double
// computation stays within the normal range, the same computation on Scaled gives the same
// significands, bit for bit, with the range limits removed.
#ifndef SERIX_DETAIL_SCALED_H
#define SERIX_DETAIL_SCALED_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace srx::detail {

class Scaled {
public:
  constexpr Scaled() noexcept = default;
  // Exact for every double (a subnormal gets a normal significand).
  Scaled(double v) noexcept { *this = normalised(v, 0); } // NOLINT: implicit by design

  double significand() const noexcept { return m_; }
  std::int64_t exponent() const noexcept { return e_; }
  bool is_finite() const noexcept { return std::isfinite(m_); }
  bool is_nan() const noexcept { return std::isnan(m_); }
  bool is_zero() const noexcept { return m_ == 0.0; }

  // The nearest double (+-inf or +-0 outside the double range), rounded once.
  double to_double() const noexcept {
    if (m_ == 0.0 || !std::isfinite(m_)) return m_;
    if (e_ > 2000) return std::copysign(HUGE_VAL, m_);
    if (e_ < -2200) return std::copysign(0.0, m_);
    return std::ldexp(m_, static_cast<int>(e_));
  }

  // Natural log of |value|: log|m| + e ln 2, with ln 2 split so that e*ln2_hi is exact.
  double log_abs() const noexcept {
    if (m_ == 0.0) return -HUGE_VAL;
    if (!std::isfinite(m_)) return std::fabs(m_);
    constexpr double ln2_hi = 6.93147180369123816490e-01; // 32 significant bits
    constexpr double ln2_lo = 1.90821492927058770002e-10;
    const double e = static_cast<double>(e_);
    return e * ln2_hi + (e * ln2_lo + std::log(std::fabs(m_)));
  }

  // m * 2^e from a double significand v and an exponent, normalised.
  static Scaled normalised(double v, std::int64_t e) noexcept {
    Scaled r;
    if (v == 0.0 || !std::isfinite(v)) {
      r.m_ = v;
      return r;
    }
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0) { // subnormal: scale into the normal range first (exact)
      v = v * 0x1p54;
      e -= 54;
      std::memcpy(&bits, &v, sizeof bits);
      biased = static_cast<int>((bits >> 52) & 0x7ff);
    }
    bits = (bits & ~(std::uint64_t{0x7ff} << 52)) | (std::uint64_t{1023} << 52);
    std::memcpy(&r.m_, &bits, sizeof bits);
    r.e_ = e + (biased - 1023);
    return r;
  }

  friend Scaled operator*(Scaled a, Scaled b) noexcept {
    if (!a.both_finite_nonzero(b)) return special(a.m_ * b.m_);
    return normalised(a.m_ * b.m_, a.e_ + b.e_);
  }
  friend Scaled operator/(Scaled a, Scaled b) noexcept {
    if (!a.both_finite_nonzero(b)) return special(a.m_ / b.m_);
    return normalised(a.m_ / b.m_, a.e_ - b.e_);
  }
  friend Scaled operator+(Scaled a, Scaled b) noexcept {
    if (!a.both_finite_nonzero(b)) {
      if (a.m_ == 0.0 && b.is_finite() && b.m_ != 0.0) return b;
      if (b.m_ == 0.0 && a.is_finite() && a.m_ != 0.0) return a;
      return special(a.m_ + b.m_);
    }
    if (a.e_ < b.e_) {
      const Scaled t = a;
      a = b;
      b = t;
    }
    const std::int64_t d = a.e_ - b.e_;
    // |b| < 2^-59 |a|: below a quarter of a's last place, so a + b rounds to a.
    if (d > 60) return a;
    return normalised(a.m_ + std::ldexp(b.m_, -static_cast<int>(d)), a.e_);
  }
  friend Scaled operator-(Scaled a) noexcept {
    a.m_ = -a.m_;
    return a;
  }
  friend Scaled operator-(Scaled a, Scaled b) noexcept { return a + (-b); }
  friend Scaled abs(Scaled a) noexcept {
    a.m_ = std::fabs(a.m_);
    return a;
  }
  // Ordering of magnitudes (finite values).
  friend bool abs_less(Scaled a, Scaled b) noexcept {
    if (b.m_ == 0.0) return false;
    if (a.m_ == 0.0) return true;
    if (a.e_ != b.e_) return a.e_ < b.e_;
    return std::fabs(a.m_) < std::fabs(b.m_);
  }

private:
  bool both_finite_nonzero(Scaled b) const noexcept {
    return m_ != 0.0 && b.m_ != 0.0 && std::isfinite(m_) && std::isfinite(b.m_);
  }
  // A zero, infinite or NaN result: what the double operation gives on the significands.
  static Scaled special(double v) noexcept {
    Scaled r;
    r.m_ = v;
    return r;
  }

  double m_ = 0.0;
  std::int64_t e_ = 0;
};

// The recurrences' number-type functions (number.h) for Scaled: no cap (there is no range to
// leave) and no underflow.
inline Scaled cap_infinite(Scaled v) noexcept { return v; }
inline bool is_zero(Scaled v) noexcept { return v.is_zero(); }
inline bool is_finite_number(Scaled v) noexcept { return v.is_finite(); }
inline bool is_nan_number(Scaled v) noexcept { return v.is_nan(); }
inline Scaled magnitude(Scaled v) noexcept { return abs(v); }
inline bool below_normal(Scaled) noexcept { return false; }

// e^y as a Scaled, for any double y: correctly rounded e^r times 2^k with y = k ln 2 + r,
// |r| <= ln 2 / 2, r formed in double-double so that its error is a few units of r's last
// place. For |y| <= 700 it is the engine's correctly rounded exponential itself.
Scaled exp_scaled(double y) noexcept;

} // namespace srx::detail

#endif
