// Which function of one matrix argument a holonomic system describes, and what of it the ray
// needs: its parameters, where the eigenvalues may lie, and the growth taken off the
// integrated vector.
//
// Each function is the unique symmetric solution, analytic at 0 with value 1, of m equations in
// the eigenvalues y_1 .. y_m (k = 1/alpha, c' = c - (m - 1) k, sums over j != i):
//   0F1(c; Y):       y_i F_ii + (c' + k sum y_i/(y_i - y_j)) F_i - k sum y_j/(y_i - y_j) F_j = F
//   1F1(a; c; Y):    y_i F_ii + (c' - y_i + k sum y_i/(y_i - y_j)) F_i
//                             - k sum y_j/(y_i - y_j) F_j = a F
//   2F1(a, b; c; Y): q_i F_ii + (c' - e y_i + k sum q_i/(y_i - y_j)) F_i
//                             - k sum q_j/(y_i - y_j) F_j = a b F,
//                    q_i = y_i (1 - y_i), e = a + b + 1 - (m - 1) k.
// 1F1 is the confluence of 2F1 (Y -> Y/b, b -> infinity), 0F1 that of 1F1 (Y -> Y/a).
#ifndef SERIX_DETAIL_HOLONOMIC_SYSTEM_H
#define SERIX_DETAIL_HOLONOMIC_SYSTEM_H

namespace srx::detail {

enum class Equations {
  f01, // 0F1(c; Y): entire; grows like e^(2 sum sqrt(y_i)) for positive Y
  f11, // 1F1(a; c; Y): entire; integrated for positive Y (Kummer's relation for negative)
  f21, // 2F1(a, b; c; Y): analytic for eigenvalues below 1, singular where one reaches 1
};

struct HolonomicFunction {
  Equations equations = Equations::f11;
  double a = 0.0, b = 0.0, c = 0.0; // a unused by 0F1, b used by 2F1 only
  double alpha = 2.0;
};

inline HolonomicFunction confluent_function(double a, double c, double alpha) noexcept {
  return HolonomicFunction{Equations::f11, a, 0.0, c, alpha};
}

} // namespace srx::detail

#endif
