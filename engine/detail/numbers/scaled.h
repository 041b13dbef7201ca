// A double with a separate binary exponent: value = m * 2^(512 E).
//
// Kept form: m = +-0 (E = 0), 2^-256 <= |m| < 2^256, or m infinite or NaN (E = 0, only from
// infinite or NaN inputs or a division by zero). Every operation is the double operation on
// the m's, which lie where no double operation under- or overflows (products and quotients
// stay within 2^+-512, sums of like scale within 2^257, and a difference that cancels is
// exact), followed by an exact rescaling by 2^+-512 when m leaves its band. Multiplying by a
// power of two is exact and commutes with IEEE rounding as long as nothing under- or
// overflows, so each operation rounds exactly as the double operation would with an unbounded
// exponent range: wherever a double computation stays within the normal range, the same
// computation on Scaled gives the same value, bit for bit, with the range limits removed.
// Two operands of like scale (the common case) cost one double operation and a range test.
#ifndef SERIX_DETAIL_SCALED_H
#define SERIX_DETAIL_SCALED_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace srx::detail {

class Scaled {
public:
  constexpr Scaled() noexcept = default;
  // Exact for every double (a subnormal is moved into the band).
  Scaled(double v) noexcept : m_(v) { // NOLINT: implicit by design
    if (v != 0.0 && std::isfinite(v) && !in_band(v)) rebalance();
  }

  bool is_finite() const noexcept { return std::isfinite(m_); }
  bool is_nan() const noexcept { return std::isnan(m_); }
  bool is_zero() const noexcept { return m_ == 0.0; }
  bool is_negative() const noexcept { return std::signbit(m_); }

  // value = significand * 2^exponent with 1 <= |significand| < 2 (0, inf or NaN: exponent 0).
  double significand() const noexcept {
    if (m_ == 0.0 || !std::isfinite(m_)) return m_;
    int k = 0;
    return 2.0 * std::frexp(m_, &k);
  }
  std::int64_t exponent() const noexcept {
    if (m_ == 0.0 || !std::isfinite(m_)) return 0;
    int k = 0;
    (void)std::frexp(m_, &k);
    return static_cast<std::int64_t>(k - 1) + 512 * E_;
  }

  // The nearest double (+-inf or +-0 outside the double range), rounded once: the first
  // rescaling is exact, only the second can round.
  double to_double() const noexcept {
    if (E_ == 0) return m_;
    if (E_ >= 3) return std::copysign(HUGE_VAL, m_);
    if (E_ <= -3) return std::copysign(0.0, m_);
    const double f = E_ > 0 ? 0x1p512 : 0x1p-512;
    return E_ == 1 || E_ == -1 ? m_ * f : (m_ * f) * f;
  }

  // Natural log of |value|: log|significand| + exponent ln 2, with ln 2 split so that
  // exponent*ln2_hi is exact.
  double log_abs() const noexcept {
    if (m_ == 0.0) return -HUGE_VAL;
    if (!std::isfinite(m_)) return std::fabs(m_);
    constexpr double ln2_hi = 6.93147180369123816490e-01; // 32 significant bits
    constexpr double ln2_lo = 1.90821492927058770002e-10;
    const double e = static_cast<double>(exponent());
    return e * ln2_hi + (e * ln2_lo + std::log(std::fabs(significand())));
  }

  // value * 2^k, exactly.
  Scaled times_power_of_two(std::int64_t k) const noexcept {
    if (m_ == 0.0 || !std::isfinite(m_)) return *this;
    Scaled r = *this;
    std::int64_t q = k / 512, rem = k % 512;
    if (rem < 0) {
      rem += 512;
      q -= 1;
    }
    r.E_ += q;
    r.m_ = r.m_ * power_of_two(static_cast<int>(rem)); // |m| < 2^767: exact
    r.rebalance();
    return r;
  }

  friend Scaled operator*(Scaled a, Scaled b) noexcept {
    Scaled r;
    r.m_ = a.m_ * b.m_;
    if (r.m_ == 0.0 || !std::isfinite(r.m_)) return r; // E = 0
    r.E_ = a.E_ + b.E_;
    if (!in_band(r.m_)) r.rebalance();
    return r;
  }
  friend Scaled operator/(Scaled a, Scaled b) noexcept {
    Scaled r;
    r.m_ = a.m_ / b.m_;
    if (r.m_ == 0.0 || !std::isfinite(r.m_)) return r;
    r.E_ = a.E_ - b.E_;
    if (!in_band(r.m_)) r.rebalance();
    return r;
  }
  friend Scaled operator+(Scaled a, Scaled b) noexcept {
    Scaled r;
    if (a.E_ == b.E_) {
      r.m_ = a.m_ + b.m_;
      r.E_ = a.E_;
    } else if (a.m_ == 0.0) {
      return b;
    } else if (b.m_ == 0.0) {
      return a;
    } else {
      // Different scales: the smaller one is brought to the larger one's scale (exact, into
      // 2^-768 .. 2^-256), or, two or more scales apart, is below 2^-512 of the larger and
      // leaves it unchanged. An infinite or NaN operand (kept at scale 0) is never smaller:
      // it is the sum.
      if (a.E_ < b.E_) {
        const Scaled t = a;
        a = b;
        b = t;
      }
      if (a.E_ - b.E_ >= 2) return std::isfinite(b.m_) ? a : b;
      r.m_ = a.m_ + b.m_ * 0x1p-512;
      r.E_ = a.E_;
    }
    if (r.m_ == 0.0 || !std::isfinite(r.m_)) {
      r.E_ = 0;
      return r;
    }
    if (!in_band(r.m_)) r.rebalance();
    return r;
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
  // |a| < |b|, for finite values: compared at the larger one's scale (exact), or by scale
  // alone two or more scales apart.
  friend bool abs_less(Scaled a, Scaled b) noexcept {
    if (b.m_ == 0.0) return false;
    if (a.m_ == 0.0) return true;
    const double ma = std::fabs(a.m_), mb = std::fabs(b.m_);
    if (a.E_ == b.E_) return ma < mb;
    if (a.E_ + 1 == b.E_) return ma * 0x1p-512 < mb;
    if (b.E_ + 1 == a.E_) return ma < mb * 0x1p-512;
    return a.E_ < b.E_;
  }

private:
  static bool in_band(double v) noexcept {
    const double a = std::fabs(v);
    return a >= 0x1p-256 && a < 0x1p256;
  }
  // 2^k for 0 <= k <= 1023, exactly.
  static double power_of_two(int k) noexcept {
    const std::uint64_t bits = static_cast<std::uint64_t>(1023 + k) << 52;
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // Moves a finite nonzero m into the band by exact factors 2^+-512 (a subnormal m first by
  // 2^512 too: exact, as every subnormal times 2^512 is a normal double).
  void rebalance() noexcept {
    while (std::fabs(m_) >= 0x1p256) {
      m_ = m_ * 0x1p-512;
      E_ += 1;
    }
    while (std::fabs(m_) < 0x1p-256) {
      m_ = m_ * 0x1p512;
      E_ -= 1;
    }
  }

  double m_ = 0.0;
  std::int64_t E_ = 0;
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
