// The host entry: the host checks the argument types, the vectors p, q and x are copied into the
// engine's description of the series, the engine evaluates every row of Y in one call, reading
// the host's matrix rows in place, and the values come back to the host as a column matrix.
//
// Unwinding. A failed type check and the host's error service do not return here: they jump
// back to the host's call site and this frame is abandoned as it stands. So the frame never
// holds anything that would need releasing at such a point: it declares only plain data (no
// object with a destructor), every check is made before anything is allocated, and each error
// found after allocation first releases all storage of the call and then raises.
#include "serix_batch.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine_failure.h"
#include "host_extended_row.h"
#include "host_options.h"
#include "host_series.h"
#include "host_vector.h"
#include <serix/serix.h>
#include <serix/serix_plan.hpp>

namespace {

constexpr int kSlots = 6;
constexpr std::size_t kMessageSize = 320;

// The name of argument k in the 6-argument form (MAX, alpha, p, q, x, Y) or the 5-argument
// form (MAX, alpha, q, x, Y), for messages.
const char *argument_name(int cArg, int k) noexcept {
  static const char *const six[kSlots] = {"MAX", "alpha", "p", "q", "x", "Y"};
  static const char *const five[kSlots - 1] = {"MAX", "alpha", "q", "x", "Y"};
  return cArg == 5 ? five[k] : six[k];
}

using srx::host::vector_shape;

// Faults of the arguments that the engine's data model cannot take, found before anything is
// allocated. The types have been checked. Returns false with a message for the first fault.
bool arguments_fit(const OxVALUE *pv, int cArg, char *message) noexcept {
  for (int k = 2; k < cArg; ++k) {
    const OxMATRIX &m = pv[k].t.mval;
    if (m.r < 0 || m.c < 0) {
      std::snprintf(message, kMessageSize, "argument %d (%s) is a matrix of negative size %d x %d",
                    k + 1, argument_name(cArg, k), m.r, m.c);
      return false;
    }
    if (m.r == 0 && m.c >= 2) {
      std::snprintf(message, kMessageSize,
                    "argument %d (%s) is a 0 x %d matrix, which gives no vector: a matrix "
                    "without rows gives one (empty) only with at most one column",
                    k + 1, argument_name(cArg, k), m.c);
      return false;
    }
  }
  const int xpos = cArg - 2, ypos = cArg - 1;
  const int n = vector_shape(pv[xpos].t.mval).count;
  if (n == 0) {
    std::snprintf(message, kMessageSize,
                  "argument %d (x) gives no values (a %d x %d matrix): x needs at least one "
                  "eigenvalue",
                  xpos + 1, pv[xpos].t.mval.r, pv[xpos].t.mval.c);
    return false;
  }
  const OxMATRIX &Y = pv[ypos].t.mval;
  if (Y.r > 0 && Y.c < n) {
    std::snprintf(message, kMessageSize,
                  "argument %d (Y) has rows of %d values but x gives %d: every row of Y needs "
                  "at least as many values as x",
                  ypos + 1, Y.c, n);
    return false;
  }
  return true;
}

// Storage owned by one call; every pointer is null until allocated. The rows of Y are not
// copied: the engine reads the host's matrix rows in place.
struct CallStorage {
  double *vectors;           // p, q and x side by side
  double *values;            // one value per row of Y
  srx::ExtendedValue *ext;   // the extended evaluation's entries, one per row of Y
};

// Releases the entries, the values and the vectors. Safe on partly filled storage.
void release(CallStorage &s) noexcept {
  std::free(s.ext);
  std::free(s.values);
  std::free(s.vectors);
  s = CallStorage{};
}

// The vectors of the matrix arguments before Y: p (absent with 5 arguments), q and x.
struct Vectors {
  const OxMATRIX *p, *q, *x;
};

Vectors vectors_of(const OxVALUE *pv, int cArg) noexcept {
  if (cArg == 5) return {nullptr, &pv[2].t.mval, &pv[3].t.mval};
  return {&pv[2].t.mval, &pv[3].t.mval, &pv[4].t.mval};
}

using srx::host::copy_vector;
using srx::host::vector_count;

// The series and x from the arguments, the vectors copied into one array of s (a column
// matrix holds its values one row apart, so a vector is copied rather than borrowed). False
// when storage runs out.
bool describe_series(CallStorage &s, const OxVALUE *pv, int cArg, serix_series &series,
                     const double *&x) noexcept {
  const Vectors v = vectors_of(pv, cArg);
  double *at =
      srx::host::describe_series_vectors(pv, v.p, v.q, vector_count(v.x), series, s.vectors);
  if (at == nullptr) return false;
  copy_vector(v.x, at);
  x = at;
  return true;
}

// Whether the host made rtn the rows x cols matrix asked for.
bool is_result_matrix(const OxVALUE *rtn, int rows, int cols) noexcept {
  const OxMATRIX &m = rtn->t.mval;
  return m.r == rows && m.c == cols && (rows == 0 || m.data != nullptr);
}

bool is_result_column(const OxVALUE *rtn, int ndeltaY) noexcept {
  return is_result_matrix(rtn, ndeltaY, 1);
}

// The extended evaluation of the series at x and the rows into s.ext, which must hold one
// entry per row. Holds the plan only inside this function, so that nothing with a destructor
// lives in the frame of the entry, which the host's errors abandon.
srx::Status evaluate_extended(const serix_series &series, const double *x,
                              const double *const *rows, int nrows, double tol, int digits,
                              srx::ExtendedValue *out) noexcept {
  if (series.np > INT_MAX || series.nq > INT_MAX || series.n > INT_MAX)
    return srx::Status::too_large;
  srx::SeriesPlan plan;
  const srx::Status built =
      plan.build(series.max_degree, series.alpha, series.p, static_cast<int>(series.np),
                 series.q, static_cast<int>(series.nq), static_cast<int>(series.n));
  if (built != srx::Status::ok || nrows == 0) return built;
  srx::ExtendedOptions options;
  options.tol = tol;
  options.digits = digits;
  return plan.evaluate_extended(x, rows, static_cast<std::size_t>(nrows), out, options);
}

// The form of a serix_batch_extended call: 5 or 6 arguments as for serix_batch, then
// optionally a tolerance and then optionally a number of digits (an int). Y, the last matrix,
// is never a scalar: the form is 6 when the sixth argument is a matrix; with 7 arguments and a
// scalar sixth it is 5 only when the seventh is an int (the digits), else 6, so that the type
// check names the sixth argument. 0 for an argument count that fits neither.
int extended_form(const OxVALUE *pv, int cArg) noexcept {
  if (cArg < 5 || cArg > 8) return 0;
  if (cArg == 5) return 5;
  if (pv[5].type == OX_MATRIX || cArg == 8) return 6;
  if (cArg == 7) return pv[6].type == OX_INT ? 5 : 6;
  return 5;
}

// The host's type checks of MAX (an int), alpha (a double) and the matrices pv[2 .. form-1].
// A failed check does not return. Allocates nothing, so the unwinding leaves nothing behind.
void check_argument_types(OxVALUE *pv, int form) noexcept {
  OxLibCheckType(OX_INT, pv, 0, 0);
  OxLibCheckType(OX_DOUBLE, pv, 1, 1);
  OxLibCheckType(OX_MATRIX, pv, 2, form - 1);
}

// Raises the host error that says why the engine gave no values, after releasing the call's
// storage. Does not return.
[[noreturn]] void raise_engine_failure(CallStorage &s, serix_status status,
                                       const serix_series &series, int ndeltaY) noexcept {
  char message[kMessageSize];
  srx::host::describe_engine_failure(status, series, static_cast<std::size_t>(ndeltaY), message,
                                     kMessageSize);
  release(s);
  OxLibRaiseError("%s", message);
}

} // namespace

extern "C" SERIX_API void serix_batch(OxVALUE *rtn, OxVALUE *pv, int cArg) noexcept {
  // Nothing is allocated before these checks, so their unwinding leaves nothing behind.
  if (cArg != 5 && cArg != 6)
    OxLibRaiseError("%d arguments given, expected 6 (MAX, alpha, p, q, x, Y) or 5 "
                    "(MAX, alpha, q, x, Y)",
                    cArg);
  check_argument_types(pv, cArg);
  char message[kMessageSize];
  if (!arguments_fit(pv, cArg, message)) OxLibRaiseError("%s", message);

  const OxMATRIX &Y = pv[cArg - 1].t.mval;
  const int ndeltaY = Y.r;
  CallStorage s{};
  serix_series series{};
  const double *x = nullptr;
  if (!describe_series(s, pv, cArg, series, x) ||
      !(s.values = static_cast<double *>(std::malloc(ndeltaY > 0 ? ndeltaY * sizeof(double) : 1)))) {
    release(s);
    OxLibRaiseError("storage for the arguments and the %d values of the result could not be had",
                    ndeltaY);
  }
  const serix_status status =
      serix_e(&series, x, Y.data, static_cast<std::size_t>(ndeltaY), s.values);
  if (status != SERIX_OK) raise_engine_failure(s, status, series, ndeltaY);
  OxLibValMatMalloc(rtn, ndeltaY, 1);
  if (!is_result_column(rtn, ndeltaY)) {
    release(s);
    OxLibRaiseError("storage for the %d x 1 result could not be had", ndeltaY);
  }
  for (int i = 0; i < ndeltaY; ++i) rtn->t.mval.data[i][0] = s.values[i];
  release(s);
}

extern "C" SERIX_API void serix_batch_extended(OxVALUE *rtn, OxVALUE *pv, int cArg) noexcept {
  // As in serix_batch, nothing is allocated before the checks.
  const int form = extended_form(pv, cArg);
  if (form == 0)
    OxLibRaiseError("%d arguments given, expected 6 (MAX, alpha, p, q, x, Y) or 5 "
                    "(MAX, alpha, q, x, Y), each optionally followed by a tolerance and digits",
                    cArg);
  check_argument_types(pv, form);
  const srx::host::ToleranceAndDigits o = srx::host::read_tolerance_and_digits(pv, cArg, form);
  char message[kMessageSize];
  if (!arguments_fit(pv, form, message)) OxLibRaiseError("%s", message);

  const OxMATRIX &Y = pv[form - 1].t.mval;
  const int ndeltaY = Y.r;
  CallStorage s{};
  serix_series series{};
  const double *x = nullptr;
  if (!describe_series(s, pv, form, series, x) ||
      !(s.ext = static_cast<srx::ExtendedValue *>(
            std::calloc(ndeltaY > 0 ? static_cast<std::size_t>(ndeltaY) : 1,
                        sizeof(srx::ExtendedValue))))) {
    release(s);
    OxLibRaiseError("storage for the arguments and the %d rows of the result could not be had",
                    ndeltaY);
  }
  const srx::Status status = evaluate_extended(series, x, Y.data, ndeltaY, o.tol, o.digits, s.ext);
  if (status != srx::Status::ok)
    raise_engine_failure(s, static_cast<serix_status>(status), series, ndeltaY);
  const srx::frontend::RowInput input{series.p, series.np, series.q, series.nq, x, series.n,
                                      Y.data};
  if (srx::host::describe_rows_without_value(s.ext, static_cast<std::size_t>(ndeltaY), input,
                                             message, kMessageSize)) {
    release(s);
    OxLibRaiseError("%s", message);
  }
  // value, log|value|, sign, error, degree, converged (1 or 0), log(error).
  constexpr int columns = srx::host::extended_row_columns;
  OxLibValMatMalloc(rtn, ndeltaY, columns);
  if (!is_result_matrix(rtn, ndeltaY, columns)) {
    release(s);
    OxLibRaiseError("storage for the %d x %d result could not be had", ndeltaY, columns);
  }
  for (int i = 0; i < ndeltaY; ++i) srx::host::write_extended_row(s.ext[i], rtn->t.mval.data[i]);
  release(s);
}
