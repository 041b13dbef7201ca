// Chunked evaluation gives the bits of one engine request over all rows, whatever the chunk
// size and the number of threads, for the values and for the per-degree accumulators.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "chunked_evaluation.h"
#include "progress.h"
#include "tool_cases.h"

namespace srx::test {
namespace {

using cli::ChunkPlan;
using cli::RowMatrix;
using cli::SeriesParameters;

// Evaluates one fixed set of random rows through evaluate_rows under several chunk and thread
// plans, and holds values, degree sums and progress counters against the engine's results for the
// undivided rows. Rows are built as nested vectors for the engine and flattened here into the
// row-major matrix the tool takes. The progress line is tested apart, by drawing into a temporary
// file and reading back its bytes once the Progress object is destroyed.
RowMatrix matrix_of(const Rows &rows) {
  RowMatrix m;
  m.width = rows.at(0).size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    m.values.insert(m.values.end(), rows[i].begin(), rows[i].end());
    m.lines.push_back(i + 1);
  }
  return m;
}

// The fixed seed makes a failing plan repeatable, and values lie in [-0.5, 3.0), so negative
// entries occur too.
Rows random_rows(std::size_t count, std::size_t width, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-0.5, 3.0);
  Rows rows(count, Row(width));
  for (Row &r : rows)
    for (double &v : r) v = u(gen);
  return rows;
}

struct PlanCase {
  std::size_t rows_per_chunk, threads;
};

void PrintTo(const PlanCase &c, std::ostream *os) {
  *os << c.rows_per_chunk << " rows per chunk, " << c.threads << " threads";
}

class ChunkedEvaluation : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ChunkedEvaluation, EqualsOneRequestOverAllRows) {
  // The three values in the last list are x, so each row must hold three values as well.
  const SeriesParameters s{8, 1.5, {0.75, 2.0}, {2.5}, {0.6, 0.4, 0.2}};
  const Rows rows = random_rows(23, 3, 11);
  const RowMatrix y = matrix_of(rows);
  const ChunkPlan plan{GetParam().rows_per_chunk, GetParam().threads};
  cli::ChunkProgress progress;
  const cli::Evaluation e = cli::evaluate_rows(s, y, plan, true, &progress);
  EXPECT_EQ(bits(e.values), bits(engine_values(s, rows)));
  EXPECT_EQ(bits(e.degrees), bits(engine_degree_sums(s, rows)));
  EXPECT_EQ(progress.rows_done(), rows.size());
  // Compared exactly: the work must end at 23.0, with no rounding left over from partly finished
  // chunks.
  EXPECT_EQ(progress.work_rows(), static_cast<double>(rows.size()));
  const cli::Evaluation values_only = cli::evaluate_rows(s, y, plan, false);
  EXPECT_EQ(bits(values_only.values), bits(e.values));
  EXPECT_TRUE(values_only.degrees.empty());
}

// With 23 rows, 7 per chunk leaves a short last chunk of 2, 100 exceeds the input, and 4 per chunk
// gives 6 chunks for 16 threads.
INSTANTIATE_TEST_SUITE_P(Plans, ChunkedEvaluation,
                         ::testing::Values(PlanCase{1, 1}, PlanCase{2, 1}, PlanCase{7, 1},
                                           PlanCase{23, 1}, PlanCase{100, 1}, PlanCase{1, 4},
                                           PlanCase{3, 2}, PlanCase{5, 3}, PlanCase{4, 16}),
                         [](const auto &info) {
                           // GoogleTest allows only letters, digits and underscores here, and
                           // names must be unique, as in 7_rows_1_threads.
                           return std::to_string(info.param.rows_per_chunk) + "_rows_" +
                                  std::to_string(info.param.threads) + "_threads";
                         });

TEST(ProgressLine, IsDrawnOnlyWhenEnabledAndErasedAtTheEnd) {
  for (const bool enabled : {false, true}) {
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
      // The inner scope ends p before the file is read, because the erasing sequence is written
      // last.
      cli::Progress p(f, enabled, 10, std::chrono::seconds(0));
      p.update(10);
    }
    std::rewind(f);
    std::string got(64, '\0');
    got.resize(std::fread(got.data(), 1, got.size(), f));
    std::fclose(f);
    EXPECT_EQ(got, enabled ? "\rserix: 10 of 10 rows, 100% of the work\r\033[K" : "");
  }
}

// The work shown is the larger of what was shown and what is reported: a watcher that reads a
// chunk's counter just after it was reset shows no step back.
TEST(ProgressLine, WorkShownNeverGoesBack) {
  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    cli::Progress p(f, true, 4, std::chrono::seconds(0));
    // Work of 2.0 out of 4 rows is 50%; the later 1.5 would be 37.5%, so the second line must
    // still say 50%.
    p.update(0, 2.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    p.update(1, 1.5);
  }
  std::rewind(f);
  std::string got(256, '\0');
  got.resize(std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  EXPECT_EQ(got, "\rserix: 0 of 4 rows, 50% of the work\rserix: 1 of 4 rows, 50% of the work"
                 "\r\033[K");
}

} // namespace
} // namespace srx::test
