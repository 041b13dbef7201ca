// Every extended entry point held to the same property on the hard rows: the reported error
// bounds the distance to the whole series (evaluated in 256-bit arithmetic far past its
// convergence), and an entry that says converged is within its tolerance of it. The entries:
// the free evaluation with and without a tolerance (the automatic degree), the two-argument
// curve, the series of one matrix argument, its curve, and the curves of several arguments.
// The curves are taken at t = 1 and t = 1/2: a power of two scales the arguments exactly, so
// the reference at t x is the series the point stands for.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hard_rows.h"
#include <serix/serix_extended.hpp>

namespace srx::test {
namespace {

SeriesDefinition definition(const HardRow &h, int max) {
  return {max, h.alpha, h.p.data(), static_cast<int>(h.p.size()), h.q.data(),
          static_cast<int>(h.q.size()), static_cast<int>(h.x.size())};
}

Row scaled(const Row &v, double t) {
  Row out = v;
  for (double &e : out) e *= t;
  return out;
}

// A converged entry is within its tolerance of the whole series, and says so with its error.
void expect_converged_within(const ExtendedValue &v, const ExtendedValue &ref, double tol,
                             const std::string &what) {
  if (!v.converged) return;
  const double tau = tol > 0.0 ? tol : 1e-12;
  EXPECT_LE(std::fabs(v.value - ref.value), tau * std::fabs(ref.value)) << what;
  EXPECT_LE(v.error, tau * std::fabs(v.value)) << what;
}

void expect_honest(const ExtendedValue &v, const ExtendedValue &ref, double tol,
                   const std::string &what) {
  expect_bounds(v, ref, what.c_str());
  expect_converged_within(v, ref, tol, what);
}

const double scales[] = {1.0, 0.5};

TEST(EntryEstimates, TwoArgumentEntriesBoundTheirErrorOnHardRows) {
  for (const HardRow &h : hard_rows()) {
    SCOPED_TRACE(h.label);
    const double *rows[1] = {h.y.data()};
    ExtendedOptions o;
    o.tol = h.tol;
    for (double tol : {0.0, h.tol > 0.0 ? h.tol : 1e-12}) {
      o.tol = tol;
      ExtendedValue v{};
      ASSERT_EQ(evaluate_extended(definition(h, h.max), h.x.data(), rows, 1, &v, o), Status::ok);
      expect_honest(v, wide(h.reference_max, h.alpha, h.p, h.q, h.x, h.y), tol,
                    "evaluate_extended tol " + std::to_string(tol));
      ExtendedValue curve[2]{};
      ASSERT_EQ(evaluate_extended_curve(definition(h, h.max), h.x.data(), rows, 1, scales, 2,
                                        curve, o),
                Status::ok);
      for (int j = 0; j < 2; ++j)
        expect_honest(curve[j],
                      wide(h.reference_max, h.alpha, h.p, h.q, scaled(h.x, scales[j]), h.y), tol,
                      "evaluate_extended_curve t " + std::to_string(scales[j]) + " tol " +
                          std::to_string(tol));
    }
  }
}

// The series of one matrix argument at X = x * y entrywise: with one variable the two-argument
// series itself, with more a hard argument of the same kind (entries that cancel, alternate or
// sit near the pole's reach), its reference the 256-bit series at (1_n, X) without prefactor.
TEST(EntryEstimates, OneArgumentEntriesBoundTheirErrorOnHardRows) {
  for (const HardRow &h : hard_rows()) {
    SCOPED_TRACE(h.label);
    Row X = h.x;
    for (std::size_t m = 0; m < X.size(); ++m) X[m] *= h.y[m];
    const Row ones(X.size(), 1.0);
    const double *xs[2] = {X.data(), X.data()};
    for (double tol : {0.0, h.tol > 0.0 ? h.tol : 1e-12}) {
      ExtendedOptions o;
      o.tol = tol;
      const std::string at = " tol " + std::to_string(tol);
      ExtendedValue v{};
      ASSERT_EQ(pfq(definition(h, h.max), xs, 1, &v, o), Status::ok);
      expect_honest(v, wide(h.reference_max, h.alpha, h.p, h.q, ones, X, detail::Prefactor::none),
                    tol, "pfq" + at);
      ExtendedValue curve[2]{}, curves[4]{};
      ASSERT_EQ(pfq_curve(definition(h, h.max), X.data(), scales, 2, curve, o), Status::ok);
      ASSERT_EQ(pfq_curves(definition(h, h.max), xs, 2, scales, 2, curves, o), Status::ok);
      for (int j = 0; j < 2; ++j) {
        const ExtendedValue ref = wide(h.reference_max, h.alpha, h.p, h.q, ones,
                                       scaled(X, scales[j]), detail::Prefactor::none);
        const std::string t = " t " + std::to_string(scales[j]) + at;
        expect_honest(curve[j], ref, tol, "pfq_curve" + t);
        expect_honest(curves[j], ref, tol, "pfq_curves" + t);
        expect_honest(curves[2 + j], ref, tol, "pfq_curves second X" + t);
      }
    }
  }
}

} // namespace
} // namespace srx::test
