// Partitions and the products over their boxes, written directly from the definitions.
//
// A partition kappa = (kappa_1 >= kappa_2 >= ... > 0) is a vector of its positive parts. Its box
// s = (i, j), 1 <= j <= kappa_i, has arm a(s) = kappa_i - j and leg l(s) = kappa'_j - i, kappa'
// the conjugate partition. Everything here is evaluated box by box in long double; nothing is
// obtained by updating a previous value, so these functions check recurrences, not restate them.
#ifndef SERIX_TESTS_ORACLE_PARTITIONS_H
#define SERIX_TESTS_ORACLE_PARTITIONS_H

#include <string>
#include <vector>

namespace srx::oracle {

using Real = long double;
using Partition = std::vector<int>;

int size_of(const Partition &kappa);

// kappa'_j = number of parts of kappa that are >= j.
Partition conjugate(const Partition &kappa);

// Every partition with |kappa| <= max and at most `parts` parts, the empty one included,
// ordered by size and then lexicographically decreasing.
std::vector<Partition> partitions_up_to(int max, int parts);

// Every mu with kappa/mu a horizontal strip (kappa_{i+1} <= mu_i <= kappa_i), kappa included.
std::vector<Partition> horizontal_strip_partitions(const Partition &kappa);

// Part i (1-based) of kappa, 0 beyond its length.
int part(const Partition &kappa, int i);

// "(3,1)", "()" for the empty partition.
std::string to_string(const Partition &kappa);

// Hook lengths of box (i, j) of kappa (1-based, the box must lie in kappa):
//   lower hook  l(s) + 1 + alpha a(s),   upper hook  l(s) + alpha (1 + a(s)).
Real lower_hook(const Partition &kappa, int i, int j, Real alpha);
Real upper_hook(const Partition &kappa, int i, int j, Real alpha);

// c_kappa = prod over boxes of the lower hooks, c'_kappa = prod of the upper hooks.
Real lower_hook_product(const Partition &kappa, Real alpha);
Real upper_hook_product(const Partition &kappa, Real alpha);

// b_kappa(s) = lower hook / upper hook of box s, and 1 for a box outside kappa.
Real hook_quotient(const Partition &kappa, int i, int j, Real alpha);

// Generalised Pochhammer symbol (a)_kappa = prod over boxes (a - (i - 1)/alpha + j - 1).
Real pochhammer(Real a, const Partition &kappa, Real alpha);

// J_kappa(1^n) = prod over boxes (n - i + 1 + alpha (j - 1)), the Jack J function at n ones.
Real jack_j_at_ones(const Partition &kappa, int n, Real alpha);

} // namespace srx::oracle

#endif
