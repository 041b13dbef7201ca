// The relative gradient d log|V| / dx_k of extended values: one more evaluation of the series
// with the gradient carried through it, summed to each value's own degree (the engine's
// evaluate_extended_gradient, pfq_gradient and pfq_curve_gradient).
#include "gradient.h"

#include <string>
#include <utility>

#include "errors.h"

namespace py = pybind11;

namespace srx::python {

namespace {

// The definition borrows p and q from the request, so it may be used only while the Arguments
// behind the request live.
SeriesDefinition definition_of(const Request &a) {
  return SeriesDefinition{a.max, a.alpha, a.p, a.np, a.q, a.nq, a.n};
}

// Called before the result array is allocated, so an n past the limit is refused without first
// asking for n doubles per value.
void check_size(const Request &a, const char *function) {
  if (a.n > max_gradient_eigenvalues)
    raise_value_error(std::string(function) + ": gradient=True is available for at most " +
                      std::to_string(max_gradient_eigenvalues) + " eigenvalues, got " +
                      std::to_string(a.n));
}

void check_status(Status s, const char *function) {
  if (s == Status::ok) return;
  // Both statuses mean that storage was the obstacle and become MemoryError; any other failure
  // becomes ValueError with the engine's own text.
  if (s == Status::out_of_memory || s == Status::too_large)
    raise_memory_error(std::string(function) + ": the storage for the gradient was refused");
  raise_value_error(std::string(function) + ": the gradient: " + status_text(s));
}

// A new array of the given shape with one more axis of n entries, the gradients that
// `compute` writes into it with the interpreter lock released; a refused gradient is raised.
template <class Compute>
py::array_t<double> gradient_array(const Request &a, std::vector<py::ssize_t> shape,
                                   const char *function, Compute compute) {
  check_size(a, function);
  shape.push_back(a.n);
  py::array_t<double> g(shape);
  // The raw pointer is taken while the GIL is still held; compute then touches plain doubles only,
  // never the array object.
  double *out = g.mutable_data();
  Status s = Status::ok;
  {
    // The block ends before check_status because raising a Python exception needs the GIL again.
    // If it raises, g is dropped and a partly written array never reaches the caller.
    py::gil_scoped_release unlocked;
    s = compute(out);
  }
  check_status(s, function);
  return g;
}

} // namespace

bool parse_gradient(py::handle gradient) {
  if (PyBool_Check(gradient.ptr())) return gradient.ptr() == Py_True;
  // numpy's boolean scalar is not a subclass of Python's bool, so it is recognised by its type
  // name, which differs between numpy releases. An integer 1 has the name "int" and is refused
  // rather than read as True.
  const std::string kind = py::str(py::type::handle_of(gradient).attr("__name__"));
  if (kind == "bool_" || kind == "bool") return PyObject_IsTrue(gradient.ptr()) == 1;
  raise_type_error("gradient must be True or False, got " + kind);
}

py::array_t<double> extended_gradient(const Request &a, const SeriesPlan *plan,
                                      const std::vector<ExtendedValue> &values,
                                      const char *function) {
  // Three values with n = 2 give an array of shape (3, 2), six doubles. A plan's recorded series
  // is reused; with a null plan the engine works from the definition instead.
  return gradient_array(a, {static_cast<py::ssize_t>(values.size())}, function,
                        [&](double *out) {
                          return plan != nullptr
                                     ? plan->evaluate_extended_gradient(a.x, a.rows, values.size(),
                                                                        values.data(), out)
                                     : evaluate_extended_gradient(definition_of(a), a.x, a.rows,
                                                                  values.size(), values.data(),
                                                                  out);
                        });
}

py::array_t<double> extended_curve_gradient(const Request &a, const std::vector<double> &scales,
                                            const std::vector<ExtendedValue> &values,
                                            std::vector<py::ssize_t> shape) {
  // The shape passed in is that of the values. Two rows, three scales and n = 4 turn (2, 3) into
  // (2, 3, 4), 24 doubles.
  return gradient_array(a, std::move(shape), "serix.evaluate_extended", [&](double *out) {
    return evaluate_extended_curve_gradient(definition_of(a), a.x, a.rows,
                                            static_cast<std::size_t>(a.nrows), scales.data(),
                                            scales.size(), values.data(), out);
  });
}

py::array_t<double> pfq_gradient(const Request &a, const std::vector<double> &scales,
                                 const std::vector<ExtendedValue> &values,
                                 std::vector<py::ssize_t> shape) {
  const SeriesDefinition s = definition_of(a);
  const std::size_t per = scales.empty() ? 1 : scales.size();
  return gradient_array(a, std::move(shape), "serix.pfq", [&](double *out) {
    if (scales.empty())
      return srx::pfq_gradient(s, a.rows, static_cast<std::size_t>(a.nrows), values.data(), out);
    Status st = Status::ok;
    // The curve call takes one X at a time, so the offsets are worked out here: with per = 3 and n
    // = 2, X number 1 reads values from index 3 and writes from index 6. The first failure ends
    // the loop and is the status gradient_array raises.
    for (int i = 0; i < a.nrows && st == Status::ok; ++i)
      st = pfq_curve_gradient(s, a.rows[i], scales.data(), per, values.data() + i * per,
                              out + static_cast<std::size_t>(i) * per * static_cast<std::size_t>(a.n));
    return st;
  });
}

} // namespace srx::python
