// Evaluating many rows in chunks, optionally over several threads.
//
// The plan of the series (MAX, alpha, p, q and n) is built once; the rows are then evaluated
// with it chunk after chunk, the rows of each chunk shared among the threads. Every row's
// arithmetic depends only on x, the parameters and that row, so neither the chunks nor the
// threads change a bit of the result. Chunks only let a long run report progress between them.
#ifndef SERIX_TOOLS_CHUNKED_EVALUATION_H
#define SERIX_TOOLS_CHUNKED_EVALUATION_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <serix/serix_plan.hpp>

#include "progress.h"
#include "row_reader.h"
#include "series_parameters.h"

namespace srx::cli {

struct ChunkPlan {
  std::size_t rows_per_chunk = 1; // at least 1
  std::size_t threads = 1;        // at least 1; the threads share the rows of each chunk
  std::size_t memory = 0;         // working storage the engine may hold (0: its default)
};

struct Evaluation {
  std::vector<double> values;  // one per row
  std::vector<double> degrees; // with degrees kept: rows * (MAX + 1) accumulators, row-major
  // Standard evaluation: per row, the RangeFlag bits of what left the range of doubles
  // (0: the value is the series in double precision).
  std::vector<std::uint8_t> flags;
  // Extended-range evaluation: per row, its value (also in `values`), log|value|, sign,
  // error estimate, degree used and whether it converged.
  std::vector<ExtendedValue> extended;
  // With --gradient: per entry, d log|value| / dx_k for the n eigenvalues (entry after entry),
  // and from the holonomic method its estimate of their error (one per entry; else empty).
  std::vector<double> gradient;
  std::vector<double> gradient_error;
};

// Rows per chunk for a run: enough chunks to report progress, and chunks large enough that
// every thread gets several blocks of rows of each one.
std::size_t choose_rows_per_chunk(std::size_t total_rows, std::size_t threads);

// Evaluates every row of `y`; rows must hold at least x.size() values. Throws a data error if
// the engine refuses the plan or a chunk (storage that cannot be had). progress (may be null)
// is kept up to date for a watcher on another thread: each pass over a chunk is published
// before it starts, the engine counts its work, and at the end every row is marked finished.
Evaluation evaluate_rows(const SeriesParameters &s, const RowMatrix &y, const ChunkPlan &plan,
                         bool keep_degrees, ChunkProgress *progress = nullptr);

// The extended-range evaluation of every row. tol > 0 stops each row at the first degree whose
// tail estimate is below tol times its value; tol = 0 sums every degree up to MAX. digits > 0
// asks for that many correct digits (rows short of them evaluated again at higher precision).
// pFq(p; q; X) of the one argument X = s.x in extended range (s.max the ceiling with tol > 0),
// at X itself or, with a scale, at t X for every t of it, one entry each.
// digits > 0 asks for that many correct digits, as for the rows of evaluate_rows_extended.
// With gradient, also each entry's gradient relative to its value (at t X with a scale).
Evaluation evaluate_one_argument(const SeriesParameters &s, const std::vector<double> &scale,
                                 double tol, int digits, std::size_t memory,
                                 bool gradient = false);

// The extended evaluation along the curve t -> (t x, Y_i): one entry for every row of y and
// every factor of scale, row after row (the factors of a row together), from one series of
// (x, Y_i) per row, the rows spread over `threads` threads.
Evaluation evaluate_rows_curve(const SeriesParameters &s, const RowMatrix &y,
                               const std::vector<double> &scale, double tol, int digits,
                               std::size_t threads, std::size_t memory);

Evaluation evaluate_rows_extended(const SeriesParameters &s, const RowMatrix &y,
                                  const ChunkPlan &plan, double tol, int digits,
                                  ChunkProgress *progress = nullptr);

} // namespace srx::cli

#endif
