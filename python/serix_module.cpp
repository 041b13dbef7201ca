// The Python module serix: the series engine for numpy arrays.
//
// Both functions check their arguments (TypeError for a wrong type, ValueError for a value
// outside the engine's data model), size the working storage before anything is allocated, and then, with the GIL
// released, build the plan of the series once and evaluate it for the rows of Y, which the
// plan shares among `threads` threads. The class Plan keeps that plan for later calls.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "arguments.h"
#include "errors.h"
#include <serix/serix_frontend.hpp>
#include "gradient.h"
#include "holonomic.h"
#include "interruptible.h"
#include <serix/serix_extended.hpp>
#include <serix/serix_plan.hpp>
#include <serix/serix_version.h>

namespace py = pybind11;
using namespace srx;

namespace {

using frontend::checked_add;
using frontend::checked_mul;

// The degree as the call gave it: None for the automatic degree, whose ceiling is the largest.
std::string max_text(int max) {
  return max == max_degree_limit ? std::string("None") : std::to_string(max);
}

// "the call max_degree=30 with 5 eigenvalues, 100 rows and 4 threads"
std::string call_text(const python::Arguments &a) {
  const python::Request &r = a.request;
  return "the call " +
         frontend::describe_call("max_degree=" + max_text(r.max),
                                 static_cast<std::size_t>(r.n),
                                 static_cast<std::size_t>(r.nrows), a.threads);
}

[[noreturn]] void storage_refused(const python::Arguments &a, frontend::StorageFault fault,
                                  std::size_t need, std::size_t budget = 0,
                                  const std::string &source = {}) {
  const std::string message = frontend::storage_refusal(
      fault, call_text(a), static_cast<double>(need), static_cast<double>(budget), source);
  if (fault == frontend::StorageFault::unaddressable) python::raise_value_error(message);
  python::raise_memory_error(message);
}

// Threads the rows are shared among: no more than there are rows (nor than an int holds).
int thread_count(const python::Arguments &a) noexcept {
  const std::size_t rows = static_cast<std::size_t>(a.request.nrows);
  return static_cast<int>(std::min<std::size_t>({a.threads, std::max<std::size_t>(rows, 1), INT_MAX}));
}

// Bytes of working storage the call needs: the engine's for the rows on their threads and the
// result array of `per_row` doubles a row; ValueError when it cannot exist at all (more than the
// engine can address), MemoryError when it exceeds the machine. Linux promises memory it may not
// have, so a call that needs more than the machine holds is refused here rather than killed
// later.
std::size_t checked_working_bytes(const python::Arguments &a, std::size_t per_row) {
  const python::Request &r = a.request;
  std::size_t bytes = 0, result = 0;
  if (SeriesPlan::working_bytes(r.max, r.n, static_cast<std::size_t>(r.nrows), thread_count(a),
                                bytes) != Status::ok ||
      !checked_mul(static_cast<std::size_t>(r.nrows), per_row, result) ||
      !checked_mul(result, sizeof(double), result) || !checked_add(bytes, result, bytes))
    storage_refused(a, frontend::StorageFault::unaddressable, 0);
  const std::size_t have = working_storage_cap();
  if (bytes > have)
    storage_refused(a, frontend::StorageFault::over_budget, bytes, have,
                    "the memory of this machine");
  return bytes;
}

// The budget of a call from memory= : None (SERIX_MEMORY, else half the available memory), a
// whole number of bytes, a fraction of the available memory strictly between 0 and 1, or a
// text such as "512M" (bytes with a K, M, G or T suffix) or "0.25".
std::size_t parse_memory(py::handle memory) {
  if (memory.is_none()) return memory_budget();
  if (PyBool_Check(memory.ptr()))
    python::raise_type_error("memory must be a number of bytes, a fraction or a text, got bool");
  std::size_t bytes = 0;
  if (py::isinstance<py::int_>(memory)) {
    if (memory.cast<py::int_>() <= py::int_(0))
      python::raise_value_error("memory must be positive, got " + std::string(py::str(memory)));
    const double v = memory.cast<double>();
    const double cap = static_cast<double>(working_storage_cap());
    return v >= cap ? working_storage_cap() : static_cast<std::size_t>(v);
  }
  if (py::isinstance<py::float_>(memory)) {
    const double v = memory.cast<double>();
    if (!(v > 0.0 && v < 1.0))
      python::raise_value_error("memory as a float is a fraction of the available memory, "
                                "strictly between 0 and 1, got " + std::string(py::str(memory)));
    return static_cast<std::size_t>(static_cast<double>(available_memory()) * v);
  }
  if (py::isinstance<py::str>(memory)) {
    const std::string text = memory.cast<std::string>();
    if (!memory_setting_bytes(text.c_str(), bytes))
      python::raise_value_error("memory must be bytes with an optional K, M, G or T suffix, or "
                                "a fraction between 0 and 1, got '" + text + "'");
    return bytes;
  }
  python::raise_type_error("memory must be a number of bytes, a fraction or a text, got " +
                           std::string(py::str(py::type::handle_of(memory).attr("__name__"))));
}

// The budget of a call and what it needs at least: the engine's smallest way of evaluating
// and the result array of `per_row` doubles a row. ValueError when that cannot exist at all,
// MemoryError when it exceeds the budget (Linux promises memory it may not have, so a call
// that cannot fit is refused here rather than killed later).
struct CallMemory {
  std::size_t budget = 0, result = 0, need = 0;
  std::string source; // where the budget came from
};

CallMemory checked_memory(const python::Arguments &a, std::size_t per_row, py::handle memory) {
  const python::Request &r = a.request;
  const std::size_t budget = parse_memory(memory);
  std::string source = memory.is_none() ? frontend::default_budget_source()
                                         : "memory=" + std::string(py::repr(memory));
  std::size_t result = 0;
  const std::size_t rows = static_cast<std::size_t>(r.nrows);
  const auto need = frontend::least_bytes(r.max, static_cast<std::size_t>(r.n), rows,
                                          per_row * sizeof(double));
  if (!need || !checked_mul(rows, per_row * sizeof(double), result))
    storage_refused(a, frontend::StorageFault::unaddressable, 0);
  if (*need > budget) storage_refused(a, frontend::StorageFault::over_budget, *need, budget, source);
  return {budget, result, *need, std::move(source)};
}

// The engine's reason for a failed call in Python's terms; `bytes` is what the call was
// found to need, `budget` and `source` the budget it was held to.
[[noreturn]] void engine_failed(const python::Arguments &a, Status st, std::size_t bytes,
                                std::size_t budget = 0, const std::string &source = {}) {
  switch (st) {
  case Status::bad_argument:
    throw py::value_error("the engine refused " + call_text(a) +
                          ": its arguments are outside the data model");
  case Status::too_large:
    if (budget == 0) {
      budget = memory_budget();
      storage_refused(a, frontend::StorageFault::over_budget, 0, budget,
                      frontend::default_budget_source());
    }
    storage_refused(a, frontend::StorageFault::over_budget, 0, budget, source);
  case Status::unavailable:
    throw py::value_error(call_text(a) + " is not available in this build");
  case Status::cancelled:
    // An interrupt stopped the call; the signal handler's exception is pending.
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    throw py::value_error(call_text(a) + " was cancelled");
  case Status::out_of_memory:
  case Status::ok:
    break;
  }
  storage_refused(a, frontend::StorageFault::refused, bytes);
}

// The class of the warning given when values left the range of doubles; set at import.
PyObject *range_warning = nullptr;

// "rows 0, 4, 7, 9, 12 and 30 more" (0-based, as numpy indexes them).
std::string name_rows(const std::vector<std::size_t> &rows) {
  return frontend::name_rows(rows, frontend::RowBase::from_zero);
}

// One RangeWarning naming the rows whose flags are not 0; nothing when all are in range. A
// warning filter that turns it into an error makes the call raise.
void warn_out_of_range(const char *function, const std::vector<std::uint8_t> &flags) {
  const frontend::RangeReport report = frontend::range_report(flags.data(), flags.size());
  if (report.empty()) return;
  const std::string message =
      std::string(function) + ": " +
      frontend::range_remark(report, name_rows(report.rows), "these values are not the series",
                             "serix.evaluate_extended");
  if (PyErr_WarnEx(range_warning, message.c_str(), 2) != 0) throw py::error_already_set();
}

// Where one evaluation puts its results: the values, or (values null) the per-degree sums in
// coef (rows x (max+1) doubles) with the values in scratch; the range flags of every row in
// flags. All hold one entry per row of the call.
struct Outputs {
  double *values = nullptr, *coef = nullptr, *scratch = nullptr;
  std::uint8_t *flags = nullptr;
};

// Storage for the flags (and, for per-degree sums, the values beside them) of `rows` rows.
struct CheckStorage {
  std::vector<std::uint8_t> flags;
  std::vector<double> scratch;
  CheckStorage(std::size_t rows, bool sums) : flags(rows), scratch(sums ? rows : 0) {}
  Outputs outputs(double *values, double *coef) {
    return {values, coef, scratch.data(), flags.data()};
  }
};

// The values with their range flags from a plan of the series of `a`, then for per-degree sums
// a second pass for those (they add up to the same values); without the GIL.
Status run_plan(const SeriesPlan &plan, const python::Arguments &a, const Outputs &o,
                const std::atomic<bool> *cancel) {
  const python::Request &r = a.request;
  const std::size_t rows = static_cast<std::size_t>(r.nrows);
  const int threads = thread_count(a);
  Status st = plan.evaluate_checked(r.x, r.rows, rows, o.values != nullptr ? o.values : o.scratch,
                                    o.flags, threads, cancel);
  if (st == Status::ok && o.values == nullptr)
    st = plan.degree_sums(r.x, r.rows, rows, o.coef, threads, cancel);
  return st;
}

// The plan built once within the call's budget (for few rows, or a plan beyond the budget,
// nothing is recorded and the traversal is re-run for groups of rows), then evaluated as
// run_plan does; the rows that left the range of doubles are named in a RangeWarning.
void run_engine(const python::Arguments &a, double *values, double *coef, const CallMemory &m,
                const char *function) {
  const python::Request &r = a.request;
  if (r.nrows == 0) return;
  CheckStorage checks(static_cast<std::size_t>(r.nrows), values == nullptr);
  const bool long_call = likely_long_call(r.max, r.n, static_cast<std::size_t>(r.nrows));
  const Status st = python::interruptible(long_call, [&](const std::atomic<bool> *cancel) {
    PlanOptions options;
    options.memory = m.budget - m.result;
    options.rows = static_cast<std::size_t>(r.nrows);
    options.threads = thread_count(a);
    options.cancel = cancel;
    SeriesPlan plan;
    Status s = plan.build(r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n, options);
    if (s == Status::ok) s = run_plan(plan, a, checks.outputs(values, coef), cancel);
    return s;
  });
  if (st != Status::ok) engine_failed(a, st, m.need, m.budget, m.source);
  warn_out_of_range(function, checks.flags);
}

py::array_t<double> new_array(const python::Arguments &a, std::vector<py::ssize_t> shape,
                              std::size_t bytes) {
  try {
    return py::array_t<double>(shape);
  } catch (py::error_already_set &e) {
    if (!e.matches(PyExc_MemoryError)) throw;
    storage_refused(a, frontend::StorageFault::refused, bytes);
  }
}

python::Arguments arguments(py::handle max_degree, py::handle alpha, py::handle x, py::handle Y,
                            py::handle p, py::handle q, py::handle threads) {
  try {
    return python::parse_arguments(max_degree, alpha, x, Y, p, q, threads);
  } catch (const std::bad_alloc &) {
    python::raise_memory_error("not enough memory to copy the arguments");
  }
}

py::array_t<double> evaluate(py::handle max_degree, py::handle alpha, py::handle x, py::handle Y,
                             py::handle p, py::handle q, py::handle threads, py::handle memory) {
  const python::Arguments a = arguments(max_degree, alpha, x, Y, p, q, threads);
  const CallMemory m = checked_memory(a, 1, memory);
  py::array_t<double> out = new_array(a, {a.request.nrows}, m.need);
  run_engine(a, out.mutable_data(), nullptr, m, "serix.evaluate");
  return out;
}

py::array_t<double> degree_sums(py::handle max_degree, py::handle alpha, py::handle x, py::handle Y,
                            py::handle p, py::handle q, py::handle threads, py::handle memory) {
  const python::Arguments a = arguments(max_degree, alpha, x, Y, p, q, threads);
  const std::size_t stride = static_cast<std::size_t>(a.request.max) + 1;
  const CallMemory m = checked_memory(a, stride, memory);
  py::array_t<double> out = new_array(
      a, {static_cast<py::ssize_t>(a.request.nrows), static_cast<py::ssize_t>(stride)}, m.need);
  run_engine(a, nullptr, out.mutable_data(), m, "serix.degree_sums");
  return out;
}

// The tolerance of the automatic degree: None (every degree up to max_degree) or a number >= 0.
double parse_tolerance(py::handle tol) {
  if (tol.is_none()) return 0.0;
  if (PyUnicode_Check(tol.ptr()) || PyBytes_Check(tol.ptr()) || PyBool_Check(tol.ptr()))
    throw py::type_error("tol must be None or a real number, got " +
                         std::string(py::str(py::type::handle_of(tol).attr("__name__"))));
  py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(tol.ptr()));
  if (!f) {
    PyErr_Clear();
    throw py::type_error("tol must be None or a real number, got " +
                         std::string(py::str(py::type::handle_of(tol).attr("__name__"))));
  }
  const double t = PyFloat_AsDouble(f.ptr());
  if (!(t >= 0.0) || std::isinf(t))
    throw py::value_error("tol must be a finite number >= 0, got " + std::string(py::repr(tol)));
  return t;
}

// The digit request: None (none) or a whole number 0 ... 15 (0 = none).
int parse_digits(py::handle digits) {
  if (digits.is_none()) return 0;
  const auto type_name = [&] {
    return std::string(py::str(py::type::handle_of(digits).attr("__name__")));
  };
  if (PyBool_Check(digits.ptr()))
    throw py::type_error("digits must be None or an integer, got " + type_name());
  py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(digits.ptr()));
  if (!i) {
    PyErr_Clear();
    throw py::type_error("digits must be None or an integer, got " + type_name());
  }
  int overflow = 0;
  const long d = PyLong_AsLongAndOverflow(i.ptr(), &overflow);
  if (overflow != 0 || d < 0 || d > 15)
    throw py::value_error("digits must be between 0 and 15 (a double carries no more), got " +
                          std::string(py::repr(digits)));
  return static_cast<int>(d);
}

// What evaluate_extended returns: one entry per row in each array.
struct ExtendedResult {
  py::array_t<double> value, log_abs, sign, error;
  py::array_t<std::int64_t> degree;
  py::array_t<bool> converged;
  py::array_t<double> log_error;
  py::array_t<bool> rounding_limited;
  py::object gradient = py::none(); // with gradient=True: d log|value| / dx, a last axis of n
  py::object gradient_error = py::none(); // the holonomic method's estimate of its error
};

// Arrays of an ExtendedResult: six of doubles (or the same size), two of bools.
constexpr std::size_t extended_arrays = 8;

// The extended evaluation of the rows of `a` by `plan` (null: a plan built for the call, as
// evaluate() builds one, so both give the same bits), as the six arrays of an ExtendedResult.
// tol and digits are checked here; `function` names the caller in the error of a row at a
// pole, where a coefficient divides by zero and the series has no value.
// The rows' entries, by `plan`, or (null) by an evaluation that builds what it needs: with a
// tolerance the degree grows with the rows (the same entries as a plan of the ceiling), so only
// the result arrays are sized here; without one, a plan of max_degree as evaluate() builds it.
// memory (None: the default budget) bounds the working storage of a call that builds what it
// needs; a plan's calls keep the plan's budget.
std::vector<ExtendedValue> extended_values(const SeriesPlan *plan, const python::Arguments &a,
                                           const ExtendedOptions &options, py::handle memory) {
  const python::Request &r = a.request;
  const std::size_t rows = static_cast<std::size_t>(r.nrows);
  const std::size_t per_row = sizeof(ExtendedValue) / sizeof(double) + extended_arrays;
  // The budget asked for, less the result arrays; 0 keeps the default.
  const bool grows = plan == nullptr && options.tol > 0.0;
  std::size_t budget = 0;
  if (plan == nullptr && !memory.is_none()) {
    if (grows) {
      // The degree follows the rows: each probe is held to the budget by the engine.
      budget = parse_memory(memory);
    } else {
      const CallMemory m = checked_memory(a, per_row, memory);
      budget = m.budget - m.result;
    }
  }
  std::size_t bytes = 0;
  if (grows) {
    if (!checked_mul(rows, per_row * sizeof(double), bytes))
      throw py::value_error("the call " + call_text(a) +
                            " needs more working storage than the engine can address");
  } else {
    bytes = checked_working_bytes(a, per_row);
  }
  std::vector<ExtendedValue> out;
  try {
    out.resize(rows);
  } catch (const std::bad_alloc &) {
    storage_refused(a, frontend::StorageFault::refused, bytes);
  }
  if (rows == 0) return out;
  const bool long_call = likely_long_call(r.max, r.n, rows);
  const Status st = python::interruptible(long_call, [&](const std::atomic<bool> *cancel) {
    ExtendedOptions o = options;
    o.cancel = cancel;
    if (grows) {
      const SeriesDefinition s{r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n};
      return srx::evaluate_extended(s, r.x, r.rows, rows, out.data(), o, budget);
    }
    SeriesPlan own;
    const SeriesPlan *used = plan;
    if (used == nullptr) {
      PlanOptions built;
      built.cancel = cancel;
      if (budget > 0) {
        built.memory = budget;
        built.rows = rows;
        built.threads = options.threads;
      }
      const Status b = own.build(r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n, built);
      if (b != Status::ok) return b;
      used = &own;
    }
    return used->evaluate_extended(r.x, r.rows, rows, out.data(), o);
  });
  if (grows && st == Status::too_large)
    python::raise_memory_error(
        "the call " + call_text(a) + " with tol=" + py::repr(py::float_(options.tol)).cast<std::string>() +
        (r.max == max_degree_limit ? ": the series does not converge within"
                                   : ": the degree the rows need does not fit") +
        " the working storage budget of " +
        frontend::format_bytes(static_cast<double>(budget > 0 ? budget : memory_budget())));
  if (st != Status::ok) engine_failed(a, st, bytes);
  return out;
}

// Copies the fields of entries out[0 .. rows-1] into the arrays of res, which hold rows values
// each.
void fill_result(ExtendedResult &res, const ExtendedValue *out, std::size_t rows) {
  double *value = res.value.mutable_data(), *log_abs = res.log_abs.mutable_data(),
         *sign = res.sign.mutable_data(), *error = res.error.mutable_data(),
         *log_error = res.log_error.mutable_data();
  std::int64_t *degree = res.degree.mutable_data();
  bool *converged = res.converged.mutable_data(),
       *rounding_limited = res.rounding_limited.mutable_data();
  for (std::size_t i = 0; i < rows; ++i) {
    value[i] = out[i].value;
    log_abs[i] = out[i].log_abs;
    sign[i] = out[i].sign;
    error[i] = out[i].error;
    degree[i] = out[i].degree;
    converged[i] = out[i].converged;
    log_error[i] = out[i].log_error;
    rounding_limited[i] = out[i].rounding_limited;
  }
}

// The extended evaluation of the rows of `a` by `plan` (null: what the call needs is built for
// it), as the six arrays of an ExtendedResult. tol and digits are checked here; `function`
// names the caller in the error of a row at a pole, where a coefficient divides by zero and
// the series has no value.
ExtendedResult extended_result(const SeriesPlan *plan, const python::Arguments &a,
                               py::handle tol, py::handle digits, const char *function,
                               py::handle memory = py::none(), bool gradient = false) {
  ExtendedOptions options;
  options.tol = parse_tolerance(tol);
  options.digits = parse_digits(digits);
  options.threads = thread_count(a);
  const std::vector<ExtendedValue> out = extended_values(plan, a, options, memory);
  const std::size_t rows = out.size();
  const std::size_t bytes = rows * (sizeof(ExtendedValue) + extended_arrays * sizeof(double));
  // A row of NaN input has no value (NaN, as in evaluate) without being at a pole.
  const python::Request &r = a.request;
  const frontend::RowInput input{r.p, static_cast<std::size_t>(r.np), r.q,
                                 static_cast<std::size_t>(r.nq), r.x, static_cast<std::size_t>(r.n),
                                 r.rows};
  if (const auto undefined = frontend::rows_without_value(out.data(), rows, input);
      !undefined.empty())
    throw py::value_error(std::string(function) + ": " +
                          frontend::pole_refusal(name_rows(undefined)));
  const py::ssize_t n = a.request.nrows;
  ExtendedResult res{new_array(a, {n}, bytes), new_array(a, {n}, bytes), new_array(a, {n}, bytes),
                     new_array(a, {n}, bytes), py::array_t<std::int64_t>(n),
                     py::array_t<bool>(n), new_array(a, {n}, bytes), py::array_t<bool>(n)};
  fill_result(res, out.data(), rows);
  if (gradient) res.gradient = python::extended_gradient(a.request, plan, out, function);
  return res;
}

// max_degree None: no ceiling of the caller's own (the engine's limit), which needs a tolerance.
py::object ceiling_or_limit(py::handle max_degree, py::handle tol, const char *function) {
  if (!max_degree.is_none()) return py::reinterpret_borrow<py::object>(max_degree);
  const std::string text = std::string(function) +
                           ": max_degree must be a real number (None only with a tolerance "
                           "tol > 0, which then stops the series)";
  if (tol.is_none()) throw py::type_error(text);
  if (!(parse_tolerance(tol) > 0.0)) throw py::value_error(text);
  return py::int_(max_degree_limit);
}

std::vector<double> pfq_scale(py::handle scale);

// The refusal of a pfq or curve call whose degree did not fit the budget: without a ceiling of
// the caller's (a tolerance only), the series does not converge within it.
[[noreturn]] void curve_too_large(const char *function, const python::Arguments &a,
                                  const ExtendedOptions &options, std::size_t budget) {
  const std::string where = " (" + call_text(a) + ", a working storage budget of " +
                            std::to_string(budget) + " bytes)";
  if (a.request.max == max_degree_limit && options.tol > 0.0)
    python::raise_memory_error(std::string(function) + ": " + frontend::no_convergence() + where);
  python::raise_memory_error(std::string(function) + ": the degree the series needs does not "
                             "fit the working storage" + where);
}

ExtendedResult result_of(const std::vector<ExtendedValue> &out, std::vector<py::ssize_t> shape);

// The extended evaluation along the curve t -> (t x, Y_i): one series of (x, Y_i) per row, every
// t_j of scale from it (evaluate_extended_curve), the result of shape (rows, len(t)), or
// (rows,) for a single number.
ExtendedResult extended_curve_result(const python::Arguments &a, py::handle tol,
                                     py::handle digits, py::handle memory, py::handle scale,
                                     bool gradient) {
  const std::vector<double> t = pfq_scale(scale);
  ExtendedOptions options;
  options.tol = parse_tolerance(tol);
  options.digits = parse_digits(digits);
  options.threads = thread_count(a);
  const std::size_t budget = parse_memory(memory);
  const python::Request &r = a.request;
  const SeriesDefinition s{r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n};
  const std::size_t rows = static_cast<std::size_t>(r.nrows);
  std::vector<ExtendedValue> out(rows * t.size());
  Status st = Status::ok;
  {
    py::gil_scoped_release unlocked;
    st = evaluate_extended_curve(s, r.x, r.rows, rows, t.data(), t.size(), out.data(), options,
                                 budget);
  }
  if (st == Status::too_large) curve_too_large("serix.evaluate_extended", a, options, budget);
  if (st != Status::ok) engine_failed(a, st, out.size() * sizeof(ExtendedValue));
  // A row is at a pole when one of its points has no value though its input is not NaN: each
  // row stands for the judgement by its first point without a value.
  std::vector<ExtendedValue> per_row(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    per_row[i] = out[i * t.size()];
    for (std::size_t j = 0; j < t.size(); ++j)
      if (std::isnan(out[i * t.size() + j].value)) {
        per_row[i] = out[i * t.size() + j];
        break;
      }
  }
  const frontend::RowInput input{r.p, static_cast<std::size_t>(r.np), r.q,
                                 static_cast<std::size_t>(r.nq), r.x, static_cast<std::size_t>(r.n),
                                 r.rows};
  const std::vector<std::size_t> poles = frontend::rows_without_value(per_row.data(), rows, input);
  if (!poles.empty())
    throw py::value_error("serix.evaluate_extended: " + frontend::pole_refusal(name_rows(poles)));
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(rows)};
  if (py::array::ensure(scale).ndim() == 1) shape.push_back(static_cast<py::ssize_t>(t.size()));
  ExtendedResult res = result_of(out, shape);
  if (gradient) res.gradient = python::extended_curve_gradient(a.request, t, out, shape);
  return res;
}

ExtendedResult evaluate_extended_call(py::handle max_degree, py::handle alpha, py::handle x,
                                      py::handle Y, py::handle p, py::handle q, py::handle tol,
                                      py::handle threads, py::handle digits, py::handle memory,
                                      py::handle scale, py::handle gradient) {
  const bool with_gradient = python::parse_gradient(gradient);
  const py::object max = ceiling_or_limit(max_degree, tol, "serix.evaluate_extended");
  if (!scale.is_none())
    return extended_curve_result(arguments(max, alpha, x, Y, p, q, threads), tol, digits, memory,
                                 scale, with_gradient);
  return extended_result(nullptr, arguments(max, alpha, x, Y, p, q, threads), tol, digits,
                         "serix.evaluate_extended", memory, with_gradient);
}

// serix.Plan: one series (max_degree, alpha, p, q, n) recorded once and then evaluated for any
// x of n eigenvalues and any rows, with the values, per-degree sums and extended results of
// evaluate(), degree_sums() and evaluate_extended() to the last bit (those build the same plan
// for every call). The parameters are
// kept as the owned float64 copies the plan was built from, so a list the caller changes later
// changes nothing; each call checks x and Y against them exactly as the functions do. The
// plan is not changed by an evaluation, so Python threads may evaluate one plan at once.
class Plan {
public:
  Plan(py::handle max_degree, py::handle alpha, py::handle p, py::handle q, py::handle n) {
    // The other arguments are checked as evaluate() checks them, with n eigenvalues and no rows.
    const int count = eigenvalue_count(n);
    py::array_t<double> x(count);
    std::fill_n(x.mutable_data(), count, 0.0);
    const python::Arguments a = arguments(max_degree, alpha, x,
                                          py::array_t<double>(std::vector<py::ssize_t>{0, count}),
                                          p, q, py::int_(1));
    const python::Request &r = a.request;
    std::size_t bytes = 0;
    if (SeriesPlan::working_bytes(r.max, r.n, 0, 1, bytes) != Status::ok)
      throw py::value_error("the plan for " + series_text(r) +
                            " needs more working storage than the engine can address");
    const Status st = python::interruptible(likely_long_call(r.max, r.n, 1),
                                            [&](const std::atomic<bool> *cancel) {
      PlanOptions options;
      options.cancel = cancel;
      return plan_.build(r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n, options);
    });
    // The arguments were checked, so only storage can have been refused.
    if (st != Status::ok)
      python::raise_memory_error("the plan for " + series_text(r) + " could not be stored (" +
                                 status_text(st) + ")");
    max_ = r.max;
    alpha_ = r.alpha;
    p_ = a.p;
    q_ = a.q;
  }

  py::array_t<double> evaluate(py::handle x, py::handle Y, py::handle threads) const {
    const python::Arguments a = call_arguments(x, Y, threads);
    const std::size_t bytes = checked_working_bytes(a, 1);
    py::array_t<double> out = new_array(a, {a.request.nrows}, bytes);
    run(a, out.mutable_data(), nullptr, bytes, "serix.Plan.evaluate");
    return out;
  }

  // The values of evaluate() and the range flags of every row as data (no warning): for
  // callers that report the rows themselves, such as a cluster that numbers them globally.
  py::tuple evaluate_checked(py::handle x, py::handle Y, py::handle threads) const {
    const python::Arguments a = call_arguments(x, Y, threads);
    const std::size_t bytes = checked_working_bytes(a, 2);
    const py::ssize_t n = a.request.nrows;
    py::array_t<double> values = new_array(a, {n}, bytes);
    py::array_t<std::uint8_t> flags(n);
    if (n > 0) {
      CheckStorage checks(static_cast<std::size_t>(n), false);
      const bool long_call = likely_long_call(max_, plan_.n(), static_cast<std::size_t>(n));
      const Status st = python::interruptible(long_call, [&](const std::atomic<bool> *cancel) {
        return run_plan(plan_, a, checks.outputs(values.mutable_data(), nullptr), cancel);
      });
      if (st != Status::ok) engine_failed(a, st, bytes);
      std::copy(checks.flags.begin(), checks.flags.end(), flags.mutable_data());
    }
    return py::make_tuple(values, flags);
  }

  py::array_t<double> degree_sums(py::handle x, py::handle Y, py::handle threads) const {
    const python::Arguments a = call_arguments(x, Y, threads);
    const std::size_t stride = static_cast<std::size_t>(max_) + 1;
    const std::size_t bytes = checked_working_bytes(a, stride);
    py::array_t<double> out = new_array(
        a, {static_cast<py::ssize_t>(a.request.nrows), static_cast<py::ssize_t>(stride)}, bytes);
    run(a, nullptr, out.mutable_data(), bytes, "serix.Plan.degree_sums");
    return out;
  }

  ExtendedResult evaluate_extended(py::handle x, py::handle Y, py::handle tol, py::handle threads,
                                   py::handle digits, py::handle gradient) const {
    const bool with_gradient = python::parse_gradient(gradient);
    return extended_result(&plan_, call_arguments(x, Y, threads), tol, digits,
                           "serix.Plan.evaluate_extended", py::none(), with_gradient);
  }

  int max_degree() const noexcept { return max_; }
  double alpha() const noexcept { return alpha_; }
  int n() const noexcept { return plan_.n(); }
  py::tuple p() const { return py::tuple(p_); }
  py::tuple q() const { return py::tuple(q_); }
  std::size_t bytes() const noexcept { return plan_.bytes(); }

  std::string repr() const {
    return "serix.Plan(max_degree=" + std::to_string(max_) + ", alpha=" +
           std::string(py::repr(py::float_(alpha_))) + ", p=" + std::string(py::repr(p())) +
           ", q=" + std::string(py::repr(q())) + ", n=" + std::to_string(n()) + ")";
  }

private:
  static int eigenvalue_count(py::handle n) {
    if (PyBool_Check(n.ptr())) throw py::type_error("n must be an integer, got bool");
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(n.ptr()));
    if (!index) {
      PyErr_Clear();
      throw py::type_error("n must be an integer, got " +
                           std::string(py::str(py::type::handle_of(n).attr("__name__"))));
    }
    int overflow = 0;
    const long long count = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || count > INT_MAX)
      throw py::value_error("n is too large, got " + std::string(py::repr(n)));
    if (count < 1)
      throw py::value_error("n must be at least 1 eigenvalue, got " + std::to_string(count));
    return static_cast<int>(count);
  }

  static std::string series_text(const python::Request &r) {
    return frontend::describe_call("max_degree=" + max_text(r.max),
                                   static_cast<std::size_t>(r.n));
  }

  python::Arguments call_arguments(py::handle x, py::handle Y, py::handle threads) const {
    python::Arguments a = arguments(py::int_(max_), py::float_(alpha_), x, Y, p_, q_, threads);
    if (a.request.n != plan_.n())
      throw py::value_error("this plan is for n = " + std::to_string(plan_.n()) +
                            " eigenvalues, but x has " + std::to_string(a.request.n));
    return a;
  }

  void run(const python::Arguments &a, double *values, double *coef, std::size_t bytes,
           const char *function) const {
    if (a.request.nrows == 0) return;
    CheckStorage checks(static_cast<std::size_t>(a.request.nrows), values == nullptr);
    const bool long_call = likely_long_call(
        max_, plan_.n(), static_cast<std::size_t>(a.request.nrows));
    const Status st = python::interruptible(long_call, [&](const std::atomic<bool> *cancel) {
      return run_plan(plan_, a, checks.outputs(values, coef), cancel);
    });
    if (st != Status::ok) engine_failed(a, st, bytes);
    warn_out_of_range(function, checks.flags);
  }

  SeriesPlan plan_;
  int max_ = 0;
  double alpha_ = 0.0;
  py::array_t<double> p_, q_;
};

const char *const module_doc = R"doc(The truncated hypergeometric series of two matrix arguments.

For eigenvalues x = (x_1, ..., x_n) of X and each row y of Y (the eigenvalues of one second
argument),

    value = exp(-2 (x_1 + ... + x_n))
            * sum over partitions k with |k| <= max_degree and at most n parts of
              [prod_j (p_j)_k / prod_j (q_j)_k] * C_k(X) C_k(Y) / (|k|! C_k(I_n)),

with (a)_k the generalised Pochhammer symbol and C_k the Jack function in C normalisation, both
with parameter alpha (alpha = 2: real matrices, alpha = 1: complex). Note the prefactor
exp(-2 sum x): multiply by exp(2 sum x) for the series alone.

With Y a row of ones the series is the function of one matrix argument,
pFq(p; q; X) = sum_k [prod (p_j)_k / prod (q_j)_k] C_k(X) / |k|!.

All rows share one traversal of the partitions, so one call for many rows is much cheaper than
many calls. Values repeat to the last bit: the same as the C function serix.

Range. evaluate() and degree_sums() work in plain doubles: a table value, term or sum that
overflows is capped at 1e308, a NaN term is skipped, a coefficient that underflows to 0 ends
its branch of the series, the prefactor exp(-2 sum x) can underflow to 0, and a denominator
parameter at a pole gives a capped coefficient. The values stay exactly those of serix, but a
RangeWarning names the rows touched by any of these. evaluate_extended() sums the same
truncated series with a binary exponent carried apart, so nothing is capped or lost to
underflow, and gives log|value| and the sign for values beyond the range of a double, an error
estimate, and optionally stops each row at the degree where it has converged.
)doc";

const char *const range_warning_doc =
    "Given by evaluate() and degree_sums() when the values of some rows left the range of\n"
    "doubles (a capped table value, term or sum; a coefficient at a pole; coefficients that\n"
    "underflowed to 0; an underflowed prefactor): those values are not the series. The message\n"
    "says how many rows and which; evaluate_extended() gives their values. A subclass of\n"
    "RuntimeWarning: warnings.simplefilter('error', serix.RangeWarning) makes it an error.";

const char *const extended_result_doc = R"doc(The result of evaluate_extended(): numpy arrays with one entry per row.

value      float64, the value of the series; +-inf or 0 where only log_abs is representable
log_abs    float64, log|value| (natural logarithm; -inf for a value that is exactly 0)
sign       float64, 1.0, -1.0 or 0.0
error      float64, estimated absolute error of value against the untruncated series: the
           rounding (from the sums of |terms| of each degree, growing with the degree) plus
           the truncation tail (from a sequence that bounds the terms, so that degree sums
           that cancel do not hide it); inf where the terms are not yet falling or the
           estimate is beyond doubles, 0 where it is below them (log_error still holds it)
degree     int64, the highest degree summed (max_degree unless tol stopped the row earlier)
converged  bool, whether the whole error (rounding and tail) is within tol * |value| (with
           tol=None: within 1e-12 * |value|); with digits=D, whether error <= 10^-D * |value|
           with the tail within tol * |value|. Never True for an unknown (inf, NaN) error or
           one larger than the value
log_error  float64, natural logarithm of error, whatever its size (-inf for an exact value)
rounding_limited  bool, the row misses converged only through rounding: its tail is within
           the tolerance; digits= is the remedy
)doc";

const char *const evaluate_extended_doc = R"doc(evaluate_extended(max_degree, alpha, x, Y, p=(), q=(), *, tol=None, threads=1, digits=None, memory=None, scale=None, gradient=False) -> ExtendedResult

The same truncated series as evaluate(), evaluated so that no term, coefficient, table value,
degree sum or prefactor is capped or lost to underflow: every quantity carries a binary
exponent apart from its significand and the prefactor is combined in the log domain. Values
beyond the range of a double are still usable through log_abs and sign. Where evaluate() is in
range (no RangeWarning) both agree to rounding.

tol         None: sum every degree up to max_degree. A number >= 0: stop each row at the first
            degree where the estimated tail is below tol * |value|; max_degree is then a
            ceiling and `converged` says whether it was reached in time. With tol > 0 the
            work and storage follow the degree each row stops at, not the ceiling, and
            max_degree may be None (no ceiling but the engine's limit; MemoryError if the
            series does not converge within the working storage). Each row's entry is
            bit for bit that of max_degree = its `degree` without tol.
threads     number of threads (>= 1) the rows are shared among; the values do not depend on it
digits      None: the evaluation in double precision. D = 1 ... 15: D correct digits asked for.
            Where the terms cancel (a negative argument: about 0.87 |c sum(x)| digits are lost
            for a row c*(1, ..., 1)), rows whose error misses 10^-D * |value| are evaluated
            again in double-double or at 128 to 1024 bits, as their condition requires
            (threads share those rows too); `error` is then that of
            the last evaluation, and `converged` is False where 1024 bits do not suffice or
            the truncation tail alone exceeds 10^-D * |value|. Rows met in double cost nothing
            more.
Other arguments as for evaluate().

memory      the memory budget of the call, as for evaluate()
scale       None, or t (a number or 1-D array of numbers >= 0): then the series at (t_j x, Y_i)
            with its prefactor exp(-2 t_j sum x) for every row and every t_j, from one series of
            (x, Y_i) per row (C_k(t x) = t^|k| C_k(x)), each t_j with its own degree, error and
            converged flag; the arrays have a last axis of len(t) (none for a single number).
            The values agree with the evaluation at t_j x to rounding, not bit for bit.
gradient    True: also the gradient of each value with respect to x, relative to the value,
            gradient[i, k] = d log|value_i| / dx_k (the prefactor's -2 included), for the
            same truncated series (each row to its own degree): a moderate number wherever
            value lies beyond the double range, and value * gradient is dV/dx_k where it
            does not. NaN where the value is 0. It costs 15 to 100 times the values' time
            (at most 16 eigenvalues); with scale, the gradient at (t_j x, Y_i) with respect
            to the eigenvalues t_j x, a last axis of n after that of t

Returns an ExtendedResult with arrays value, log_abs, sign, error, degree, converged, log_error
and rounding_limited, and gradient (rows x n) with gradient=True (else None).
Raises ValueError where a denominator parameter puts a coefficient at a pole (the series has
no value there), besides the errors of evaluate(); TypeError for a tol that is not a number
or digits that are not an integer, ValueError for digits outside 0 ... 15.

Example: exp(800) is beyond the range of a double, its logarithm is not

>>> import serix
>>> r = serix.evaluate_extended(1400, 2.0, [100.0], [[10.0]])
>>> float(r.value[0]), round(float(r.log_abs[0]), 10), float(r.sign[0])
(inf, 800.0, 1.0)
)doc";

const char *const evaluate_doc = R"doc(evaluate(max_degree, alpha, x, Y, p=(), q=(), threads=1, memory=None) -> numpy.ndarray

The truncated series times the prefactor, one value per row of Y:

    value[i] = exp(-2 sum(x)) * sum_{|k| <= max_degree}
               [prod_j (p_j)_k / prod_j (q_j)_k] * C_k(x) C_k(Y[i]) / (|k|! C_k(1, ..., 1))

max_degree  whole number >= 0, the largest degree |k| kept
alpha       Jack parameter, any finite number (2 for real symmetric matrices, 1 for
            complex ones); NaN and infinities are refused
x           1-D array-like of the n eigenvalues of X (n >= 1)
Y           array-like of shape (rows, n), or one row of n values as a 1-D array
p, q        numerator and denominator parameters (1-D array-likes, or single numbers)
threads     number of threads (>= 1) the rows are shared among; the values do not depend on it
memory      working storage the call may hold: bytes (an int, or a text with a K, M, G or T
            suffix such as "512M"), or a fraction of the available memory (0.25 or "0.25");
            None: the environment variable SERIX_MEMORY, else half of the available memory.
            Within it the engine picks its fastest way that fits; the values do not depend on it

Returns a float64 array of shape (rows,). The GIL is released while the series is summed.
Raises TypeError for an argument of the wrong type (text or None for a number, a complex or
text array), ValueError for a value outside these rules (a negative or fractional degree, NaN
or infinite alpha, a wrong shape, a size beyond what the engine can address), and MemoryError
when the working storage the call needs does not fit its budget or cannot be had (the message
says how many bytes).

The sum is formed in doubles, with overflowing values capped at 1e308, NaN terms skipped and
coefficients that underflow to 0 ending their branch; a RangeWarning names the rows whose value
any of this touched (evaluate_extended() gives their values).

Example: without parameters and with a row of ones the series is exp(sum x), so

>>> import serix
>>> v = serix.evaluate(30, 2.0, [0.1, 0.2], [[1.0, 1.0]])
>>> import math
>>> abs(v[0] - math.exp(-0.3)) < 1e-15
True
)doc";

const char *const degree_sums_doc = R"doc(degree_sums(max_degree, alpha, x, Y, p=(), q=(), threads=1, memory=None) -> numpy.ndarray

The per-degree sums behind evaluate(): an array of shape (rows, max_degree + 1) whose entry
[i, d] is the sum of the terms of degree |k| = d for row i, the prefactor exp(-2 sum x)
included (so [i, 0] is the prefactor itself). Adding a row in increasing degree,

    s = 0.0
    for d in range(max_degree + 1): s = row[d] + s

gives exactly evaluate()[i]. The last columns show whether max_degree is large enough.
Arguments, errors and the RangeWarning as for evaluate(). degrees() is the same function under
its older name.

Example:

>>> import serix
>>> d = serix.degree_sums(3, 2.0, [0.5], [1.0])
>>> d.shape
(1, 4)
)doc";

const char *const plan_doc = R"doc(Plan(max_degree, alpha, p=(), q=(), *, n)

One series recorded once: the truncation degree, alpha, the parameters p and q and the number
n of eigenvalues. Its methods evaluate it for any x of n eigenvalues and any rows of Y, with
the same values as evaluate(), degree_sums() and evaluate_extended() to the last bit, but without
recording the series again for each call (at max_degree 30 and n 5 that costs a few milliseconds a call). A plan is
not changed by an evaluation, so threads may share one. Arguments and errors as for evaluate();
n must be an integer >= 1 (TypeError, ValueError), and a plan whose storage cannot be had raises
MemoryError.

>>> import serix
>>> plan = serix.Plan(30, 2.0, n=2)
>>> plan.evaluate([0.1, 0.2], [[1.0, 1.0]])[0] == serix.evaluate(30, 2.0, [0.1, 0.2], [[1.0, 1.0]])[0]
True
)doc";

const char *const plan_evaluate_doc = R"doc(evaluate(x, Y, threads=1) -> numpy.ndarray

serix.evaluate(max_degree, alpha, x, Y, p, q, threads) of this plan's series; len(x) must be n.
Rows that left the range of doubles are named in a RangeWarning.
)doc";

const char *const plan_degree_sums_doc = R"doc(degree_sums(x, Y, threads=1) -> numpy.ndarray

serix.degree_sums(max_degree, alpha, x, Y, p, q, threads) of this plan's series; len(x) must be n.
Rows that left the range of doubles are named in a RangeWarning.
)doc";

const char *const plan_evaluate_checked_doc = R"doc(evaluate_checked(x, Y, threads=1) -> (numpy.ndarray, numpy.ndarray)

The values of evaluate(x, Y, threads) to the last bit, and per row a uint8 of range flags
instead of a RangeWarning: the OR of 1 (a table value, term or sum capped at 1e308, or a NaN
term skipped), 2 (a coefficient at a pole), 4 (coefficients that underflowed and cut the series
short) and 8 (the prefactor exp(-2 sum x) underflowed); 0 for a row that stayed in range.
)doc";

const char *const plan_evaluate_extended_doc = R"doc(evaluate_extended(x, Y, *, tol=None, threads=1, digits=None, gradient=False) -> ExtendedResult

serix.evaluate_extended(max_degree, alpha, x, Y, p, q, tol=tol, threads=threads, digits=digits,
gradient=gradient)
of this plan's series, array for array and bit for bit; len(x) must be n. Raises ValueError
naming the rows where a denominator parameter puts a coefficient at a pole, and the errors of
serix.evaluate_extended() for x, Y, tol, threads and digits.
)doc";


// The arguments X of pfq as rows of n eigenvalues: a 1-D array-like is one X, a 2-D one a row
// per X. TypeError for what is not an array of real numbers, ValueError for an empty x or a
// wrong shape.
py::array_t<double, py::array::c_style> pfq_rows(py::handle x) {
  py::array raw;
  try {
    raw = py::array::ensure(x);
  } catch (const py::error_already_set &) {
    raw = py::array();
  }
  if (!raw || x.is_none() || PyUnicode_Check(x.ptr()))
    python::raise_type_error("x must be an array of real numbers, got " +
                             std::string(py::str(py::type::handle_of(x).attr("__name__"))));
  const char kind = raw.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b')
    python::raise_type_error("x must hold real numbers, got an array of dtype " +
                             std::string(py::str(raw.dtype())));
  if (raw.ndim() != 1 && raw.ndim() != 2)
    python::raise_value_error("x must be one row of eigenvalues (1-D) or a row per argument "
                              "(2-D), got " + std::to_string(raw.ndim()) + " dimensions");
  auto rows = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(raw);
  if (!rows) throw py::error_already_set();
  if (rows.size() == 0)
    python::raise_value_error("x is empty: pfq needs at least one argument of at least one "
                              "eigenvalue");
  return rows;
}

// scale: None, one number or a 1-D array-like of numbers, each finite and >= 0.
std::vector<double> pfq_scale(py::handle scale) {
  std::vector<double> t;
  if (scale.is_none()) return t;
  auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(scale);
  if (!a || PyUnicode_Check(scale.ptr()) || PyBool_Check(scale.ptr())) {
    PyErr_Clear();
    python::raise_type_error("scale must be a number or an array of real numbers, got " +
                             std::string(py::str(py::type::handle_of(scale).attr("__name__"))));
  }
  if (a.ndim() > 1)
    python::raise_value_error("scale must be one number or a 1-D array, got " +
                              std::to_string(a.ndim()) + " dimensions");
  const double *v = a.data();
  if (const auto fault = frontend::check_scale(v, static_cast<std::size_t>(a.size())))
    python::raise_value_error(
        "scale " + fault->what +
        (fault->empty ? std::string()
                      : ", got " + std::string(py::repr(py::float_(v[fault->index]))) +
                            " at index " + std::to_string(fault->index)));
  t.assign(v, v + a.size());
  return t;
}

// The arrays of an ExtendedResult from entries, in the given shape.
ExtendedResult result_of(const std::vector<ExtendedValue> &out, std::vector<py::ssize_t> shape) {
  ExtendedResult res{py::array_t<double>(shape), py::array_t<double>(shape),
                     py::array_t<double>(shape), py::array_t<double>(shape),
                     py::array_t<std::int64_t>(shape), py::array_t<bool>(shape),
                     py::array_t<double>(shape), py::array_t<bool>(shape)};
  fill_result(res, out.data(), out.size());
  return res;
}

ExtendedResult pfq_call(py::handle p, py::handle q, py::handle x, py::handle alpha,
                        py::handle max_degree, py::handle tol, py::handle digits,
                        py::handle threads, py::handle memory, py::handle scale,
                        py::handle method, py::handle gradient) {
  const bool with_gradient = python::parse_gradient(gradient);
  auto X = pfq_rows(x);
  const bool one = X.ndim() == 1;
  const py::ssize_t n = one ? X.shape(0) : X.shape(1);
  const py::ssize_t nx = one ? 1 : X.shape(0);
  if (n == 0) python::raise_value_error("x is empty: each argument needs at least one eigenvalue");
  // Without a ceiling the series stops by a tolerance: 1e-13 unless one is given.
  const py::object tolerance = max_degree.is_none() && tol.is_none()
                                   ? py::object(py::float_(1e-13))
                                   : py::reinterpret_borrow<py::object>(tol);
  const py::object max = ceiling_or_limit(max_degree, tolerance, "serix.pfq");
  // The series' parts are checked as for evaluate (X in place of Y, x = 1_n).
  py::array_t<double> ones(std::vector<py::ssize_t>{n});
  std::fill(ones.mutable_data(), ones.mutable_data() + n, 1.0);
  const python::Arguments a = arguments(max, alpha, ones, X.reshape({nx, n}), p, q, threads);
  ExtendedOptions options;
  options.tol = parse_tolerance(tolerance);
  options.digits = parse_digits(digits);
  options.threads = thread_count(a);
  const std::size_t budget = parse_memory(memory);
  const std::vector<double> t = pfq_scale(scale);
  const python::Request &r = a.request;
  const SeriesDefinition s{r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n};
  const std::size_t per = t.empty() ? 1 : t.size();
  std::vector<ExtendedValue> out(static_cast<std::size_t>(nx) * per);
  python::PfqArguments h{r.p, r.q, r.np, r.nq, r.n, r.nrows, r.alpha, r.rows, &t,
                         !max_degree.is_none(), tol.is_none() ? 0.0 : options.tol, with_gradient,
                         options.digits};
  std::vector<double> holonomic_gradient, holonomic_gradient_error;
  const bool holonomic = python::holonomic_pfq(python::parse_pfq_method(method), h, out,
                                               holonomic_gradient, holonomic_gradient_error);
  Status st = Status::ok;
  if (!holonomic) {
    py::gil_scoped_release unlocked;
    if (t.empty()) {
      st = srx::pfq(s, r.rows, static_cast<std::size_t>(nx), out.data(), options, budget);
    } else {
      st = srx::pfq_curves(s, r.rows, static_cast<std::size_t>(nx), t.data(), t.size(),
                           out.data(), options, budget);
    }
  }
  if (st == Status::too_large) curve_too_large("serix.pfq", a, options, budget);
  if (st != Status::ok) engine_failed(a, st, out.size() * sizeof(ExtendedValue));
  std::vector<std::size_t> undefined;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (std::isnan(out[i].value)) undefined.push_back(i / per);
  if (!undefined.empty())
    throw py::value_error("serix.pfq: the series has no value at " + name_rows(undefined) +
                          ": a coefficient divides by zero (a denominator parameter at a pole)");
  // One X: (1,) or (len(t),); several: (rows,) or (rows, len(t)). A single number as scale
  // adds no axis.
  const bool t_axis = !t.empty() && py::array::ensure(scale).ndim() == 1;
  std::vector<py::ssize_t> shape;
  if (!one) shape.push_back(nx);
  if (t_axis) shape.push_back(static_cast<py::ssize_t>(t.size()));
  if (shape.empty()) shape.push_back(1);
  ExtendedResult res = result_of(out, shape);
  if (with_gradient && holonomic) {
    py::array_t<double> error(shape);
    std::copy(holonomic_gradient_error.begin(), holonomic_gradient_error.end(), error.mutable_data());
    std::vector<py::ssize_t> with_axis = shape;
    with_axis.push_back(n);
    py::array_t<double> g(with_axis);
    std::copy(holonomic_gradient.begin(), holonomic_gradient.end(), g.mutable_data());
    res.gradient = g;
    res.gradient_error = error;
  } else if (with_gradient) {
    res.gradient = python::pfq_gradient(r, t, out, shape);
  }
  return res;
}

const char *const pfq_doc = R"doc(pfq(p, q, x, *, alpha=2.0, max_degree=None, tol=None, digits=None, threads=1, memory=None, scale=None, method="auto", gradient=False) -> ExtendedResult

The hypergeometric function of one matrix argument, in extended range,

    pFq(p; q; X) = sum_k [prod_j (p_j)_k / prod_j (q_j)_k] * C_k(X) / |k|!

over partitions k with at most n parts (C_k the Jack function in C normalisation, parameter
alpha); no second argument and no prefactor. X is given by its n eigenvalues.

p, q        numerator and denominator parameters (1-D array-likes or single numbers)
x           the eigenvalues of one X (1-D), or of several, one per row (2-D); the rows share
            one traversal of the series. An X whose eigenvalues are all equal (c times the
            identity) costs no Jack tables: C_k(c I) = c^|k| C_k(I) in closed form.
alpha       Jack parameter (2 for real symmetric, 1 for complex Hermitian matrices)
max_degree  None: no ceiling but the engine's limit, the degree found by tol; else the
            largest degree |k| (with tol, a ceiling)
tol         stop each value at the first degree whose estimated tail is below tol * |value|;
            the work follows that degree. None: 1e-13 when max_degree is None, else every
            degree up to max_degree
digits      None, or D in 1 .. 15: values whose error estimate misses 10^-D of the value
            (terms that cancel) are evaluated again at higher precision, as in
            evaluate_extended; with scale, each t_j as the series of t_j X
threads     the X are cut into one group per thread, each group one traversal (with scale,
            each X's curve taken by one thread); the values are the same bits for every
            thread count
memory      working storage budget, as for evaluate()
scale       None, or t (a number or 1-D array of numbers >= 0): then pFq(p; q; t_j X) for
            every t_j, from one series of X (C_k(t X) = t^|k| C_k(X)), each t_j with its own
            degree, error and converged flag; the result has a last axis of len(t)

method      "auto" (default), "series" or "holonomic": for 0F1, 1F1 and 2F1 (p of 0, 1 or 2
            entries, one q) with alpha > 0, c > (m - 1)/alpha, no max_degree and X in the
            function's domain (1F1: the eigenvalues of each X of one sign; 0F1: none negative;
            2F1: every eigenvalue of t X below 1), the holonomic method (serix.hgm_1f1 for 1F1)
            integrates along the ray t X instead of summing; "auto" takes it where the series
            would take more than about 0.1 s (1F1: |tr(t X)| from 1000, 60, 35, 25 for 2, 3, 4,
            5 or more nonzero eigenvalues; 0F1 and 2F1 by the degree their series would need,
            2F1 always from an eigenvalue of t X at -1 or below, where its series diverges)
            unless tol < 1e-12;
            tol (default 1e-11 for it) is its relative accuracy. Its entries have degree -1.
            digits is a request of the series: with it "auto" keeps the series and
            "holonomic" is refused.
gradient    True: the result's gradient holds d log|value| / dx_k for every value (the
            gradient relative to the value, a last axis of n; times value it is dV/dx_k where
            value is a double), with scale the gradient at t_j X with respect to its
            eigenvalues. The series carries it through a second pass (15 to 100 times the
            values' time, at most 16 eigenvalues); the holonomic method carries the first
            derivatives along the ray at no extra cost, and then gradient_error holds the
            estimate of each entry's gradient error (the largest over its components)

Returns an ExtendedResult (value, log_abs, sign, error, degree, converged), one entry per X
(and per t_j with scale). Raises TypeError or ValueError for arguments outside these rules
(an empty x, a negative or NaN scale, max_degree=None with tol=0, ...), ValueError where a
denominator parameter puts a coefficient at a pole, MemoryError where the degree the series
needs does not fit the budget (with max_degree=None: the series does not converge).

>>> import serix
>>> r = serix.pfq([1.0], [2.0], [1.0])    # 1F1(1; 2; 1) = e - 1
>>> round(float(r.value[0]), 12)
1.718281828459
)doc";
} // namespace

// The compiled part of the package serix (serix/__init__.py gives it Python signatures).
PYBIND11_MODULE(_serix, m) {
  m.doc() = module_doc;
  m.attr("__version__") = SERIX_VERSION_STRING;
  range_warning = PyErr_NewExceptionWithDoc("serix.RangeWarning", range_warning_doc,
                                            PyExc_RuntimeWarning, nullptr);
  if (range_warning == nullptr) throw py::error_already_set();
  m.add_object("RangeWarning", py::handle(range_warning));
  python::add_holonomic(m);
  py::class_<ExtendedResult>(m, "ExtendedResult", extended_result_doc)
      .def_readonly("value", &ExtendedResult::value, "the value, +-inf or 0 beyond the range of a double")
      .def_readonly("log_abs", &ExtendedResult::log_abs, "natural logarithm of |value|")
      .def_readonly("sign", &ExtendedResult::sign, "sign of the value: 1, -1 or 0")
      .def_readonly("error", &ExtendedResult::error, "estimated absolute error of the value")
      .def_readonly("degree", &ExtendedResult::degree, "highest degree summed")
      .def_readonly("converged", &ExtendedResult::converged,
                    "whether the whole error estimate is within tol times the value")
      .def_readonly("log_error", &ExtendedResult::log_error,
                    "natural logarithm of the estimated absolute error")
      .def_readonly("rounding_limited", &ExtendedResult::rounding_limited,
                    "not converged only through rounding (digits= is the remedy)")
      .def_readonly("gradient", &ExtendedResult::gradient,
                    "with gradient=True: d log|value| / dx_k, the gradient relative to the value "
                    "(a last axis of n); else None")
      .def_readonly("gradient_error", &ExtendedResult::gradient_error,
                    "with gradient=True by the holonomic method: the estimated error of each "
                    "entry's gradient components; else None")
      .def("__len__", [](const ExtendedResult &r) { return r.value.shape(0); })
      .def("__repr__", [](const ExtendedResult &r) {
        return "<serix.ExtendedResult of " + std::to_string(r.value.shape(0)) + " rows>";
      });
  m.def("pfq", &pfq_call, pfq_doc, py::arg("p"), py::arg("q"), py::arg("x"), py::kw_only(),
        py::arg("alpha") = 2.0, py::arg("max_degree") = py::none(), py::arg("tol") = py::none(),
        py::arg("digits") = py::none(), py::arg("threads") = 1, py::arg("memory") = py::none(),
        py::arg("scale") = py::none(), py::arg("method") = "auto", py::arg("gradient") = false);
  m.def("evaluate_extended", &evaluate_extended_call, evaluate_extended_doc, py::arg("max_degree"),
        py::arg("alpha"), py::arg("x"), py::arg("Y"), py::arg("p") = py::tuple(),
        py::arg("q") = py::tuple(), py::kw_only(), py::arg("tol") = py::none(),
        py::arg("threads") = 1, py::arg("digits") = py::none(), py::arg("memory") = py::none(),
        py::arg("scale") = py::none(), py::arg("gradient") = false);
  m.def("evaluate", &evaluate, evaluate_doc, py::arg("max_degree"), py::arg("alpha"), py::arg("x"),
        py::arg("Y"), py::arg("p") = py::tuple(), py::arg("q") = py::tuple(),
        py::arg("threads") = 1, py::arg("memory") = py::none());
  m.def("degree_sums", &degree_sums, degree_sums_doc, py::arg("max_degree"), py::arg("alpha"),
        py::arg("x"), py::arg("Y"), py::arg("p") = py::tuple(), py::arg("q") = py::tuple(),
        py::arg("threads") = 1, py::arg("memory") = py::none());
  // The older name of degree_sums, kept for code that uses it.
  m.attr("degrees") = m.attr("degree_sums");
  py::class_<Plan>(m, "Plan", plan_doc)
      .def(py::init<py::handle, py::handle, py::handle, py::handle, py::handle>(),
           py::arg("max_degree"), py::arg("alpha"), py::arg("p") = py::tuple(),
           py::arg("q") = py::tuple(), py::kw_only(), py::arg("n"))
      .def("evaluate", &Plan::evaluate, plan_evaluate_doc, py::arg("x"), py::arg("Y"),
           py::arg("threads") = 1)
      .def("degree_sums", &Plan::degree_sums, plan_degree_sums_doc, py::arg("x"), py::arg("Y"),
           py::arg("threads") = 1)
      .def("evaluate_checked", &Plan::evaluate_checked, plan_evaluate_checked_doc, py::arg("x"),
           py::arg("Y"), py::arg("threads") = 1)
      .def("evaluate_extended", &Plan::evaluate_extended, plan_evaluate_extended_doc,
           py::arg("x"), py::arg("Y"), py::kw_only(), py::arg("tol") = py::none(),
           py::arg("threads") = 1, py::arg("digits") = py::none(), py::arg("gradient") = false)
      .def_property_readonly("max_degree", &Plan::max_degree)
      .def_property_readonly("alpha", &Plan::alpha)
      .def_property_readonly("p", &Plan::p)
      .def_property_readonly("q", &Plan::q)
      .def_property_readonly("n", &Plan::n)
      .def_property_readonly("bytes", &Plan::bytes, "storage the recorded series holds, in bytes")
      .def("__repr__", &Plan::repr);
}
