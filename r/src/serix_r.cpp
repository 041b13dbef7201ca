// The compiled entries of the R functions evaluate(), degree_sums() and evaluate_extended().
//
// The R side has checked the arguments: max_degree and threads are integers in range, alpha a
// finite double, x, p and q double vectors (x not empty), Y a double matrix of length(x)
// columns. Here the series is evaluated through the engine's plan interface: the plan of
// (max_degree, alpha, p, q, n) is built once and evaluated for x and every row of Y that holds
// no missing value, on `threads` threads. Each row's arithmetic is independent of the other
// rows and of the threads, so leaving rows out changes no bit of the rest.
//
// Missing values: a row of Y holding NA or NaN gives NA (in degree_sums, a row of NA; in the
// extended evaluation, NA in every field); an NA or NaN in x, p or q gives NA for every row.
//
// The values are evaluated together with their range flags (for degree_sums too, in a first
// pass); where some rows' flags are not 0 (the double evaluation capped, underflowed or met a
// pole) the attribute "range_remark" holds the warning that names them, 1-based, for the R
// side to raise as the caller's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <Rcpp.h>
#include <serix/serix_frontend.hpp>
#include <serix/serix_extended.hpp>
#include <serix/serix_holonomic.hpp>
#include <serix/serix_plan.hpp>

namespace {

// Runs work(cancel) -> Status, which must not touch R, on a thread of its own while this thread
// looks for a user interrupt (Ctrl-C, or SIGINT) every 50 ms. On an interrupt the cancel flag
// is set, the engine stops within a block or segment and releases what it holds, and once the
// worker has ended the interrupt is passed on to R (END_RCPP raises it when nothing of the call
// is left on the C++ stack).
template <class Work> srx::Status interruptible(bool long_call, Work &&work) {
  if (!long_call) return work(nullptr); // small: on this thread, as any call was before
  constexpr auto poll = std::chrono::milliseconds(50);
  std::atomic<bool> cancel{false};
  srx::Status status = srx::Status::ok;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread worker;
  try {
    worker = std::thread([&]() noexcept {
      const srx::Status s = work(&cancel);
      const std::lock_guard<std::mutex> lock(mutex);
      status = s;
      done = true;
      finished.notify_one();
    });
  } catch (...) {
    return work(nullptr); // no thread to be had: the call runs here, uninterruptibly
  }
  std::unique_lock<std::mutex> lock(mutex);
  while (!finished.wait_for(lock, poll, [&] { return done; })) {
    lock.unlock();
    try {
      Rcpp::checkUserInterrupt();
    } catch (...) {
      cancel.store(true);
      worker.join();
      throw;
    }
    lock.lock();
  }
  lock.unlock();
  worker.join();
  return status;
}

// A call the engine could not evaluate; the entries return its message to the R function,
// which raises it as the caller's error.
struct Refused {
  std::string message;
};

bool has_missing(const double *v, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k)
    if (ISNAN(v[k])) return true;
  return false;
}

// "row 3", "rows 1, 4 and 7", "rows 1, 2, 3, 4, 5 and 5 more": R rows (0-based indices)
// counted from 1, as R counts them.
std::string name_rows(const std::vector<std::size_t> &rows) {
  return srx::frontend::name_rows(rows, srx::frontend::RowBase::from_one);
}

// The rows of an R matrix (stored column after column) copied row after row, as the engine
// reads them; rows with a missing value are left out and marked in `missing`.
struct Rows {
  std::vector<double> data;              // kept rows, n values each
  std::vector<const double *> pointers;  // one per kept row
  std::vector<std::size_t> index;        // the R row of each kept row
  std::vector<bool> missing;             // one per R row
};

Rows rows_of(const Rcpp::NumericMatrix &Y, bool all_missing) {
  const std::size_t nrow = static_cast<std::size_t>(Y.nrow());
  const std::size_t n = static_cast<std::size_t>(Y.ncol());
  const double *y = Y.begin();
  Rows r;
  r.missing.assign(nrow, all_missing);
  if (all_missing) return r;
  for (std::size_t i = 0; i < nrow; ++i)
    for (std::size_t k = 0; k < n; ++k)
      if (ISNAN(y[i + k * nrow])) {
        r.missing[i] = true;
        break;
      }
  for (std::size_t i = 0; i < nrow; ++i)
    if (!r.missing[i]) r.index.push_back(i);
  r.data.resize(r.index.size() * n);
  for (std::size_t j = 0; j < r.index.size(); ++j)
    for (std::size_t k = 0; k < n; ++k) r.data[j * n + k] = y[r.index[j] + k * nrow];
  r.pointers.resize(r.index.size());
  for (std::size_t j = 0; j < r.index.size(); ++j) r.pointers[j] = r.data.data() + j * n;
  return r;
}

// One call's arguments, converted.
struct Call {
  int max_degree, threads, n;
  double alpha;
  Rcpp::NumericVector x, p, q;
  Rcpp::NumericMatrix Y;
  Rows rows;

  Call(SEXP max_degree_, SEXP alpha_, SEXP x_, SEXP Y_, SEXP p_, SEXP q_, SEXP threads_)
      : max_degree(Rcpp::as<int>(max_degree_)), threads(Rcpp::as<int>(threads_)),
        n(Rf_length(x_)), alpha(Rcpp::as<double>(alpha_)), x(x_), p(p_), q(q_), Y(Y_),
        rows(rows_of(Y, has_missing(x.begin(), static_cast<std::size_t>(x.size())) ||
                            has_missing(p.begin(), static_cast<std::size_t>(p.size())) ||
                            has_missing(q.begin(), static_cast<std::size_t>(q.size())))) {}

  // "the series of max_degree = 30 with 5 eigenvalues, 100 rows and 2 threads"
  std::string describe() const {
    return "the series of " +
           srx::frontend::describe_call("max_degree = " + std::to_string(max_degree),
                                        static_cast<std::size_t>(n), rows.index.size(),
                                        static_cast<std::size_t>(threads));
  }

  // Why the engine did not evaluate the call. The R side has checked every argument, so what
  // remains is storage: more than the budget, or an allocation refused.
  [[noreturn]] void refused(srx::Status status) const {
    using srx::frontend::StorageFault;
    const auto fault = srx::frontend::storage_fault(status);
    if (!fault) throw Refused{"the engine refused " + describe() + ": " + srx::status_text(status)};
    std::size_t bytes = 0;
    if (srx::SeriesPlan::working_bytes(max_degree, n, rows.index.size(), threads, bytes) !=
        srx::Status::ok)
      throw Refused{srx::frontend::storage_refusal(StorageFault::unaddressable, describe(), 0.0)};
    const double budget = static_cast<double>(srx::memory_budget());
    throw Refused{srx::frontend::storage_refusal(*fault, describe(), static_cast<double>(bytes),
                                                 budget, srx::frontend::default_budget_source())};
  }

  srx::SeriesPlan plan() const {
    srx::SeriesPlan plan;
    const double *pp = p.begin(), *qq = q.begin();
    const int np = static_cast<int>(p.size()), nq = static_cast<int>(q.size());
    const srx::Status s = interruptible(srx::likely_long_call(max_degree, n, 1),
                                        [&](const std::atomic<bool> *cancel) {
      srx::PlanOptions options;
      options.cancel = cancel;
      return plan.build(max_degree, alpha, pp, np, qq, nq, n, options);
    });
    if (s != srx::Status::ok) refused(s);
    return plan;
  }
};

// The result of `evaluate`, or the message of its refusal as a character string.
template <class F> SEXP result_or_message(F evaluate) {
  try {
    return evaluate();
  } catch (const Refused &r) {
    return Rf_mkString(r.message.c_str());
  } catch (const std::bad_alloc &) {
    return Rf_mkString("not enough memory for the copies of the rows and the results");
  }
}

// The warning on the R rows whose range flags are not 0 as the attribute "range_remark" of
// `out` (none when every row stayed in range); `result` says what of the output is affected.
void mark_out_of_range(SEXP out, const Call &c, const std::vector<std::uint8_t> &flags,
                       const char *result) {
  srx::frontend::RangeReport report;
  report.total = c.rows.missing.size();
  for (std::size_t j = 0; j < flags.size(); ++j)
    if (flags[j] != 0) {
      report.rows.push_back(c.rows.index[j]);
      report.flags = static_cast<std::uint8_t>(report.flags | flags[j]);
    }
  if (report.empty()) return;
  const std::string remark = srx::frontend::range_remark(report, name_rows(report.rows), result,
                                                         "evaluate_extended()");
  Rf_setAttrib(out, Rf_install("range_remark"), Rf_mkString(remark.c_str()));
}

// The values of the kept rows by `plan`, with their range flags.
void checked_values(const Call &c, const srx::SeriesPlan &plan, std::vector<double> &values,
                    std::vector<std::uint8_t> &flags) {
  const std::size_t kept = c.rows.index.size();
  values.resize(kept);
  flags.resize(kept);
  const double *x = c.x.begin();
  const srx::Status s = interruptible(srx::likely_long_call(c.max_degree, c.n, kept),
                                      [&](const std::atomic<bool> *cancel) {
    return plan.evaluate_checked(x, c.rows.pointers.data(), kept, values.data(), flags.data(),
                                 c.threads, cancel);
  });
  if (s != srx::Status::ok) c.refused(s);
}

SEXP values_of(const Call &c) {
  const std::size_t nrow = c.rows.missing.size();
  Rcpp::NumericVector out(static_cast<R_xlen_t>(nrow), NA_REAL);
  if (c.rows.index.empty()) return out;
  std::vector<double> values;
  std::vector<std::uint8_t> flags;
  checked_values(c, c.plan(), values, flags);
  for (std::size_t j = 0; j < values.size(); ++j)
    out[static_cast<R_xlen_t>(c.rows.index[j])] = values[j];
  mark_out_of_range(out, c, flags, "these values are not the series");
  return out;
}

// The columns of extended values as R vectors, one entry a value; an entry never set stays NA
// (a row with a missing value).
struct ExtendedColumns {
  explicit ExtendedColumns(R_xlen_t len)
      : value(len, NA_REAL), log_abs(len, NA_REAL), sign(len, NA_REAL), error(len, NA_REAL),
        log_error(len, NA_REAL), degree(len, NA_INTEGER), converged(len, NA_LOGICAL),
        rounding_limited(len, NA_LOGICAL) {}

  void set(R_xlen_t i, const srx::ExtendedValue &v) {
    value[i] = v.value;
    log_abs[i] = v.log_abs;
    sign[i] = v.sign;
    error[i] = v.error;
    degree[i] = v.degree;
    converged[i] = v.converged;
    log_error[i] = v.log_error;
    rounding_limited[i] = v.rounding_limited;
  }

  // The named columns, in the order of the data frame built on the R side.
  Rcpp::List list() const {
    return Rcpp::List::create(Rcpp::Named("value") = value, Rcpp::Named("log_abs") = log_abs,
                              Rcpp::Named("sign") = sign, Rcpp::Named("error") = error,
                              Rcpp::Named("degree") = degree,
                              Rcpp::Named("converged") = converged,
                              Rcpp::Named("log_error") = log_error,
                              Rcpp::Named("rounding_limited") = rounding_limited);
  }

  Rcpp::NumericVector value, log_abs, sign, error, log_error;
  Rcpp::IntegerVector degree;
  Rcpp::LogicalVector converged, rounding_limited;
};

// The extended evaluation as the columns of a data frame (built on the R side). A row whose
// value is NaN sits at a pole of the denominator parameters: the series has no value there,
// and the call is refused naming those rows (1-based, as R counts).
SEXP extended_of(const Call &c, double tol, int digits, bool with_gradient) {
  const std::size_t nrow = c.rows.missing.size();
  const R_xlen_t len = static_cast<R_xlen_t>(nrow);
  ExtendedColumns columns(len);
  Rcpp::NumericMatrix gradient(with_gradient ? static_cast<int>(nrow) : 0, with_gradient ? c.n : 0);
  std::fill(gradient.begin(), gradient.end(), NA_REAL);
  const std::size_t kept = c.rows.index.size();
  if (kept > 0) {
    std::vector<srx::ExtendedValue> out(kept);
    srx::ExtendedOptions options;
    options.tol = tol;
    options.digits = digits;
    options.threads = c.threads;
    const srx::SeriesPlan plan = c.plan();
    const double *x = c.x.begin();
    const srx::Status s = interruptible(srx::likely_long_call(c.max_degree, c.n, kept),
                                        [&](const std::atomic<bool> *cancel) {
      srx::ExtendedOptions o = options;
      o.cancel = cancel;
      return plan.evaluate_extended(x, c.rows.pointers.data(), kept, out.data(), o);
    });
    if (s != srx::Status::ok) c.refused(s);
    std::vector<std::size_t> poles = srx::frontend::rows_without_value(out.data(), kept);
    for (std::size_t &j : poles) j = c.rows.index[j];
    if (!poles.empty()) throw Refused{srx::frontend::pole_refusal(name_rows(poles))};
    for (std::size_t j = 0; j < kept; ++j)
      columns.set(static_cast<R_xlen_t>(c.rows.index[j]), out[j]);
    if (with_gradient) {
      if (c.n > srx::max_gradient_eigenvalues)
        throw Refused{"'gradient' is available for at most " +
                      std::to_string(srx::max_gradient_eigenvalues) + " eigenvalues"};
      std::vector<double> g(kept * static_cast<std::size_t>(c.n));
      const srx::Status gs =
          plan.evaluate_extended_gradient(x, c.rows.pointers.data(), kept, out.data(), g.data());
      if (gs != srx::Status::ok) c.refused(gs);
      for (std::size_t j = 0; j < kept; ++j)
        for (int k = 0; k < c.n; ++k)
          gradient(static_cast<int>(c.rows.index[j]), k) = g[j * static_cast<std::size_t>(c.n) + static_cast<std::size_t>(k)];
    }
  }
  Rcpp::List r = columns.list();
  if (with_gradient) r["gradient"] = gradient;
  return r;
}

// The extended evaluation along the curve t -> (t x, Y_i), R row after R row and within a row
// t after t, the columns of extended_of; a row with a missing value is NA at every t.
SEXP extended_curve_of(const Call &c, double tol, int digits, const Rcpp::NumericVector &t,
                       bool with_gradient) {
  const std::size_t nrow = c.rows.missing.size(), nt = static_cast<std::size_t>(t.size());
  const R_xlen_t len = static_cast<R_xlen_t>(nrow * nt);
  ExtendedColumns columns(len);
  Rcpp::NumericMatrix gradient(with_gradient ? static_cast<int>(len) : 0, with_gradient ? c.n : 0);
  std::fill(gradient.begin(), gradient.end(), NA_REAL);
  const std::size_t kept = c.rows.index.size();
  if (kept > 0) {
    std::vector<srx::ExtendedValue> out(kept * nt);
    srx::ExtendedOptions options;
    options.tol = tol;
    options.digits = digits;
    options.threads = c.threads;
    const srx::SeriesDefinition s{c.max_degree, c.alpha, c.p.begin(), static_cast<int>(c.p.size()),
                                  c.q.begin(), static_cast<int>(c.q.size()), c.n};
    const srx::Status st = srx::evaluate_extended_curve(s, c.x.begin(), c.rows.pointers.data(),
                                                        kept, t.begin(), nt, out.data(), options);
    if (st == srx::Status::too_large)
      throw Refused{c.max_degree == srx::max_degree_limit
                        ? srx::frontend::no_convergence()
                        : "the degree the series needs does not fit the working storage"};
    if (st != srx::Status::ok) c.refused(st);
    std::vector<std::size_t> poles;
    for (std::size_t j = 0; j < kept; ++j)
      for (std::size_t k = 0; k < nt; ++k)
        if (out[j * nt + k].value != out[j * nt + k].value) {
          poles.push_back(c.rows.index[j]);
          break;
        }
    if (!poles.empty()) throw Refused{srx::frontend::pole_refusal(name_rows(poles))};
    for (std::size_t j = 0; j < kept; ++j)
      for (std::size_t k = 0; k < nt; ++k)
        columns.set(static_cast<R_xlen_t>(c.rows.index[j] * nt + k), out[j * nt + k]);
    if (with_gradient) {
      if (c.n > srx::max_gradient_eigenvalues)
        throw Refused{"'gradient' is available for at most " +
                      std::to_string(srx::max_gradient_eigenvalues) + " eigenvalues"};
      const std::size_t n = static_cast<std::size_t>(c.n);
      std::vector<double> g(kept * nt * n);
      const srx::Status gs = srx::evaluate_extended_curve_gradient(
          s, c.x.begin(), c.rows.pointers.data(), kept, t.begin(), nt, out.data(), g.data());
      if (gs != srx::Status::ok) c.refused(gs);
      for (std::size_t j = 0; j < kept; ++j)
        for (std::size_t k = 0; k < nt; ++k)
          for (std::size_t e = 0; e < n; ++e)
            gradient(static_cast<int>(c.rows.index[j] * nt + k), static_cast<int>(e)) =
                g[(j * nt + k) * n + e];
    }
  }
  Rcpp::List r = columns.list();
  if (with_gradient) r["gradient"] = gradient;
  return r;
}

// The per-degree sums, with the range flags of the values they add up to: the flags come from
// a first pass of the values on the same plan (the sums of a row carry the same caps and
// underflow as its value), so the rows marked are exactly those evaluate() marks.
SEXP degree_sums_of(const Call &c) {
  const std::size_t nrow = c.rows.missing.size();
  const std::size_t width = static_cast<std::size_t>(c.max_degree) + 1;
  Rcpp::NumericMatrix out(static_cast<int>(nrow), static_cast<int>(width));
  std::fill(out.begin(), out.end(), NA_REAL);
  const std::size_t kept = c.rows.index.size();
  if (kept == 0) return out;
  const srx::SeriesPlan plan = c.plan();
  std::vector<double> values;
  std::vector<std::uint8_t> flags;
  checked_values(c, plan, values, flags);
  std::vector<double> sums(kept * width);  // row after row, as the engine writes them
  const double *x = c.x.begin();
  const srx::Status s = interruptible(srx::likely_long_call(c.max_degree, c.n, kept),
                                      [&](const std::atomic<bool> *cancel) {
    return plan.degree_sums(x, c.rows.pointers.data(), kept, sums.data(), c.threads, cancel);
  });
  if (s != srx::Status::ok) c.refused(s);
  double *o = out.begin();
  for (std::size_t j = 0; j < kept; ++j)
    for (std::size_t k = 0; k < width; ++k) o[c.rows.index[j] + k * nrow] = sums[j * width + k];
  mark_out_of_range(out, c, flags, "their per-degree sums are not those of the series");
  return out;
}

// A part of the series that the engine does not take, as (name, what is wrong); NULL when
// every part is right.
SEXP series_fault(double max_degree, double alpha, std::size_t np, std::size_t nq,
                  std::size_t n) {
  const auto fault = srx::frontend::check_series(max_degree, alpha, np, nq, n);
  if (!fault) return R_NilValue;
  static const char *const names[] = {"max_degree", "alpha", "p", "q", "x", "Y"};
  return Rcpp::CharacterVector::create(names[static_cast<int>(fault->part)], fault->what);
}

// pfq's entries by the holonomic method where the method and the call say so (true: out
// holds them), as every front end decides it (serix_holonomic.hpp); false: the series is to
// give them. A call the method does not apply to, or does not reach, is refused when the
// method was asked for by name. With call.gradient, gradient receives the entries' relative
// gradients (n an entry) and gradient_error their error estimates.
bool holonomic_values(srx::PfqMethod how, const srx::PfqCall &call,
                      std::vector<srx::ExtendedValue> &out, std::vector<double> &gradient,
                      std::vector<double> &gradient_error) {
  if (how == srx::PfqMethod::series) return false;
  if (const char *obstacle = srx::holonomic_obstacle(call); obstacle != nullptr) {
    if (how == srx::PfqMethod::holonomic)
      throw Refused{std::string("the holonomic method does not apply: ") + obstacle};
    return false;
  }
  if (how == srx::PfqMethod::automatic && !srx::holonomic_pays(call)) return false;
  int failed = -1;
  srx::HolonomicOutcome why = srx::HolonomicOutcome::ok;
  gradient.assign(call.gradient ? out.size() * static_cast<std::size_t>(call.n) : 0, 0.0);
  gradient_error.assign(call.gradient ? out.size() : 0, 0.0);
  const srx::Status st =
      srx::pfq_holonomic(call, out.data(), failed, why, call.gradient ? gradient.data() : nullptr,
                         call.gradient ? gradient_error.data() : nullptr);
  if (st == srx::Status::out_of_memory) throw Refused{"out of memory"};
  if (st != srx::Status::ok) throw Refused{std::string("pfq failed: ") + srx::status_text(st)};
  if (failed >= 0) {
    if (how == srx::PfqMethod::automatic) return false;
    throw Refused{"the holonomic method did not reach the X of row " + std::to_string(failed + 1) +
                  ": " + srx::holonomic_outcome_text(why)};
  }
  return true;
}

// d log|value| / dx_k of pfq's entries (X after X, each with its scales), a row per entry.
Rcpp::NumericMatrix pfq_gradient_matrix(const srx::SeriesDefinition &s,
                                        const std::vector<const double *> &xs,
                                        const Rcpp::NumericVector &t,
                                        const std::vector<srx::ExtendedValue> &out) {
  if (s.n > srx::max_gradient_eigenvalues)
    throw Refused{"'gradient' is available for at most " +
                  std::to_string(srx::max_gradient_eigenvalues) + " eigenvalues"};
  const std::size_t n = static_cast<std::size_t>(s.n);
  std::vector<double> g(out.size() * n);
  srx::Status st = srx::Status::ok;
  if (t.size() == 0)
    st = srx::pfq_gradient(s, xs.data(), xs.size(), out.data(), g.data());
  else
    for (std::size_t i = 0; i < xs.size() && st == srx::Status::ok; ++i) {
      const std::size_t per = static_cast<std::size_t>(t.size());
      st = srx::pfq_curve_gradient(s, xs[i], t.begin(), per, out.data() + i * per,
                                   g.data() + i * per * n);
    }
  if (st != srx::Status::ok) throw Refused{std::string("the gradient failed: ") + srx::status_text(st)};
  Rcpp::NumericMatrix m(static_cast<int>(out.size()), s.n);
  for (std::size_t j = 0; j < out.size(); ++j)
    for (std::size_t k = 0; k < n; ++k) m(static_cast<int>(j), static_cast<int>(k)) = g[j * n + k];
  return m;
}

} // namespace

extern "C" SEXP serix_evaluate_rows(SEXP max_degree, SEXP alpha, SEXP x, SEXP Y, SEXP p, SEXP q,
                                    SEXP threads) {
  BEGIN_RCPP
  return result_or_message([&] { return values_of(Call(max_degree, alpha, x, Y, p, q, threads)); });
  END_RCPP
}

extern "C" SEXP serix_degree_sums_rows(SEXP max_degree, SEXP alpha, SEXP x, SEXP Y, SEXP p,
                                       SEXP q, SEXP threads) {
  BEGIN_RCPP
  return result_or_message(
      [&] { return degree_sums_of(Call(max_degree, alpha, x, Y, p, q, threads)); });
  END_RCPP
}

// tol and digits arrive checked: tol a finite double >= 0 (0: every degree), digits an integer
// in 0 ... 15 (0: no request).
extern "C" SEXP serix_evaluate_extended_rows(SEXP max_degree, SEXP alpha, SEXP x, SEXP Y, SEXP p,
                                             SEXP q, SEXP threads, SEXP tol, SEXP digits,
                                             SEXP gradient) {
  BEGIN_RCPP
  return result_or_message([&] {
    return extended_of(Call(max_degree, alpha, x, Y, p, q, threads), Rcpp::as<double>(tol),
                       Rcpp::as<int>(digits), Rcpp::as<bool>(gradient));
  });
  END_RCPP
}

// The same along the curve t -> (t x, Y_i) for every t of scale (checked by the R side).
extern "C" SEXP serix_evaluate_extended_curve_rows(SEXP max_degree, SEXP alpha, SEXP x, SEXP Y,
                                                   SEXP p, SEXP q, SEXP threads, SEXP tol,
                                                   SEXP digits, SEXP scale, SEXP gradient) {
  BEGIN_RCPP
  return result_or_message([&] {
    return extended_curve_of(Call(max_degree, alpha, x, Y, p, q, threads), Rcpp::as<double>(tol),
                             Rcpp::as<int>(digits), Rcpp::NumericVector(scale),
                             Rcpp::as<bool>(gradient));
  });
  END_RCPP
}

// pFq(p; q; X) for each row of X (one X each; arguments checked by the R side), or, with a
// non-empty scale, for t X with every t of it, X after X: the columns of an extended result,
// and with gradient a matrix of d log|value| / dx_k, a row per entry. method is "auto",
// "series" or "holonomic" (checked by the R side); ceiling says a max_degree was given and
// given_tol is the tol the caller gave (0 for none), as the choice of the method needs them.
extern "C" SEXP serix_pfq_rows(SEXP max_degree, SEXP alpha, SEXP X, SEXP p, SEXP q, SEXP tol,
                               SEXP scale, SEXP digits, SEXP threads, SEXP method,
                               SEXP ceiling, SEXP given_tol, SEXP gradient) {
  BEGIN_RCPP
  return result_or_message([&]() -> SEXP {
    const Rcpp::NumericMatrix xs(X);
    const Rcpp::NumericVector pv(p), qv(q), t(scale);
    const std::size_t nx = static_cast<std::size_t>(xs.nrow()), n = static_cast<std::size_t>(xs.ncol());
    std::vector<std::vector<double>> rows(nx, std::vector<double>(n));
    std::vector<const double *> ptrs(nx);
    for (std::size_t i = 0; i < nx; ++i) {
      for (std::size_t m = 0; m < n; ++m) rows[i][m] = xs(static_cast<int>(i), static_cast<int>(m));
      ptrs[i] = rows[i].data();
    }
    const srx::SeriesDefinition s{Rcpp::as<int>(max_degree), Rcpp::as<double>(alpha), pv.begin(),
                                  static_cast<int>(pv.size()), qv.begin(),
                                  static_cast<int>(qv.size()), static_cast<int>(n)};
    srx::ExtendedOptions o;
    o.tol = Rcpp::as<double>(tol);
    o.digits = Rcpp::as<int>(digits);
    o.threads = Rcpp::as<int>(threads);
    const bool with_gradient = Rcpp::as<bool>(gradient);
    const std::size_t per = t.size() == 0 ? 1 : static_cast<std::size_t>(t.size());
    std::vector<srx::ExtendedValue> out(nx * per);
    srx::Status st = srx::Status::ok;
    srx::PfqMethod how = srx::PfqMethod::automatic;
    srx::pfq_method_from_text(Rcpp::as<std::string>(method).c_str(), how);
    const srx::PfqCall call{pv.begin(), qv.begin(), static_cast<int>(pv.size()),
                            static_cast<int>(qv.size()), static_cast<int>(n), s.alpha,
                            ptrs.data(), static_cast<int>(nx), t.size() == 0 ? nullptr : t.begin(),
                            static_cast<int>(t.size()), Rcpp::as<bool>(ceiling),
                            Rcpp::as<double>(given_tol), o.digits, with_gradient};
    std::vector<double> holonomic_gradient, holonomic_gradient_error;
    const bool holonomic =
        holonomic_values(how, call, out, holonomic_gradient, holonomic_gradient_error);
    if (!holonomic)
      if (t.size() == 0)
        st = srx::pfq(s, ptrs.data(), nx, out.data(), o);
      else
        st = srx::pfq_curves(s, ptrs.data(), nx, t.begin(), per, out.data(), o);
    if (st == srx::Status::too_large)
      throw Refused{s.max_degree == srx::max_degree_limit
                        ? srx::frontend::no_convergence()
                        : "the degree the series needs does not fit the working storage"};
    if (st != srx::Status::ok) throw Refused{std::string("pfq failed: ") + srx::status_text(st)};
    const R_xlen_t len = static_cast<R_xlen_t>(out.size());
    ExtendedColumns columns(len);
    for (R_xlen_t j = 0; j < len; ++j) {
      const srx::ExtendedValue &v = out[static_cast<std::size_t>(j)];
      if (v.value != v.value)
        throw Refused{"the series has no value: a coefficient divides by zero (a denominator "
                      "parameter at a pole)"};
      columns.set(j, v);
    }
    Rcpp::List r = columns.list();
    if (with_gradient && holonomic) {
      // The method's own first derivatives, with its estimate of their error.
      Rcpp::NumericMatrix g(static_cast<int>(out.size()), static_cast<int>(n));
      for (std::size_t j = 0; j < out.size(); ++j)
        for (std::size_t k = 0; k < n; ++k)
          g(static_cast<int>(j), static_cast<int>(k)) = holonomic_gradient[j * n + k];
      r["gradient"] = g;
      r["gradient_error"] = Rcpp::NumericVector(holonomic_gradient_error.begin(),
                                                holonomic_gradient_error.end());
    } else if (with_gradient) {
      r["gradient"] = pfq_gradient_matrix(s, ptrs, t, out);
    }
    return r;
  });
  END_RCPP
}

// NULL, or the name of the first part of the series the engine does not take and what is
// wrong with it. max_degree and alpha arrive as single doubles, the counts as R lengths.
extern "C" SEXP serix_series_fault(SEXP max_degree, SEXP alpha, SEXP np, SEXP nq, SEXP n) {
  BEGIN_RCPP
  return series_fault(Rcpp::as<double>(max_degree), Rcpp::as<double>(alpha),
                      static_cast<std::size_t>(Rcpp::as<double>(np)), static_cast<std::size_t>(Rcpp::as<double>(nq)),
                      static_cast<std::size_t>(Rcpp::as<double>(n)));
  END_RCPP
}

// NULL, or what is wrong with a row of `length` values for n eigenvalues ("must hold 3 values,
// one for each eigenvalue of x").
extern "C" SEXP serix_row_fault(SEXP length, SEXP n) {
  BEGIN_RCPP
  const auto fault = srx::frontend::check_row_length(static_cast<std::size_t>(Rcpp::as<double>(length)),
                                                     static_cast<std::size_t>(Rcpp::as<double>(n)));
  return fault ? Rf_mkString(fault->what.c_str()) : R_NilValue;
  END_RCPP
}

static const R_CallMethodDef call_methods[] = {
    {"serix_series_fault", reinterpret_cast<DL_FUNC>(&serix_series_fault), 5},
    {"serix_row_fault", reinterpret_cast<DL_FUNC>(&serix_row_fault), 2},
    {"serix_evaluate_rows", reinterpret_cast<DL_FUNC>(&serix_evaluate_rows), 7},
    {"serix_degree_sums_rows", reinterpret_cast<DL_FUNC>(&serix_degree_sums_rows), 7},
    {"serix_evaluate_extended_rows", reinterpret_cast<DL_FUNC>(&serix_evaluate_extended_rows), 10},
    {"serix_pfq_rows", reinterpret_cast<DL_FUNC>(&serix_pfq_rows), 13},
    {"serix_evaluate_extended_curve_rows",
     reinterpret_cast<DL_FUNC>(&serix_evaluate_extended_curve_rows), 11},
    {nullptr, nullptr, 0}};

extern "C" void R_init_serix(DllInfo *dll) {
  R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
