/*
 * Tries to evaluate the one-argument function by the holonomic method and stores the results in an
 * Evaluation. The settings are packed into one PfqCall, which then meets three questions in turn:
 * does the method apply, does it pay, and did the integration reach every value. Under the
 * automatic method a no to any of them returns false with out untouched, so that the series can
 * still be summed. When the holonomic method was asked for by name, the second question is skipped
 * and a no to the others throws.
 */
#include "one_argument_method.h"

#include <string>
#include <utility>

#include <serix/serix_holonomic.hpp>

#include "tool_error.h"

namespace srx::cli {

bool holonomic_one_argument(const Settings &s, const std::vector<double> &scale, Evaluation &out) {
  if (s.method == PfqMethod::series) return false;
  // call.xs holds the address of this local pointer, so x has to stay in scope until pfq_holonomic
  // returns.
  const double *x = s.series.x.data();
  PfqCall call;
  call.p = s.series.p.data();
  call.q = s.series.q.data();
  call.np = static_cast<int>(s.series.p.size());
  call.nq = static_cast<int>(s.series.q.size());
  call.n = static_cast<int>(s.series.x.size());
  call.alpha = s.series.alpha;
  call.xs = &x;
  call.nx = 1;
  call.scales = scale.empty() ? nullptr : scale.data();
  call.nt = static_cast<int>(scale.size());
  call.ceiling = s.max_given;
  // Without --tol, s.tol still holds its default of 1e-10; 0 is passed instead, so that this
  // default does not reach the method.
  call.tol = s.tol_given ? s.tol : 0.0;
  call.digits = s.digits;
  call.gradient = s.gradient;
  if (const char *obstacle = holonomic_obstacle(call); obstacle != nullptr) {
    if (s.method == PfqMethod::holonomic)
      throw usage_error(std::string("--method holonomic does not apply: ") + obstacle);
    return false;
  }
  if (s.method == PfqMethod::automatic && !holonomic_pays(call)) return false;
  // An empty scale still yields one value, though it goes in as a null pointer with nt 0.
  std::vector<ExtendedValue> values(scale.empty() ? 1 : scale.size());
  int failed = -1;
  HolonomicOutcome why = HolonomicOutcome::ok;
  // Gradients lie value after value, one component per eigenvalue: 3 factors and 2 eigenvalues
  // take 6 entries.
  std::vector<double> gradient(s.gradient ? values.size() * s.series.x.size() : 0),
      gradient_error(s.gradient ? values.size() : 0);
  const Status st = pfq_holonomic(call, values.data(), failed, why,
                                  s.gradient ? gradient.data() : nullptr,
                                  s.gradient ? gradient_error.data() : nullptr);
  if (st != Status::ok)
    throw data_error(std::string("the holonomic method failed: ") + status_text(st));
  if (failed >= 0) {
    if (s.method == PfqMethod::automatic) return false;
    throw data_error(std::string("the holonomic method did not reach the value: ") +
                     holonomic_outcome_text(why) +
                     (why == HolonomicOutcome::lost ? " (the integration broke down on the ray)"
                                                    : ""));
  }
  out.extended = values;
  out.gradient = std::move(gradient);
  out.gradient_error = std::move(gradient_error);
  out.values.clear();
  for (const ExtendedValue &v : values) out.values.push_back(v.value);
  return true;
}

} // namespace srx::cli
