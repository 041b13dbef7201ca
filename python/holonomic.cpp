// serix.hgm_1f1: 1F1(a; c; X) of one matrix argument by the holonomic gradient method, for
// arguments past the reach of the series; one integration along the ray t X gives the values
// at every scale t asked for.
#include "holonomic.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "errors.h"
#include <serix/serix_holonomic.hpp>

namespace py = pybind11;

namespace srx::python {

namespace {

const char *hgm_doc = R"(1F1(a; c; X) of one matrix argument by the holonomic gradient method.

a, c      real parameters; c > (m - 1) / alpha
x         the eigenvalues of X, all of one sign (zeros are allowed and drop out), at most 10
          nonzero
scale     None: the value at X; a 1-d array of positive scales t: the values at t X, all from
          one integration along the ray (the whole curve)
tol       the relative accuracy wanted of each value
alpha     the Jack parameter (2: real symmetric matrices)
max_steps the most integration steps one ray may take

Returns a HolonomicResult with one entry a scale: value, log_abs (finite where value is not),
sign, relative_error (the estimate), converged (relative_error <= tol), steps and outcome
("ok", or why the value is NaN: "mixed signs", "step limit", "lost").

For negative X Kummer's relation 1F1(a; c; X) = etr(X) 1F1(c - a; c; -X) is used; eigenvalues
that coincide are spread and the spreads extrapolated, at a cost of about four integrations.)";

// Copies the input into C++ storage, so the integration can read it without the GIL. A plain
// number becomes a 0-d array of size 1 and thus a vector of one entry.
std::vector<double> as_vector(const py::handle &h, const char *name) {
  py::array_t<double, py::array::c_style | py::array::forcecast> a;
  try {
    // On a failed conversion ensure clears the Python error and returns an empty object; the catch
    // brings an exception thrown on the way to the same state, so one test below covers both.
    a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(h);
  } catch (const py::error_already_set &) {
    a = {};
  }
  if (!a) raise_type_error(std::string(name) + " must be an array of real numbers");
  if (a.ndim() > 1) raise_value_error(std::string(name) + " must be a number or a 1-d array");
  return std::vector<double>(a.data(), a.data() + a.size());
}

// All checks come first, while the GIL is held and exceptions can be raised; then one engine call
// fills a plain vector, which is copied into the result arrays once the GIL is back.
HolonomicResult hgm_1f1(double a, double c, const py::handle &x_in, const py::handle &scale_in,
                        double tol, double alpha, long max_steps) {
  const std::vector<double> x = as_vector(x_in, "x");
  if (x.empty()) raise_value_error("x must hold at least one eigenvalue");
  for (double v : x)
    if (!std::isfinite(v)) raise_value_error("x must be finite");
  if (!std::isfinite(a)) raise_value_error("a must be finite");
  if (!std::isfinite(c)) raise_value_error("c must be finite");
  // Written as a negated comparison so that NaN fails it too. It must precede the bound on c,
  // which divides by alpha.
  if (!(alpha > 0.0) || !std::isfinite(alpha)) raise_value_error("alpha must be positive and finite");
  if (!(tol > 0.0) || !std::isfinite(tol)) raise_value_error("tol must be positive and finite");
  if (max_steps < 1) raise_value_error("max_steps must be at least 1");
  int nonzero = 0;
  // Each comparison adds 0 or 1; -0.0 compares equal to 0.0 and is not counted.
  for (double v : x) nonzero += v != 0.0;
  if (nonzero > 10) raise_value_error("x has more than 10 nonzero eigenvalues");
  // With three nonzero eigenvalues and alpha = 2 the bound is (3 - 1) / 2 = 1, so c = 1 is refused
  // and c = 1.5 passes. Zeros in x do not raise the bound.
  if (!(c > (nonzero - 1) / alpha))
    raise_value_error("c must exceed (m - 1) / alpha, m the number of nonzero eigenvalues");
  const bool curve = !scale_in.is_none();
  // Without a scale the ray is evaluated at t = 1 alone, which is X itself, so the result has one
  // entry.
  const std::vector<double> scales = curve ? as_vector(scale_in, "scale") : std::vector<double>{1.0};
  if (scales.empty()) raise_value_error("scale must hold at least one value");
  for (double t : scales)
    if (!(t > 0.0) || !std::isfinite(t)) raise_value_error("scale must be positive and finite");
  std::vector<HolonomicValue> out(scales.size());
  HolonomicOptions o;
  o.tol = tol;
  o.max_steps = max_steps;
  Status s = Status::ok;
  {
    py::gil_scoped_release release;
    s = hypergeometric_1f1_holonomic(a, c, x.data(), static_cast<int>(x.size()), alpha,
                                     scales.data(), static_cast<int>(scales.size()), o, out.data());
  }
  if (s == Status::out_of_memory) raise_memory_error("hgm_1f1: out of memory");
  // Only a status that fails the whole call raises; how each single scale ended is reported
  // through its outcome entry below.
  if (s != Status::ok) raise_value_error(std::string("hgm_1f1: ") + status_text(s));
  const py::ssize_t n = static_cast<py::ssize_t>(out.size());
  // Aggregate initialisation: the order must follow the members of HolonomicResult, four double
  // arrays, then converged, steps and outcome.
  HolonomicResult r{py::array_t<double>(n), py::array_t<double>(n), py::array_t<double>(n),
                    py::array_t<double>(n), py::array_t<bool>(n), py::array_t<std::int64_t>(n),
                    py::list()};
  for (py::ssize_t k = 0; k < n; ++k) {
    const HolonomicValue &v = out[static_cast<std::size_t>(k)];
    r.value.mutable_at(k) = v.value;
    r.log_abs.mutable_at(k) = v.log_abs;
    r.sign.mutable_at(k) = v.sign;
    r.relative_error.mutable_at(k) = v.relative_error;
    r.converged.mutable_at(k) = v.converged;
    r.steps.mutable_at(k) = v.steps;
    r.outcome.append(holonomic_outcome_text(v.outcome));
  }
  return r;
}

} // namespace

PfqMethod parse_pfq_method(py::handle method) {
  PfqMethod m = PfqMethod::automatic;
  // A method that is not a string skips the lookup and ends in the same ValueError as an unknown
  // name.
  if (PyUnicode_Check(method.ptr()) &&
      pfq_method_from_text(std::string(py::str(method)).c_str(), m))
    return m;
  raise_value_error("method must be \"auto\", \"series\" or \"holonomic\", got " +
                    std::string(py::repr(method)));
}

// Each reason not to use the method is settled by who asked for it: automatic returns false and
// leaves the entries to the series, an explicit holonomic raises.
bool holonomic_pfq(PfqMethod method, const PfqArguments &a, std::vector<ExtendedValue> &out,
                   std::vector<double> &gradient, std::vector<double> &gradient_error) {
  if (method == PfqMethod::series) return false;
  PfqCall call;
  call.p = a.p;
  call.q = a.q;
  call.np = a.np;
  call.nq = a.nq;
  call.n = a.n;
  call.alpha = a.alpha;
  call.xs = a.rows;
  call.nx = a.nrows;
  // No scales are passed as a null pointer with nt = 0, yet each X still yields one entry, as the
  // count of entries below allows for.
  call.scales = a.scales->empty() ? nullptr : a.scales->data();
  call.nt = static_cast<int>(a.scales->size());
  call.ceiling = a.ceiling;
  call.tol = a.tol;
  call.gradient = a.gradient;
  call.digits = a.digits;
  // The obstacle is a text naming the reason, or null when the method applies. It is asked for
  // before holonomic_pays, so the cost is weighed only for calls the method can serve; an explicit
  // request skips that weighing.
  if (const char *obstacle = holonomic_obstacle(call); obstacle != nullptr) {
    if (method == PfqMethod::holonomic)
      raise_value_error(std::string("serix.pfq: the holonomic method does not apply: ") + obstacle);
    return false;
  }
  if (method == PfqMethod::automatic && !holonomic_pays(call)) return false;
  // Four X with three scales make 12 entries, and with n = 5 a gradient of 60 doubles and 12 error
  // estimates; without scales there are 4 entries.
  const std::size_t entries =
      static_cast<std::size_t>(a.nrows) * (a.scales->empty() ? 1 : a.scales->size());
  // The caller has already sized out to this same count, so after a fallback the series can still
  // write into it.
  out.assign(entries, ExtendedValue{});
  gradient.assign(a.gradient ? entries * static_cast<std::size_t>(a.n) : 0, 0.0);
  gradient_error.assign(a.gradient ? entries : 0, 0.0);
  // Stays negative unless pfq_holonomic reports an X it could not finish, whose reason it then
  // leaves in why.
  int failed = -1;
  HolonomicOutcome why = HolonomicOutcome::ok;
  Status s = Status::ok;
  {
    py::gil_scoped_release release;
    s = pfq_holonomic(call, out.data(), failed, why, a.gradient ? gradient.data() : nullptr,
                      a.gradient ? gradient_error.data() : nullptr);
  }
  // A failed status raises for automatic as well; the fallback to the series covers only an X that
  // was not reached.
  if (s == Status::out_of_memory) raise_memory_error("serix.pfq: out of memory");
  if (s != Status::ok) raise_value_error(std::string("serix.pfq: ") + status_text(s));
  if (failed >= 0) {
    // One X not reached gives up the whole batch: the caller has the series compute all entries
    // anew and ignores what the vectors hold.
    if (method == PfqMethod::automatic) return false;
    raise_value_error(std::string("serix.pfq: the holonomic method did not reach X number ") +
                      std::to_string(failed) + ": " + holonomic_outcome_text(why));
  }
  return true;
}

void add_holonomic(py::module_ &m) {
  // The class is registered before hgm_1f1 so that the signature pybind11 generates can show the
  // Python type. Read-only attributes cannot be rebound, but the elements of the arrays can still
  // be written.
  py::class_<HolonomicResult>(m, "HolonomicResult",
                              "Values of hgm_1f1, one entry a scale, with their error estimates.")
      .def_readonly("value", &HolonomicResult::value, "the value, +-inf or 0 beyond the range of a double")
      .def_readonly("log_abs", &HolonomicResult::log_abs, "natural logarithm of |value|")
      .def_readonly("sign", &HolonomicResult::sign, "sign of the value")
      .def_readonly("relative_error", &HolonomicResult::relative_error,
                    "estimated relative error of the value")
      .def_readonly("converged", &HolonomicResult::converged, "relative_error <= tol")
      .def_readonly("steps", &HolonomicResult::steps, "integration steps behind the value")
      .def_readonly("outcome", &HolonomicResult::outcome,
                    "'ok', or why the value is NaN: 'mixed signs', 'step limit', 'lost'")
      .def("__len__", [](const HolonomicResult &r) { return r.value.shape(0); })
      .def("__repr__", [](const HolonomicResult &r) {
        return "HolonomicResult(" + std::to_string(r.value.shape(0)) + " values)";
      });
  // Everything after x is keyword-only, so an option can be added without disturbing positional
  // calls.
  m.def("hgm_1f1", &hgm_1f1, hgm_doc, py::arg("a"), py::arg("c"), py::arg("x"), py::kw_only(),
        py::arg("scale") = py::none(), py::arg("tol") = 1e-10, py::arg("alpha") = 2.0,
        py::arg("max_steps") = 2000000L);
}

} // namespace srx::python
