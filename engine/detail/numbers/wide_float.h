// A binary floating-point number with a significand of L 64-bit words and a 64-bit exponent:
// value = (-1)^neg * f * 2^e, f = sig / 2^(64L) in [1/2, 1) (the top bit of the top word set).
//
// Used where the double recurrences cancel: its precision is 64L bits, and its exponent range
// is that of Scaled (nothing the series forms leaves it). All arithmetic is on integers, so
// every operation gives the same bits on every machine and compiler. Rounding: + - and * are
// rounded to nearest (ties away from zero) from one guard word; the bits below the guard word
// of an aligned addend are dropped, which moves the result by less than 2^-64 of a unit in its
// last place. So + - * err by at most (1/2 + 2^-63) ulp, relative 2^(-64L). Division is
// a * (1/b) with the reciprocal by Newton's iteration, within 4 ulp.
//
// Zero has no sign; infinities and NaN arise only from infinite or NaN inputs or a division by
// zero, and follow the double operations.
#ifndef SERIX_DETAIL_WIDE_FLOAT_H
#define SERIX_DETAIL_WIDE_FLOAT_H

#include <cmath>
#include <cstdint>

#include "detail/numbers/scaled.h"

namespace srx::detail {

__extension__ typedef unsigned __int128 wide_u128;

template <int L> class WideFloat {
  static_assert(L >= 1);

public:
  static constexpr int bits = 64 * L;
  // Bound on the relative error of one + - or *.
  static double unit_roundoff() noexcept { return std::ldexp(1.0, -bits); }

  constexpr WideFloat() noexcept = default;
  // Exact for every double.
  WideFloat(double v) noexcept { // NOLINT: implicit by design, like the other number types
    if (v == 0.0) return;
    if (!std::isfinite(v)) {
      kind_ = std::isnan(v) ? nan_kind : inf_kind;
      neg_ = std::signbit(v);
      return;
    }
    int ex = 0;
    const double f = std::frexp(std::fabs(v), &ex); // [1/2, 1), exact
    w_[L - 1] = static_cast<std::uint64_t>(std::ldexp(f, 64));
    e_ = ex;
    kind_ = finite_kind;
    neg_ = v < 0.0;
  }

  bool is_zero() const noexcept { return kind_ == zero_kind; }
  bool is_finite() const noexcept { return kind_ <= finite_kind; }
  bool is_nan() const noexcept { return kind_ == nan_kind; }
  bool negative() const noexcept { return neg_ && kind_ != zero_kind; }

  // The value as a Scaled, rounded once to 53 bits (the words below the top one act as a
  // sticky bit, so the rounding is to nearest).
  Scaled to_scaled() const noexcept {
    if (kind_ == zero_kind) return Scaled(0.0);
    if (kind_ == inf_kind) return Scaled(neg_ ? -HUGE_VAL : HUGE_VAL);
    if (kind_ == nan_kind) return Scaled(std::nan(""));
    std::uint64_t top = w_[L - 1];
    for (int i = 0; i + 1 < L; ++i)
      if (w_[i] != 0) top |= 1;
    const double m = static_cast<double>(top); // in [2^63, 2^64], rounded to nearest
    return Scaled(neg_ ? -m : m).times_power_of_two(e_ - 64);
  }
  double to_double() const noexcept { return to_scaled().to_double(); }

  // The value times 2^k, exact.
  WideFloat scaled_by_power_of_two(std::int64_t k) const noexcept {
    WideFloat r = *this;
    if (r.kind_ == finite_kind) r.e_ += k;
    return r;
  }

  friend WideFloat operator-(WideFloat a) noexcept {
    a.neg_ = !a.neg_;
    return a;
  }
  friend WideFloat abs(WideFloat a) noexcept {
    a.neg_ = false;
    return a;
  }
  friend WideFloat operator+(const WideFloat &a, const WideFloat &b) noexcept { return add(a, b, false); }
  friend WideFloat operator-(const WideFloat &a, const WideFloat &b) noexcept { return add(a, b, true); }

  friend WideFloat operator*(const WideFloat &a, const WideFloat &b) noexcept {
    if (a.kind_ != finite_kind || b.kind_ != finite_kind) return special(a.proxy() * b.proxy());
    // Full 2L-word product of the significands, then the top L words rounded.
    std::uint64_t p[2 * L] = {};
    for (int i = 0; i < L; ++i) {
      std::uint64_t carry = 0;
      for (int j = 0; j < L; ++j) {
        const wide_u128 t = static_cast<wide_u128>(a.w_[i]) * b.w_[j] + p[i + j] + carry;
        p[i + j] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
      }
      p[i + L] = carry;
    }
    WideFloat r;
    r.kind_ = finite_kind;
    r.neg_ = a.neg_ != b.neg_;
    r.e_ = a.e_ + b.e_;
    // The product of two values in [1/2, 1) lies in [1/4, 1): at most one bit to shift.
    if ((p[2 * L - 1] >> 63) == 0) {
      shift_left_one(p, 2 * L);
      r.e_ -= 1;
    }
    for (int i = 0; i < L; ++i) r.w_[i] = p[L + i];
    r.round_up_if((p[L - 1] >> 63) != 0);
    return r;
  }

  friend WideFloat operator/(const WideFloat &a, const WideFloat &b) noexcept {
    if (a.kind_ != finite_kind || b.kind_ != finite_kind) return special(a.proxy() / b.proxy());
    return a * b.reciprocal();
  }

  // Ordering of magnitudes (finite values).
  friend bool abs_less(const WideFloat &a, const WideFloat &b) noexcept {
    if (b.kind_ == zero_kind) return false;
    if (a.kind_ == zero_kind) return true;
    if (a.e_ != b.e_) return a.e_ < b.e_;
    return compare_words(a.w_, b.w_) < 0;
  }

private:
  enum : std::uint8_t { zero_kind = 0, finite_kind = 1, inf_kind = 2, nan_kind = 3 };

  // A double with the class and sign of the value, for the rules of zeros, infinities and NaN.
  double proxy() const noexcept {
    switch (kind_) {
    case zero_kind: return 0.0;
    case finite_kind: return neg_ ? -1.0 : 1.0;
    case inf_kind: return neg_ ? -HUGE_VAL : HUGE_VAL;
    default: return std::nan("");
    }
  }
  // The value of an operation that met a zero, an infinity or a NaN; a finite nonzero proxy
  // result comes only from zero + finite, which callers handle before.
  static WideFloat special(double v) noexcept { return WideFloat(v == 0.0 ? 0.0 : v); }

  static int compare_words(const std::uint64_t *a, const std::uint64_t *b) noexcept {
    for (int i = L - 1; i >= 0; --i)
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
  }
  static void shift_left_one(std::uint64_t *p, int n) noexcept {
    for (int i = n - 1; i > 0; --i) p[i] = (p[i] << 1) | (p[i - 1] >> 63);
    p[0] <<= 1;
  }
  // Adds one unit in the last place when `up`; a carry out of the top word makes the
  // significand 2^(64L), which becomes 1/2 with the exponent one higher.
  void round_up_if(bool up) noexcept {
    if (!up) return;
    for (int i = 0; i < L; ++i)
      if (++w_[i] != 0) return;
    w_[L - 1] = std::uint64_t{1} << 63;
    e_ += 1;
  }

  // a + b (subtract: a - b). Works on L + 1 words, the lowest a guard word.
  static WideFloat add(const WideFloat &a, const WideFloat &b_in, bool subtract) noexcept {
    WideFloat b = b_in;
    if (subtract) b.neg_ = !b.neg_;
    if (a.kind_ != finite_kind || b.kind_ != finite_kind) {
      if (a.kind_ == zero_kind && b.kind_ == finite_kind) return b;
      if (b.kind_ == zero_kind && a.kind_ == finite_kind) return a;
      return special(a.proxy() + b.proxy());
    }
    const WideFloat *big = &a, *small = &b;
    if (a.e_ < b.e_ || (a.e_ == b.e_ && compare_words(a.w_, b.w_) < 0)) {
      big = &b;
      small = &a;
    }
    const std::int64_t d = big->e_ - small->e_;
    // Beyond the guard word and one more bit, the smaller addend moves the result by less than
    // 2^-64 ulp: the rounded result is the larger one.
    if (d > 64 * L + 64) return *big;
    std::uint64_t x[L + 1], y[L + 1] = {};
    x[0] = 0;
    for (int i = 0; i < L; ++i) x[i + 1] = big->w_[i];
    // y = small's significand, guard word below, shifted right by d bits (bits below dropped):
    // word i of y takes words i + word_shift and the one above of [0, small->w_].
    const int word_shift = static_cast<int>(d / 64), bit_shift = static_cast<int>(d % 64);
    std::uint64_t src[L + 2];
    src[0] = 0;
    for (int i = 0; i < L; ++i) src[i + 1] = small->w_[i];
    src[L + 1] = 0;
    for (int i = 0; i + word_shift <= L; ++i) {
      const std::uint64_t lo = src[i + word_shift], hi = src[i + word_shift + 1];
      y[i] = bit_shift == 0 ? lo : (lo >> bit_shift) | (hi << (64 - bit_shift));
    }
    WideFloat r;
    r.kind_ = finite_kind;
    r.neg_ = big->neg_;
    r.e_ = big->e_;
    if (big->neg_ == small->neg_) {
      std::uint64_t carry = 0;
      for (int i = 0; i <= L; ++i) {
        const wide_u128 t = static_cast<wide_u128>(x[i]) + y[i] + carry;
        x[i] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
      }
      if (carry != 0) { // the sum reached 1: shift right one bit
        for (int i = 0; i < L; ++i) x[i] = (x[i] >> 1) | (x[i + 1] << 63);
        x[L] = (x[L] >> 1) | (std::uint64_t{1} << 63);
        r.e_ += 1;
      }
    } else {
      std::uint64_t borrow = 0;
      for (int i = 0; i <= L; ++i) {
        const std::uint64_t s = x[i] - y[i] - borrow;
        borrow = (x[i] < y[i] || (x[i] == y[i] && borrow != 0)) ? 1 : 0;
        x[i] = s;
      }
      // Normalise: shift left until the top bit is set.
      int top = L;
      while (top >= 0 && x[top] == 0) --top;
      if (top < 0) return WideFloat();
      const int words = L - top;
      if (words > 0) {
        for (int i = L; i >= 0; --i) x[i] = i - words >= 0 ? x[i - words] : 0;
        r.e_ -= 64 * static_cast<std::int64_t>(words);
      }
      const int lead = __builtin_clzll(x[L]);
      if (lead > 0) {
        for (int i = L; i > 0; --i) x[i] = (x[i] << lead) | (x[i - 1] >> (64 - lead));
        x[0] <<= lead;
        r.e_ -= lead;
      }
    }
    for (int i = 0; i < L; ++i) r.w_[i] = x[i + 1];
    r.round_up_if((x[0] >> 63) != 0);
    return r;
  }

  // 1/b for finite nonzero b: x <- x + x (1 - b x) from the double reciprocal, each step
  // doubling the number of correct bits (53, 106, 212, ...) until past 64L + 8.
  WideFloat reciprocal() const noexcept {
    WideFloat m = *this;
    m.e_ = 0;
    m.neg_ = false; // m in [1/2, 1)
    WideFloat x(1.0 / m.to_double());
    const WideFloat one(1.0);
    for (int good = 50; good < bits + 8; good *= 2) x = x + x * (one - m * x);
    x.e_ -= e_;
    x.neg_ = neg_;
    return x;
  }

  std::uint64_t w_[L] = {};
  std::int64_t e_ = 0;
  std::uint8_t kind_ = zero_kind;
  bool neg_ = false;
};

// The recurrences' number-type functions (number.h) for WideFloat: no cap and no underflow.
template <int L> inline WideFloat<L> cap_infinite(const WideFloat<L> &v) noexcept { return v; }
template <int L> inline bool is_zero(const WideFloat<L> &v) noexcept { return v.is_zero(); }
template <int L> inline bool is_finite_number(const WideFloat<L> &v) noexcept { return v.is_finite(); }
template <int L> inline bool is_nan_number(const WideFloat<L> &v) noexcept { return v.is_nan(); }
template <int L> inline WideFloat<L> magnitude(const WideFloat<L> &v) noexcept { return abs(v); }
template <int L> inline bool below_normal(const WideFloat<L> &) noexcept { return false; }

} // namespace srx::detail

#endif
