// What tests of every area share: rows as vectors, bit patterns of doubles, bit-for-bit
// comparison with the place of the first differences, and the parameter block of serix built
// from ordinary containers.
#ifndef SERIX_TESTS_SUPPORT_SERIX_TEST_SUPPORT_H
#define SERIX_TESTS_SUPPORT_SERIX_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace srx::test {

using Row = std::vector<double>;
using Rows = std::vector<Row>;

// Bit patterns, so that failures print exactly what differs (and NaN equals NaN).
inline std::vector<unsigned long long> bits(const std::vector<double> &v) {
  std::vector<unsigned long long> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = std::bit_cast<std::uint64_t>(v[i]);
  return out;
}

// Every double equal bit for bit (so NaN payloads and signed zeros count too); the first few
// differences are reported with their row and degree (`stride` values a row).
inline ::testing::AssertionResult same_bits(const std::vector<double> &expected,
                                            const std::vector<double> &actual,
                                            std::size_t stride) {
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
  int shown = 0;
  auto failure = ::testing::AssertionFailure();
  for (std::size_t k = 0; k < expected.size(); ++k) {
    if (std::bit_cast<std::uint64_t>(expected[k]) == std::bit_cast<std::uint64_t>(actual[k]))
      continue;
    if (shown++ < 5)
      failure << "row " << k / stride << " degree " << k % stride << ": expected "
              << expected[k] << " got " << actual[k] << "\n";
  }
  if (shown == 0) return ::testing::AssertionSuccess();
  return failure << shown << " differing values";
}

// The six-slot parameter block of serix for MAX, alpha, p, q and x, as the host fills it (slot
// 5 holds a vector taken from Y, which the engine does not read). An empty list gives a null
// slot of count 0. The block owns copies of its values; it cannot be copied, so that the
// pointers stay valid.
class ParameterBlock {
public:
  ParameterBlock(double max, double alpha, Row p, Row q, Row x, Row slot5 = {})
      : max_(max), alpha_(alpha), p_(std::move(p)), q_(std::move(q)), x_(std::move(x)),
        y5_(std::move(slot5)) {
    prhs_[0] = &max_;
    prhs_[1] = &alpha_;
    const Row *lists[4] = {&p_, &q_, &x_, &y5_};
    for (int k = 0; k < 4; ++k) {
      prhs_[k + 2] = lists[k]->empty() ? nullptr : lists[k]->data();
      num_prhs_[k + 2] = static_cast<int>(lists[k]->size());
    }
    num_prhs_[0] = num_prhs_[1] = 1;
  }
  ParameterBlock(const ParameterBlock &) = delete;
  ParameterBlock &operator=(const ParameterBlock &) = delete;

  const double *const *prhs() const noexcept { return prhs_; }
  const int *num_prhs() const noexcept { return num_prhs_; }

private:
  double max_, alpha_;
  Row p_, q_, x_, y5_;
  const double *prhs_[6] = {};
  int num_prhs_[6] = {};
};

using SerixFunction = double *(*)(int, const double *const *, const double *const *, const int *,
                                  int);

// `serix` (the engine linked in, or one found in a loaded module) over all rows in one call;
// empty, with *ok false, for a null result.
inline std::vector<double> call_serix(SerixFunction serix, const ParameterBlock &b,
                                      const Rows &rows, bool *ok = nullptr) {
  std::vector<const double *> Y;
  for (const Row &r : rows) Y.push_back(r.data());
  double *res = serix(6, Y.data(), b.prhs(), b.num_prhs(), static_cast<int>(rows.size()));
  if (ok != nullptr) *ok = res != nullptr;
  std::vector<double> out;
  if (res != nullptr) out.assign(res, res + rows.size());
  std::free(res);
  return out;
}

} // namespace srx::test

#endif
