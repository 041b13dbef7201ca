#include "serix_plan.hpp"

#include <atomic>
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

// The rows of one evaluation, handed out block by block to whichever thread is free: a
// thread slowed by others on its core takes fewer blocks instead of holding up the rest.
struct Work {
  const detail::Plan *plan;
  const detail::XSide *xs;
  const double *const *rows;
  std::size_t nrows, lanes, blocks;
  double *coef, *values;
  std::atomic<std::size_t> next{0};
};

// Blocks taken from `work` until none is left, with storage of this thread's own. False
// (having evaluated nothing) if that storage cannot be had; the other threads then take
// every block.
bool evaluate_blocks(Work &work) noexcept {
  detail::BlockEvaluator ev;
  if (ev.prepare(*work.plan, *work.xs, work.lanes, detail::Isa::automatic, work.lanes) !=
      detail::Status::ok)
    return false;
  const std::size_t stride = static_cast<std::size_t>(work.plan->max()) + 1;
  for (;;) {
    const std::size_t b = work.next.fetch_add(1, std::memory_order_relaxed);
    if (b >= work.blocks) return true;
    const std::size_t first = b * work.lanes;
    const std::size_t count = work.nrows - first < work.lanes ? work.nrows - first : work.lanes;
    ev.evaluate(work.rows, first, count,
                work.coef != nullptr ? work.coef + first * stride : nullptr,
                work.values != nullptr ? work.values + first : nullptr);
  }
}

struct Worker {
  std::thread *thread = nullptr;
  bool ok = false;
};

void run_worker(Work *work, Worker *self) noexcept { self->ok = evaluate_blocks(*work); }

} // namespace

// Rows are evaluated in blocks; threads take blocks as they become free. Each row's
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

  std::size_t workers = threads < 1 ? 1 : static_cast<std::size_t>(threads);
  if (workers > nrows) workers = nrows;
  const std::size_t lanes =
      detail::choose_block_rows(plan.n(), plan.max(), plan.w(), (nrows + workers - 1) / workers);
  if (lanes == 0) return false;
  const std::size_t blocks = (nrows + lanes - 1) / lanes;
  if (workers > blocks) workers = blocks;
  Work work{&plan, &xs, rows, nrows, lanes, blocks, coef, values};
  detail::Buffer<Worker> worker;
  if (!worker.allocate(workers)) return false;

  // Workers 1 .. workers-1 on threads of their own (fewer if threads cannot be started),
  // worker 0 on this thread.
  for (std::size_t k = 1; k < workers; ++k) {
    try {
      worker[k].thread = new std::thread(run_worker, &work, &worker[k]);
    } catch (...) {
      worker[k].thread = nullptr;
    }
  }
  bool any = evaluate_blocks(work);
  for (std::size_t k = 1; k < workers; ++k) {
    if (worker[k].thread != nullptr) {
      worker[k].thread->join();
      delete worker[k].thread;
      any = any || worker[k].ok;
    }
  }
  // Every block was taken unless no worker at all had its storage.
  return any && work.next.load() >= blocks;
}

} // namespace srx
