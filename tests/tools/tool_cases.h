// What the command's output is checked against: the engine called directly, and the text
// forms of numbers and rows used to build inputs.
#ifndef SERIX_TESTS_TOOL_CASES_H
#define SERIX_TESTS_TOOL_CASES_H

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <serix/serix.h>
#include "series_parameters.h"
#include "support/serix_test_support.h"

namespace srx::test {


// Shortest round-trip text of a double.
inline std::string text(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

inline std::string comma_list(const Row &values) {
  std::string s;
  for (std::size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + text(values[i]);
  return s;
}

inline std::string comma_rows(const Rows &rows) {
  std::string s;
  for (const Row &r : rows) s += comma_list(r) + "\n";
  return s;
}

// Command-line arguments of a series, followed by --y `y`.
inline std::vector<std::string> series_args(const cli::SeriesParameters &s, const std::string &y) {
  std::vector<std::string> a{"--max-degree", std::to_string(s.max), "--alpha", text(s.alpha)};
  if (!s.p.empty()) a.insert(a.end(), {"--p", comma_list(s.p)});
  if (!s.q.empty()) a.insert(a.end(), {"--q", comma_list(s.q)});
  a.insert(a.end(), {"--x", comma_list(s.x), "--y", y});
  return a;
}

// The exported engine over all rows in one call, as the module's host would call it.
inline std::vector<double> engine_values(const cli::SeriesParameters &s, const Rows &rows) {
  bool ok = false;
  std::vector<double> out = call_serix(serix, ParameterBlock(s.max, s.alpha, s.p, s.q, s.x), rows, &ok);
  EXPECT_TRUE(ok);
  return out;
}

// The engine's per-degree accumulators over all rows in one request.
inline std::vector<double> engine_degree_sums(const cli::SeriesParameters &s, const Rows &rows) {
  std::vector<const double *> Y;
  for (const Row &r : rows) Y.push_back(r.data());
  std::vector<double> coef(rows.size() * (static_cast<std::size_t>(s.max) + 1));
  const serix_series series = s.series();
  EXPECT_EQ(serix_degree_sums_e(&series, s.x.data(), Y.data(), rows.size(), coef.data()),
            SERIX_OK);
  return coef;
}


// Numbers of a line of output separated by `sep`, read strictly; a failure names the token.
inline Row read_numbers(std::string_view line, char sep) {
  Row out;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(sep, start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view token = line.substr(start, end - start);
    double v = 0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    EXPECT_TRUE(r.ec == std::errc{} && r.ptr == token.data() + token.size())
        << "not a number: '" << token << "'";
    out.push_back(v);
    start = end + 1;
  }
  return out;
}

inline std::vector<std::string> lines_of(const std::string &s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The values of plain output, one per line.
inline std::vector<double> plain_values(const std::string &out) {
  std::vector<double> v;
  for (const std::string &line : lines_of(out)) v.push_back(read_numbers(line, ' ').at(0));
  return v;
}

} // namespace srx::test

#endif
