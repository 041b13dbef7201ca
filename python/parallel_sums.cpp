#include "parallel_sums.h"

#include <exception>
#include <thread>
#include <vector>

#include "detail/buffer.h"
#include "detail/degree_sums.h"
#include "row_ranges.h"

namespace srx::python {

using detail::Request;
using detail::Status;

namespace {

// The request restricted to one range of rows.
Request part_of(const Request &r, const RowRange &range) noexcept {
  Request part = r;
  part.rows = r.rows + range.begin;
  part.nrows = static_cast<int>(range.count);
  return part;
}

double *coef_of(const Request &r, const RowRange &range, double *coef) noexcept {
  return coef + range.begin * (static_cast<std::size_t>(r.max) + 1);
}

} // namespace

bool parallel_working_bytes(const Request &r, std::size_t threads, std::size_t &bytes) noexcept {
  std::size_t total = 0, count = 0, acc = 0;
  if (!detail::accumulator_count(r, count) || !detail::checked_mul(count, sizeof(double), acc))
    return false;
  total = acc;
  std::vector<RowRange> ranges;
  try {
    ranges = split_rows(static_cast<std::size_t>(r.nrows), threads);
  } catch (...) {
    return false;
  }
  // With no rows the engine still builds the tables of x.
  if (ranges.empty()) ranges.push_back({0, 0});
  for (const RowRange &range : ranges) {
    std::size_t b = 0;
    if (!detail::working_bytes(part_of(r, range), b) || !detail::checked_add(total, b, total))
      return false;
  }
  bytes = total;
  return true;
}

Status parallel_degree_sums(const Request &r, std::size_t threads, double *coef) noexcept {
  std::vector<RowRange> ranges;
  std::vector<Status> status;
  std::vector<std::thread> workers;
  try {
    ranges = split_rows(static_cast<std::size_t>(r.nrows), threads);
    status.assign(ranges.size(), Status::ok);
    workers.reserve(ranges.size());
  } catch (...) {
    return Status::out_of_memory;
  }
  // Range 0 runs on the calling thread; the others each on a thread of their own, or, if the
  // thread cannot be had, on the calling thread after range 0.
  std::vector<std::size_t> inline_ranges;
  try {
    inline_ranges.reserve(ranges.size());
  } catch (...) {
    return Status::out_of_memory;
  }
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    try {
      workers.emplace_back([&, i] {
        status[i] = detail::degree_sums(part_of(r, ranges[i]), coef_of(r, ranges[i], coef));
      });
    } catch (...) {
      inline_ranges.push_back(i);
    }
  }
  if (!ranges.empty())
    status[0] = detail::degree_sums(part_of(r, ranges[0]), coef_of(r, ranges[0], coef));
  for (std::size_t i : inline_ranges)
    status[i] = detail::degree_sums(part_of(r, ranges[i]), coef_of(r, ranges[i], coef));
  for (std::thread &t : workers) t.join();
  for (Status s : status)
    if (s != Status::ok) return s;
  return Status::ok;
}

} // namespace srx::python
