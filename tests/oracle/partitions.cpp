/*
 * Lists integer partitions and evaluates products over their boxes from arms and legs. Both
 * listings are depth-first recursions that fill one working vector and store copies of it. The
 * product functions walk rows and columns from 1 and multiply in one factor per box, so the empty
 * partition gives 1. Row lengths are read through part(), whose 0 past the end lets a scan step
 * beyond the last row without its own bounds check.
 */
#include "partitions.h"

#include <functional>

namespace srx::oracle {

int size_of(const Partition &kappa) {
  int s = 0;
  for (int v : kappa) s += v;
  return s;
}

int part(const Partition &kappa, int i) {
  return i >= 1 && i <= static_cast<int>(kappa.size()) ? kappa[static_cast<std::size_t>(i - 1)] : 0;
}

// (3,1) gives (2,1,1), one entry for each of the kappa_1 = 3 columns; the empty partition stays
// empty.
Partition conjugate(const Partition &kappa) {
  Partition c;
  const int first = part(kappa, 1);
  for (int j = 1; j <= first; ++j) {
    int count = 0;
    for (int v : kappa) count += v >= j ? 1 : 0;
    c.push_back(count);
  }
  return c;
}

std::vector<Partition> partitions_up_to(int max, int parts) {
  std::vector<Partition> out;
  Partition current;
  // Parts of the partitions of `remaining`, each at most `bound`, appended to `current`.
  std::function<void(int, int)> extend = [&](int remaining, int bound) {
    // Tested before the length limit, so that a partition with exactly `parts` parts is still
    // recorded.
    if (remaining == 0) {
      out.push_back(current);
      return;
    }
    if (static_cast<int>(current.size()) == parts) return;
    // Capping each part by the one before it keeps the parts non-increasing, so no partition
    // appears twice. Splitting 3 into at most 2 parts gives (3) and (2,1); the branch (1,1) still
    // has 1 left and is dropped.
    for (int v = remaining < bound ? remaining : bound; v >= 1; --v) {
      current.push_back(v);
      extend(remaining - v, v);
      current.pop_back();
    }
  };
  for (int k = 0; k <= max; ++k) extend(k, k);
  return out;
}

std::vector<Partition> horizontal_strip_partitions(const Partition &kappa) {
  std::vector<Partition> out;
  const int len = static_cast<int>(kappa.size());
  Partition mu(kappa.size());
  std::function<void(int)> choose_row = [&](int i) {
    if (i > len) {
      // Trim a copy: the outer calls are still varying mu.
      Partition trimmed = mu;
      while (!trimmed.empty() && trimmed.back() == 0) trimmed.pop_back();
      out.push_back(trimmed);
      return;
    }
    // Rows can be chosen independently, since mu_i >= kappa_{i+1} >= mu_{i+1} keeps mu a
    // partition. (3,1) gives 3 * 2 = 6 results, from (3,1) down to (1).
    for (int v = part(kappa, i); v >= part(kappa, i + 1); --v) {
      mu[static_cast<std::size_t>(i - 1)] = v;
      choose_row(i + 1);
    }
  };
  choose_row(1);
  return out;
}

std::string to_string(const Partition &kappa) {
  std::string s = "(";
  for (std::size_t i = 0; i < kappa.size(); ++i) s += (i ? "," : "") + std::to_string(kappa[i]);
  return s + ")";
}

namespace {

int arm(const Partition &kappa, int i, int j) { return part(kappa, i) - j; }

// Needs j >= 1: the scan ends at the first row shorter than j, at the latest where part() returns
// 0.
int leg(const Partition &kappa, int i, int j) {
  int below = 0;
  for (int r = i + 1; part(kappa, r) >= j; ++r) ++below;
  return below;
}

bool contains_box(const Partition &kappa, int i, int j) { return j >= 1 && j <= part(kappa, i); }

} // namespace

// For box (1,1) of (3,1) the arm is 2 and the leg 1, so alpha = 2 gives 6 here and 7 for the upper
// hook.
Real lower_hook(const Partition &kappa, int i, int j, Real alpha) {
  return static_cast<Real>(leg(kappa, i, j)) + 1 + alpha * arm(kappa, i, j);
}

Real upper_hook(const Partition &kappa, int i, int j, Real alpha) {
  return static_cast<Real>(leg(kappa, i, j)) + alpha * (1 + arm(kappa, i, j));
}

Real lower_hook_product(const Partition &kappa, Real alpha) {
  Real c = 1;
  for (int i = 1; i <= static_cast<int>(kappa.size()); ++i)
    for (int j = 1; j <= part(kappa, i); ++j) c *= lower_hook(kappa, i, j, alpha);
  return c;
}

Real upper_hook_product(const Partition &kappa, Real alpha) {
  Real c = 1;
  for (int i = 1; i <= static_cast<int>(kappa.size()); ++i)
    for (int j = 1; j <= part(kappa, i); ++j) c *= upper_hook(kappa, i, j, alpha);
  return c;
}

Real hook_quotient(const Partition &kappa, int i, int j, Real alpha) {
  if (!contains_box(kappa, i, j)) return 1;
  return lower_hook(kappa, i, j, alpha) / upper_hook(kappa, i, j, alpha);
}

Real pochhammer(Real a, const Partition &kappa, Real alpha) {
  Real r = 1;
  for (int i = 1; i <= static_cast<int>(kappa.size()); ++i)
    for (int j = 1; j <= part(kappa, i); ++j) r *= a - static_cast<Real>(i - 1) / alpha + (j - 1);
  return r;
}

// Zero when kappa has more than n parts, because box (n + 1, 1) contributes n - (n + 1) + 1 = 0;
// callers that divide by it need at most n parts.
Real jack_j_at_ones(const Partition &kappa, int n, Real alpha) {
  Real r = 1;
  for (int i = 1; i <= static_cast<int>(kappa.size()); ++i)
    for (int j = 1; j <= part(kappa, i); ++j) r *= static_cast<Real>(n - i + 1) + alpha * (j - 1);
  return r;
}

} // namespace srx::oracle
