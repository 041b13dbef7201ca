// split_scalar_rows (scalar_rows.h): the rows of a request parted into those that take the
// scalar shortcut and the others, each part evaluated as a request of its own.
#ifndef SERIX_DETAIL_SCALAR_ROWS_SPLIT_H
#define SERIX_DETAIL_SCALAR_ROWS_SPLIT_H

#include "detail/memory/buffer.h"

namespace srx::detail {

// Counts the rows that scalar_argument accepts and, when all rows are of one kind, hands the
// caller's request and out straight to that callback, so an empty request goes to general.
// Otherwise general runs first and scalar second, each on a gathered list of row pointers, and the
// results are scattered back by the same ordered scan. With rows G, S, G, general gets rows 0 and
// 2 and its got[1] lands in out[2]. If scalar fails, the general entries are already in out.
template <class General, class Scalar>
Status split_scalar_rows(const Request &r, ExtendedValue *out, General general,
                         Scalar scalar) noexcept {
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  Buffer<std::uint8_t> is_scalar;
  if (!is_scalar.allocate(nrows + 1)) return Status::out_of_memory;
  std::size_t nscalar = 0;
  for (std::size_t i = 0; i < nrows; ++i) {
    is_scalar[i] = scalar_argument(r.rows[i], r.n) ? 1 : 0;
    nscalar += is_scalar[i];
  }
  if (nscalar == 0) return general(r, out);
  if (nscalar == nrows) return scalar(r, out);
  for (int part = 0; part < 2; ++part) {
    const std::uint8_t want = part == 0 ? 0 : 1;
    const std::size_t count = part == 0 ? nrows - nscalar : nscalar;
    Buffer<const double *> rows;
    Buffer<ExtendedValue> got;
    if (!rows.allocate(count) || !got.allocate(count)) return Status::out_of_memory;
    for (std::size_t i = 0, j = 0; i < nrows; ++i)
      if (is_scalar[i] == want) rows[j++] = r.rows[i];
    Request sub = r;
    sub.rows = rows.data();
    sub.nrows = static_cast<int>(count);
    const Status s = part == 0 ? general(static_cast<const Request &>(sub), got.data())
                               : scalar(static_cast<const Request &>(sub), got.data());
    if (s != Status::ok) return s;
    for (std::size_t i = 0, j = 0; i < nrows; ++i)
      if (is_scalar[i] == want) out[i] = got[j++];
  }
  return Status::ok;
}

} // namespace srx::detail

#endif
