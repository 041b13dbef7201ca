// The holonomic method's part of the Python module (holonomic.cpp).
#ifndef SERIX_PYTHON_HOLONOMIC_H
#define SERIX_PYTHON_HOLONOMIC_H

#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <serix/serix_holonomic.hpp>

namespace srx::python {

struct HolonomicResult {
  pybind11::array_t<double> value, log_abs, sign, relative_error;
  pybind11::array_t<bool> converged;
  pybind11::array_t<std::int64_t> steps;
  pybind11::list outcome;
};

// Adds hgm_1f1 and HolonomicResult to the module.
void add_holonomic(pybind11::module_ &m);


// The method argument of pfq: "auto", "series" or "holonomic"; ValueError otherwise.
PfqMethod parse_pfq_method(pybind11::handle method);

// What pfq needs to decide and to call the holonomic method.
struct PfqArguments {
  const double *p = nullptr, *q = nullptr;
  int np = 0, nq = 0, n = 0, nrows = 0;
  double alpha = 2.0;
  const double *const *rows = nullptr;
  const std::vector<double> *scales = nullptr; // empty: the value at each X
  bool ceiling = false;                        // a max_degree was given
  double tol = 0.0;                            // the tol given, 0 for none
  bool gradient = false;                       // gradient=True
  int digits = 0;                              // the digits asked for, 0 for none
};

// For method holonomic or automatic: true with out filled (rows x scales entries, the error
// absolute, degree -1) when pfq is to take the holonomic method's values; false when the
// series is to be used (automatic, where the method does not apply or does not pay). For
// holonomic, ValueError where the method does not apply or does not reach a value. Releases
// the GIL while it integrates. With a.gradient, gradient receives the entries' relative
// gradients (n a entry) and gradient_error their error estimates (one a entry).
bool holonomic_pfq(PfqMethod method, const PfqArguments &a, std::vector<srx::ExtendedValue> &out,
                   std::vector<double> &gradient, std::vector<double> &gradient_error);

} // namespace srx::python

#endif
