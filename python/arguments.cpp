#include "arguments.h"

#include <climits>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include <serix/serix_frontend.hpp>

#include "errors.h"

namespace srx::python {

namespace {


std::string type_name(py::handle obj) { return py::str(py::type::handle_of(obj).attr("__name__")); }

std::string shape_text(const py::array &a) {
  std::ostringstream s;
  s << '(';
  for (py::ssize_t d = 0; d < a.ndim(); ++d) s << (d ? ", " : "") << a.shape(d);
  s << (a.ndim() == 1 ? ",)" : ")");
  return s.str();
}

// An owned C-contiguous float64 copy of any array-like of real numbers.
py::array_t<double> float_array(py::handle obj, const char *name) {
  py::module_ np = py::module_::import("numpy");
  py::array a;
  try {
    a = np.attr("asarray")(obj);
  } catch (py::error_already_set &e) {
    // numpy's own class stands: TypeError for an object it cannot read as an array, ValueError
    // for nested sequences of unequal lengths, MemoryError for storage.
    if (e.matches(PyExc_MemoryError)) throw;
    const std::string message = std::string(name) + " is not an array of numbers: " + e.what();
    if (e.matches(PyExc_TypeError)) raise_type_error(message);
    raise_value_error(message);
  }
  const char kind = a.dtype().kind();
  // b: bool, i/u: integers, f: floating. Complex values would lose their imaginary part and
  // strings, objects, dates or records are not numbers.
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f')
    raise_type_error(std::string(name) + " must hold real numbers, got an array of dtype " +
                     std::string(py::str(a.dtype())));
  return np.attr("array")(a, py::arg("dtype") = "float64", py::arg("order") = "C",
                          py::arg("copy") = true)
      .cast<py::array_t<double>>();
}

// Integer value of obj if it is an integer (Python or numpy); false if it is not one. An
// integer beyond 64 bits sets `overflow` to its sign instead.
bool integer_value(py::handle obj, long long &out, int &overflow) {
  overflow = 0;
  if (PyBool_Check(obj.ptr())) return false;
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(obj.ptr()));
  if (!index) {
    PyErr_Clear();
    return false;
  }
  out = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  return true;
}

bool integer_value(py::handle obj, const char *name, long long &out) {
  int overflow = 0;
  if (!integer_value(obj, out, overflow)) return false;
  if (overflow != 0)
    raise_value_error(std::string(name) + " is too large, got " + std::string(py::repr(obj)));
  return true;
}

double real_value(py::handle obj, const char *name) {
  // float() would parse text; a number given as text is a mistake, not a number.
  if (PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) || PyByteArray_Check(obj.ptr()))
    raise_type_error(std::string(name) + " must be a real number, got " + type_name(obj));
  py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(obj.ptr()));
  if (!f) {
    // An integer beyond the range of a double is a number, just too large to be one here.
    const bool overflow = PyErr_ExceptionMatches(PyExc_OverflowError) != 0;
    PyErr_Clear();
    if (overflow)
      raise_value_error(std::string(name) + " is too large, got " + std::string(py::repr(obj)));
    raise_type_error(std::string(name) + " must be a real number, got " + type_name(obj));
  }
  return PyFloat_AsDouble(f.ptr());
}

[[noreturn]] void refuse(const char *name, const frontend::Fault &fault, py::handle given) {
  raise_value_error(frontend::message(name, fault, std::string(py::repr(given))));
}

// The truncation degree: a whole number from 0 up to the largest the engine takes. A bool is
// not a degree, though Python counts it among the integers.
int parse_degree(py::handle obj) {
  if (PyBool_Check(obj.ptr())) raise_type_error("max_degree must be a whole number, got bool");
  long long k = 0;
  int overflow = 0;
  const double d = integer_value(obj, k, overflow)
                       ? (overflow != 0 ? overflow * HUGE_VAL : static_cast<double>(k))
                       : real_value(obj, "max_degree");
  if (const auto fault = frontend::check_max_degree(d)) refuse("max_degree", *fault, obj);
  return static_cast<int>(d);
}

std::size_t parse_threads(py::handle obj) {
  long long t = 0;
  if (!integer_value(obj, "threads", t))
    raise_type_error("threads must be an integer, got " + type_name(obj));
  if (t < 1) raise_value_error("threads must be at least 1, got " + std::to_string(t));
  return static_cast<std::size_t>(t);
}

int checked_count(py::ssize_t count, const char *what) {
  if (count > INT_MAX)
    raise_value_error(std::string(what) + " exceeds " + std::to_string(INT_MAX));
  return static_cast<int>(count);
}

// The name of each part of the series among the arguments.
const char *argument_name(frontend::Part part) {
  switch (part) {
  case frontend::Part::max_degree: return "max_degree";
  case frontend::Part::alpha: return "alpha";
  case frontend::Part::p: return "p";
  case frontend::Part::q: return "q";
  case frontend::Part::x: return "x";
  case frontend::Part::rows: break;
  }
  return "each row of Y";
}

void check(const std::optional<frontend::Fault> &fault) {
  if (fault) raise_value_error(frontend::message(argument_name(fault->part), *fault));
}

// A parameter list: a 1-D array, or a single number taken as a list of one.
py::array_t<double> parse_parameters(py::handle obj, const char *name) {
  py::array_t<double> a = float_array(obj, name);
  if (a.ndim() == 0) a = a.reshape({py::ssize_t{1}});
  if (a.ndim() != 1)
    raise_value_error(std::string(name) + " must be a 1-D list of parameters, got shape " +
                      shape_text(a));
  return a;
}

py::array_t<double> parse_eigenvalues(py::handle obj) {
  py::array_t<double> a = float_array(obj, "x");
  if (a.ndim() != 1)
    raise_value_error("x must be a 1-D array of eigenvalues, got shape " + shape_text(a));
  check(frontend::check_counts(0, 0, static_cast<std::size_t>(a.shape(0))));
  return a;
}

// Y as rows x n: a 2-D array, or a 1-D array taken as a single row.
py::array_t<double> parse_rows(py::handle obj, py::ssize_t n) {
  py::array_t<double> a = float_array(obj, "Y");
  if (a.ndim() == 1) a = a.reshape({py::ssize_t{1}, a.shape(0)});
  if (a.ndim() != 2)
    raise_value_error("Y must be a 2-D array with one row of eigenvalues per argument (or a "
                      "single row), got shape " + shape_text(a));
  if (const auto fault = frontend::check_row_length(static_cast<std::size_t>(a.shape(1)),
                                                   static_cast<std::size_t>(n)))
    raise_value_error(frontend::message("each row of Y", *fault,
                                        std::to_string(a.shape(1)) + " columns"));
  return a;
}

} // namespace

Arguments parse_arguments(py::handle max_degree, py::handle alpha, py::handle x, py::handle Y,
                          py::handle p, py::handle q, py::handle threads) {
  Arguments a;
  Request &r = a.request;
  r.max = parse_degree(max_degree);
  r.alpha = real_value(alpha, "alpha");
  if (const auto fault = frontend::check_alpha(r.alpha)) refuse("alpha", *fault, alpha);
  a.p = parse_parameters(p, "p");
  a.q = parse_parameters(q, "q");
  a.x = parse_eigenvalues(x);
  check(frontend::check_counts(static_cast<std::size_t>(a.p.shape(0)),
                               static_cast<std::size_t>(a.q.shape(0)),
                               static_cast<std::size_t>(a.x.shape(0))));
  a.Y = parse_rows(Y, a.x.shape(0));
  a.threads = parse_threads(threads);

  r.np = checked_count(a.p.shape(0), "the number of parameters p");
  r.nq = checked_count(a.q.shape(0), "the number of parameters q");
  r.n = checked_count(a.x.shape(0), "the number of eigenvalues x");
  r.nrows = checked_count(a.Y.shape(0), "the number of rows of Y");
  r.p = a.p.data();
  r.q = a.q.data();
  r.x = a.x.data();
  a.row_pointers.resize(static_cast<std::size_t>(r.nrows));
  for (int i = 0; i < r.nrows; ++i) a.row_pointers[static_cast<std::size_t>(i)] = a.Y.data(i, 0);
  r.rows = a.row_pointers.data();
  return a;
}

} // namespace srx::python
