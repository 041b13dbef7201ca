#include <serix/serix_plan.hpp>

#include <atomic>
#include <climits>
#include <cmath>
#include <new>
#include <thread>

#include "detail/buffer.h"
#include "detail/degree_sums.h"
#include "detail/extended.h"
#include "detail/precision.h"
#include "detail/fast_engine.h"
#include "detail/partition_directory.h"
#include "detail/plan.h"
#include "detail/storage_limit.h"
#include "detail/x_side.h"

namespace srx {

const char *status_text(Status s) noexcept {
  switch (s) {
  case Status::ok: return "ok";
  case Status::bad_argument: return "argument outside the data model";
  case Status::too_large: return "working storage too large";
  case Status::out_of_memory: return "working storage refused";
  case Status::unavailable: return "not available in this build";
  }
  return "unknown status";
}

bool valid_alpha(double alpha) noexcept { return std::isfinite(alpha); }

std::size_t working_storage_cap() noexcept { return detail::working_storage_cap(); }

struct SeriesPlan::Impl {
  detail::Plan plan;
  // The request the plan was built from (x and the rows come with each call).
  double alpha = 0.0;
  detail::Buffer<double> p, q;
  int np = 0, nq = 0;

  detail::Request request(const double *x, const double *const *rows,
                          std::size_t nrows) const noexcept {
    return detail::make_request(plan.max(), alpha, {p.data(), static_cast<std::size_t>(np)},
                                {q.data(), static_cast<std::size_t>(nq)}, x, plan.n(), rows,
                                nrows);
  }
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

Status SeriesPlan::build(int max_degree, double alpha, const double *p, int np, const double *q,
                         int nq, int n) noexcept {
  delete impl_;
  impl_ = nullptr;
  if (np < 0 || nq < 0) return Status::bad_argument;
  const detail::Request r =
      detail::make_request(max_degree, alpha, {p, static_cast<std::size_t>(np)},
                           {q, static_cast<std::size_t>(nq)}, nullptr, n);
  if (Status s = detail::check_series(r); s != Status::ok) return s;
  Impl *impl = new (std::nothrow) Impl;
  if (impl == nullptr) return Status::out_of_memory;
  if (!impl->p.allocate(static_cast<std::size_t>(np) + 1) ||
      !impl->q.allocate(static_cast<std::size_t>(nq) + 1)) {
    delete impl;
    return Status::out_of_memory;
  }
  if (Status s = impl->plan.build(r, detail::working_storage_cap()); s != Status::ok) {
    delete impl;
    return s;
  }
  impl->alpha = alpha;
  impl->np = np;
  impl->nq = nq;
  for (int j = 0; j < np; ++j) impl->p[static_cast<std::size_t>(j)] = p[j];
  for (int j = 0; j < nq; ++j) impl->q[static_cast<std::size_t>(j)] = q[j];
  impl_ = impl;
  return Status::ok;
}

int SeriesPlan::max_degree() const noexcept { return impl_ != nullptr ? impl_->plan.max() : -1; }
int SeriesPlan::n() const noexcept { return impl_ != nullptr ? impl_->plan.n() : 0; }
std::size_t SeriesPlan::bytes() const noexcept {
  return impl_ != nullptr ? impl_->plan.bytes() : 0;
}

Status SeriesPlan::evaluate(const double *x, const double *const *rows, std::size_t nrows,
                            double *values, int threads) const noexcept {
  if (values == nullptr) return Status::bad_argument;
  return run(x, rows, nrows, nullptr, values, threads);
}

Status SeriesPlan::degree_sums(const double *x, const double *const *rows, std::size_t nrows,
                               double *coef, int threads) const noexcept {
  if (coef == nullptr) return Status::bad_argument;
  return run(x, rows, nrows, coef, nullptr, threads);
}

namespace {

// How a call splits nrows >= 1 rows over its threads: `shares` contiguous shares of `per` rows
// each (a whole number of blocks of `lanes` rows), the last one holding what is left.
struct RowSplit {
  std::size_t lanes = 0, shares = 0, per = 0;
  std::size_t first(std::size_t s) const noexcept { return s * per; }
  std::size_t count(std::size_t s, std::size_t nrows) const noexcept {
    return s + 1 < shares ? per : nrows - s * per;
  }
};

bool split_rows(int n, int max, int w, std::size_t nrows, int threads, RowSplit &split) noexcept {
  std::size_t shares = threads < 1 ? 1 : static_cast<std::size_t>(threads);
  if (shares > nrows) shares = nrows;
  const std::size_t lanes = detail::choose_block_rows(n, max, w, (nrows + shares - 1) / shares);
  if (lanes == 0) return false;
  const std::size_t blocks = (nrows + lanes - 1) / lanes;
  if (shares > blocks) shares = blocks;
  const std::size_t per_share = (blocks + shares - 1) / shares;
  split.lanes = lanes;
  split.per = per_share * lanes;
  split.shares = (blocks + per_share - 1) / per_share; // no share is left empty
  return true;
}

// The fast engine's whole-call storage of `rows` rows replayed in blocks of `lanes` rows, less
// their accumulators: the block, the tables of x and the directory.
bool share_bytes(int max, int n, std::size_t rows, std::size_t lanes, std::size_t &bytes) noexcept {
  if (rows > static_cast<std::size_t>(INT_MAX)) return false;
  detail::Request r;
  r.max = max;
  r.n = n;
  r.nrows = static_cast<int>(rows);
  std::size_t whole = 0, acc = 0;
  if (!detail::fast_working_bytes(r, lanes, whole) || !detail::accumulator_count(r, acc) ||
      !detail::checked_mul(acc, sizeof(double), acc) || acc > whole)
    return false;
  bytes = whole - acc;
  return true;
}

// What a call writes: accumulators, values, row flags (range_capped from the block checks), or
// every row handed to a consumer with its accumulators and magnitudes.
struct Outputs {
  double *coef = nullptr;
  double *values = nullptr;
  std::uint8_t *flags = nullptr;
  const detail::RowConsumer *consumer = nullptr;
  detail::BlockChecks checks = detail::BlockChecks::none;
};

// The rows of one evaluation, handed out block by block to whichever thread is free: a
// thread slowed by others on its core takes fewer blocks instead of holding up the rest.
struct Work {
  const detail::Plan *plan;
  const detail::XSide *xs;
  const double *const *rows;
  std::size_t nrows, lanes, blocks;
  Outputs out;
  std::atomic<std::size_t> next{0};
};

// Blocks taken from `work` until none is left, with a block's storage of this thread's own.
// False if that storage cannot be had (the thread then takes no block; the others take them
// all, and the call reports the failure).
bool evaluate_blocks(Work &work) noexcept {
  detail::BlockEvaluator ev;
  if (ev.prepare(*work.plan, *work.xs, work.lanes, detail::Isa::automatic, work.lanes,
                 work.out.checks) != detail::Status::ok)
    return false;
  const std::size_t stride = static_cast<std::size_t>(work.plan->max()) + 1;
  const Outputs &o = work.out;
  for (;;) {
    const std::size_t b = work.next.fetch_add(1, std::memory_order_relaxed);
    if (b >= work.blocks) return true;
    const std::size_t first = b * work.lanes;
    const std::size_t count = work.nrows - first < work.lanes ? work.nrows - first : work.lanes;
    ev.evaluate(work.rows, first, count, o.coef != nullptr ? o.coef + first * stride : nullptr,
                o.values != nullptr ? o.values + first : nullptr,
                o.flags != nullptr ? o.flags + first : nullptr, o.consumer);
  }
}

struct Worker {
  std::thread *thread = nullptr;
  bool ok = false;
};

void run_worker(Work *work, Worker *self) noexcept { self->ok = evaluate_blocks(*work); }

// Rows are evaluated in blocks of the split's width on as many threads as the split has
// shares (so that working_bytes holds), each thread taking the next block when it is free.
// Each row's arithmetic does not depend on which block or thread holds it, so the split
// changes no bit.
Status run_blocks(const detail::Plan &plan, const detail::XSide &xs, const double *const *rows,
                  std::size_t nrows, const Outputs &out, int threads) noexcept {
  if (nrows == 0) return Status::ok;
  RowSplit split;
  if (!split_rows(plan.n(), plan.max(), plan.w(), nrows, threads, split)) return Status::too_large;
  const std::size_t workers = split.shares;
  Work work{&plan, &xs, rows, nrows, split.lanes, (nrows + split.lanes - 1) / split.lanes, out};
  detail::Buffer<Worker> worker;
  if (!worker.allocate(workers)) return Status::out_of_memory;

  // Workers 1 .. workers-1 on threads of their own (fewer if threads cannot be started: the
  // others then take their blocks), worker 0 on this thread.
  for (std::size_t k = 1; k < workers; ++k) {
    try {
      worker[k].thread = new std::thread(run_worker, &work, &worker[k]);
    } catch (...) {
      worker[k].thread = nullptr;
    }
  }
  bool ok = evaluate_blocks(work);
  for (std::size_t k = 1; k < workers; ++k) {
    if (worker[k].thread == nullptr) continue;
    worker[k].thread->join();
    delete worker[k].thread;
    ok = ok && worker[k].ok;
  }
  // A thread that could not have its storage fails the call, as a refused allocation must,
  // although the other threads will have evaluated every block.
  return ok && work.next.load() >= work.blocks ? Status::ok : Status::out_of_memory;
}

bool rows_valid(const double *x, const double *const *rows, std::size_t nrows) noexcept {
  if (x == nullptr || (nrows > 0 && rows == nullptr)) return false;
  for (std::size_t i = 0; i < nrows; ++i)
    if (rows[i] == nullptr) return false;
  return true;
}

// The pass-A consumer of the extended evaluation: each row is finished at once, or marked
// for pass B. Rows are distinct per call, so threads never share an entry.
struct PassAFinisher {
  const detail::ExtendedContext *c;
  ExtendedValue *out;
  std::uint8_t *again;

  static void row(void *context, std::size_t i, const double *coef, const double *abs,
                  std::uint8_t flags) noexcept {
    auto *f = static_cast<PassAFinisher *>(context);
    f->again[i] = detail::finish_from_pass_a(*f->c, i, coef, abs, flags, f->out[i]) ? 0 : 1;
  }
};

} // namespace

Status SeriesPlan::working_bytes(int max_degree, int n, std::size_t nrows, int threads,
                                 std::size_t &bytes) noexcept {
  if (!valid_max_degree(max_degree) || n < 1) return Status::bad_argument;
  int w = 0;
  if (!detail::directory_size(max_degree, n, w)) return Status::too_large;
  // With no rows a call still computes the tables of x (as large as one lane of a block).
  if (nrows == 0)
    return share_bytes(max_degree, n, 0, 1, bytes) ? Status::ok : Status::too_large;
  // Each share counted as a full one: every thread holds a block of the same width.
  RowSplit split;
  std::size_t per_share = 0;
  const bool fits = split_rows(n, max_degree, w, nrows, threads, split) &&
                    share_bytes(max_degree, n, split.per, split.lanes, per_share) &&
                    detail::checked_mul(per_share, split.shares, bytes);
  return fits ? Status::ok : Status::too_large;
}

Status SeriesPlan::run(const double *x, const double *const *rows, std::size_t nrows, double *coef,
                       double *values, int threads) const noexcept {
  if (impl_ == nullptr || !rows_valid(x, rows, nrows)) return Status::bad_argument;
  const detail::Plan &plan = impl_->plan;
  detail::XSide xs;
  if (Status s = xs.compute(plan, x); s != Status::ok) return s;
  Outputs out;
  out.coef = coef;
  out.values = values;
  return run_blocks(plan, xs, rows, nrows, out, threads);
}

// The input checks of the calls that return a Status.
static Status check_call(bool ready, const double *x, const double *const *rows,
                         std::size_t nrows, const void *out) noexcept {
  if (!ready || out == nullptr || !rows_valid(x, rows, nrows)) return Status::bad_argument;
  if (nrows > static_cast<std::size_t>(INT_MAX)) return Status::too_large;
  return Status::ok;
}

// The values of evaluate, with the block checks; every row's flag then gains what all rows
// share: the traversal's events (recorded with the plan) and an underflowed prefactor.
Status SeriesPlan::evaluate_checked(const double *x, const double *const *rows,
                                    std::size_t nrows, double *values, std::uint8_t *flags,
                                    int threads) const noexcept {
  if (Status s = check_call(impl_ != nullptr, x, rows, nrows, values); s != Status::ok) return s;
  const detail::Plan &plan = impl_->plan;
  detail::XSide xs;
  if (Status s = xs.compute(plan, x); s != Status::ok) return s;
  Outputs out;
  out.values = values;
  out.flags = flags;
  out.checks = flags != nullptr ? detail::BlockChecks::flags : detail::BlockChecks::none;
  if (Status s = run_blocks(plan, xs, rows, nrows, out, threads); s != Status::ok) return s;
  if (flags != nullptr) {
    const std::uint8_t shared =
        static_cast<std::uint8_t>(plan.range_events() | detail::prefactor_flags(xs.firstfac));
    for (std::size_t i = 0; i < nrows; ++i) flags[i] |= shared;
  }
  return Status::ok;
}

// Pass A on the blocks (firstfac = 1, with checks and magnitudes), each row finished as its
// block ends or listed for pass B, then pass B for the listed rows, then the rows short of a
// digit request at higher precision.
Status SeriesPlan::evaluate_extended(const double *x, const double *const *rows,
                                     std::size_t nrows, ExtendedValue *out,
                                     const ExtendedOptions &options) const noexcept {
  if (Status s = check_call(impl_ != nullptr, x, rows, nrows, out); s != Status::ok) return s;
  if (Status s = detail::check_extended_options(options); s != Status::ok) return s;
  if (nrows == 0) return Status::ok;
  const detail::Plan &plan = impl_->plan;
  detail::XSide xs;
  if (Status s = xs.compute(plan, x); s != Status::ok) return s;
  xs.firstfac = 1.0;
  const detail::Request r = impl_->request(x, rows, nrows);
  const detail::ExtendedContext c = detail::make_extended_context(
      r, options, plan.coefficient_exponent_bound(), plan.range_events());
  detail::Buffer<std::uint8_t> again;
  if (!again.allocate(nrows)) return Status::out_of_memory;
  PassAFinisher finisher{&c, out, again.data()};
  const detail::RowConsumer consumer{&PassAFinisher::row, &finisher};
  Outputs o;
  o.consumer = &consumer;
  o.checks = detail::BlockChecks::flags_and_magnitudes;
  if (Status s = run_blocks(plan, xs, rows, nrows, o, options.threads); s != Status::ok) return s;
  std::size_t nagain = 0;
  for (std::size_t i = 0; i < nrows; ++i) nagain += again[i];
  const int bound = plan.coefficient_exponent_bound();
  if (nagain == 0) return detail::refine_to_digits(r, options, bound, out);
  detail::Buffer<std::size_t> index;
  if (!index.allocate(nagain)) return Status::out_of_memory;
  for (std::size_t i = 0, j = 0; i < nrows; ++i)
    if (again[i] != 0) index[j++] = i;
  if (Status s = detail::pass_b_rows(c, index.data(), nagain, out, options.threads);
      s != Status::ok)
    return s;
  return detail::refine_to_digits(r, options, bound, out);
}

} // namespace srx
