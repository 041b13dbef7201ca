#include "detail/range/cancellation.h"

#include <cfloat>

#include <serix/serix_plan.hpp>

#include "detail/memory/buffer.h"
#include "detail/memory/row_sums.h"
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

// The flags of every row of r by the reference engine's first extended pass.
Status reference_flags_of_rows(const Request &r, std::uint8_t *flags) noexcept {
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  RowSums<double> sums;
  if (Status s = sums.allocate(nrows, r.max); s != Status::ok) return s;
  int bound = 0;
  if (Status s = reference_pass_a(r, PassA{sums.coef(), sums.mag(), sums.flags()}, bound);
      s != Status::ok)
    return s;
  ErrorModel model;
  if (!model.prepare_weights(r)) return Status::out_of_memory;
  CancellationCheck check{&model, r.max, flags};
  for (std::size_t i = 0; i < nrows; ++i)
    CancellationCheck::row(&check, i, sums.coef(i), sums.mag(i), 0);
  return Status::ok;
}

} // namespace

bool cancellation_possible(const Series &s) noexcept {
  return s.alpha < 0.0 || alpha_condition(s.alpha) >= far_alpha_condition;
}

bool parameters_change_sign(const Series &s) noexcept {
  return has_negative(s.p, s.np) || has_negative(s.q, s.nq);
}

bool has_negative(const double *v, int n) noexcept {
  for (int k = 0; k < n; ++k)
    if (v[k] < 0.0) return true;
  return false;
}

namespace {

// The rows of a call whose terms may cancel: every row when the series or x allow it,
// else the rows with a negative entry.
struct RowsToCheck {
  Buffer<const double *> rows;
  Buffer<std::size_t> index;
  std::size_t count = 0;
  bool all = false;

  bool choose(const Series &s, const double *x, const double *const *given,
              std::size_t nrows) noexcept {
    all = cancellation_possible(s) || parameters_change_sign(s) || has_negative(x, s.n);
    if (all) {
      count = nrows;
      return true;
    }
    if (!rows.allocate(nrows) || !index.allocate(nrows)) return false;
    for (std::size_t i = 0; i < nrows; ++i)
      if (has_negative(given[i], s.n)) {
        rows.data()[count] = given[i];
        index.data()[count++] = i;
      }
    return true;
  }
};

// Runs `check(rows, count, flags)` on the rows to check, and ORs what it flags into flags.
template <class Check>
Status check_rows(const Series &s, const double *x, const double *const *given, std::size_t nrows,
                  std::uint8_t *flags, Check check) noexcept {
  RowsToCheck pick;
  if (!pick.choose(s, x, given, nrows)) return Status::out_of_memory;
  if (pick.count == 0) return Status::ok;
  if (pick.all) return check(given, nrows, flags);
  Buffer<std::uint8_t> own;
  if (!own.allocate(pick.count)) return Status::out_of_memory;
  for (std::size_t j = 0; j < pick.count; ++j) own.data()[j] = 0;
  if (Status st = check(pick.rows.data(), pick.count, own.data()); st != Status::ok) return st;
  for (std::size_t j = 0; j < pick.count; ++j)
    flags[pick.index.data()[j]] = static_cast<std::uint8_t>(flags[pick.index.data()[j]] | own.data()[j]);
  return Status::ok;
}

} // namespace

Status reference_flag_cancellation(const Request &r, std::uint8_t *flags) noexcept {
  if (r.nrows <= 0) return Status::ok;
  return check_rows(r, r.x, r.rows, static_cast<std::size_t>(r.nrows), flags,
                    [&](const double *const *rows, std::size_t nrows, std::uint8_t *out) noexcept {
                      Request sub = r;
                      sub.rows = rows;
                      sub.nrows = static_cast<int>(nrows);
                      return reference_flags_of_rows(sub, out);
                    });
}

Status flag_cancellation(const SeriesSetup &setup, const double *x, const double *const *rows,
                         std::size_t nrows, std::uint8_t *flags, int threads) noexcept {
  if (nrows == 0) return Status::ok;
  return check_rows(setup.series, x, rows, nrows, flags,
                    [&](const double *const *sub, std::size_t count, std::uint8_t *out) noexcept {
                      ErrorModel model;
                      if (!model.prepare_weights(setup.series)) return Status::out_of_memory;
                      CancellationCheck check{&model, setup.series.max, out};
                      const RowConsumer consumer{&CancellationCheck::row, &check};
                      RowOutputs outputs;
                      outputs.consumer = &consumer;
                      return evaluate_rows(setup, x, sub, count, outputs, threads);
                    });
}

} // namespace srx::detail
