// The exponential function of the engine.
#ifndef SERIX_DETAIL_EXP_H
#define SERIX_DETAIL_EXP_H

namespace srx::detail {

// e^a, correctly rounded to nearest for every double a (NaN gives NaN, -inf gives +0, +inf
// gives +inf), computed in plain double arithmetic so that the result cannot depend on the
// platform, the compiler or the floating-point unit's mode.
double exp_correctly_rounded(double a) noexcept;

} // namespace srx::detail

#endif
