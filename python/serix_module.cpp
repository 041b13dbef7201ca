// The Python module serix: the series engine for numpy arrays.
//
// Both functions check their arguments (ValueError on anything outside the engine's data
// model), size the working storage before anything is allocated, and then, with the GIL
// released, build the plan of the series once and evaluate it for the rows of Y, which the
// plan shares among `threads` threads.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "arguments.h"
#include "detail/buffer.h"
#include "detail/storage_limit.h"
#include <serix/serix_plan.hpp>

namespace py = pybind11;
using namespace srx;

namespace {

std::string call_text(const python::Arguments &a) {
  const detail::Request &r = a.request;
  return "max_degree=" + std::to_string(r.max) + " with " + std::to_string(r.n) +
         (r.n == 1 ? " eigenvalue, " : " eigenvalues, ") + std::to_string(r.nrows) +
         (r.nrows == 1 ? " row and " : " rows and ") + std::to_string(a.threads) +
         (a.threads == 1 ? " thread" : " threads");
}

// Threads the rows are shared among: no more than there are rows (nor than an int holds).
int thread_count(const python::Arguments &a) noexcept {
  const std::size_t rows = static_cast<std::size_t>(a.request.nrows);
  return static_cast<int>(std::min<std::size_t>({a.threads, std::max<std::size_t>(rows, 1), INT_MAX}));
}

// MemoryError with a message (pybind11 has no exception type of its own for it).
[[noreturn]] void raise_memory_error(const std::string &message) {
  PyErr_SetString(PyExc_MemoryError, message.c_str());
  throw py::error_already_set();
}

// The budget of a call from memory= : None (SERIX_MEMORY, else half the available memory), a
// whole number of bytes, a fraction of the available memory strictly between 0 and 1, or a
// text such as "512M" (bytes with a K, M, G or T suffix) or "0.25".
detail::MemoryBudget parse_memory(py::handle memory) {
  if (memory.is_none()) return detail::MemoryBudget();
  detail::MemorySetting setting;
  if (py::isinstance<py::bool_>(memory))
    throw py::type_error("memory must be a number of bytes, a fraction or a text, got bool");
  if (py::isinstance<py::int_>(memory)) {
    const auto v = memory.cast<py::int_>();
    if (v <= py::int_(0))
      throw py::value_error("memory must be positive, got " + std::string(py::str(memory)));
    setting = {detail::MemorySetting::Kind::bytes, memory.cast<double>()};
  } else if (py::isinstance<py::float_>(memory)) {
    const double v = memory.cast<double>();
    if (!(v > 0.0 && v < 1.0))
      throw py::value_error("memory as a float is a fraction of the available memory, "
                            "strictly between 0 and 1, got " + std::string(py::str(memory)));
    setting = {detail::MemorySetting::Kind::fraction, v};
  } else if (py::isinstance<py::str>(memory)) {
    const std::string text = memory.cast<std::string>();
    if (!detail::parse_memory_setting(text.c_str(), setting))
      throw py::value_error("memory must be bytes with an optional K, M, G or T suffix, or a "
                            "fraction between 0 and 1, got '" + text + "'");
  } else {
    throw py::type_error("memory must be a number of bytes, a fraction or a text, got " +
                         std::string(py::str(py::type::of(memory).attr("__name__"))));
  }
  return detail::MemoryBudget(setting);
}

// The call's budget and the bytes of its result array (`per_row` doubles a row). The least
// the call needs is the engine's smallest way and the result; MemoryError when the budget
// does not hold that (Linux promises memory it may not have, so a call that cannot fit is
// refused here rather than killed later).
struct CallMemory {
  std::size_t budget = 0, result = 0, need = 0;
};

CallMemory checked_memory(const python::Arguments &a, std::size_t per_row,
                          const detail::MemoryBudget &budget) {
  const detail::Request &r = a.request;
  std::size_t smallest = 0, result = 0, need = 0;
  if (!SeriesPlan::smallest_bytes(r.max, r.n, smallest) ||
      !detail::checked_mul(static_cast<std::size_t>(r.nrows), per_row, result) ||
      !detail::checked_mul(result, sizeof(double), result) ||
      !detail::checked_add(smallest, result, need))
    raise_memory_error("the call " + call_text(a) +
                           " needs more working storage than the engine can address");
  const std::size_t have = budget.bytes();
  if (need > have)
    raise_memory_error("the call " + call_text(a) + " needs at least " + std::to_string(need) +
                           " bytes of working storage, more than its budget of " +
                           std::to_string(have) + " bytes");
  return {have, result, need};
}

[[noreturn]] void storage_refused(const python::Arguments &a, std::size_t bytes) {
  raise_memory_error("the call " + call_text(a) + " needs " + std::to_string(bytes) +
                         " bytes of working storage, which could not be allocated");
}

// The plan built once (or, for few rows or a plan beyond the budget, none), then the values of
// every row into `values` or, when that is null, the per-degree sums into `coef`
// (rows x (max+1) doubles); without the GIL.
void run_engine(const python::Arguments &a, double *values, double *coef, const CallMemory &m) {
  const detail::Request &r = a.request;
  if (r.nrows == 0) return;
  const std::size_t rows = static_cast<std::size_t>(r.nrows);
  bool ok = false;
  {
    py::gil_scoped_release unlocked;
    PlanOptions options;
    options.memory = m.budget - m.result;
    options.rows = rows;
    options.threads = thread_count(a);
    SeriesPlan plan;
    ok = plan.build(r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n, options) &&
         (values != nullptr ? plan.evaluate(r.x, r.rows, rows, values, thread_count(a))
                            : plan.degree_sums(r.x, r.rows, rows, coef, thread_count(a)));
  }
  if (!ok) storage_refused(a, m.need);
}

py::array_t<double> new_array(const python::Arguments &a, std::vector<py::ssize_t> shape,
                              const CallMemory &m) {
  try {
    return py::array_t<double>(shape);
  } catch (py::error_already_set &e) {
    if (!e.matches(PyExc_MemoryError)) throw;
    storage_refused(a, m.need);
  }
}

python::Arguments arguments(py::handle max_degree, py::handle alpha, py::handle x, py::handle Y,
                            py::handle p, py::handle q, py::handle threads) {
  try {
    return python::parse_arguments(max_degree, alpha, x, Y, p, q, threads);
  } catch (const std::bad_alloc &) {
    throw py::value_error("not enough memory to copy the arguments");
  }
}

py::array_t<double> evaluate(py::handle max_degree, py::handle alpha, py::handle x, py::handle Y,
                             py::handle p, py::handle q, py::handle threads, py::handle memory) {
  const python::Arguments a = arguments(max_degree, alpha, x, Y, p, q, threads);
  const CallMemory m = checked_memory(a, 1, parse_memory(memory));
  py::array_t<double> out = new_array(a, {a.request.nrows}, m);
  run_engine(a, out.mutable_data(), nullptr, m);
  return out;
}

py::array_t<double> degrees(py::handle max_degree, py::handle alpha, py::handle x, py::handle Y,
                            py::handle p, py::handle q, py::handle threads, py::handle memory) {
  const python::Arguments a = arguments(max_degree, alpha, x, Y, p, q, threads);
  const std::size_t stride = static_cast<std::size_t>(a.request.max) + 1;
  const CallMemory m = checked_memory(a, stride, parse_memory(memory));
  py::array_t<double> out = new_array(
      a, {static_cast<py::ssize_t>(a.request.nrows), static_cast<py::ssize_t>(stride)}, m);
  run_engine(a, nullptr, out.mutable_data(), m);
  return out;
}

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
)doc";

const char *const evaluate_doc = R"doc(evaluate(max_degree, alpha, x, Y, p=(), q=(), threads=1, memory=None) -> numpy.ndarray

The truncated series times the prefactor, one value per row of Y:

    value[i] = exp(-2 sum(x)) * sum_{|k| <= max_degree}
               [prod_j (p_j)_k / prod_j (q_j)_k] * C_k(x) C_k(Y[i]) / (|k|! C_k(1, ..., 1))

max_degree  whole number >= 0, the largest degree |k| kept
alpha       Jack parameter (2 for real symmetric matrices)
x           1-D array-like of the n eigenvalues of X (n >= 1)
Y           array-like of shape (rows, n), or one row of n values as a 1-D array
p, q        numerator and denominator parameters (1-D array-likes, or single numbers)
threads     number of threads (>= 1) the rows are shared among; the values do not depend on it
memory      working storage the call may hold: bytes (int, or a text with a K, M, G or T
            suffix such as "512M"), or a fraction of the available memory (0.25 or "0.25");
            None: the environment variable SERIX_MEMORY, else half of the available memory.
            Within it the engine picks its fastest way that fits; the values do not depend on it

Returns a float64 array of shape (rows,). The GIL is released while the series is summed.
Raises ValueError for anything outside these rules, and MemoryError when the working storage
the call needs does not fit its budget or cannot be had (the message says how many bytes).

Example: without parameters and with a row of ones the series is exp(sum x), so

>>> import serix
>>> v = serix.evaluate(30, 2.0, [0.1, 0.2], [[1.0, 1.0]])
>>> import math
>>> abs(v[0] - math.exp(-0.3)) < 1e-15
True
)doc";

const char *const degrees_doc = R"doc(degrees(max_degree, alpha, x, Y, p=(), q=(), threads=1, memory=None) -> numpy.ndarray

The per-degree sums behind evaluate(): an array of shape (rows, max_degree + 1) whose entry
[i, d] is the sum of the terms of degree |k| = d for row i, the prefactor exp(-2 sum x)
included (so [i, 0] is the prefactor itself). Adding a row in increasing degree,

    s = 0.0
    for d in range(max_degree + 1): s = row[d] + s

gives exactly evaluate()[i]. The last columns show whether max_degree is large enough.
Arguments and errors as for evaluate().

Example:

>>> import serix
>>> d = serix.degrees(3, 2.0, [0.5], [1.0])
>>> d.shape
(1, 4)
)doc";

} // namespace

PYBIND11_MODULE(serix, m) {
  m.doc() = module_doc;
  m.def("evaluate", &evaluate, evaluate_doc, py::arg("max_degree"), py::arg("alpha"), py::arg("x"),
        py::arg("Y"), py::arg("p") = py::tuple(), py::arg("q") = py::tuple(),
        py::arg("threads") = 1, py::arg("memory") = py::none());
  m.def("degrees", &degrees, degrees_doc, py::arg("max_degree"), py::arg("alpha"), py::arg("x"),
        py::arg("Y"), py::arg("p") = py::tuple(), py::arg("q") = py::tuple(),
        py::arg("threads") = 1, py::arg("memory") = py::none());
}
