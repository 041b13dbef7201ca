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
  case HolonomicOutcome::singular: return "singular point";
  case HolonomicOutcome::negative: return "negative argument";
  default: return "lost";
  }
}

namespace {

// The largest of the scales (1 when there are none).
double largest_scale(const PfqCall &a) noexcept {
  if (a.scales == nullptr || a.nt <= 0) return 1.0;
  double r = 0.0;
  for (int j = 0; j < a.nt; ++j) r = std::fmax(r, a.scales[j]);
  return r;
}

bool has_system(const PfqCall &a) noexcept { return a.nq == 1 && a.np >= 0 && a.np <= 2; }

// The most nonzero eigenvalues the method takes (2^m derivatives carried).
constexpr int holonomic_largest_m = 10;

} // namespace

const char *holonomic_obstacle(const PfqCall &a) noexcept {
  if (!has_system(a))
    return "it evaluates 0F1, 1F1 and 2F1 (at most two numerator parameters and one denominator "
           "parameter)";
  if (a.digits > 0) return "digits asks for the series' precision steps (its accuracy is tol)";
  if (a.ceiling) return "max_degree truncates the series, which it does not sum";
  if (!(a.alpha > 0.0)) return "it needs alpha > 0";
  const double reach = largest_scale(a);
  for (int i = 0; i < a.nx; ++i) {
    int nonzero = 0;
    bool positive = false, negative = false;
    double largest = -HUGE_VAL;
    for (int k = 0; k < a.n; ++k) {
      const double v = a.xs[i][k];
      nonzero += v != 0.0;
      positive = positive || v > 0.0;
      negative = negative || v < 0.0;
      largest = std::fmax(largest, v);
    }
    if (a.np == 1 && positive && negative) return "it needs the eigenvalues of each X of one sign";
    if (a.np == 0 && negative) return "it needs the eigenvalues of each X positive for 0F1";
    if (a.np == 2 && !(largest * reach < 1.0))
      return "it needs every eigenvalue of t X below 1 for 2F1 (where the equations are singular)";
    if (nonzero > holonomic_largest_m) return "it takes at most 10 nonzero eigenvalues";
    if (!(a.q[0] > (nonzero - 1) / a.alpha)) return "it needs c > (m - 1) / alpha";
  }
  return nullptr;
}

namespace {

// The degree of the series from which the method is the cheaper, by the number of nonzero
// eigenvalues: that of 1F1 at the traces 1000, 60, 35 and 25 below (about 0.1 s of series).
double paying_degree(int nonzero) noexcept {
  return nonzero == 2 ? 1190.0 : nonzero == 3 ? 106.0 : nonzero == 4 ? 70.0 : 55.0;
}

// 0F1 and 2F1 by the degree their series needs (measured at 1e-11 to 1e-15): 0F1 about
// 2.2 sqrt(T) + 15 (its terms fall like T^d / d!^2), 2F1 about 28 / (1 - r), r the largest
// |eigenvalue| of t X; the series of 2F1 diverges from r = 1 on (negative eigenvalues), where
// only the method reaches, with one variable too.
bool system_pays(const PfqCall &a) noexcept {
  const double reach = largest_scale(a);
  for (int i = 0; i < a.nx; ++i) {
    int nonzero = 0;
    double trace = 0.0, widest = 0.0;
    for (int k = 0; k < a.n; ++k) {
      nonzero += a.xs[i][k] != 0.0;
      trace += std::fabs(a.xs[i][k]);
      widest = std::fmax(widest, std::fabs(a.xs[i][k]));
    }
    trace *= reach;
    widest *= reach;
    if (a.np == 2 && widest >= 1.0) return true;
    if (nonzero <= 1) continue;
    const double degree = a.np == 0 ? 2.2 * std::sqrt(trace) + 15.0 : 28.0 / (1.0 - widest);
    if (degree >= paying_degree(nonzero)) return true;
  }
  return false;
}

} // namespace

// The series of 1F1 needs a degree of about T + 6 sqrt(T), T the largest |tr(t X)|, over
// partitions whose number grows like degree^(m-1); with one variable it is a scalar series,
// cheap at any T. Measured (bench/README.md): at T = 300 the series takes 12 ms with two
// variables and 29 s with three, the integration 1 and 3 ms; the integration's own floor is
// near 1e-12, so a tolerance below that keeps the series.
bool holonomic_pays(const PfqCall &a) noexcept {
  if (a.tol > 0.0 && a.tol < 1e-12) return false;
  if (a.np != 1) return system_pays(a);
  const double reach = largest_scale(a);
  for (int i = 0; i < a.nx; ++i) {
    int nonzero = 0;
    double trace = 0.0;
    for (int k = 0; k < a.n; ++k) {
      nonzero += a.xs[i][k] != 0.0;
      trace += std::fabs(a.xs[i][k]);
    }
    const double from = nonzero <= 1 ? HUGE_VAL : nonzero == 2 ? 1000.0 : nonzero == 3 ? 60.0
                                                                : nonzero == 4 ? 35.0 : 25.0;
    if (trace * reach >= from) return true;
  }
  return false;
}

namespace {

// The values of the call's function at t_j X, by its own system.
Status by_system(const PfqCall &a, const double *x, const std::vector<double> &t,
                 const HolonomicOptions &o, HolonomicValue *out, double *gradient) noexcept {
  const int count = static_cast<int>(t.size());
  switch (a.np) {
  case 0:
    return hypergeometric_0f1_holonomic(a.q[0], x, a.n, a.alpha, t.data(), count, o, out, gradient);
  case 1:
    return hypergeometric_1f1_holonomic(a.p[0], a.q[0], x, a.n, a.alpha, t.data(), count, o, out,
                                        gradient);
  default:
    return hypergeometric_2f1_holonomic(a.p[0], a.p[1], a.q[0], x, a.n, a.alpha, t.data(), count,
                                        o, out, gradient);
  }
}

// X = 0 (a scale 0): the function is 1 and each d log F / dy_i is prod p / q, the coefficient
// of tr Y.
void at_zero(const PfqCall &a, ExtendedValue &e, double *gradient, double *gradient_error) {
  e.value = e.sign = 1.0;
  e.log_abs = e.error = 0.0;
  e.log_error = -HUGE_VAL;
  e.converged = true;
  double first = 1.0 / a.q[0];
  for (int j = 0; j < a.np; ++j) first *= a.p[j];
  if (gradient != nullptr)
    for (int k = 0; k < a.n; ++k) gradient[k] = first;
  if (gradient_error != nullptr) *gradient_error = 0.0;
}

Status holonomic_entries(const PfqCall &a, ExtendedValue *out, double *gradient,
                         double *gradient_error, int &failed, HolonomicOutcome &why) {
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
  const std::size_t n = static_cast<std::size_t>(a.n);
  std::vector<HolonomicValue> v(positive.size());
  std::vector<double> g(gradient != nullptr ? positive.size() * n : 0);
  for (int i = 0; i < a.nx; ++i) {
    if (!positive.empty())
      if (const Status s = by_system(a, a.xs[i], positive, o, v.data(),
                                     gradient != nullptr ? g.data() : nullptr);
          s != Status::ok)
        return s;
    std::size_t next = 0;
    for (std::size_t j = 0; j < per; ++j) {
      const std::size_t at = static_cast<std::size_t>(i) * per + j;
      ExtendedValue &e = out[at];
      double *ge = gradient_error != nullptr ? gradient_error + at : nullptr;
      double *gv = gradient != nullptr ? gradient + at * n : nullptr;
      e = ExtendedValue{};
      e.degree = -1;
      if (!(scales[j] > 0.0)) {
        at_zero(a, e, gv, ge);
        continue;
      }
      if (gv != nullptr)
        for (std::size_t k = 0; k < n; ++k) gv[k] = g[next * n + k];
      if (ge != nullptr) *ge = v[next].gradient_error;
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

Status pfq_holonomic(const PfqCall &a, ExtendedValue *out, int &failed, HolonomicOutcome &why,
                     double *gradient, double *gradient_error) noexcept {
  if (out == nullptr || a.xs == nullptr || a.nx < 0 || (a.p == nullptr && a.np > 0) ||
      a.q == nullptr || !has_system(a))
    return Status::bad_argument;
  try {
    return holonomic_entries(a, out, gradient, gradient_error, failed, why);
  } catch (const std::bad_alloc &) {
    return Status::out_of_memory;
  }
}

} // namespace srx
