// Evaluating many rows in chunks, optionally over several threads.
//
// The engine evaluates all rows of a request in one traversal, and every row has tables and
// accumulators of its own: the operations applied to a row depend only on x, the parameters
// and that row. So splitting the rows into chunks, evaluated one request each in any order and
// on any thread, gives the same bits as one request for all rows. Chunks let a long run report
// progress between them, bound the working storage, and spread the work over threads.
#ifndef SERIX_TOOLS_CHUNKED_EVALUATION_H
#define SERIX_TOOLS_CHUNKED_EVALUATION_H

#include <cstddef>
#include <functional>
#include <vector>

#include "row_reader.h"
#include "series_parameters.h"

namespace srx::cli {

struct ChunkPlan {
  std::size_t rows_per_chunk = 1; // at least 1
  std::size_t threads = 1;        // at least 1; more than the number of chunks is not used
};

struct Evaluation {
  std::vector<double> values;  // one per row
  std::vector<double> degrees; // with degrees kept: rows * (MAX + 1) accumulators, row-major
};

// Called on the calling thread with the number of rows finished so far.
using ProgressReport = std::function<void(std::size_t rows_done)>;

// Rows per chunk for a run: enough chunks to report progress and share out over threads, few
// enough that each request still shares its traversal among many rows, and no chunk whose
// working storage exceeds `budget_bytes` (down to one row).
std::size_t choose_rows_per_chunk(const SeriesParameters &s, std::size_t total_rows,
                                  std::size_t budget_bytes);

// Evaluates every row of `y`; rows must hold at least x.size() values. Throws a data error if
// the engine refuses a chunk (storage that cannot be had).
Evaluation evaluate_rows(const SeriesParameters &s, const RowMatrix &y, const ChunkPlan &plan,
                         bool keep_degrees, const ProgressReport &progress = {});

} // namespace srx::cli

#endif
