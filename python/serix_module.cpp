// The Python module serix: the series engine for numpy arrays.
//
// Both functions check their arguments (ValueError on anything outside the engine's data
// model), size the working storage before anything is allocated, and then run the engine's
// per-degree sums with the GIL released, the rows of Y split among `threads` threads.
#include <cstddef>
#include <new>
#include <string>
#include <unistd.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "arguments.h"
#include "detail/buffer.h"
#include "detail/degree_sums.h"
#include "parallel_sums.h"

namespace py = pybind11;
using namespace srx;

namespace {

// Physical memory of the machine in bytes, 0 when unknown.
std::size_t physical_memory() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return 0;
  std::size_t bytes = 0;
  if (!detail::checked_mul(static_cast<std::size_t>(pages), static_cast<std::size_t>(page), bytes))
    return static_cast<std::size_t>(-1);
  return bytes;
}

std::string call_text(const python::Arguments &a) {
  const detail::Request &r = a.request;
  return "max_degree=" + std::to_string(r.max) + " with " + std::to_string(r.n) +
         (r.n == 1 ? " eigenvalue, " : " eigenvalues, ") + std::to_string(r.nrows) +
         (r.nrows == 1 ? " row and " : " rows and ") + std::to_string(a.threads) +
         (a.threads == 1 ? " thread" : " threads");
}

// Bytes of working storage the call needs; ValueError when it cannot exist at all. Linux
// promises memory it may not have, so a call that needs more than the machine holds is refused
// here rather than killed later.
std::size_t checked_working_bytes(const python::Arguments &a) {
  std::size_t bytes = 0;
  if (!python::parallel_working_bytes(a.request, a.threads, bytes))
    throw py::value_error("the call " + call_text(a) +
                          " needs more working storage than the engine can address");
  const std::size_t have = physical_memory();
  if (have != 0 && bytes > have)
    throw py::value_error("the call " + call_text(a) + " needs " + std::to_string(bytes) +
                          " bytes of working storage, more than the " + std::to_string(have) +
                          " bytes of memory of this machine");
  return bytes;
}

[[noreturn]] void engine_failed(const python::Arguments &a, detail::Status s, std::size_t bytes) {
  if (s == detail::Status::too_large)
    throw py::value_error("the call " + call_text(a) + " needs more working storage than the engine can address");
  throw py::value_error("the call " + call_text(a) + " needs " + std::to_string(bytes) +
                        " bytes of working storage, which could not be allocated");
}

// The accumulators of every row into coef (rows x (max+1) doubles), without the GIL.
void run_engine(const python::Arguments &a, double *coef, std::size_t bytes) {
  if (a.request.nrows == 0) return;
  detail::Status s;
  {
    py::gil_scoped_release unlocked;
    s = python::parallel_degree_sums(a.request, a.threads, coef);
  }
  if (s != detail::Status::ok) engine_failed(a, s, bytes);
}

py::array_t<double> new_array(const python::Arguments &a, std::vector<py::ssize_t> shape,
                              std::size_t bytes) {
  try {
    return py::array_t<double>(shape);
  } catch (py::error_already_set &e) {
    if (!e.matches(PyExc_MemoryError)) throw;
    engine_failed(a, detail::Status::out_of_memory, bytes);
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
                             py::handle p, py::handle q, py::handle threads) {
  const python::Arguments a = arguments(max_degree, alpha, x, Y, p, q, threads);
  const std::size_t bytes = checked_working_bytes(a);
  std::size_t count = 0;
  detail::accumulator_count(a.request, count);  // cannot fail: part of checked_working_bytes
  detail::Buffer<double> coef;
  if (!coef.allocate(count)) engine_failed(a, detail::Status::out_of_memory, bytes);
  py::array_t<double> out = new_array(a, {a.request.nrows}, bytes);
  run_engine(a, coef.data(), bytes);
  const std::size_t stride = static_cast<std::size_t>(a.request.max) + 1;
  double *values = out.mutable_data();
  for (std::size_t i = 0; i < static_cast<std::size_t>(a.request.nrows); ++i)
    values[i] = detail::sum_by_degree(coef.data() + i * stride, a.request.max);
  return out;
}

py::array_t<double> degrees(py::handle max_degree, py::handle alpha, py::handle x, py::handle Y,
                            py::handle p, py::handle q, py::handle threads) {
  const python::Arguments a = arguments(max_degree, alpha, x, Y, p, q, threads);
  const std::size_t bytes = checked_working_bytes(a);
  py::array_t<double> out =
      new_array(a, {static_cast<py::ssize_t>(a.request.nrows), static_cast<py::ssize_t>(a.request.max) + 1}, bytes);
  run_engine(a, out.mutable_data(), bytes);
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
alpha       Jack parameter (2 for real symmetric matrices)
x           1-D array-like of the n eigenvalues of X (n >= 1)
Y           array-like of shape (rows, n), or one row of n values as a 1-D array
p, q        numerator and denominator parameters (1-D array-likes, or single numbers)
threads     number of threads (>= 1) the rows are shared among; the values do not depend on it

Returns a float64 array of shape (rows,). The GIL is released while the series is summed.
Raises ValueError for anything outside these rules, and when the working storage the call
needs cannot be had (the message says how many bytes).

Example: without parameters and with a row of ones the series is exp(sum x), so

>>> import serix
>>> v = serix.evaluate(30, 2.0, [0.1, 0.2], [[1.0, 1.0]])
>>> import math
>>> abs(v[0] - math.exp(-0.3)) < 1e-15
True
)doc";

const char *const degrees_doc = R"doc(degrees(max_degree, alpha, x, Y, p=(), q=(), threads=1) -> numpy.ndarray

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
        py::arg("threads") = 1);
  m.def("degrees", &degrees, degrees_doc, py::arg("max_degree"), py::arg("alpha"), py::arg("x"),
        py::arg("Y"), py::arg("p") = py::tuple(), py::arg("q") = py::tuple(),
        py::arg("threads") = 1);
}
