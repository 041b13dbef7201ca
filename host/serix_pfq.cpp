// The host entry of the function of one matrix argument: the host checks the argument types,
// the vectors p and q are copied into the engine's description of the series, the engine
// evaluates every row of x (read in place) in one call, by the series or by integrating along
// the ray t X (the method of every front end's pfq, chosen by the engine's one rule), and the
// entries come back as the rows of a seven-column matrix.
//
// Unwinding, as in serix_batch: a failed type check and the host's error service jump back to
// the host's call site, so the frame holds only plain data, every check is made before
// anything is allocated, and each error found after allocation releases the call's storage
// first.
#include "serix_pfq.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine_failure.h"
#include "host_extended_row.h"
#include "host_options.h"
#include "host_series.h"
#include "host_vector.h"
#include <serix/serix.h>
#include <serix/serix_extended.hpp>
#include <serix/serix_holonomic.hpp>

namespace {

constexpr std::size_t kMessageSize = 320;
constexpr int kLeading = 5; // MAX, alpha, p, q, x
constexpr int kMethod = kLeading + 2; // after the tolerance and the digits
// value, log|value|, sign, error, degree, converged (1 or 0), log(error).
constexpr int kColumns = srx::host::extended_row_columns;

// Storage owned by one call; every pointer is null until allocated.
struct CallStorage {
  double *vectors;         // p, q and n ones side by side
  srx::ExtendedValue *ext; // one entry per row of x
};

void release(CallStorage &s) noexcept {
  std::free(s.ext);
  std::free(s.vectors);
  s = CallStorage{};
}

// The vector arguments p and q must give vectors; x must have rows and columns. The types
// have been checked. False with a message for the first fault.
bool arguments_fit(const OxVALUE *pv, char *message) noexcept {
  static const char *const names[kLeading] = {"MAX", "alpha", "p", "q", "x"};
  for (int k = 2; k < kLeading; ++k) {
    const OxMATRIX &m = pv[k].t.mval;
    if (m.r < 0 || m.c < 0) {
      std::snprintf(message, kMessageSize, "argument %d (%s) is a matrix of negative size %d x %d",
                    k + 1, names[k], m.r, m.c);
      return false;
    }
  }
  for (int k = 2; k < 4; ++k) {
    const OxMATRIX &m = pv[k].t.mval;
    if (m.r == 0 && m.c >= 2) {
      std::snprintf(message, kMessageSize,
                    "argument %d (%s) is a 0 x %d matrix, which gives no vector: a matrix "
                    "without rows gives one (empty) only with at most one column",
                    k + 1, names[k], m.c);
      return false;
    }
  }
  const OxMATRIX &x = pv[4].t.mval;
  if (x.r == 0 || x.c == 0) {
    std::snprintf(message, kMessageSize,
                  "argument 5 (x) is empty (a %d x %d matrix): every row of x is one argument "
                  "X given by its eigenvalues, and at least one row of at least one value is "
                  "needed",
                  x.r, x.c);
    return false;
  }
  return true;
}

// The series from the arguments: p and q copied, and n ones (the engine's row of the second
// argument's place, for the messages and the checks of NaN input). False when storage runs out.
bool describe_series(CallStorage &s, const OxVALUE *pv, serix_series &series,
                     const double *&ones) noexcept {
  const int n = pv[4].t.mval.c;
  double *at = srx::host::describe_series_vectors(pv, &pv[2].t.mval, &pv[3].t.mval, n, series,
                                                  s.vectors);
  if (at == nullptr) return false;
  for (int m = 0; m < n; ++m) at[m] = 1.0;
  ones = at;
  return true;
}

srx::SeriesDefinition definition_of(const serix_series &series) noexcept {
  srx::SeriesDefinition s;
  s.max_degree = series.max_degree;
  s.alpha = series.alpha;
  s.p = series.p;
  s.np = static_cast<int>(series.np);
  s.q = series.q;
  s.nq = static_cast<int>(series.nq);
  s.n = static_cast<int>(series.n);
  return s;
}

// The method's argument: "auto" when the call has none. A string other than the three names
// (or one holding a zero byte) ends the call with a message naming argument 8. The type check
// and the message unwind: call before anything is allocated.
srx::PfqMethod read_method(OxVALUE *pv, int cArg) noexcept {
  srx::PfqMethod m = srx::PfqMethod::automatic;
  if (cArg <= kMethod) return m;
  OxLibCheckType(OX_STRING, pv, kMethod, kMethod);
  const char *text = OxStr(pv, kMethod);
  const int size = OxStrLen(pv, kMethod);
  const bool whole = text != nullptr && size >= 0 && std::strlen(text) == static_cast<std::size_t>(size);
  if (!whole || !srx::pfq_method_from_text(text, m))
    OxLibRaiseError("argument %d (the method) is \"%.40s\"%s: it must be \"auto\", \"series\" or "
                    "\"holonomic\"",
                    kMethod + 1, text != nullptr ? text : "", whole && size > 40 ? "..." : "");
  return m;
}

// The call as the method sees it: a ceiling unless MAX is the engine's limit, the tolerance
// given (0 for none), no scales, no gradient.
srx::PfqCall method_call(const serix_series &series, const double *const *rows, int nrows,
                         srx::host::ToleranceAndDigits o) noexcept {
  srx::PfqCall call;
  call.p = series.p;
  call.q = series.q;
  call.np = static_cast<int>(series.np);
  call.nq = static_cast<int>(series.nq);
  call.n = static_cast<int>(series.n);
  call.alpha = series.alpha;
  call.xs = rows;
  call.nx = nrows;
  call.ceiling = series.max_degree != srx::max_degree_limit;
  call.tol = o.tol;
  call.digits = o.digits;
  return call;
}

// What became of the method for a call: not taken (the series follows), taken with the values
// in out, or a fault described in message.
enum class MethodOutcome { series, values, fault };

MethodOutcome integrate_if_chosen(srx::PfqMethod method, const srx::PfqCall &call,
                                  srx::ExtendedValue *out, char *message) noexcept {
  if (method == srx::PfqMethod::series) return MethodOutcome::series;
  if (const char *obstacle = srx::holonomic_obstacle(call); obstacle != nullptr) {
    if (method == srx::PfqMethod::automatic) return MethodOutcome::series;
    std::snprintf(message, kMessageSize,
                  "argument %d (the method) is \"holonomic\", which does not apply here: %s",
                  kMethod + 1, obstacle);
    return MethodOutcome::fault;
  }
  if (method == srx::PfqMethod::automatic && !srx::holonomic_pays(call)) return MethodOutcome::series;
  int failed = -1;
  srx::HolonomicOutcome why = srx::HolonomicOutcome::ok;
  const srx::Status st = srx::pfq_holonomic(call, out, failed, why);
  if (st == srx::Status::ok && failed < 0) return MethodOutcome::values;
  if (st == srx::Status::ok && method == srx::PfqMethod::automatic) return MethodOutcome::series;
  if (st == srx::Status::ok)
    std::snprintf(message, kMessageSize,
                  "the holonomic method did not reach row %d of x (counted from 1): %s", failed + 1,
                  srx::holonomic_outcome_text(why));
  else
    std::snprintf(message, kMessageSize, "the holonomic method gave no values: %s",
                  srx::status_text(st));
  return MethodOutcome::fault;
}

srx::Status evaluate(const serix_series &series, const double *const *rows, int nrows,
                     srx::host::ToleranceAndDigits o, srx::ExtendedValue *out) noexcept {
  srx::ExtendedOptions options;
  options.tol = o.tol;
  options.digits = o.digits;
  return srx::pfq(definition_of(series), rows, static_cast<std::size_t>(nrows), out, options);
}

// With a tolerance and MAX at the engine's limit (no ceiling of the caller's), a degree that
// does not fit means that no degree reaches the tolerance.
[[noreturn]] void raise_engine_failure(CallStorage &s, srx::Status status,
                                       const serix_series &series, int nrows,
                                       double tol) noexcept {
  char message[kMessageSize];
  if (status == srx::Status::too_large && tol > 0.0 &&
      series.max_degree == srx::max_degree_limit) {
    try {
      std::snprintf(message, kMessageSize, "%s", srx::frontend::no_convergence().c_str());
    } catch (...) {
      std::snprintf(message, kMessageSize, "the series does not converge to the tolerance");
    }
    release(s);
    OxLibRaiseError("%s", message);
  }
  srx::host::describe_engine_failure(static_cast<serix_status>(status), series,
                                     static_cast<std::size_t>(nrows), message, kMessageSize);
  release(s);
  OxLibRaiseError("%s", message);
}

} // namespace

extern "C" SERIX_API void serix_pfq_ox(OxVALUE *rtn, OxVALUE *pv, int cArg) noexcept {
  // Nothing is allocated before these checks, so their unwinding leaves nothing behind.
  if (cArg < kLeading || cArg > kMethod + 1)
    OxLibRaiseError("%d arguments given, expected 5 (MAX, alpha, p, q, x), optionally followed "
                    "by a tolerance, digits and a method",
                    cArg);
  OxLibCheckType(OX_INT, pv, 0, 0);
  OxLibCheckType(OX_DOUBLE, pv, 1, 1);
  OxLibCheckType(OX_MATRIX, pv, 2, kLeading - 1);
  const srx::host::ToleranceAndDigits o = srx::host::read_tolerance_and_digits(pv, cArg, kLeading);
  const srx::PfqMethod method = read_method(pv, cArg);
  char message[kMessageSize];
  if (!arguments_fit(pv, message)) OxLibRaiseError("%s", message);

  const OxMATRIX &x = pv[4].t.mval;
  const int nrows = x.r;
  CallStorage s{};
  serix_series series{};
  const double *ones = nullptr;
  if (!describe_series(s, pv, series, ones) ||
      !(s.ext = static_cast<srx::ExtendedValue *>(
            std::calloc(static_cast<std::size_t>(nrows), sizeof(srx::ExtendedValue))))) {
    release(s);
    OxLibRaiseError("storage for the arguments and the %d rows of the result could not be had",
                    nrows);
  }
  const MethodOutcome integrated =
      integrate_if_chosen(method, method_call(series, x.data, nrows, o), s.ext, message);
  if (integrated == MethodOutcome::fault) {
    release(s);
    OxLibRaiseError("%s", message);
  }
  if (integrated == MethodOutcome::series) {
    const srx::Status status = evaluate(series, x.data, nrows, o, s.ext);
    if (status != srx::Status::ok) raise_engine_failure(s, status, series, nrows, o.tol);
  }
  const srx::frontend::RowInput input{series.p, series.np, series.q, series.nq, ones, series.n,
                                      x.data};
  if (srx::host::describe_rows_without_value(s.ext, static_cast<std::size_t>(nrows), input,
                                             message, kMessageSize, "x")) {
    release(s);
    OxLibRaiseError("%s", message);
  }
  OxLibValMatMalloc(rtn, nrows, kColumns);
  const OxMATRIX &m = rtn->t.mval;
  if (m.r != nrows || m.c != kColumns || m.data == nullptr) {
    release(s);
    OxLibRaiseError("storage for the %d x %d result could not be had", nrows, kColumns);
  }
  for (int i = 0; i < nrows; ++i) srx::host::write_extended_row(s.ext[i], m.data[i]);
  release(s);
}
