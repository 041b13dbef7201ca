#include "chunked_evaluation.h"

#include <algorithm>
#include <climits>

#include "detail/degree_sums.h"
#include <serix/serix_plan.hpp>
#include "tool_error.h"

namespace srx::cli {

namespace {

constexpr std::size_t target_chunks = 64;
// Rows of each chunk per thread: with 20,000 rows, MAX = 30 and n = 5 on 2 to 15 threads,
// 1024 take the time of one call over all rows; 256 take up to 40% longer, as the threads
// wait for each other at the end of every chunk.
constexpr std::size_t min_rows_per_thread = 1024;

[[noreturn]] void refused() {
  throw data_error("the engine could not evaluate the rows (working storage refused)");
}

// The plan for chunks of rows on the run's threads within the run's memory: a chunk of few
// rows is evaluated without recording the whole plan.
SeriesPlan plan_of(const SeriesParameters &s, const ChunkPlan &chunks, std::size_t total) {
  PlanOptions options;
  options.memory = chunks.memory;
  options.rows = std::min(std::max<std::size_t>(chunks.rows_per_chunk, 1), total);
  options.threads = static_cast<int>(std::clamp<std::size_t>(chunks.threads, 1, INT_MAX));
  SeriesPlan plan;
  if (!plan.build(s.max, s.alpha, s.p.data(), static_cast<int>(s.p.size()), s.q.data(),
                  static_cast<int>(s.q.size()), static_cast<int>(s.x.size()), options))
    refused();
  return plan;
}

} // namespace

std::size_t choose_rows_per_chunk(std::size_t total_rows, std::size_t threads) {
  const std::size_t for_progress = (total_rows + target_chunks - 1) / target_chunks;
  const std::size_t for_threads = std::max<std::size_t>(threads, 1) * min_rows_per_thread;
  return std::max<std::size_t>(1, std::min(total_rows, std::max(for_progress, for_threads)));
}

Evaluation evaluate_rows(const SeriesParameters &s, const RowMatrix &y, const ChunkPlan &plan,
                         bool keep_degrees, const ProgressReport &progress) {
  const std::size_t total = y.rows(), stride = static_cast<std::size_t>(s.max) + 1;
  Evaluation out;
  out.values.assign(total, 0.0);
  if (keep_degrees) out.degrees.assign(total * stride, 0.0);
  if (total == 0) return out;
  std::vector<const double *> rows(total);
  for (std::size_t i = 0; i < total; ++i) rows[i] = y.row(i);

  const SeriesPlan series = plan_of(s, plan, total);
  const std::size_t per_chunk = std::max<std::size_t>(plan.rows_per_chunk, 1);
  const int threads = static_cast<int>(std::clamp<std::size_t>(plan.threads, 1, INT_MAX));
  for (std::size_t first = 0; first < total; first += per_chunk) {
    const std::size_t count = std::min(per_chunk, total - first);
    if (keep_degrees) {
      double *coef = out.degrees.data() + first * stride;
      if (!series.degree_sums(s.x.data(), rows.data() + first, count, coef, threads)) refused();
      for (std::size_t i = 0; i < count; ++i)
        out.values[first + i] = detail::sum_by_degree(coef + i * stride, s.max);
    } else if (!series.evaluate(s.x.data(), rows.data() + first, count,
                                out.values.data() + first, threads)) {
      refused();
    }
    if (progress) progress(first + count);
  }
  return out;
}

} // namespace srx::cli
