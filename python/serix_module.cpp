// The Python module serix: the series engine for numpy arrays.
//
// Both functions check their arguments (TypeError for a wrong type, ValueError for a value
// outside the engine's data model), size the working storage before anything is allocated, and then, with the GIL
// released, build the plan of the series once and evaluate it for the rows of Y, which the
// plan shares among `threads` threads. The class Plan keeps that plan for later calls.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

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
};

CallMemory checked_memory(const python::Arguments &a, std::size_t per_row, std::size_t budget) {
  const python::Request &r = a.request;
  std::size_t smallest = 0, result = 0, need = 0;
  if (SeriesPlan::smallest_bytes(r.max, r.n, smallest) != Status::ok ||
      !checked_mul(static_cast<std::size_t>(r.nrows), per_row, result) ||
      !checked_mul(result, sizeof(double), result) || !checked_add(smallest, result, need))
    throw py::value_error("the call " + call_text(a) +
                          " needs more working storage than the engine can address");
  if (need > budget)
    python::raise_memory_error("the call " + call_text(a) + " needs at least " +
                               std::to_string(need) +
                               " bytes of working storage, more than its budget of " +
                               std::to_string(budget) + " bytes");
  return {budget, result, need};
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
                               " needs more working storage than its budget of " +
                               std::to_string(memory_budget()) + " bytes");
  case Status::unavailable:
    throw py::value_error("the call " + call_text(a) + " is not available in this build");
  case Status::out_of_memory:
  case Status::ok:
    break;
  }
  storage_refused(a, bytes);
}

// The values of every row into `values` or, when that is null, the per-degree sums into `coef`
// (rows x (max+1) doubles) from a plan of the series of `a`; without the GIL.
Status run_plan(const SeriesPlan &plan, const python::Arguments &a, double *values,
                double *coef) {
  const python::Request &r = a.request;
  const std::size_t rows = static_cast<std::size_t>(r.nrows);
  return values != nullptr ? plan.evaluate(r.x, r.rows, rows, values, thread_count(a))
                           : plan.degree_sums(r.x, r.rows, rows, coef, thread_count(a));
}

// The plan built once within the call's budget (for few rows, or a plan beyond the budget,
// nothing is recorded and the traversal is re-run for groups of rows), then evaluated as
// run_plan does.
void run_engine(const python::Arguments &a, double *values, double *coef, const CallMemory &m) {
  const python::Request &r = a.request;
  if (r.nrows == 0) return;
  Status st = Status::ok;
  {
    py::gil_scoped_release unlocked;
    PlanOptions options;
    options.memory = m.budget - m.result;
    options.rows = static_cast<std::size_t>(r.nrows);
    options.threads = thread_count(a);
    SeriesPlan plan;
    st = plan.build(r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n, options);
    if (st == Status::ok) st = run_plan(plan, a, values, coef);
  }
  if (st != Status::ok) engine_failed(a, st, m.need);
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
                             py::handle p, py::handle q, py::handle threads, py::handle memory) {
  const python::Arguments a = arguments(max_degree, alpha, x, Y, p, q, threads);
  const CallMemory m = checked_memory(a, 1, parse_memory(memory));
  py::array_t<double> out = new_array(a, {a.request.nrows}, m.need);
  run_engine(a, out.mutable_data(), nullptr, m);
  return out;
}

py::array_t<double> degree_sums(py::handle max_degree, py::handle alpha, py::handle x, py::handle Y,
                            py::handle p, py::handle q, py::handle threads, py::handle memory) {
  const python::Arguments a = arguments(max_degree, alpha, x, Y, p, q, threads);
  const std::size_t stride = static_cast<std::size_t>(a.request.max) + 1;
  const CallMemory m = checked_memory(a, stride, parse_memory(memory));
  py::array_t<double> out = new_array(
      a, {static_cast<py::ssize_t>(a.request.nrows), static_cast<py::ssize_t>(stride)}, m.need);
  run_engine(a, nullptr, out.mutable_data(), m);
  return out;
}

// serix.Plan: one series (max_degree, alpha, p, q, n) recorded once and then evaluated for any
// x of n eigenvalues and any rows, with the values and per-degree sums of evaluate() and
// degree_sums() to the last bit (those build the same plan for every call). The parameters are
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
    Status st = Status::ok;
    {
      py::gil_scoped_release unlocked;
      st = plan_.build(r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n);
    }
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
    run(a, out.mutable_data(), nullptr, bytes);
    return out;
  }

  py::array_t<double> degree_sums(py::handle x, py::handle Y, py::handle threads) const {
    const python::Arguments a = call_arguments(x, Y, threads);
    const std::size_t stride = static_cast<std::size_t>(max_) + 1;
    const std::size_t bytes = checked_working_bytes(a, stride);
    py::array_t<double> out = new_array(
        a, {static_cast<py::ssize_t>(a.request.nrows), static_cast<py::ssize_t>(stride)}, bytes);
    run(a, nullptr, out.mutable_data(), bytes);
    return out;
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
    return "max_degree=" + std::to_string(r.max) + " with " + std::to_string(r.n) +
           (r.n == 1 ? " eigenvalue" : " eigenvalues");
  }

  python::Arguments call_arguments(py::handle x, py::handle Y, py::handle threads) const {
    python::Arguments a = arguments(py::int_(max_), py::float_(alpha_), x, Y, p_, q_, threads);
    if (a.request.n != plan_.n())
      throw py::value_error("this plan is for n = " + std::to_string(plan_.n()) +
                            " eigenvalues, but x has " + std::to_string(a.request.n));
    return a;
  }

  void run(const python::Arguments &a, double *values, double *coef, std::size_t bytes) const {
    if (a.request.nrows == 0) return;
    Status st = Status::ok;
    {
      py::gil_scoped_release unlocked;
      st = run_plan(plan_, a, values, coef);
    }
    if (st != Status::ok) engine_failed(a, st, bytes);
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
Arguments and errors as for evaluate(). degrees() is the same function under its older name.

Example:

>>> import serix
>>> d = serix.degree_sums(3, 2.0, [0.5], [1.0])
>>> d.shape
(1, 4)
)doc";

const char *const plan_doc = R"doc(Plan(max_degree, alpha, p=(), q=(), *, n)

One series recorded once: the truncation degree, alpha, the parameters p and q and the number
n of eigenvalues. Its methods evaluate it for any x of n eigenvalues and any rows of Y, with
the same values as evaluate() and degree_sums() to the last bit, but without recording the series
again for each call (at max_degree 30 and n 5 that costs a few milliseconds a call). A plan is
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
)doc";

const char *const plan_degree_sums_doc = R"doc(degree_sums(x, Y, threads=1) -> numpy.ndarray

serix.degree_sums(max_degree, alpha, x, Y, p, q, threads) of this plan's series; len(x) must be n.
)doc";

} // namespace

PYBIND11_MODULE(serix, m) {
  m.doc() = module_doc;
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
      .def_property_readonly("max_degree", &Plan::max_degree)
      .def_property_readonly("alpha", &Plan::alpha)
      .def_property_readonly("p", &Plan::p)
      .def_property_readonly("q", &Plan::q)
      .def_property_readonly("n", &Plan::n)
      .def_property_readonly("bytes", &Plan::bytes, "storage the recorded series holds, in bytes")
      .def("__repr__", &Plan::repr);
}
