// The Python module serix: the series engine for numpy arrays.
//
// Both functions check their arguments (TypeError for a wrong type, ValueError for a value
// outside the engine's data model), size the working storage before anything is allocated, and then, with the GIL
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
#include "errors.h"
#include <serix/serix_plan.hpp>

namespace py = pybind11;
using namespace srx;

namespace {

bool checked_mul(std::size_t a, std::size_t b, std::size_t &out) noexcept {
  return !__builtin_mul_overflow(a, b, &out);
}
bool checked_add(std::size_t a, std::size_t b, std::size_t &out) noexcept {
  return !__builtin_add_overflow(a, b, &out);
}

std::string call_text(const python::Arguments &a) {
  const python::Request &r = a.request;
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
    throw py::value_error("the call " + call_text(a) +
                          " needs more working storage than the engine can address");
  const std::size_t have = working_storage_cap();
  if (bytes > have)
    python::raise_memory_error("the call " + call_text(a) + " needs " + std::to_string(bytes) +
                               " bytes of working storage, more than the " +
                               std::to_string(have) + " bytes of memory of this machine");
  return bytes;
}

[[noreturn]] void storage_refused(const python::Arguments &a, std::size_t bytes) {
  python::raise_memory_error("the call " + call_text(a) + " needs " + std::to_string(bytes) +
                             " bytes of working storage, which could not be allocated");
}

// The engine's reason for a failed call in Python's terms.
[[noreturn]] void engine_failed(const python::Arguments &a, Status st, std::size_t bytes) {
  switch (st) {
  case Status::bad_argument:
    throw py::value_error("the engine refused the call " + call_text(a) +
                          ": its arguments are outside the data model");
  case Status::too_large:
    python::raise_memory_error("the call " + call_text(a) +
                               " needs more working storage (with the plan of the series) than "
                               "the " + std::to_string(working_storage_cap()) +
                               " bytes of memory of this machine");
  case Status::unavailable:
    throw py::value_error("the call " + call_text(a) + " is not available in this build");
  case Status::out_of_memory:
  case Status::ok:
    break;
  }
  storage_refused(a, bytes);
}

// The plan built once, then the values of every row into `values` or, when that is null, the
// per-degree sums into `coef` (rows x (max+1) doubles); without the GIL.
void run_engine(const python::Arguments &a, double *values, double *coef, std::size_t bytes) {
  const python::Request &r = a.request;
  if (r.nrows == 0) return;
  const std::size_t rows = static_cast<std::size_t>(r.nrows);
  Status st = Status::ok;
  {
    py::gil_scoped_release unlocked;
    SeriesPlan plan;
    st = plan.build(r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n);
    if (st == Status::ok)
      st = values != nullptr ? plan.evaluate(r.x, r.rows, rows, values, thread_count(a))
                             : plan.degree_sums(r.x, r.rows, rows, coef, thread_count(a));
  }
  if (st != Status::ok) engine_failed(a, st, bytes);
}

py::array_t<double> new_array(const python::Arguments &a, std::vector<py::ssize_t> shape,
                              std::size_t bytes) {
  try {
    return py::array_t<double>(shape);
  } catch (py::error_already_set &e) {
    if (!e.matches(PyExc_MemoryError)) throw;
    storage_refused(a, bytes);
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
                             py::handle p, py::handle q, py::handle threads) {
  const python::Arguments a = arguments(max_degree, alpha, x, Y, p, q, threads);
  const std::size_t bytes = checked_working_bytes(a, 1);
  py::array_t<double> out = new_array(a, {a.request.nrows}, bytes);
  run_engine(a, out.mutable_data(), nullptr, bytes);
  return out;
}

py::array_t<double> degree_sums(py::handle max_degree, py::handle alpha, py::handle x, py::handle Y,
                            py::handle p, py::handle q, py::handle threads) {
  const python::Arguments a = arguments(max_degree, alpha, x, Y, p, q, threads);
  const std::size_t stride = static_cast<std::size_t>(a.request.max) + 1;
  const std::size_t bytes = checked_working_bytes(a, stride);
  py::array_t<double> out = new_array(
      a, {static_cast<py::ssize_t>(a.request.nrows), static_cast<py::ssize_t>(stride)}, bytes);
  run_engine(a, nullptr, out.mutable_data(), bytes);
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

const char *const evaluate_doc = R"doc(evaluate(max_degree, alpha, x, Y, p=(), q=(), threads=1) -> numpy.ndarray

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

Returns a float64 array of shape (rows,). The GIL is released while the series is summed.
Raises TypeError for an argument of the wrong type (text or None for a number, a complex or
text array), ValueError for a value outside these rules (a negative or fractional degree, NaN
or infinite alpha, a wrong shape, a size beyond what the engine can address), and MemoryError
when the working storage the call needs cannot be had (the message says how many bytes).

Example: without parameters and with a row of ones the series is exp(sum x), so

>>> import serix
>>> v = serix.evaluate(30, 2.0, [0.1, 0.2], [[1.0, 1.0]])
>>> import math
>>> abs(v[0] - math.exp(-0.3)) < 1e-15
True
)doc";

const char *const degree_sums_doc = R"doc(degree_sums(max_degree, alpha, x, Y, p=(), q=(), threads=1) -> numpy.ndarray

The per-degree sums behind evaluate(): an array of shape (rows, max_degree + 1) whose entry
[i, d] is the sum of the terms of degree |k| = d for row i, the prefactor exp(-2 sum x)
included (so [i, 0] is the prefactor itself). Adding a row in increasing degree,

    s = 0.0
    for d in range(max_degree + 1): s = row[d] + s

gives exactly evaluate()[i]. The last columns show whether max_degree is large enough.
Arguments and errors as for evaluate(). degrees() is the same function under its older name.

Example:

>>> import serix
>>> d = serix.degree_sums(3, 2.0, [0.5], [1.0])
>>> d.shape
(1, 4)
)doc";

} // namespace

PYBIND11_MODULE(serix, m) {
  m.doc() = module_doc;
  m.def("evaluate", &evaluate, evaluate_doc, py::arg("max_degree"), py::arg("alpha"), py::arg("x"),
        py::arg("Y"), py::arg("p") = py::tuple(), py::arg("q") = py::tuple(),
        py::arg("threads") = 1);
  m.def("degree_sums", &degree_sums, degree_sums_doc, py::arg("max_degree"), py::arg("alpha"),
        py::arg("x"), py::arg("Y"), py::arg("p") = py::tuple(), py::arg("q") = py::tuple(),
        py::arg("threads") = 1);
  // The older name of degree_sums, kept for code that uses it.
  m.attr("degrees") = m.attr("degree_sums");
}
