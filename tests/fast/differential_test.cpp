// The fast engine gives the reference engine's accumulators bit for bit, for every case, every
// instruction set and every position of the row count relative to the block size.
#include <cstdlib>

#include "detail/run/degree_sums.h"
#include "detail/run/fast_engine.h"
#include "detail/series/partition_directory.h"
#include "detail/plan/series_sizes.h"
#include "differential.h"
#include <serix/serix.h>

namespace srx::test {
namespace {

using detail::Isa;

// Rows per block (0: the engine's own choice), instruction set, and row count
// multiple * block + offset.
struct Layout {
  std::string name;
  std::size_t block;
  Isa isa;
  int multiple;
  int offset;
};

void PrintTo(const Layout &l, std::ostream *os) { *os << l.name; }

std::vector<Layout> layouts() {
  std::vector<Layout> out;
  struct Shape {
    const char *name;
    std::size_t block;
    Isa isa;
  };
  const Shape shapes[] = {{"Scalar1", 1, Isa::scalar}, {"Scalar3", 3, Isa::scalar},
                          {"Sse2x2", 2, Isa::sse2},    {"Sse2x4", 4, Isa::sse2},
                          {"Avx2x4", 4, Isa::avx2},    {"Avx2x8", 8, Isa::avx2},
                          // Whole register chunks of 32 lanes and halved ones after them.
                          {"Sse2x18", 18, Isa::sse2},  {"Avx2x44", 44, Isa::avx2},
                          // The widths whose AVX2 replay has the width built in.
                          {"Avx2x16", 16, Isa::avx2},  {"Avx2x32", 32, Isa::avx2},
                          {"Auto", 0, Isa::automatic}};
  for (const Shape &s : shapes) {
    const std::string base = s.name;
    out.push_back({base + "_OneRow", s.block, s.isa, 0, 1});
    if (s.block != 1) out.push_back({base + "_BlockMinusOne", s.block, s.isa, 1, -1});
    out.push_back({base + "_Block", s.block, s.isa, 1, 0});
    out.push_back({base + "_BlockPlusOne", s.block, s.isa, 1, 1});
    out.push_back({base + "_TwoBlocksPlusOne", s.block, s.isa, 2, 1});
  }
  return out;
}

class FastMatchesReference : public ::testing::TestWithParam<std::tuple<Case, Layout>> {};

TEST_P(FastMatchesReference, AccumulatorsAndValuesBitForBit) {
  const auto &[c, layout] = GetParam();
  int w = 0;
  ASSERT_TRUE(detail::directory_size(c.max, static_cast<int>(c.x.size()), w));
  const std::size_t block =
      layout.block != 0 ? layout.block
                        : detail::choose_block_rows(static_cast<int>(c.x.size()), c.max, w, 1000);
  const std::size_t count = static_cast<std::size_t>(layout.multiple) * block +
                            static_cast<std::size_t>(static_cast<long>(layout.offset));
  const Rows rows = rows_for(c, count, 1234u + static_cast<unsigned>(count));
  const std::size_t stride = static_cast<std::size_t>(c.max) + 1;

  const std::vector<double> expected = reference_accumulators(c, rows);
  RequestOf q(c, rows);
  // The whole-call plan, and the streamed traversal: one group, a group of one block (the
  // traversal re-run for every block), and the full table layout.
  struct Way {
    const char *name;
    detail::Way way;
    std::size_t group_blocks;
  };
  // The last way streams a series whose plan is not counted beforehand (as for series beyond
  // the counting walk): x's values are then made again for every group.
  struct Uncounted {
    ~Uncounted() { detail::set_walked_numbers(0); }
  } restore;
  for (const Way &way : {Way{"plan", detail::Way::plan, 0}, Way{"stream", detail::Way::streamed, 0},
                         Way{"stream_by_block", detail::Way::streamed, 1},
                         Way{"stream_full", detail::Way::streamed_full, 2},
                         Way{"stream_uncounted", detail::Way::streamed, 1}}) {
    SCOPED_TRACE(way.name);
    if (std::string(way.name) == "stream_uncounted") detail::set_walked_numbers(-1);
    std::vector<double> actual(expected.size(), -1.0);
    detail::FastOptions options;
    options.block_rows = block;
    options.isa = layout.isa;
    options.way = way.way;
    options.group_blocks = way.group_blocks;
    ASSERT_EQ(detail::fast_degree_sums(q.r, actual.data(), options), detail::Status::ok);
    EXPECT_TRUE(same_bits(expected, actual, stride));
  }
}

// The random cases only test something if the higher-degree terms are large.
TEST(FastMatchesReference, RandomCasesHaveTermsThatMatter) {
  for (const Case &c : differential_cases()) {
    if (c.name.rfind("Random", 0) != 0) continue;
    const std::size_t stride = static_cast<std::size_t>(c.max) + 1;
    EXPECT_TRUE(terms_matter(reference_accumulators(c, rows_for(c, 8, 1)), stride)) << c.name;
  }
}

// The exported function sums the fast accumulators exactly as the reference would be summed.
TEST(FastMatchesReference, ExportedValuesAreTheSumsOfTheReferenceAccumulators) {
  for (const Case &c : differential_cases()) {
    const Rows rows = rows_for(c, 37, 99);
    const std::size_t stride = static_cast<std::size_t>(c.max) + 1;
    const std::vector<double> coef = exported_accumulators(c, rows);
    std::vector<double> expected;
    for (std::size_t i = 0; i < rows.size(); ++i)
      expected.push_back(detail::sum_by_degree(coef.data() + i * stride, c.max));

    bool ok = false;
    const std::vector<double> actual =
        call_serix(serix, ParameterBlock(c.max, c.alpha, c.p, c.q, c.x), rows, &ok);
    ASSERT_TRUE(ok) << c.name;
    EXPECT_TRUE(same_bits(expected, actual, 1)) << c.name;
  }
}

std::string layout_case_name(const ::testing::TestParamInfo<std::tuple<Case, Layout>> &info) {
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Table, FastMatchesReference,
                         ::testing::Combine(::testing::ValuesIn(differential_cases()),
                                            ::testing::ValuesIn(layouts())),
                         layout_case_name);

// The block size keeps a block's storage within the budget whatever the number of rows, and
// never asks for more lanes than the rows need.
TEST(BlockSize, StaysWithinTheBudgetAndTheRows) {
  struct Size {
    int max, n;
  };
  for (const Size s : {Size{30, 6}, Size{30, 5}, Size{40, 8}, Size{10, 2}, Size{0, 1}}) {
    int w = 0;
    ASSERT_TRUE(detail::directory_size(s.max, s.n, w));
    std::size_t per_lane = 0;
    ASSERT_TRUE(detail::doubles_per_lane(s.n, s.max, w, per_lane));
    for (std::size_t nrows : {std::size_t{1}, std::size_t{5}, std::size_t{100000}}) {
      const std::size_t lanes = detail::choose_block_rows(s.n, s.max, w, nrows);
      EXPECT_GE(lanes, 1u);
      EXPECT_LE(lanes * per_lane * sizeof(double), detail::block_budget_bytes)
          << "MAX " << s.max << " n " << s.n;
      EXPECT_LE(lanes, nrows < 4 ? 4 : nrows + 3);
    }
  }
}

} // namespace
} // namespace srx::test
