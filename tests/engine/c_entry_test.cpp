// The typed C entry: the values of serix to the last bit from a series description apart from
// the rows, the per-degree sums behind them, the storage figure a call is refused by, and a
// status that names the reason for every refusal.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "detail/memory/buffer.h"
#include "detail/memory/storage_limit.h"
#include "series_call.h"
#include <serix/serix.h>

namespace srx::test {
namespace {

// A series and its rows, with the description and row pointers the typed entry takes.
struct Typed {
  Series s;
  Rows rows;
  serix_series series{};
  std::vector<const double *> ptrs;

  Typed(Series s_, Rows rows_) : s(std::move(s_)), rows(std::move(rows_)) {
    series = {static_cast<int>(s.max), s.alpha, s.p.empty() ? nullptr : s.p.data(), s.p.size(),
              s.q.empty() ? nullptr : s.q.data(), s.q.size(), s.x.size()};
    for (const Row &r : rows) ptrs.push_back(r.data());
  }
  serix_status values(std::vector<double> &out) const {
    out.assign(rows.size(), 0.0);
    return serix_e(&series, s.x.data(), ptrs.data(), rows.size(), out.data());
  }
  serix_status sums(std::vector<double> &out) const {
    out.assign(rows.size() * (static_cast<std::size_t>(s.max) + 1), 0.0);
    return serix_degree_sums_e(&series, s.x.data(), ptrs.data(), rows.size(), out.data());
  }
};

Rows sample_rows(std::size_t count, std::size_t width, double scale) {
  Rows out(count, Row(width));
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = 0; j < width; ++j)
      out[i][j] = scale * std::sin(1.0 + 3.0 * static_cast<double>(i) + static_cast<double>(j));
  return out;
}

struct AgreementCase {
  const char *name;
  Series s;
  std::size_t rows, extra_columns;
};

void PrintTo(const AgreementCase &c, std::ostream *os) { *os << c.name; }

class TypedEntry : public ::testing::TestWithParam<AgreementCase> {};

// Row counts 1 and 2 go to the reference engine, more to the fast one: the typed entry gives
// serix's bits for both, and its per-degree sums added in increasing degree give its values.
TEST_P(TypedEntry, GivesTheBitsOfSerixAndItsDegreeSumsAddUpToThem) {
  const AgreementCase &c = GetParam();
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, c.rows}) {
    const Typed t(c.s, sample_rows(count, c.s.x.size() + c.extra_columns, 0.9));
    std::vector<double> values, sums;
    ASSERT_EQ(t.values(values), SERIX_OK) << count << " rows";
    ASSERT_EQ(t.sums(sums), SERIX_OK) << count << " rows";
    EXPECT_EQ(bits(values), bits(evaluate(c.s, t.rows))) << count << " rows";
    const std::size_t stride = static_cast<std::size_t>(c.s.max) + 1;
    for (std::size_t i = 0; i < count; ++i) {
      double s = 0.0;
      for (std::size_t k = 0; k < stride; ++k) s = sums[i * stride + k] + s;
      EXPECT_EQ(bits({s}), bits({values[i]})) << "row " << i << " of " << count;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedEntry,
    ::testing::Values(
        AgreementCase{"typical", {10, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}}, 37, 0},
        AgreementCase{"no_parameters_longer_rows", {8, 1.0, {}, {}, {0.4, -0.2}}, 5, 2},
        AgreementCase{"negative_alpha", {7, -0.75, {0.5, 2.0}, {2.5}, {0.6, 0.2, 0.1}}, 9, 0},
        AgreementCase{"one_variable", {20, 0.5, {1.0}, {}, {1.3}}, 70, 1},
        AgreementCase{"degree_zero", {0, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}}, 4, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Each fault gives its own status; nothing is written through a null pointer on the way.
struct StatusCase {
  const char *name;
  void (*breaks)(serix_series &s, const double *&x, const double *const *&rows,
                 std::size_t &nrows, double *&values);
  serix_status want;
};

void PrintTo(const StatusCase &c, std::ostream *os) { *os << c.name; }

class TypedEntryStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(TypedEntryStatus, NamesTheReason) {
  const Typed t({6, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}}, sample_rows(3, 3, 1.0));
  serix_series s = t.series;
  const double *x = t.s.x.data();
  const double *const *rows = t.ptrs.data();
  std::size_t nrows = t.rows.size();
  std::vector<double> storage(3 * 7);  // room for the degree sums of the three rows
  double *values = storage.data();
  GetParam().breaks(s, x, rows, nrows, values);
  EXPECT_EQ(serix_e(&s, x, rows, nrows, values), GetParam().want);
  EXPECT_EQ(serix_degree_sums_e(&s, x, rows, nrows, values), GetParam().want);
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
const double *const null_rows[3] = {nullptr, nullptr, nullptr};
constexpr std::size_t beyond_int = static_cast<std::size_t>(INT_MAX) + 1;

INSTANTIATE_TEST_SUITE_P(
    Table, TypedEntryStatus,
    ::testing::Values(
        StatusCase{"valid", [](serix_series &, const double *&, const double *const *&,
                               std::size_t &, double *&) {}, SERIX_OK},
        StatusCase{"negative_max", [](serix_series &s, auto &, auto &, auto &, auto &) { s.max_degree = -1; },
                   SERIX_BAD_ARGUMENT},
        StatusCase{"max_beyond_the_limit",
                   [](serix_series &s, auto &, auto &, auto &, auto &) { s.max_degree = SERIX_MAX_DEGREE_LIMIT + 1; },
                   SERIX_BAD_ARGUMENT},
        StatusCase{"nan_alpha", [](serix_series &s, auto &, auto &, auto &, auto &) { s.alpha = nan; },
                   SERIX_BAD_ARGUMENT},
        StatusCase{"infinite_alpha", [](serix_series &s, auto &, auto &, auto &, auto &) { s.alpha = -inf; },
                   SERIX_BAD_ARGUMENT},
        StatusCase{"no_variables", [](serix_series &s, auto &, auto &, auto &, auto &) { s.n = 0; },
                   SERIX_BAD_ARGUMENT},
        StatusCase{"null_p_with_a_count", [](serix_series &s, auto &, auto &, auto &, auto &) { s.p = nullptr; },
                   SERIX_BAD_ARGUMENT},
        StatusCase{"null_q_with_a_count", [](serix_series &s, auto &, auto &, auto &, auto &) { s.q = nullptr; },
                   SERIX_BAD_ARGUMENT},
        StatusCase{"null_x", [](serix_series &, const double *&x, auto &, auto &, auto &) { x = nullptr; },
                   SERIX_BAD_ARGUMENT},
        StatusCase{"null_row_array", [](serix_series &, auto &, const double *const *&r, auto &, auto &) { r = nullptr; },
                   SERIX_BAD_ARGUMENT},
        StatusCase{"null_row", [](serix_series &, auto &, const double *const *&r, auto &, auto &) { r = null_rows; },
                   SERIX_BAD_ARGUMENT},
        StatusCase{"null_values", [](serix_series &, auto &, auto &, auto &, double *&v) { v = nullptr; },
                   SERIX_BAD_ARGUMENT},
        StatusCase{"variables_beyond_int", [](serix_series &s, auto &, auto &, auto &, auto &) { s.n = beyond_int; },
                   SERIX_TOO_LARGE},
        StatusCase{"rows_beyond_int", [](serix_series &, auto &, auto &, std::size_t &n, auto &) { n = beyond_int; },
                   SERIX_TOO_LARGE},
        // Partitions of three parts up to 10^6 cannot be numbered by an int.
        StatusCase{"directory_beyond_int", [](serix_series &s, auto &, auto &, auto &, auto &) { s.max_degree = 1000000; },
                   SERIX_TOO_LARGE}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TypedEntryStatus, NullDescriptionAndEmptyBatches) {
  double v = 0;
  const double x = 0.5;
  EXPECT_EQ(serix_e(nullptr, &x, nullptr, 0, &v), SERIX_BAD_ARGUMENT);
  EXPECT_EQ(serix_check_series(nullptr), SERIX_BAD_ARGUMENT);
  std::size_t bytes = 0;
  EXPECT_EQ(serix_working_bytes(nullptr, 1, &bytes), SERIX_BAD_ARGUMENT);
  // No rows: nothing is read from the row array or written to the values.
  const serix_series s{4, 2.0, nullptr, 0, nullptr, 0, 1};
  EXPECT_EQ(serix_e(&s, &x, nullptr, 0, nullptr), SERIX_OK);
  EXPECT_EQ(serix_degree_sums_e(&s, &x, nullptr, 0, nullptr), SERIX_OK);
  EXPECT_EQ(serix_check_series(&s), SERIX_OK);
}

// A refused allocation of the tables is reported as such, not as a bad argument or a size.
// (The small counting table of the partition directory, 64 bytes here, is left alone: its
// refusal reads as a directory that cannot be numbered.)
TEST(TypedEntryStatus, RefusedAllocationIsOutOfMemory) {
  const Typed t({6, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}}, sample_rows(5, 3, 1.0));
  detail::set_allocation_gate([](std::size_t bytes) noexcept { return bytes < 200; });
  std::vector<double> values;
  const serix_status got = t.values(values);
  detail::set_allocation_gate(nullptr);
  EXPECT_EQ(got, SERIX_OUT_OF_MEMORY);
}

// The figure serix_working_bytes gives is the one a call is refused by: one byte less of cap
// and the call is too large, the figure itself and the reference engine's call goes through.
TEST(TypedEntryStorage, CallIsRefusedExactlyBeyondItsFigure) {
  for (std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    const Typed t({14, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1, 0.05}}, sample_rows(count, 4, 1.0));
    std::size_t figure = 0;
    ASSERT_EQ(serix_working_bytes(&t.series, count, &figure), SERIX_OK);
    std::vector<double> values;
    detail::set_working_storage_cap(figure - 1);
    const serix_status below = t.values(values);
    detail::set_working_storage_cap(figure);
    const serix_status at = t.values(values);
    detail::set_working_storage_cap(0);
    EXPECT_EQ(below, SERIX_TOO_LARGE) << count << " rows, figure " << figure;
    EXPECT_EQ(at, SERIX_OK) << count << " rows, figure " << figure;
  }
}

TEST(TypedEntryStorage, FigureStatuses) {
  serix_series s{10, 2.0, nullptr, 0, nullptr, 0, 3};
  std::size_t bytes = 0;
  EXPECT_EQ(serix_working_bytes(&s, 100, nullptr), SERIX_BAD_ARGUMENT);
  EXPECT_EQ(serix_working_bytes(&s, beyond_int, &bytes), SERIX_TOO_LARGE);
  s.max_degree = 1000000;
  EXPECT_EQ(serix_working_bytes(&s, 1, &bytes), SERIX_TOO_LARGE);
  s.max_degree = 10;
  s.alpha = nan;
  EXPECT_EQ(serix_working_bytes(&s, 1, &bytes), SERIX_BAD_ARGUMENT);
}

} // namespace
} // namespace srx::test
