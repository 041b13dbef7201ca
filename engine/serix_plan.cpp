#include "serix_plan.hpp"

#include <new>
#include <system_error>
#include <thread>

#include "detail/buffer.h"
#include "detail/fast_engine.h"
#include "detail/plan.h"
#include "detail/x_side.h"

namespace srx {

struct SeriesPlan::Impl {
  detail::Plan plan;
};

SeriesPlan::~SeriesPlan() { delete impl_; }

SeriesPlan::SeriesPlan(SeriesPlan &&other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }

SeriesPlan &SeriesPlan::operator=(SeriesPlan &&other) noexcept {
  if (this != &other) {
    delete impl_;
    impl_ = other.impl_;
    other.impl_ = nullptr;
  }
  return *this;
}

bool SeriesPlan::build(int max, double alpha, const double *p, int np, const double *q, int nq,
                       int n) noexcept {
  delete impl_;
  impl_ = nullptr;
  if (max < 0 || n < 1 || np < 0 || nq < 0 || (np > 0 && p == nullptr) ||
      (nq > 0 && q == nullptr))
    return false;
  detail::Request r;
  r.max = max;
  r.alpha = alpha;
  r.p = p;
  r.np = np;
  r.q = q;
  r.nq = nq;
  r.n = n;
  Impl *impl = new (std::nothrow) Impl;
  if (impl == nullptr) return false;
  if (impl->plan.build(r) != detail::Status::ok) {
    delete impl;
    return false;
  }
  impl_ = impl;
  return true;
}

int SeriesPlan::max() const noexcept { return impl_ != nullptr ? impl_->plan.max() : -1; }
int SeriesPlan::n() const noexcept { return impl_ != nullptr ? impl_->plan.n() : 0; }
std::size_t SeriesPlan::bytes() const noexcept {
  return impl_ != nullptr ? impl_->plan.bytes() : 0;
}

bool SeriesPlan::evaluate(const double *x, const double *const *rows, std::size_t nrows,
                          double *values, int threads) const noexcept {
  return values != nullptr && run(x, rows, nrows, nullptr, values, threads);
}

bool SeriesPlan::degree_sums(const double *x, const double *const *rows, std::size_t nrows,
                             double *coef, int threads) const noexcept {
  return coef != nullptr && run(x, rows, nrows, coef, nullptr, threads);
}

namespace {

// One share of the rows, evaluated with storage of its own.
struct Share {
  std::size_t first = 0, count = 0;
  bool ok = false;
};

void evaluate_share(const detail::Plan &plan, const detail::XSide &xs, const double *const *rows,
                    Share &share, std::size_t lanes, double *coef, double *values) noexcept {
  detail::BlockEvaluator ev;
  if (ev.prepare(plan, xs, lanes, detail::Isa::automatic, share.count) != detail::Status::ok)
    return;
  const std::size_t stride = static_cast<std::size_t>(plan.max()) + 1;
  ev.evaluate(rows, share.first, share.count,
              coef != nullptr ? coef + share.first * stride : nullptr,
              values != nullptr ? values + share.first : nullptr);
  share.ok = true;
}

} // namespace

// Rows are split into contiguous shares of whole blocks, one per thread. Each row's
// arithmetic does not depend on which block or thread holds it, so the split changes no bit.
bool SeriesPlan::run(const double *x, const double *const *rows, std::size_t nrows, double *coef,
                     double *values, int threads) const noexcept {
  if (impl_ == nullptr || x == nullptr || (nrows > 0 && rows == nullptr)) return false;
  for (std::size_t i = 0; i < nrows; ++i)
    if (rows[i] == nullptr) return false;
  const detail::Plan &plan = impl_->plan;
  detail::XSide xs;
  if (xs.compute(plan, x) != detail::Status::ok) return false;
  if (nrows == 0) return true;

  std::size_t shares = threads < 1 ? 1 : static_cast<std::size_t>(threads);
  if (shares > nrows) shares = nrows;
  const std::size_t lanes =
      detail::choose_block_rows(plan.n(), plan.max(), plan.w(), (nrows + shares - 1) / shares);
  if (lanes == 0) return false;
  const std::size_t blocks = (nrows + lanes - 1) / lanes;
  if (shares > blocks) shares = blocks;
  detail::Buffer<Share> share;
  if (!share.allocate(shares)) return false;
  const std::size_t per = (blocks + shares - 1) / shares * lanes;
  for (std::size_t s = 0, first = 0; s < shares; ++s, first += per) {
    share[s].first = first < nrows ? first : nrows;
    share[s].count = first < nrows ? (nrows - first < per ? nrows - first : per) : 0;
  }

  // Shares 1 .. shares-1 on threads of their own (on this thread if one cannot be started),
  // share 0 on this thread.
  detail::Buffer<std::thread *> started;
  if (!started.allocate(shares)) return false;
  for (std::size_t s = 1; s < shares; ++s) {
    try {
      started[s] = new std::thread(evaluate_share, std::cref(plan), std::cref(xs), rows,
                                   std::ref(share[s]), lanes, coef, values);
    } catch (...) {
      started[s] = nullptr;
    }
  }
  evaluate_share(plan, xs, rows, share[0], lanes, coef, values);
  bool ok = share[0].ok;
  for (std::size_t s = 1; s < shares; ++s) {
    if (started[s] != nullptr) {
      started[s]->join();
      delete started[s];
    } else {
      evaluate_share(plan, xs, rows, share[s], lanes, coef, values);
    }
    ok = ok && share[s].ok;
  }
  return ok;
}

} // namespace srx
