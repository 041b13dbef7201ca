// The exponential function of the engine.
#ifndef SERIX_DETAIL_EXP_H
#define SERIX_DETAIL_EXP_H

namespace srx::detail {

// e^a, correctly rounded to nearest for every double a (NaN gives NaN, -inf gives +0, +inf
// gives +inf), computed in plain double arithmetic so that the result cannot depend on the
// platform, the compiler or the floating-point unit's mode.
double exp_correctly_rounded(double a) noexcept;

#ifdef SERIX_TEST_SEAMS
namespace exp_testing {

// The double-double path alone. Returns true and stores e^a in *result when its rounding test
// decides; false when the argument takes an early branch, needs the exact path for its
// subnormal result, or lies too close to a rounding midpoint.
bool fast_path(double a, double *result) noexcept;

// The exact path alone, starting at first_bits (>= 112) bits of fixed-point precision; stores
// in *rounds how many precisions it tried. Early-branch arguments give their value, 0 rounds.
double exact_path(double a, int first_bits, int *rounds) noexcept;

// The fast path's double-double before rounding: e^a ~ 2^k (hi + lo). False where exact_path
// would be used regardless (early branches, subnormal results).
bool fast_value(double a, double *hi, double *lo, int *k) noexcept;

// e^a = 2^k (t[0] + t[1] + t[2]) from the exact path at 384 bits, t[0] in [1, 2), each t[i]
// the next 53 bits, error below 2^-300.
void exact_value(double a, double t[3], int *k) noexcept;

} // namespace exp_testing
#endif

} // namespace srx::detail

#endif
