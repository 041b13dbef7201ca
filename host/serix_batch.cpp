// The host entry: the host checks the argument types, the arguments are copied into the
// engine's parameter block and the rows of Y into plain arrays, the engine evaluates all rows in
// one call, and the values come back to the host as a column matrix.
//
// Unwinding. A failed type check and the host's error service do not return here: they jump
// back to the host's call site and this frame is abandoned as it stands. So the frame never
// holds anything that would need releasing at such a point: it declares only plain data (no
// object with a destructor), every check is made before anything is allocated, and each error
// found after allocation first releases all storage of the call and then raises.
#include "serix_batch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "detail/request.h"
#include "engine_failure.h"
#include <serix/serix.h>
#include <serix/serix_plan.hpp>

namespace {

constexpr int kSlots = 6;
constexpr std::size_t kMessageSize = 256;

// The name of argument k in the 6-argument form (MAX, alpha, p, q, x, Y) or the 5-argument
// form (MAX, alpha, q, x, Y), for messages.
const char *argument_name(int cArg, int k) noexcept {
  static const char *const six[kSlots] = {"MAX", "alpha", "p", "q", "x", "Y"};
  static const char *const five[kSlots - 1] = {"MAX", "alpha", "q", "x", "Y"};
  return cArg == 5 ? five[k] : six[k];
}

// The vector taken from a matrix: a matrix of exactly one column gives that column
// (data[j][0], r values), any other matrix its first row (data[0][j], c values). A matrix of no
// rows and two or more columns has no first row; the checks refuse it before any vector is
// taken, so here such a matrix never arrives.
struct VectorShape {
  int count;
  bool column;
};

VectorShape vector_shape(const OxMATRIX &m) noexcept {
  if (m.c == 1) return {m.r, true};
  return {m.r > 0 ? m.c : 0, false};
}

double vector_value(const OxMATRIX &m, VectorShape v, int j) noexcept {
  return v.column ? m.data[j][0] : m.data[0][j];
}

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

// Storage owned by one call; every pointer is null until allocated.
struct CallStorage {
  int *num_prhs;
  double **prhs;
  double **Y;
  int ndeltaY;   // number of row pointers in Y once Y is allocated
  double *res;
  srx::ExtendedValue *ext;   // the extended evaluation's entries, one per row
};

// Releases the engine's result, the row copies and Y, the six slot arrays, prhs and num_prhs,
// in that order. Safe on partly filled storage.
void release(CallStorage &s) noexcept {
  std::free(s.ext);
  std::free(s.res);
  if (s.Y != nullptr)
    for (int i = 0; i < s.ndeltaY; ++i) std::free(s.Y[i]);
  std::free(s.Y);
  if (s.prhs != nullptr)
    for (int slot = 0; slot < kSlots; ++slot) std::free(s.prhs[slot]);
  std::free(s.prhs);
  std::free(s.num_prhs);
  s = CallStorage{};
}

// A new array of count doubles, or null for count 0 (a slot without values).
bool allocate_doubles(int count, double *&out) noexcept {
  out = nullptr;
  if (count == 0) return true;
  out = static_cast<double *>(std::malloc(static_cast<std::size_t>(count) * sizeof(double)));
  return out != nullptr;
}

// Slot `slot` holds the vector taken from m.
bool fill_slot_from_matrix(CallStorage &s, int slot, const OxMATRIX &m) noexcept {
  const VectorShape v = vector_shape(m);
  if (!allocate_doubles(v.count, s.prhs[slot])) return false;
  for (int j = 0; j < v.count; ++j) s.prhs[slot][j] = vector_value(m, v, j);
  s.num_prhs[slot] = v.count;
  return true;
}

// Slot `slot` holds the single value `value`.
bool fill_scalar_slot(CallStorage &s, int slot, double value) noexcept {
  if (!allocate_doubles(1, s.prhs[slot])) return false;
  s.prhs[slot][0] = value;
  s.num_prhs[slot] = 1;
  return true;
}

// Y[i] is a copy of row i of the last argument (all c values of the row).
bool copy_rows(CallStorage &s, const OxMATRIX &m) noexcept {
  s.Y = static_cast<double **>(std::calloc(m.r > 0 ? static_cast<std::size_t>(m.r) : 1,
                                           sizeof(double *)));
  if (s.Y == nullptr) return false;
  s.ndeltaY = m.r;
  for (int i = 0; i < m.r; ++i) {
    if (!allocate_doubles(m.c, s.Y[i])) return false;
    for (int j = 0; j < m.c; ++j) s.Y[i][j] = m.data[i][j];
  }
  return true;
}

// The parameter block and the rows of Y from the arguments: slots 0 and 1 from MAX and alpha,
// the rows from the last argument, then the vectors of the matrix arguments from slot 2 on
// (from slot 3 with 5 arguments, slot 2 then being empty). False when storage runs out.
bool fill_parameter_block(CallStorage &s, const OxVALUE *pv, int cArg) noexcept {
  s.num_prhs = static_cast<int *>(std::calloc(kSlots, sizeof(int)));
  s.prhs = static_cast<double **>(std::calloc(kSlots, sizeof(double *)));
  if (s.num_prhs == nullptr || s.prhs == nullptr) return false;
  if (!fill_scalar_slot(s, 0, static_cast<double>(pv[0].t.ival)) ||
      !fill_scalar_slot(s, 1, pv[1].t.dval))
    return false;
  if (!copy_rows(s, pv[cArg - 1].t.mval)) return false;
  int start = 2;
  if (cArg == 5) {
    s.num_prhs[2] = 0;   // no numerator parameters: an empty slot
    start = 3;
  }
  for (int i = 0; i <= cArg - 3; ++i)
    if (!fill_slot_from_matrix(s, start + i, pv[2 + i].t.mval)) return false;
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

// The extended evaluation of the call's parameter block into s.ext (allocated here). Holds
// the plan only inside this function, so that nothing with a destructor lives in the frame of
// the entry, which the host's errors abandon.
srx::Status evaluate_extended(CallStorage &s, double tol, int digits) noexcept {
  srx::detail::Request r;
  const srx::Status decoded = srx::detail::decode_request(s.Y, s.prhs, s.num_prhs, s.ndeltaY, r);
  if (decoded != srx::Status::ok) return decoded;
  const std::size_t rows = static_cast<std::size_t>(s.ndeltaY);
  s.ext = static_cast<srx::ExtendedValue *>(
      std::calloc(rows > 0 ? rows : 1, sizeof(srx::ExtendedValue)));
  if (s.ext == nullptr) return srx::Status::out_of_memory;
  if (rows == 0) return srx::Status::ok;
  srx::SeriesPlan plan;
  if (!plan.build(r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n)) return srx::Status::out_of_memory;
  srx::ExtendedOptions options;
  options.tol = tol;
  options.digits = digits;
  return plan.evaluate_extended(r.x, r.rows, rows, s.ext, options);
}

// The first row (counted from 0) whose extended value is NaN, or -1: the series has no value
// there because a coefficient divides by zero.
int first_row_without_value(const CallStorage &s) noexcept {
  for (int i = 0; i < s.ndeltaY; ++i)
    if (std::isnan(s.ext[i].value)) return i;
  return -1;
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

} // namespace

extern "C" SERIX_API void serix_batch(OxVALUE *rtn, OxVALUE *pv, int cArg) noexcept {
  // Nothing is allocated before these checks, so their unwinding leaves nothing behind.
  if (cArg != 5 && cArg != 6)
    OxLibRaiseError("%d arguments given, expected 6 (MAX, alpha, p, q, x, Y) or 5 "
                    "(MAX, alpha, q, x, Y)",
                    cArg);
  OxLibCheckType(OX_INT, pv, 0, 0);
  OxLibCheckType(OX_DOUBLE, pv, 1, 1);
  OxLibCheckType(OX_MATRIX, pv, 2, cArg - 1);
  char message[kMessageSize];
  if (!arguments_fit(pv, cArg, message)) OxLibRaiseError("%s", message);

  CallStorage s{};
  if (!fill_parameter_block(s, pv, cArg)) {
    const int rows = pv[cArg - 1].t.mval.r, cols = pv[cArg - 1].t.mval.c;
    release(s);
    OxLibRaiseError("storage for the copies of the arguments (%d rows of %d values) could not "
                    "be had",
                    rows, cols);
  }
  const int ndeltaY = s.ndeltaY;
  s.res = serix(kSlots, s.Y, s.prhs, s.num_prhs, ndeltaY);
  if (s.res == nullptr) {
    srx::host::describe_engine_failure(s.Y, s.prhs, s.num_prhs, ndeltaY, message, kMessageSize);
    release(s);
    OxLibRaiseError("%s", message);
  }
  OxLibValMatMalloc(rtn, ndeltaY, 1);
  if (!is_result_column(rtn, ndeltaY)) {
    release(s);
    OxLibRaiseError("storage for the %d x 1 result could not be had", ndeltaY);
  }
  for (int i = 0; i < ndeltaY; ++i) rtn->t.mval.data[i][0] = s.res[i];
  release(s);
}

extern "C" SERIX_API void serix_batch_extended(OxVALUE *rtn, OxVALUE *pv, int cArg) noexcept {
  // As in serix_batch, nothing is allocated before the checks.
  const int form = extended_form(pv, cArg);
  if (form == 0)
    OxLibRaiseError("%d arguments given, expected 6 (MAX, alpha, p, q, x, Y) or 5 "
                    "(MAX, alpha, q, x, Y), each optionally followed by a tolerance and digits",
                    cArg);
  OxLibCheckType(OX_INT, pv, 0, 0);
  OxLibCheckType(OX_DOUBLE, pv, 1, 1);
  OxLibCheckType(OX_MATRIX, pv, 2, form - 1);
  double tol = 0.0;
  if (cArg > form) {
    OxLibCheckType(OX_DOUBLE, pv, form, form);
    tol = pv[form].t.dval;
    if (!(tol >= 0.0) || std::isinf(tol))
      OxLibRaiseError("argument %d (the tolerance) is %g: it must be a finite number >= 0",
                      form + 1, tol);
  }
  int digits = 0;
  if (cArg > form + 1) {
    OxLibCheckType(OX_INT, pv, form + 1, form + 1);
    digits = pv[form + 1].t.ival;
    if (digits < 0 || digits > 15)
      OxLibRaiseError("argument %d (the digits) is %d: it must be between 0 and 15 (a double "
                      "carries no more)",
                      form + 2, digits);
  }
  char message[kMessageSize];
  if (!arguments_fit(pv, form, message)) OxLibRaiseError("%s", message);

  CallStorage s{};
  if (!fill_parameter_block(s, pv, form)) {
    const int rows = pv[form - 1].t.mval.r, cols = pv[form - 1].t.mval.c;
    release(s);
    OxLibRaiseError("storage for the copies of the arguments (%d rows of %d values) could not "
                    "be had",
                    rows, cols);
  }
  const int ndeltaY = s.ndeltaY;
  if (evaluate_extended(s, tol, digits) != srx::Status::ok) {
    srx::host::describe_engine_failure(s.Y, s.prhs, s.num_prhs, ndeltaY, message, kMessageSize);
    release(s);
    OxLibRaiseError("%s", message);
  }
  if (const int row = first_row_without_value(s); row >= 0) {
    release(s);
    OxLibRaiseError("the series has no value at row %d of Y (counted from 0): a coefficient "
                    "divides by zero (a denominator parameter at a pole)",
                    row);
  }
  constexpr int columns = 5;
  OxLibValMatMalloc(rtn, ndeltaY, columns);
  if (!is_result_matrix(rtn, ndeltaY, columns)) {
    release(s);
    OxLibRaiseError("storage for the %d x %d result could not be had", ndeltaY, columns);
  }
  for (int i = 0; i < ndeltaY; ++i) {
    const srx::ExtendedValue &v = s.ext[i];
    double *row = rtn->t.mval.data[i];
    row[0] = v.value;
    row[1] = v.log_abs;
    row[2] = v.sign;
    row[3] = v.error;
    row[4] = static_cast<double>(v.degree);
  }
  release(s);
}
