#include "detail/range/cancellation.h"

#include <cfloat>

#include <serix/serix_plan.hpp>

#include "detail/memory/buffer.h"
#include "detail/numbers/scaled.h"
#include "detail/range/extended.h"
#include "detail/range/error_estimate.h"

namespace srx::detail {

namespace {

// Each row as the evaluation hands it over: its degree sums and sums of |terms| (without the
// prefactor), against the rounding estimate of the error model.
struct CancellationCheck {
  const ErrorModel *model;
  int max;
  std::uint8_t *flags;

  static void row(void *context, std::size_t i, const double *coef, const double *mag,
                  std::uint8_t) noexcept {
    auto *c = static_cast<CancellationCheck *>(context);
    const double sum = sum_by_degree(coef, c->max);
    const Scaled rounding = rounding_estimate(*c->model, coef, mag, c->max, 0.5 * DBL_EPSILON, 2.0);
    const Scaled bound = Scaled(cancellation_limit) * abs(Scaled(sum));
    // A NaN or infinite estimate (unknown) counts as lost as well.
    if (!(rounding.is_finite() && !abs_less(bound, rounding)))
      c->flags[i] = static_cast<std::uint8_t>(c->flags[i] | range_cancellation);
  }
};

} // namespace

Status reference_flag_cancellation(const Request &r, std::uint8_t *flags) noexcept {
  if (r.nrows <= 0 || !cancellation_possible(r)) return Status::ok;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  std::size_t count = 0;
  if (!checked_mul(nrows, stride, count)) return Status::too_large;
  Buffer<double> coef, mag;
  Buffer<std::uint8_t> own;
  if (!coef.allocate(count) || !mag.allocate(count) || !own.allocate(nrows))
    return Status::out_of_memory;
  int bound = 0;
  if (Status s = reference_pass_a(r, PassA{coef.data(), mag.data(), own.data()}, bound);
      s != Status::ok)
    return s;
  ErrorModel model;
  if (!model.prepare_weights(r)) return Status::out_of_memory;
  CancellationCheck check{&model, r.max, flags};
  for (std::size_t i = 0; i < nrows; ++i)
    CancellationCheck::row(&check, i, coef.data() + i * stride, mag.data() + i * stride, 0);
  return Status::ok;
}

bool cancellation_possible(const Series &s) noexcept {
  return s.alpha < 0.0 || alpha_condition(s.alpha) >= far_alpha_condition;
}

Status flag_cancellation(const SeriesSetup &setup, const double *x, const double *const *rows,
                         std::size_t nrows, std::uint8_t *flags, int threads) noexcept {
  if (nrows == 0 || !cancellation_possible(setup.series)) return Status::ok;
  ErrorModel model;
  if (!model.prepare_weights(setup.series)) return Status::out_of_memory;
  CancellationCheck check{&model, setup.series.max, flags};
  const RowConsumer consumer{&CancellationCheck::row, &check};
  RowOutputs out;
  out.consumer = &consumer;
  return evaluate_rows(setup, x, rows, nrows, out, threads);
}

} // namespace srx::detail
