/*
 * Evaluates a series over the rows of a matrix and turns each engine status other than ok into a
 * thrown tool error, so a caller gets a complete Evaluation or none. The two chunked functions
 * share one course: size the outputs, return early when there are no rows, collect row pointers,
 * then evaluate chunk after chunk straight into the slice of the output that starts at the chunk's
 * first row. A plan, where one is used, is built once before the loop and serves every chunk.
 * Progress is announced before each pass and closed after the last chunk. The one-argument and
 * curve functions make whole calls instead, without chunks or progress.
 */
#include "chunked_evaluation.h"

#include <serix/serix_extended.hpp>

#include <algorithm>
#include <climits>

#include <serix/serix_frontend.hpp>
#include <serix/serix_plan.hpp>

#include "tool_error.h"

namespace srx::cli {

namespace {

// Upper bound on the number of chunks: the rows of a chunk are at least the total divided by this,
// rounded up, unless one chunk already holds them all.
constexpr std::size_t target_chunks = 64;
// Rows of each chunk per thread: with 20,000 rows, MAX = 30 and n = 5 on 2 to 15 threads,
// 1024 take the time of one call over all rows; 256 take up to 40% longer, as the threads
// wait for each other at the end of every chunk.
constexpr std::size_t min_rows_per_thread = 1024;

// The engine's reason in the command's terms: arguments it refuses are a usage error (the
// options are checked against the same rules first, so this is a safeguard), storage it
// cannot have a data error of this run.
void check(Status st, const SeriesParameters &s, const ChunkPlan &chunks) {
  if (st == Status::ok) return;
  if (st == Status::bad_argument)
    throw usage_error("the engine refused the series: its arguments are outside the data model");
  if (st == Status::cancelled)
    throw data_error("the engine could not evaluate the rows: the evaluation was cancelled");
  // Tested before the general storage message, so that a series standing at the degree limit gets
  // the advice to give --max-degree. A memory of 0 means the default, so the message names
  // memory_budget() in that case.
  if (st == Status::too_large && s.max == max_degree_limit)
    throw data_error("the series does not converge to --tol within the working storage budget "
                     "of " + std::to_string(chunks.memory != 0 ? chunks.memory : memory_budget()) +
                     " bytes (give --max-degree for the truncated series)");
  // A status that is no storage fault falls through to the last throw, which adds only the
  // engine's own text.
  if (const auto fault = frontend::storage_fault(st)) {
    const std::string call = "the evaluation of " + frontend::describe_call(
        "--max-degree " + std::to_string(s.max), s.x.size(), chunks.rows_per_chunk, chunks.threads);
    const std::size_t budget = chunks.memory != 0 ? chunks.memory : memory_budget();
    throw data_error(frontend::storage_refusal(*fault, call, 0.0, static_cast<double>(budget)));
  }
  throw data_error(std::string("the engine could not evaluate the rows: ") + status_text(st));
}

// The plan for chunks of rows on the run's threads within the run's memory: a chunk of few
// rows is evaluated without recording the whole plan.
SeriesPlan plan_of(const SeriesParameters &s, const ChunkPlan &chunks, std::size_t total) {
  PlanOptions options;
  options.memory = chunks.memory;
  // The plan is sized for the largest chunk that can occur: 8192 rows per chunk with 5000 rows in
  // total gives 5000. A chunk size of 0 counts as 1, as in the loops that use the plan. The total
  // must not be 0, which the callers rule out by returning early.
  options.rows = std::min(std::max<std::size_t>(chunks.rows_per_chunk, 1), total);
  options.threads = static_cast<int>(std::clamp<std::size_t>(chunks.threads, 1, INT_MAX));
  SeriesPlan plan;
  check(plan.build(s.max, s.alpha, s.p.data(), static_cast<int>(s.p.size()), s.q.data(),
                   static_cast<int>(s.q.size()), static_cast<int>(s.x.size()), options),
        s, chunks);
  return plan;
}

// Only pointers are collected, so y must outlive the result and keep its rows in place.
std::vector<const double *> row_pointers(const RowMatrix &y) {
  std::vector<const double *> rows(y.rows());
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = y.row(i);
  return rows;
}

void begin_pass(ChunkProgress *progress, std::size_t first, std::size_t count, int pass,
                int passes) {
  if (progress != nullptr) progress->begin(first, count, pass, passes);
}

// A null progress is passed on as a null work counter, so callers need no test of their own.
WorkProgress *work_of(ChunkProgress *progress) {
  return progress != nullptr ? &progress->work : nullptr;
}

// Clamped before the narrowing to int: 0 threads become 1, and a count above INT_MAX cannot turn
// negative.
int thread_count(const ChunkPlan &plan) {
  return static_cast<int>(std::clamp<std::size_t>(plan.threads, 1, INT_MAX));
}

} // namespace

// The larger of the two demands wins, capped by the total. With 4 threads, 100,000 rows ask for
// 1563 for progress and 4096 for the threads, so 4096 are taken, in 25 chunks; 1,000,000 rows give
// 15,625, in 64 chunks. No rows still give 1, so the result can serve as a loop step.
std::size_t choose_rows_per_chunk(std::size_t total_rows, std::size_t threads) {
  const std::size_t for_progress = (total_rows + target_chunks - 1) / target_chunks;
  const std::size_t for_threads = std::max<std::size_t>(threads, 1) * min_rows_per_thread;
  return std::max<std::size_t>(1, std::min(total_rows, std::max(for_progress, for_threads)));
}

Evaluation evaluate_rows(const SeriesParameters &s, const RowMatrix &y, const ChunkPlan &plan,
                         bool keep_degrees, ChunkProgress *progress) {
  // A row has one sum per degree from 0 to max, hence max + 1 places: with max = 10, row 3 starts
  // at index 33 of the degrees.
  const std::size_t total = y.rows(), stride = static_cast<std::size_t>(s.max) + 1;
  Evaluation out;
  out.values.assign(total, 0.0);
  out.flags.assign(total, 0);
  if (keep_degrees) out.degrees.assign(total * stride, 0.0);
  if (total == 0) return out;
  const std::vector<const double *> rows = row_pointers(y);
  const SeriesPlan series = plan_of(s, plan, total);
  const std::size_t per_chunk = std::max<std::size_t>(plan.rows_per_chunk, 1);
  const int threads = thread_count(plan);
  std::vector<double> scratch;
  for (std::size_t first = 0; first < total; first += per_chunk) {
    // The last chunk may be shorter: 10,000 rows by 4096 run as 4096, 4096 and 1808.
    const std::size_t count = std::min(per_chunk, total - first);
    // The checked evaluation gives the values with their range flags; the per-degree sums,
    // when asked for, come from a second pass and add up to the same values.
    double *values = out.values.data() + first;
    // With degrees kept, the values of the first pass go to scratch and are dropped; that pass
    // then serves for its flags alone.
    if (keep_degrees) {
      scratch.resize(count);
      values = scratch.data();
    }
    const int passes = keep_degrees ? 2 : 1;
    begin_pass(progress, first, count, 0, passes);
    check(series.evaluate_checked(s.x.data(), rows.data() + first, count, values,
                                  out.flags.data() + first, threads, nullptr, work_of(progress)),
          s, plan);
    if (keep_degrees) {
      double *coef = out.degrees.data() + first * stride;
      begin_pass(progress, first, count, 1, passes);
      check(series.degree_sums(s.x.data(), rows.data() + first, count, coef, threads, nullptr,
                               work_of(progress)),
            s, plan);
      // Summing the stored coefficients ties each reported value to the degrees reported beside
      // it.
      for (std::size_t i = 0; i < count; ++i)
        out.values[first + i] = sum_by_degree(coef + i * stride, s.max);
    }
  }
  // A start equal to the total with a count of 0 marks the end of the run.
  begin_pass(progress, total, 0, 0, 1);
  return out;
}

// The definition borrows the arrays of s, which must outlive every use of it.
SeriesDefinition definition_of(const SeriesParameters &s) {
  return SeriesDefinition{s.max, s.alpha, s.p.data(), static_cast<int>(s.p.size()),
                          s.q.data(), static_cast<int>(s.q.size()), static_cast<int>(s.x.size())};
}

Evaluation evaluate_one_argument(const SeriesParameters &s, const std::vector<double> &scale,
                                 double tol, int digits, std::size_t memory, bool gradient) {
  Evaluation out;
  // An empty scale asks for the single value at x itself; otherwise there is one result per scale
  // factor.
  const std::size_t count = scale.empty() ? 1 : scale.size();
  out.extended.assign(count, ExtendedValue{});
  ExtendedOptions options;
  options.tol = tol;
  options.digits = digits;
  const double *x = s.x.data();
  const Status st = scale.empty()
                        ? pfq(definition_of(s), &x, 1, out.extended.data(), options, memory)
                        : pfq_curve(definition_of(s), x, scale.data(), scale.size(),
                                    out.extended.data(), options, memory);
  // This plan only supplies the figures for check's messages; nothing is divided into chunks here.
  check(st, s, ChunkPlan{1, 1, memory});
  for (const ExtendedValue &v : out.extended) out.values.push_back(v.value);
  if (gradient) {
    if (s.x.size() > static_cast<std::size_t>(max_gradient_eigenvalues))
      throw data_error("--gradient is available for at most " +
                       std::to_string(max_gradient_eigenvalues) + " eigenvalues");
    // One derivative per eigenvalue for each result: 4 scale factors and 3 eigenvalues take 12
    // places.
    out.gradient.assign(count * s.x.size(), 0.0);
    const Status g = scale.empty() ? pfq_gradient(definition_of(s), &x, 1, out.extended.data(),
                                                  out.gradient.data())
                                   : pfq_curve_gradient(definition_of(s), x, scale.data(),
                                                        scale.size(), out.extended.data(),
                                                        out.gradient.data());
    // A gradient failure bypasses check, so it carries the plain status text without advice on
    // degree or memory.
    if (g != Status::ok) throw data_error(std::string("the gradient failed: ") + status_text(g));
  }
  return out;
}

Evaluation evaluate_rows_curve(const SeriesParameters &s, const RowMatrix &y,
                               const std::vector<double> &scale, double tol, int digits,
                               std::size_t threads, std::size_t memory) {
  Evaluation out;
  out.extended.assign(y.rows() * scale.size(), ExtendedValue{});
  // Reached when there are no rows or no scale factors, as either makes the product 0.
  if (out.extended.empty()) return out;
  ExtendedOptions options;
  options.tol = tol;
  options.digits = digits;
  options.threads = static_cast<int>(std::clamp<std::size_t>(threads, 1, INT_MAX));
  const std::vector<const double *> rows = row_pointers(y);
  const Status st = evaluate_extended_curve(definition_of(s), s.x.data(), rows.data(), rows.size(),
                                            scale.data(), scale.size(), out.extended.data(),
                                            options, memory);
  check(st, s, ChunkPlan{y.rows(), threads, memory});
  for (const ExtendedValue &v : out.extended) out.values.push_back(v.value);
  return out;
}

Evaluation evaluate_rows_extended(const SeriesParameters &s, const RowMatrix &y,
                                  const ChunkPlan &plan, double tol, int digits,
                                  ChunkProgress *progress) {
  const std::size_t total = y.rows();
  Evaluation out;
  out.values.assign(total, 0.0);
  out.extended.assign(total, ExtendedValue{});
  if (total == 0) return out;
  const std::vector<const double *> rows = row_pointers(y);
  const std::size_t per_chunk = std::max<std::size_t>(plan.rows_per_chunk, 1);
  ExtendedOptions options;
  options.tol = tol;
  options.digits = digits;
  options.threads = thread_count(plan);
  options.progress = work_of(progress);
  // With a tolerance the degree grows with the rows (MAX is a ceiling): no plan of MAX.
  const bool grows = tol > 0.0;
  // The default-constructed plan is a placeholder that the loop leaves alone when the degree
  // grows.
  const SeriesPlan series = grows ? SeriesPlan() : plan_of(s, plan, total);
  const SeriesDefinition definition = definition_of(s);
  for (std::size_t first = 0; first < total; first += per_chunk) {
    const std::size_t count = std::min(per_chunk, total - first);
    begin_pass(progress, first, count, 0, 1);
    // The memory limit travels by two routes: as an argument when the degree grows, and otherwise
    // inside the plan, where plan_of has put it.
    check(grows ? evaluate_extended(definition, s.x.data(), rows.data() + first, count,
                                    out.extended.data() + first, options, plan.memory)
                : series.evaluate_extended(s.x.data(), rows.data() + first, count,
                                           out.extended.data() + first, options),
          s, plan);
    for (std::size_t i = first; i < first + count; ++i) out.values[i] = out.extended[i].value;
  }
  begin_pass(progress, total, 0, 0, 1);
  return out;
}

} // namespace srx::cli
