// Python arguments of serix.evaluate and serix.degrees, checked and converted into arrays the
// engine can read. An argument of the wrong type raises TypeError, one whose value lies outside
// the engine's data model ValueError, always with a message that names the argument and what is
// wrong with it.
#ifndef SERIX_PYTHON_ARGUMENTS_H
#define SERIX_PYTHON_ARGUMENTS_H

#include <cstddef>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <serix/serix_plan.hpp>

namespace srx::python {

namespace py = pybind11;

// One call of the engine: the series (max, alpha, p, q, n) and its batch (x and the rows).
// Pointers borrow the arrays of Arguments.
struct Request {
  int max = 0;
  double alpha = 0.0;
  const double *p = nullptr;
  int np = 0;
  const double *q = nullptr;
  int nq = 0;
  const double *x = nullptr;
  int n = 0;
  const double *const *rows = nullptr;
  int nrows = 0;
};

// Owned, C-contiguous float64 copies of the inputs (so no other Python thread can change them
// while the engine reads them without the GIL), and the request that points into them.
struct Arguments {
  py::array_t<double> p, q, x, Y;  // Y is rows x n
  std::vector<const double *> row_pointers;
  std::size_t threads = 1;
  Request request;
};

Arguments parse_arguments(py::handle max_degree, py::handle alpha, py::handle x, py::handle Y,
                          py::handle p, py::handle q, py::handle threads);

} // namespace srx::python

#endif
