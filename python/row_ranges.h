// The rows of Y split into contiguous ranges, one per worker thread.
#ifndef SERIX_PYTHON_ROW_RANGES_H
#define SERIX_PYTHON_ROW_RANGES_H

#include <cstddef>
#include <vector>

namespace srx::python {

struct RowRange {
  std::size_t begin = 0;  // first row
  std::size_t count = 0;  // number of rows, >= 1
};

// At most `parts` ranges (and never more than there are rows) that cover 0 .. nrows-1 in order;
// their sizes differ by at most one, the larger ones first. No range for nrows = 0.
std::vector<RowRange> split_rows(std::size_t nrows, std::size_t parts);

} // namespace srx::python

#endif
