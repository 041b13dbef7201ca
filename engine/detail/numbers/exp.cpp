// e^a correctly rounded to nearest, in plain IEEE double and integer arithmetic.
//
// Every operation below is a single IEEE double +, -, * (rounded to nearest), a conversion
// between double and int, or exact integer arithmetic. No fused multiply-add, no long double and
// no library function is used, so (with contraction off and SSE2 doubles, as on every x86-64
// target) the bits cannot depend on the compiler, its flags or the platform.
//
// Branches, in order:
//   NaN                          a + a (a quiet NaN)
//   a >= kOverflowFrom           +inf: e^a >= DBL_MAX + ulp/2 exactly from this double on, so the
//                                rounded value overflows; +inf itself falls here
//   a <= kUnderflowTo            +0: e^a <= 2^-1075, half the least subnormal, so it rounds to 0
//                                (it is never equal to 2^-1075); -inf falls here
//   |a| < 2^-54                  1: 1 - 2^-54 < e^a < 1 + 2^-53, strictly between the midpoints
//                                around 1 (the grid is 2^-53 below 1 and 2^-52 above); +-0 here
//   otherwise                    the fast path, and the exact path where it cannot decide.
//
// Fast path. With K = round(a * 128/ln2), j = K mod 128, k = (K - j)/128:
//   a = K ln2/128 + r,  |r| <= ln2/256 (1 + 2^-30),  e^a = 2^k * 2^(j/128) * e^r.
// r is formed as a double-double with absolute error below 2^-112 (see reduce()), e^r by a
// degree-9 Taylor polynomial evaluated in double-double, and the product with the table value
// 2^(j/128) = hi + lo in double-double. The relative error of y = yh + yl against 2^(j/128) e^r
// is below 2^-102 (bound derived at evaluate_fast()). The rounding test then takes
// d = 2^-98 yh, far above that bound plus the 2^-105 rounding of yl -+ d, so
//   yh + yl - d  <=  e^a / 2^k  <=  yh + yl + d;
// rounding is monotone, so when RN(yh + (yl - d)) == RN(yh + (yl + d)) that double is
// RN(e^a / 2^k). Multiplying by 2^k is exact whenever the result is normal, which holds for
// k >= -1021 (y > 0.99); smaller k send the argument to the exact path, which rounds subnormal
// results once, at their own quantum. An overflow in the multiplication by 2^k happens exactly
// when the correctly rounded significand times 2^k exceeds DBL_MAX, i.e. when IEEE rounding of
// e^a gives +inf. A random argument fails the test with probability about 2^-44.
//
// Exact path. Fixed-point integers with F fractional bits (32-bit limbs, 64-bit products):
// ln2 from its series, r = a - k ln2 in [0, ln2) exactly up to 2 units of 2^-F, e^r from its
// Taylor series with every truncation bounded, and a rigorous bound E on the total error. The
// double is rounded directly from the integer at the quantum of its binade (2^-1074 for
// subnormals); when the interval [S - E, S + E] does not decide the rounding, F is doubled.
// e^a is transcendental for every nonzero double a (Lindemann-Weierstrass), so it is never a
// midpoint and some finite precision decides. The first precision, 192 bits, resolves about
// 2^-175 relative; the hardest arguments in the test table lie 2^-107 to 2^-111 from a midpoint.
// Should 1536 bits still not decide (no such double is known), S itself is rounded.
#include "detail/numbers/exp.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

#include "detail/numbers/error_free.h"

// The error-free transformations are exact only if every product and sum is rounded on its own,
// to double: forbid contraction into fused multiply-adds here even if a build asks for it, and
// refuse value-changing optimisation and evaluation in wider registers (x87).
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
#if defined(__FAST_MATH__)
#error "the correctly rounded exponential needs IEEE arithmetic: do not build it with -ffast-math"
#endif
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "the correctly rounded exponential needs double operations rounded to double (SSE2)"
#endif

namespace srx::detail {
namespace {

#include "detail/numbers/exp_table.inc"

// Double-double products and sums; relative errors below 2^-103 (product) and 2^-104.4 (sum of
// terms of one sign or of a dominant first term).
TwoDoubles dd_mul(TwoDoubles x, TwoDoubles y) {
  const TwoDoubles p = two_product(x.hi, y.hi);
  return fast_two_sum(p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
}

TwoDoubles dd_mul(TwoDoubles x, double y) {
  const TwoDoubles p = two_product(x.hi, y);
  return fast_two_sum(p.hi, p.lo + x.lo * y);
}

TwoDoubles dd_add(TwoDoubles x, TwoDoubles y) {
  const TwoDoubles s = two_sum(x.hi, y.hi);
  return fast_two_sum(s.hi, s.lo + (x.lo + y.lo));
}

// 2^k for -1022 <= k <= 1023, built from its bits.
double two_to(int k) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// The values fixed by IEEE rules and by the position of e^a against the rounding grid.
bool early_branch(double a, double *result) {
  if (a != a) {
    *result = a + a;
  } else if (a >= kOverflowFrom) {
    *result = std::numeric_limits<double>::infinity();
  } else if (a <= kUnderflowTo) {
    *result = 0.0;
  } else if (a > -0x1p-54 && a < 0x1p-54) {
    *result = 1.0;
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Fast path.

// r = a - K ln2/128 as a double-double, |error| < 2^-112, for kUnderflowTo < a < kOverflowFrom
// (so |K| < 2^18). K * kLn2By128Hi and K * kLn2By128Mid are exact (35 + 18 bits).
// x1 = a - K*Hi is exact: for K = 0 it is a; otherwise |a| >= 2^-9, so with a in [2^e, 2^(e+1))
// both a and K*Hi (a multiple of 2^-42) are multiples of 2^(e-52), and |x1| < 2^-8.5 is fewer
// than 2^53 such units. two_sum is exact; K*Lo (|K*Lo| < 2^-61) and the sum with the low word
// each round by less than 2^-114, and the neglected part of ln2/128 adds |K| 2^-132 < 2^-114.
TwoDoubles reduce(double a, int K) {
  const double kd = K;
  const double x1 = a - kd * kLn2By128Hi;
  const TwoDoubles s = two_sum(x1, -(kd * kLn2By128Mid));
  return two_sum(s.hi, s.lo - kd * kLn2By128Lo);
}

// 2^(j/128) e^r as a double-double, |r| <= 2^-8.52, with relative error below 2^-102:
//  - truncation of the series after r^9/9!:                      |r|^10/10! < 2^-107
//  - the tail q = 1/6! + r/7! + r^2/8! + r^3/9! in double (its coefficients rounded, r.lo
//    ignored): relative error < 2^-50, times r^6 < 2^-51:          < 2^-110.6
//  - five double-double Horner steps c + r p: each adds < 2^-104.3 relative, and the error
//    carried in p shrinks by |r p| / |c + r p| < 2^-8.5 at every later step:  < 2^-104.2
//  - the error of r (absolute, hence relative in e^r):            < 2^-112
//  - the table value (2^-106) and the last product (2^-103):      < 2^-102.6
// Summed: below 2^-102.
TwoDoubles evaluate_fast(TwoDoubles r, int j) {
  const double q = kInvFactorial6 + r.hi * (kInvFactorial7 + r.hi * (kInvFactorial8 + r.hi * kInvFactorial9));
  TwoDoubles p = dd_add(kInvFactorial5, dd_mul(r, q));
  p = dd_add(kInvFactorial4, dd_mul(r, p));
  p = dd_add(kInvFactorial3, dd_mul(r, p));
  p = dd_add({0.5, 0.0}, dd_mul(r, p));
  p = dd_add({1.0, 0.0}, dd_mul(r, p));
  p = dd_add({1.0, 0.0}, dd_mul(r, p));
  return dd_mul(kTwoToJBy128[j], p);
}

// e^a ~ 2^k (y.hi + y.lo) within 2^-102 relative; false if the result may be subnormal.
bool fast_double_double(double a, TwoDoubles &y, int &k) {
  const double t = a * k128ByLn2;  // |t| < 2^17.1
  const int K = static_cast<int>(t + (t >= 0.0 ? 0.5 : -0.5));
  const int j = K & 127;  // K mod 128, also for negative K
  k = (K - j) / 128;      // exact
  if (k < -1021) return false;
  y = evaluate_fast(reduce(a, K), j);
  return true;
}

// The fast path for an argument past the early branches; false when it cannot decide.
bool exp_fast(double a, double *result) {
  TwoDoubles y;
  int k;
  if (!fast_double_double(a, y, k)) return false;
  const double d = y.hi * 0x1p-98;
  const double below = y.hi + (y.lo - d);
  const double above = y.hi + (y.lo + d);
  if (below != above) return false;
  // 0.99 < below < 2.02 and k <= 1024: the scaling is exact unless the result overflows
  *result = k <= 1023 ? below * two_to(k) : (below * 2.0) * two_to(k - 1);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Exact path: nonnegative fixed-point integers of n 32-bit limbs, least significant first.

constexpr int kLimbs = 64;
constexpr int kFirstBits = 192;
constexpr int kMaxBits = 32 * (kLimbs - 3);  // n = ceil(F/32) + 3 limbs hold values < 2^(F+64)

struct Fixed {
  std::uint32_t w[kLimbs] = {};
};

bool is_zero(const Fixed &x, int n) {
  for (int i = 0; i < n; ++i)
    if (x.w[i] != 0) return false;
  return true;
}

int compare(const Fixed &x, const Fixed &y, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (x.w[i] != y.w[i]) return x.w[i] < y.w[i] ? -1 : 1;
  return 0;
}

void add_to(Fixed &x, const Fixed &y, int n) {
  std::uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint64_t s = std::uint64_t{x.w[i]} + y.w[i] + carry;
    x.w[i] = static_cast<std::uint32_t>(s);
    carry = s >> 32;
  }
}

// x -= y for x >= y.
void subtract_from(Fixed &x, const Fixed &y, int n) {
  std::uint64_t borrow = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint64_t d = std::uint64_t{x.w[i]} - y.w[i] - borrow;
    x.w[i] = static_cast<std::uint32_t>(d);
    borrow = (d >> 32) & 1;
  }
}

void add_small(Fixed &x, std::uint64_t v, int n) {
  for (int i = 0; i < n && v != 0; ++i) {
    const std::uint64_t s = std::uint64_t{x.w[i]} + (v & 0xffffffffu);
    x.w[i] = static_cast<std::uint32_t>(s);
    v = (v >> 32) + (s >> 32);
  }
}

// x -= v for x >= v.
void subtract_small(Fixed &x, std::uint64_t v, int n) {
  Fixed y;
  y.w[0] = static_cast<std::uint32_t>(v);
  y.w[1] = static_cast<std::uint32_t>(v >> 32);
  subtract_from(x, y, n);
}

void multiply_small(Fixed &x, std::uint32_t m, int n) {
  std::uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint64_t p = std::uint64_t{x.w[i]} * m + carry;
    x.w[i] = static_cast<std::uint32_t>(p);
    carry = p >> 32;
  }
}

// x = floor(x / d).
void divide_small(Fixed &x, std::uint32_t d, int n) {
  std::uint64_t rem = 0;
  for (int i = n - 1; i >= 0; --i) {
    const std::uint64_t cur = (rem << 32) | x.w[i];
    x.w[i] = static_cast<std::uint32_t>(cur / d);
    rem = cur % d;
  }
}

// Limb i of floor(p / 2^s) for a little-endian array p of m limbs.
std::uint32_t shifted_limb(const std::uint32_t *p, int m, int s, int i) {
  const int limb = i + s / 32;
  const int bit = s % 32;
  const std::uint64_t lo = limb < m ? p[limb] : 0;
  const std::uint64_t hi = limb + 1 < m ? p[limb + 1] : 0;
  return static_cast<std::uint32_t>(((hi << 32) | lo) >> bit);
}

// x = floor(x / 2^s).
void shift_right(Fixed &x, int s, int n) {
  Fixed out;
  for (int i = 0; i < n; ++i) out.w[i] = shifted_limb(x.w, n, s, i);
  x = out;
}

// floor(x * y / 2^s); the product must be below 2^(32 n + s).
Fixed multiply_shifted(const Fixed &x, const Fixed &y, int s, int n) {
  std::uint32_t p[2 * kLimbs] = {};
  for (int i = 0; i < n; ++i) {
    std::uint64_t carry = 0;
    for (int k = 0; k < n; ++k) {
      const std::uint64_t cur = p[i + k] + std::uint64_t{x.w[i]} * y.w[k] + carry;
      p[i + k] = static_cast<std::uint32_t>(cur);
      carry = cur >> 32;
    }
    p[i + n] = static_cast<std::uint32_t>(carry);
  }
  Fixed out;
  for (int i = 0; i < n; ++i) out.w[i] = shifted_limb(p, 2 * n, s, i);
  return out;
}

Fixed power_of_two(int bit) {
  Fixed x;
  x.w[bit / 32] = std::uint32_t{1} << (bit % 32);
  return x;
}

int bit_length(const Fixed &x, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (x.w[i] != 0) return 32 * i + 32 - std::countl_zero(x.w[i]);
  return 0;
}

// ln2 * 2^g, from below, with error under 2.2 (g + 4)/3 + 2 units:
//   ln2 = 2 atanh(1/3) = sum_{i>=0} 2 / ((2i + 1) 3^(2i+1)).
// p_i = floor(p_{i-1}/9) is at most 1.125 below 2^(g+1)/3^(2i+1), each term loses at most one
// more unit to its division, and the tail after p vanishes is below 1.3 units.
Fixed ln2_scaled(int g, int n) {
  Fixed sum;
  Fixed p = power_of_two(g + 1);
  divide_small(p, 3, n);
  for (std::uint32_t i = 0; !is_zero(p, n); ++i) {
    Fixed term = p;
    divide_small(term, 2 * i + 1, n);
    add_to(sum, term, n);
    divide_small(p, 9, n);
  }
  return sum;
}

// The double m * 2^q for 0 <= m <= 2^53 and q >= -1074 (m >= 2^52 unless q = -1074).
double compose(std::uint64_t m, int q) {
  if (m == std::uint64_t{1} << 53) {
    m >>= 1;
    ++q;
  }
  if (m < std::uint64_t{1} << 52) return std::bit_cast<double>(m);  // subnormal or zero
  const int field = q + 1075;
  if (field >= 2047) return std::numeric_limits<double>::infinity();
  return std::bit_cast<double>((static_cast<std::uint64_t>(field) << 52) | (m - (std::uint64_t{1} << 52)));
}

// round(x / 2^s), halves up; x < 2^(32 n), the quotient below 2^64.
std::uint64_t round_shifted(Fixed x, int s, int n) {
  if (s > 32 * n) return 0;
  add_to(x, power_of_two(s - 1), n);
  shift_right(x, s, n);
  return std::uint64_t{x.w[0]} | (std::uint64_t{x.w[1]} << 32);
}

// a = k ln2 + r with 0 <= r < ln2 (adjusting the estimate k), and S = 2^F e^r within E units,
// so that e^a = 2^k S / 2^F; n limbs.
struct ExactValue {
  Fixed S;
  std::uint64_t E;
};

ExactValue exact_fixed(double a, int F, int n, int &k) {
  const int g = F + 32;
  const Fixed ln2_g = ln2_scaled(g, n);
  Fixed ln2_f = ln2_g;
  shift_right(ln2_f, 32, n);

  // |a| = m 2^e exactly, with e >= -106 because |a| >= 2^-54.
  const std::uint64_t abits = std::bit_cast<std::uint64_t>(a);
  const int field = static_cast<int>((abits >> 52) & 0x7ff);
  const std::uint64_t m = (abits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = field - 1075;
  Fixed abs_a;
  abs_a.w[0] = static_cast<std::uint32_t>(m);
  abs_a.w[1] = static_cast<std::uint32_t>(m >> 32);
  const Fixed abs_a_f = multiply_shifted(abs_a, power_of_two(e + F), 0, n);

  // r = a - k ln2 = P - Q with P, Q >= 0; k * ln2 carries at most 2 units of error
  // (|k| < 2^11 times the error of ln2_g, over 2^32, plus the truncation).
  Fixed r;
  for (int tries = 0;; ++tries) {
    Fixed k_ln2 = ln2_g;
    multiply_small(k_ln2, static_cast<std::uint32_t>(k < 0 ? -k : k), n);
    shift_right(k_ln2, 32, n);
    Fixed P, Q;
    if (a >= 0.0) add_to(P, abs_a_f, n); else add_to(Q, abs_a_f, n);
    if (k < 0) add_to(P, k_ln2, n); else add_to(Q, k_ln2, n);
    if (compare(P, Q, n) < 0) {
      --k;
    } else {
      subtract_from(P, Q, n);
      if (compare(P, ln2_f, n) < 0 || tries > 4) {
        r = P;
        break;
      }
      ++k;
    }
  }

  // S = sum of t_i, t_0 = 2^F, t_i = floor(floor(t_{i-1} r / 2^F) / i). Each t_i lies at most
  // 0.7 e_{i-1} + 2 below its exact value (e_i <= 7), the omitted tail is below 25 units and
  // the 2-unit error of r moves e^r by at most 5 units: E = 8 N + 64 covers N terms.
  Fixed S = power_of_two(F);
  Fixed t = S;
  std::uint64_t terms = 1;
  for (std::uint32_t i = 1;; ++i) {
    t = multiply_shifted(t, r, F, n);
    divide_small(t, i, n);
    if (is_zero(t, n)) break;
    add_to(S, t, n);
    ++terms;
  }
  return {S, 8 * terms + 64};
}

// One attempt at F fractional bits for an argument past the early branches. Returns false if
// [S - E, S + E] does not decide the rounding (unless `last`, which rounds S).
bool exp_exact_at(double a, int F, int &k, double *result, bool last) {
  const int n = (F + 31) / 32 + 3;
  const auto [S, E] = exact_fixed(a, F, n, k);
  // The quantum 2^q of the binade of e^a (2^-1074 below 2^-1022), 2^shift units of S.
  const int binade = k + bit_length(S, n) - 1 - F;
  const int q = binade - 52 > -1074 ? binade - 52 : -1074;
  const int shift = q - k + F;
  Fixed low = S, high = S;
  subtract_small(low, E, n);
  add_small(high, E, n);
  const std::uint64_t m_low = round_shifted(low, shift, n);
  const std::uint64_t m_high = round_shifted(high, shift, n);
  if (m_low != m_high && !last) return false;
  *result = compose(m_low == m_high ? m_low : round_shifted(S, shift, n), q);
  return true;
}

// The exact path for an argument past the early branches, from first_bits >= 112 bits on.
double exp_exact(double a, int first_bits, int *rounds) {
  const double t = a * 0x1.71547652b82fep0;  // a / ln2, |t| < 1100
  int k = static_cast<int>(t);
  if (static_cast<double>(k) > t) --k;
  double result = 0.0;
  *rounds = 0;
  for (int F = first_bits;; F *= 2) {
    ++*rounds;
    const bool last = 2 * F > kMaxBits;
    if (exp_exact_at(a, F, k, &result, last)) return result;
  }
}

} // namespace

double exp_correctly_rounded(double a) noexcept {
  double result;
  if (early_branch(a, &result)) return result;
  if (exp_fast(a, &result)) return result;
  int rounds;
  return exp_exact(a, kFirstBits, &rounds);
}

#ifdef SERIX_TEST_SEAMS
namespace exp_testing {

bool fast_path(double a, double *result) noexcept {
  double ignored;
  if (early_branch(a, &ignored)) return false;
  return exp_fast(a, result);
}

double exact_path(double a, int first_bits, int *rounds) noexcept {
  double result;
  *rounds = 0;
  if (early_branch(a, &result)) return result;
  return exp_exact(a, first_bits < 112 ? 112 : first_bits > kMaxBits ? kMaxBits : first_bits, rounds);
}

bool fast_value(double a, double *hi, double *lo, int *k) noexcept {
  double ignored;
  TwoDoubles y;
  if (early_branch(a, &ignored) || !fast_double_double(a, y, *k)) return false;
  *hi = y.hi;
  *lo = y.lo;
  return true;
}

void exact_value(double a, double t[3], int *k) noexcept {
  constexpr int F = 384;
  constexpr int n = F / 32 + 3;
  const double e = a * 0x1.71547652b82fep0;
  *k = static_cast<int>(e);
  if (static_cast<double>(*k) > e) --*k;
  const ExactValue v = exact_fixed(a, F, n, *k);
  for (int i = 0; i < 3; ++i) {
    Fixed chunk = v.S;
    shift_right(chunk, F - 52 - 53 * i, n);
    const std::uint64_t bits53 = (std::uint64_t{chunk.w[0]} | (std::uint64_t{chunk.w[1]} << 32)) &
                                 ((std::uint64_t{1} << 53) - 1);
    t[i] = static_cast<double>(bits53) * two_to(-52 - 53 * i);
  }
}

} // namespace exp_testing
#endif

} // namespace srx::detail
