// The choice between the series and the holonomic method for pfq, and pfq's entries from the
// method: shared by the front ends so that each gives the same values for the same call.
#include <serix/serix_holonomic.hpp>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace srx {

bool pfq_method_from_text(const char *text, PfqMethod &m) noexcept {
  if (text == nullptr) return false;
  if (std::strcmp(text, "auto") == 0) m = PfqMethod::automatic;
  else if (std::strcmp(text, "series") == 0) m = PfqMethod::series;
  else if (std::strcmp(text, "holonomic") == 0) m = PfqMethod::holonomic;
  else return false;
  return true;
}

const char *holonomic_outcome_text(HolonomicOutcome o) noexcept {
  switch (o) {
  case HolonomicOutcome::ok: return "ok";
  case HolonomicOutcome::mixed_signs: return "mixed signs";
  case HolonomicOutcome::step_limit: return "step limit";
  default: return "lost";
  }
}

const char *holonomic_obstacle(const PfqCall &a) noexcept {
  if (a.np != 1 || a.nq != 1) return "it evaluates 1F1 (one numerator and one denominator parameter)";
  if (a.gradient) return "the gradient is carried by the series only";
  if (a.digits > 0) return "digits asks for the series' precision steps (its accuracy is tol)";
  if (a.ceiling) return "max_degree truncates the series, which it does not sum";
  if (!(a.alpha > 0.0)) return "it needs alpha > 0";
  for (int i = 0; i < a.nx; ++i) {
    int nonzero = 0;
    bool positive = false, negative = false;
    for (int k = 0; k < a.n; ++k) {
      const double v = a.xs[i][k];
      nonzero += v != 0.0;
      positive = positive || v > 0.0;
      negative = negative || v < 0.0;
    }
    if (positive && negative) return "it needs the eigenvalues of each X of one sign";
    if (nonzero > 8) return "it takes at most 8 nonzero eigenvalues";
    if (!(a.q[0] > (nonzero - 1) / a.alpha)) return "it needs c > (m - 1) / alpha";
  }
  return nullptr;
}

// The series needs a degree of about T + 6 sqrt(T), T the largest |tr(t X)|, over partitions
// whose number grows like degree^(m-1); with one variable it is a scalar series, cheap at any
// T. Measured (bench/README.md): at T = 300 the series takes 12 ms with two variables and 29 s
// with three, the integration 1 and 3 ms; the integration's own floor is near 1e-12, so a
// tolerance below that keeps the series.
bool holonomic_pays(const PfqCall &a) noexcept {
  if (a.tol > 0.0 && a.tol < 1e-12) return false;
  double largest_scale = 1.0;
  if (a.scales != nullptr && a.nt > 0) {
    largest_scale = 0.0;
    for (int j = 0; j < a.nt; ++j) largest_scale = std::fmax(largest_scale, a.scales[j]);
  }
  for (int i = 0; i < a.nx; ++i) {
    int nonzero = 0;
    double trace = 0.0;
    for (int k = 0; k < a.n; ++k) {
      nonzero += a.xs[i][k] != 0.0;
      trace += std::fabs(a.xs[i][k]);
    }
    const double from = nonzero <= 1 ? HUGE_VAL : nonzero == 2 ? 1000.0 : nonzero == 3 ? 60.0
                                                                : nonzero == 4 ? 35.0 : 25.0;
    if (trace * largest_scale >= from) return true;
  }
  return false;
}

namespace {

Status holonomic_entries(const PfqCall &a, ExtendedValue *out, int &failed, HolonomicOutcome &why) {
  failed = -1;
  why = HolonomicOutcome::ok;
  const double one = 1.0;
  const double *scales = a.scales != nullptr && a.nt > 0 ? a.scales : &one;
  const std::size_t per = a.scales != nullptr && a.nt > 0 ? static_cast<std::size_t>(a.nt) : 1;
  // Scale 0 is X = 0, where 1F1 is 1; the method integrates from t > 0.
  std::vector<double> positive;
  for (std::size_t j = 0; j < per; ++j)
    if (scales[j] > 0.0) positive.push_back(scales[j]);
  HolonomicOptions o;
  o.tol = a.tol > 0.0 ? a.tol : 1e-11;
  std::vector<HolonomicValue> v(positive.size());
  for (int i = 0; i < a.nx; ++i) {
    if (!positive.empty())
      if (const Status s = hypergeometric_1f1_holonomic(a.p[0], a.q[0], a.xs[i], a.n, a.alpha,
                                                        positive.data(),
                                                        static_cast<int>(positive.size()), o,
                                                        v.data());
          s != Status::ok)
        return s;
    std::size_t next = 0;
    for (std::size_t j = 0; j < per; ++j) {
      ExtendedValue &e = out[static_cast<std::size_t>(i) * per + j];
      e = ExtendedValue{};
      e.degree = -1;
      if (!(scales[j] > 0.0)) {
        e.value = e.sign = 1.0;
        e.log_abs = e.error = 0.0;
        e.log_error = -HUGE_VAL;
        e.converged = true;
        continue;
      }
      const HolonomicValue &h = v[next++];
      if (h.outcome != HolonomicOutcome::ok) {
        if (failed < 0) {
          failed = i;
          why = h.outcome;
        }
        e.value = e.log_abs = e.sign = e.error = e.log_error = std::nan("");
        continue;
      }
      e.value = h.value;
      e.log_abs = h.log_abs;
      e.sign = h.sign;
      e.error = h.relative_error * std::fabs(h.value);
      e.log_error = std::log(h.relative_error) + h.log_abs;
      e.converged = h.converged;
    }
  }
  return Status::ok;
}

} // namespace

Status pfq_holonomic(const PfqCall &a, ExtendedValue *out, int &failed,
                     HolonomicOutcome &why) noexcept {
  if (out == nullptr || a.xs == nullptr || a.nx < 0 || a.p == nullptr || a.q == nullptr ||
      a.np != 1 || a.nq != 1)
    return Status::bad_argument;
  try {
    return holonomic_entries(a, out, failed, why);
  } catch (const std::bad_alloc &) {
    return Status::out_of_memory;
  }
}

} // namespace srx
