// Small helpers shared by the fuzz targets and by their replay driver.
#ifndef SERIX_FUZZ_FUZZ_SUPPORT_H
#define SERIX_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// A property every input must satisfy. Unlike assert() it stays on in optimised builds, and
// it aborts, which libFuzzer records as a finding together with the input.
#define FUZZ_REQUIRE(cond)                                                                  \
  do {                                                                                      \
    if (!(cond)) {                                                                          \
      std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, #cond);   \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

namespace srx::fuzz {

// The fuzzer's bytes read front to back; past the end every byte reads as 0, so that every
// input, however short, decodes to some request.
class ByteReader {
public:
  ByteReader(const std::uint8_t *data, std::size_t size) noexcept : data_(data), size_(size) {}

  std::uint8_t byte() noexcept { return pos_ < size_ ? data_[pos_++] : 0; }

  double raw_double() noexcept {
    std::uint64_t b = 0;
    for (int i = 0; i < 8; ++i) b |= static_cast<std::uint64_t>(byte()) << (8 * i);
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
  }

  // One value: most selectors give a multiple of 1/16 in [-7.5, 7.4375] (small integers and
  // halves among them, so that Pochhammer factors vanish now and then); the rest give
  // zeros of both signs, infinities, NaN, extremes, subnormals, or eight raw bytes.
  double value() noexcept {
    static constexpr double special[15] = {
        0.0,   -0.0,    __builtin_nan(""), __builtin_inf(), -__builtin_inf(),
        1e300, -1e300,  1e-300,            4.9e-324,        1e10,
        -1e10, 100.0,   -100.0,            0.999999,        -3.0};
    const std::uint8_t b = byte();
    if (b < 240) return (static_cast<double>(b) - 120.0) / 16.0;
    if (b < 255) return special[b - 240];
    return raw_double();
  }

private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

inline bool same_bits(double a, double b) noexcept { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool same_bits(const std::vector<double> &a, const double *b) noexcept {
  return a.empty() || std::memcmp(a.data(), b, a.size() * sizeof(double)) == 0;
}

} // namespace srx::fuzz

#endif
