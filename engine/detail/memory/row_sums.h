// Storage for the degree sums of a batch of rows: one entry a row and a degree 0 .. max, row
// after row, so that row i's sums start at i * (max + 1).
#ifndef SERIX_DETAIL_ROW_SUMS_H
#define SERIX_DETAIL_ROW_SUMS_H

#include <cstddef>
#include <cstdint>

#include "detail/memory/buffer.h"
#include "serix/serix_plan.hpp"

namespace srx::detail {

// `table` as rows x (max + 1) zero-filled entries: Status::too_large when the count does not fit
// in size_t, Status::out_of_memory when the storage is refused.
template <class T> Status allocate_by_degree(Buffer<T> &table, std::size_t rows, int max) noexcept {
  std::size_t count = 0;
  if (!checked_mul(rows, static_cast<std::size_t>(max) + 1, count)) return Status::too_large;
  return table.allocate(count) ? Status::ok : Status::out_of_memory;
}

// A row's coefficient sums and magnitude sums (the sums of its terms' absolute values) for
// every degree 0 .. max, and a byte of its own (its range flags, or a mark such as "exact").
template <class T> class RowSums {
public:
  Status allocate(std::size_t rows, int max) noexcept {
    stride_ = static_cast<std::size_t>(max) + 1;
    if (const Status s = allocate_by_degree(coef_, rows, max); s != Status::ok) return s;
    if (const Status s = allocate_by_degree(mag_, rows, max); s != Status::ok) return s;
    return flags_.allocate(rows) ? Status::ok : Status::out_of_memory;
  }

  std::size_t stride() const noexcept { return stride_; }
  T *coef() noexcept { return coef_.data(); }
  T *mag() noexcept { return mag_.data(); }
  std::uint8_t *flags() noexcept { return flags_.data(); }
  T *coef(std::size_t row) noexcept { return coef_.data() + row * stride_; }
  T *mag(std::size_t row) noexcept { return mag_.data() + row * stride_; }

private:
  std::size_t stride_ = 0;
  Buffer<T> coef_, mag_;
  Buffer<std::uint8_t> flags_;
};

} // namespace srx::detail

#endif
