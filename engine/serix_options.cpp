// The C entries with options: each builds the plan of the series within the call's budget and
// runs the plan's evaluation, so the values are those of serix_e (the plan gives the engine's
// bits for any thread count and budget).
#include <serix/serix_options.h>

#include <climits>
#include <cstdint>
#include <new>

#include <serix/serix_extended.hpp>
#include <serix/serix_plan.hpp>

namespace {

// Converts by number with no table, so the enumerators of serix_status and srx::Status must keep
// equal values; serix_status_message relies on the same match in the other direction.
serix_status c_status(srx::Status s) noexcept { return static_cast<serix_status>(s); }

// Guards the casts from the C interface's size_t counts to the int counts of the C++ side.
bool fits_int(std::size_t count) noexcept { return count <= static_cast<std::size_t>(INT_MAX); }

// Stands in for a null options pointer. Its members are zero, so threads is 0, which thread_count
// turns into 1.
const serix_options no_options{};

// Returns a reference, not a copy: either the caller's struct, which must stay unchanged during
// the call, or no_options, which lives as long as the program.
const serix_options &options_or_defaults(const serix_options *options) noexcept {
  return options != nullptr ? *options : no_options;
}

// The plan of a series for nrows rows on the call's threads within its budget.
srx::Status build_plan(const serix_series *series, const serix_options &options,
                       std::size_t nrows, srx::SeriesPlan &plan) noexcept {
  // The null test has to precede the reads of series below. A negative thread count is an error,
  // while 0 and 1 both mean one thread.
  if (series == nullptr || options.threads < 0) return srx::Status::bad_argument;
  // Without this check a cast could change the count silently: on common 64-bit platforms 2^32 + 3
  // would arrive as 3.
  if (!fits_int(series->np) || !fits_int(series->nq) || !fits_int(series->n))
    return srx::Status::too_large;
  srx::PlanOptions plan_options;
  plan_options.memory = options.memory;
  plan_options.rows = nrows;
  // The same rule as thread_count, so the plan is built for the number of threads that the
  // evaluation is later given.
  plan_options.threads = options.threads > 1 ? options.threads : 1;
  return plan.build(series->max_degree, series->alpha, series->p, static_cast<int>(series->np),
                    series->q, static_cast<int>(series->nq), static_cast<int>(series->n),
                    plan_options);
}

int thread_count(const serix_options &options) noexcept {
  return options.threads > 1 ? options.threads : 1;
}

// The extended options of a call: tolerance, digits and threads.
srx::ExtendedOptions extended_options(const serix_options &o) noexcept {
  // The memory budget is not carried over: the plan has received it in build_plan, and serix_pfq
  // passes it as a separate argument.
  srx::ExtendedOptions extended;
  extended.tol = o.tol;
  extended.digits = o.digits;
  extended.threads = thread_count(o);
  return extended;
}

// The C record of a row from the C++ one (an int for the bool).
serix_extended_value c_record(const srx::ExtendedValue &e) noexcept {
  // The initialisers go by position, so their order must follow the fields of
  // serix_extended_value; a reordered struct could still compile and mix up the numbers.
  return serix_extended_value{e.value,  e.log_abs,   e.sign, e.error, e.degree, e.converged ? 1 : 0,
                              e.log_error, e.rounding_limited ? 1 : 0};
}

} // namespace

// The plan is local to the call, so every call pays for building it again, also for an unchanged
// series.
extern "C" SERIX_LIBRARY_API serix_status serix_evaluate(const serix_series *series,
                                                         const serix_options *options,
                                                         const double *x,
                                                         const double *const *rows,
                                                         size_t nrows, double *values,
                                                         unsigned char *range_flags) noexcept {
  const serix_options &o = options_or_defaults(options);
  srx::SeriesPlan plan;
  // nrows goes into the plan's options, but x, rows and values are not looked at here; they are
  // passed to evaluate_checked as they came.
  if (srx::Status st = build_plan(series, o, nrows, plan); st != srx::Status::ok)
    return c_status(st);
  // The caller's flag array is written in place through the cast below, which needs elements of
  // the same size.
  static_assert(sizeof(unsigned char) == sizeof(std::uint8_t));
  return c_status(plan.evaluate_checked(x, rows, nrows, values,
                                        reinterpret_cast<std::uint8_t *>(range_flags),
                                        thread_count(o)));
}

extern "C" SERIX_LIBRARY_API serix_status serix_evaluate_degree_sums(
    const serix_series *series, const serix_options *options, const double *x,
    const double *const *rows, size_t nrows, double *degree_sums) noexcept {
  const serix_options &o = options_or_defaults(options);
  srx::SeriesPlan plan;
  if (srx::Status st = build_plan(series, o, nrows, plan); st != srx::Status::ok)
    return c_status(st);
  return c_status(plan.degree_sums(x, rows, nrows, degree_sums, thread_count(o)));
}

extern "C" SERIX_LIBRARY_API serix_status serix_evaluate_extended(const serix_series *series,
                                                                  const serix_options *options,
                                                                  const double *x,
                                                                  const double *const *rows,
                                                                  size_t nrows,
                                                                  serix_extended_value *out) noexcept {
  const serix_options &o = options_or_defaults(options);
  // out is tested here because the plan is given only rows_out and could not notice a null out.
  // Doing it first also spares building a plan for a call that must fail.
  if (nrows > 0 && out == nullptr) return SERIX_BAD_ARGUMENT;
  srx::SeriesPlan plan;
  if (srx::Status st = build_plan(series, o, nrows, plan); st != srx::Status::ok)
    return c_status(st);
  // The C record differs from the C++ one (an int for the bool), so the rows are evaluated
  // into the C++ records and copied over.
  srx::ExtendedValue *rows_out = new (std::nothrow) srx::ExtendedValue[nrows > 0 ? nrows : 1];
  // The nothrow form reports failure as null; an exception leaving this noexcept function would
  // end the program.
  if (rows_out == nullptr) return SERIX_OUT_OF_MEMORY;
  const srx::Status st = plan.evaluate_extended(x, rows, nrows, rows_out, extended_options(o));
  // Records are copied only on success, so after a failure out still holds what the caller had
  // there.
  if (st == srx::Status::ok)
    for (std::size_t i = 0; i < nrows; ++i) out[i] = c_record(rows_out[i]);
  // The array is a plain pointer, so each path after the allocation has to reach this line; a
  // return added in between would leak it.
  delete[] rows_out;
  return c_status(st);
}

// Works from a SeriesDefinition instead of a plan, so it does not pass through build_plan and
// makes the same checks on series, threads and counts itself.
extern "C" SERIX_LIBRARY_API serix_status serix_pfq(const serix_series *series,
                                                    const serix_options *options,
                                                    const double *const *xs, size_t nx,
                                                    serix_extended_value *out) noexcept {
  const serix_options &o = options_or_defaults(options);
  if (series == nullptr || o.threads < 0 || (nx > 0 && out == nullptr)) return SERIX_BAD_ARGUMENT;
  if (!fits_int(series->np) || !fits_int(series->nq) || !fits_int(series->n))
    return SERIX_TOO_LARGE;
  // Only the pointers p and q are copied, not the parameters, so the caller's arrays must stay
  // valid until pfq returns.
  srx::SeriesDefinition s;
  s.max_degree = series->max_degree;
  s.alpha = series->alpha;
  s.p = series->p;
  s.np = static_cast<int>(series->np);
  s.q = series->q;
  s.nq = static_cast<int>(series->nq);
  s.n = static_cast<int>(series->n);
  srx::ExtendedValue *values = new (std::nothrow) srx::ExtendedValue[nx > 0 ? nx : 1];
  if (values == nullptr) return SERIX_OUT_OF_MEMORY;
  const srx::Status st = srx::pfq(s, xs, nx, values, extended_options(o), o.memory);
  // As in serix_evaluate_extended, out is filled only on success.
  if (st == srx::Status::ok)
    for (std::size_t i = 0; i < nx; ++i) out[i] = c_record(values[i]);
  delete[] values;
  return c_status(st);
}

extern "C" SERIX_LIBRARY_API size_t serix_memory_budget(void) noexcept {
  return srx::memory_budget();
}

extern "C" SERIX_LIBRARY_API serix_status serix_memory_setting(const char *text,
                                                               size_t *bytes) noexcept {
  if (text == nullptr || bytes == nullptr) return SERIX_BAD_ARGUMENT;
  std::size_t b = 0;
  // The text is parsed into a local, so *bytes keeps its old value when the text is refused.
  if (!srx::memory_setting_bytes(text, b)) return SERIX_BAD_ARGUMENT;
  *bytes = b;
  return SERIX_OK;
}

extern "C" SERIX_LIBRARY_API const char *serix_status_message(serix_status status) noexcept {
  return srx::status_text(static_cast<srx::Status>(status));
}

// Gives the version string the library was built with, which can differ from the macro in the
// header a caller compiles against.
extern "C" SERIX_LIBRARY_API const char *serix_version(void) noexcept {
  return SERIX_VERSION_STRING;
}
