// Fuzz target for the host entry serix_batch, called as the host calls it (OxHostCall) with
// arguments made by the host library.
//
// The bytes decode into an argument count (mostly 5 or 6, sometimes 0 ... 8), and for each
// argument a value of the expected type or of another one (int, double, matrix, empty; an
// integral double for MAX and an int for alpha, which the host's type checks convert), matrices
// of 0 ... 5 rows and columns (Y up to 8 rows), and now and then a host that cannot give the
// result's storage. Properties checked for every input:
//   - the call either returns, leaving an ndeltaY x 1 matrix whose values equal, bit for bit,
//     the engine's on the same parameter block, or ends with an error message naming the
//     function; it never does both, and nothing is left allocated either way (LeakSanitizer);
//   - well-formed arguments with MAX <= 12 always give the result; an argument count other
//     than 5 or 6, a wrong type, an x without values, a Y whose rows are shorter than x, a
//     matrix without rows but with two or more columns, a negative MAX, a MAX whose partitions
//     cannot be numbered, and a result the host cannot store always give an error;
//   - the matrix arguments are left untouched;
//   - serix_batch_extended with the same arguments and a trailing tolerance (from the last byte:
//     0, 1e-12, 1e-6, 0.5, -1 or NaN) ends with an error whenever serix_batch does (given five
//     or six arguments) or the tolerance is negative or NaN; otherwise it returns an
//     ndeltaY x 5 matrix whose signs are -1, 0 or 1 (NaN in every field of a row of NaN input)
//     and whose degrees are whole numbers up to MAX (MAX itself with tolerance 0), or ends
//     with the error of a series without value (a pole).
//   - serix_pfq (the export serix_pfq_ox) on the six-argument form's MAX, alpha, p, q and Y as
//     the rows of x, with that tolerance, digits 0 and a method from the next byte (none,
//     "auto", "series", "holonomic", or one it must refuse: an unknown text, an empty one, an
//     int): a refused method always ends with an error naming argument 8; a named "auto" or
//     "series" gives the bits of the call without a method; where serix_batch_extended
//     returned, so does it, or ends with the error of a pole; a result has a row of 7 columns
//     per row of Y with signs -1, 0 or 1 (or NaN). Now and then "holonomic" is asked for with no
//     ceiling (MAX at the engine's limit) on a Y of moderate entries and alpha, so that the
//     integration runs; it returns degree -1 rows or ends with an error.
//
// Layout (missing bytes read as 0):
//   count   % 16: 0-9 six arguments, 10-13 five, 14 the next byte % 9, 15 six with a host that
//           refuses the result's storage
//   then per argument: kind (% 8: 0-5 the expected type, 6 another type chosen by the next
//           byte, 7 the type the host converts), followed by its value:
//           int      one byte (MAX: < 208 gives % 13, otherwise a special value)
//           double   a value as in ByteReader::value (alpha: a table, or raw bytes)
//           matrix   a shape byte (rows = low nibble % 6, or % 9 for Y; columns = high nibble
//                    % 6), then rows x columns values in row order
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "oxwin_host.h"
#include <serix/serix.h>
#include "serix_batch.h"
#include "serix_pfq.h"

namespace {

using srx::fuzz::ByteReader;
using srx::fuzz::same_bits;

// MAX values beyond the small ones: the engine's range ends at SERIX_MAX_DEGREE_LIMIT, and above about
// 2^17 partitions of three or more variables can no longer be numbered.
constexpr int max_special[] = {-1, INT_MIN, INT_MAX, INT_MAX - 1, SERIX_MAX_DEGREE_LIMIT, 1000000, 3000, 13};
constexpr double max_as_double[] = {10.0, 2.5, __builtin_nan(""), 3e9, -0.0, 12.0, -1.0, 1e6};
constexpr double alpha_table[] = {1.0, 2.0, 0.5, 3.0, 0.25, 1e-3, 0.0, -1.0, __builtin_nan(""),
                                  __builtin_inf(), 10.0, 1.0 / 3.0, 1e300, 1e-300, -0.5};

struct Argument {
  OxVALUE value{};              // as passed (the type checks may convert it in place)
  std::vector<double> elements; // a matrix's elements in row order, kept for comparison
};

OxVALUE make_matrix(ByteReader &in, bool is_y, std::vector<double> &elements) {
  const std::uint8_t shape = in.byte();
  const int r = is_y ? (shape & 15) % 9 : (shape & 15) % 6;
  const int c = (shape >> 4) % 6;
  elements.resize(static_cast<std::size_t>(r) * static_cast<std::size_t>(c));
  for (double &v : elements) v = in.value();
  OxVALUE m{};
  FUZZ_REQUIRE(OxHostMakeMatrix(&m, r, c, elements.data()) == 1);
  return m;
}

OxVALUE make_value(ByteReader &in, int type, int position, bool is_y, std::vector<double> &elements) {
  switch (type) {
  case OX_INT: {
    const std::uint8_t b = in.byte();
    if (position != 0) return OxHostMakeInt(static_cast<int>(b) - 128);
    return OxHostMakeInt(b < 208 ? b % 13 : max_special[(b - 208) % 8]);
  }
  case OX_DOUBLE: {
    if (position == 0) return OxHostMakeDouble(max_as_double[in.byte() % 8]);
    if (position != 1) return OxHostMakeDouble(in.value());
    const std::uint8_t b = in.byte();
    return OxHostMakeDouble(b % 16 < 15 ? alpha_table[b % 16] : in.raw_double());
  }
  case OX_MATRIX: return make_matrix(in, is_y, elements);
  default: return OxVALUE{};
  }
}

int expected_type(int position) { return position == 0 ? OX_INT : position == 1 ? OX_DOUBLE : OX_MATRIX; }

// The type the host turns into the expected one: an integral double for an int, an int for a
// double; nothing becomes a matrix.
int converted_type(int position) { return position == 0 ? OX_DOUBLE : position == 1 ? OX_INT : OX_MATRIX; }

// Vector rule of the entry: one column gives that column, any other matrix its first row.
std::vector<double> vector_of(const OxMATRIX &m) {
  std::vector<double> v;
  if (m.c == 1)
    for (int j = 0; j < m.r; ++j) v.push_back(m.data[j][0]);
  else if (m.r > 0)
    for (int j = 0; j < m.c; ++j) v.push_back(m.data[0][j]);
  return v;
}

// MAX after the host's type check, or false when the check refuses the value.
bool max_after_check(const OxVALUE &v, int &max) {
  if (v.type == OX_INT) {
    max = v.t.ival;
    return true;
  }
  if (v.type != OX_DOUBLE) return false;
  const double d = v.t.dval;
  if (!(d >= -2147483648.0 && d <= 2147483647.0) || std::floor(d) != d) return false;
  max = static_cast<int>(d);
  return true;
}

// The engine on the parameter block the entry must build from the checked arguments.
std::vector<double> engine_values(const std::vector<Argument> &a, int cArg, int max, double alpha,
                                  bool &ok) {
  const std::vector<double> p = cArg == 6 ? vector_of(a[2].value.t.mval) : std::vector<double>{};
  const std::vector<double> q = vector_of(a[cArg - 3].value.t.mval);
  const std::vector<double> x = vector_of(a[cArg - 2].value.t.mval);
  const OxMATRIX &Y = a[cArg - 1].value.t.mval;
  const std::vector<double> y5 = vector_of(Y);
  const double dmax = max;
  const double *prhs[6] = {&dmax, &alpha, p.data(), q.data(), x.data(), y5.data()};
  const int num_prhs[6] = {1, 1, static_cast<int>(p.size()), static_cast<int>(q.size()),
                           static_cast<int>(x.size()), static_cast<int>(y5.size())};
  std::vector<const double *> rows(Y.data, Y.data + Y.r);
  double *res = serix(6, rows.data(), prhs, num_prhs, Y.r);
  ok = res != nullptr;
  std::vector<double> out;
  if (res != nullptr) out.assign(res, res + Y.r);
  std::free(res);
  return out;
}

constexpr double tolerance_table[] = {0.0, 1e-12, 1e-6, 0.5, -1.0, __builtin_nan("")};

// serix_batch_extended on the arguments of a serix_batch call (already through the type checks,
// which convert in place and are idempotent) followed by a tolerance.
bool check_extended(const std::vector<OxVALUE> &pv, std::uint8_t tol_byte, bool standard_returned,
                    bool result_refused, int max) {
  const double tol = tolerance_table[tol_byte % 6];
  std::vector<OxVALUE> with_tol = pv;
  with_tol.push_back(OxHostMakeDouble(tol));
  OxVALUE rtn{};
  char error[512] = "";
  if (result_refused) OxHostSetStorageLimit(8);
  const int returned = OxHostCall(serix_batch_extended, "serix_batch_extended", &rtn,
                                  with_tol.data(), static_cast<int>(with_tol.size()), error,
                                  sizeof error);
  OxHostSetStorageLimit(0);
  const bool tol_ok = tol >= 0.0;
  // Only with serix_batch's own argument counts does the call mean the same with the
  // tolerance appended: with seven, the seventh is read as the tolerance and the appended
  // value as the digits.
  const bool same_call = pv.size() == 5 || pv.size() == 6;
  if (returned == 1) {
    FUZZ_REQUIRE(error[0] == '\0');
    FUZZ_REQUIRE(!same_call || (standard_returned && tol_ok));
    // Y is the last argument, or with seven the sixth (a tolerance and digits follow).
    const OxMATRIX &Y = pv[pv.size() == 7 ? 5 : pv.size() - 1].t.mval;
    FUZZ_REQUIRE(rtn.type == OX_MATRIX && rtn.t.mval.r == Y.r && rtn.t.mval.c == 7);
    for (int i = 0; i < Y.r; ++i) {
      const double *row = rtn.t.mval.data[i];
      // A row of NaN input has no value: NaN in the value, its log, sign and error.
      if (std::isnan(row[0])) {
        FUZZ_REQUIRE(std::isnan(row[1]) && std::isnan(row[2]) && std::isnan(row[3]));
        continue;
      }
      FUZZ_REQUIRE(row[2] == -1.0 || row[2] == 0.0 || row[2] == 1.0);
      FUZZ_REQUIRE(row[4] == std::floor(row[4]) && row[4] >= 0.0);
      // MAX and the tolerance are known here only for serix_batch's own forms.
      if (!same_call) continue;
      FUZZ_REQUIRE(row[4] <= max);
      FUZZ_REQUIRE(tol > 0.0 || row[4] == max);
    }
  } else {
    FUZZ_REQUIRE(returned == 0);
    FUZZ_REQUIRE(std::strncmp(error, "serix_batch_extended: ", 22) == 0 && error[22] != '\0');
    FUZZ_REQUIRE(!standard_returned || !tol_ok || result_refused ||
                 std::strstr(error, "has no value") != nullptr);
  }
  OxHostFreeValue(&rtn);
  return returned == 1;
}

// The method argument of a serix_pfq call, by a byte: absent, one of the three names, a text or
// a type it refuses, or "holonomic" without a ceiling.
enum class PfqMethodArg { none, automatic, series, holonomic, unknown, empty, not_a_string, ray };

PfqMethodArg pfq_method_arg(std::uint8_t b) { return static_cast<PfqMethodArg>(b % 8); }

bool refused_method(PfqMethodArg m) {
  return m == PfqMethodArg::unknown || m == PfqMethodArg::empty || m == PfqMethodArg::not_a_string;
}

// Whether the integration may run on this call at a moderate cost: Y (the rows of x) of
// entries within 30, alpha within [0.25, 10].
bool ray_affordable(const OxVALUE &alpha, const OxMATRIX &Y) {
  const double a = alpha.type == OX_INT ? static_cast<double>(alpha.t.ival) : alpha.t.dval;
  if (!(a >= 0.25 && a <= 10.0)) return false;
  for (int i = 0; i < Y.r; ++i)
    for (int j = 0; j < Y.c; ++j)
      if (!(std::fabs(Y.data[i][j]) <= 30.0)) return false;
  return true;
}

struct PfqCallResult {
  int returned = 0;
  char error[512] = "";
  std::vector<double> values; // row order
  int r = 0, c = 0;
};

PfqCallResult call_pfq(std::vector<OxVALUE> pv, OxVALUE method, bool with_method,
                       bool result_refused) {
  if (with_method) pv.push_back(method);
  PfqCallResult out;
  OxVALUE rtn{};
  if (result_refused) OxHostSetStorageLimit(8);
  out.returned = OxHostCall(serix_pfq_ox, "serix_pfq", &rtn, pv.data(), static_cast<int>(pv.size()),
                            out.error, sizeof out.error);
  OxHostSetStorageLimit(0);
  if (out.returned == 1 && rtn.type == OX_MATRIX) {
    out.r = rtn.t.mval.r;
    out.c = rtn.t.mval.c;
    for (int i = 0; i < out.r; ++i)
      out.values.insert(out.values.end(), rtn.t.mval.data[i], rtn.t.mval.data[i] + out.c);
  }
  OxHostFreeValue(&rtn);
  return out;
}

// serix_pfq on the six-argument form of a serix_batch call (through the type checks): MAX,
// alpha, p, q, then Y as the rows of x, the tolerance, digits 0 and the method of the byte.
void check_pfq(const std::vector<OxVALUE> &pv, std::uint8_t tol_byte, std::uint8_t method_byte,
               bool extended_returned, bool result_refused) {
  if (pv.size() != 6 || pv[5].type != OX_MATRIX) return;
  const double tol = tolerance_table[tol_byte % 6];
  PfqMethodArg m = pfq_method_arg(method_byte);
  // Keep every call fast: the series only with MAX <= 12 (a larger MAX with a tolerance may
  // grow the degree for seconds on rows far out).
  int max = 0;
  if (m != PfqMethodArg::ray && max_after_check(pv[0], max) && max > 12) return;
  const OxMATRIX &Y = pv[5].t.mval;
  if (m == PfqMethodArg::ray && !ray_affordable(pv[1], Y)) m = PfqMethodArg::holonomic;
  std::vector<OxVALUE> base = {pv[0], pv[1], pv[2], pv[3], pv[5]};
  if (m == PfqMethodArg::ray) base[0] = OxHostMakeInt(SERIX_MAX_DEGREE_LIMIT);
  base.push_back(OxHostMakeDouble(m == PfqMethodArg::ray && !(tol > 0.0) ? 1e-6 : tol));
  base.push_back(OxHostMakeInt(0));
  OxVALUE method{};
  switch (m) {
  case PfqMethodArg::automatic: FUZZ_REQUIRE(OxHostMakeString(&method, "auto") == 1); break;
  case PfqMethodArg::series: FUZZ_REQUIRE(OxHostMakeString(&method, "series") == 1); break;
  case PfqMethodArg::holonomic:
  case PfqMethodArg::ray: FUZZ_REQUIRE(OxHostMakeString(&method, "holonomic") == 1); break;
  case PfqMethodArg::unknown: FUZZ_REQUIRE(OxHostMakeString(&method, "Series") == 1); break;
  case PfqMethodArg::empty: FUZZ_REQUIRE(OxHostMakeString(&method, "") == 1); break;
  case PfqMethodArg::not_a_string: method = OxHostMakeInt(1); break;
  case PfqMethodArg::none: break;
  }
  const PfqCallResult got = call_pfq(base, method, m != PfqMethodArg::none, result_refused);
  if (got.returned == 1) {
    FUZZ_REQUIRE(got.error[0] == '\0');
    FUZZ_REQUIRE(!refused_method(m));
    FUZZ_REQUIRE(got.r == Y.r && got.c == 7);
    for (int i = 0; i < got.r; ++i) {
      const double *row = got.values.data() + static_cast<std::size_t>(i) * 7;
      if (std::isnan(row[0])) continue;
      FUZZ_REQUIRE(row[2] == -1.0 || row[2] == 0.0 || row[2] == 1.0);
      FUZZ_REQUIRE(row[4] == std::floor(row[4]) && row[4] >= -1.0);
      FUZZ_REQUIRE(m != PfqMethodArg::ray || row[4] == -1.0);
    }
  } else {
    FUZZ_REQUIRE(got.returned == 0);
    FUZZ_REQUIRE(std::strncmp(got.error, "serix_pfq: ", 11) == 0 && got.error[11] != '\0');
    // serix_pfq takes the rows of Y as its X: the same series, x = 1_n, Y.c variables. It fits
    // where serix_batch_extended's call (n variables, n <= Y.c) fit, but for a Y without rows
    // or columns, which it refuses.
    const bool may_refuse = result_refused || Y.r == 0 || Y.c == 0 ||
                            std::strstr(got.error, "has no value") != nullptr;
    FUZZ_REQUIRE(!extended_returned || refused_method(m) || m == PfqMethodArg::holonomic ||
                 m == PfqMethodArg::ray || may_refuse ||
                 std::strstr(got.error, "storage") != nullptr);
  }
  if (refused_method(m)) FUZZ_REQUIRE(got.returned == 0);
  // A named "auto" or "series" with a ceiling is the series: the bits of the call without one.
  if (got.returned == 1 && (m == PfqMethodArg::automatic || m == PfqMethodArg::series)) {
    const PfqCallResult plain = call_pfq(base, OxVALUE{}, false, false);
    FUZZ_REQUIRE(plain.returned == 1 && plain.values.size() == got.values.size());
    for (std::size_t k = 0; k < got.values.size(); ++k)
      FUZZ_REQUIRE(same_bits(got.values[k], plain.values[k]));
  }
  OxHostFreeValue(&method);
  if (m == PfqMethodArg::ray) OxHostFreeValue(&base[0]);
  OxHostFreeValue(&base[5]);
  OxHostFreeValue(&base[6]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ByteReader in(data, size);
  const std::uint8_t count_byte = in.byte() % 16;
  const int cArg = count_byte < 10 ? 6 : count_byte < 14 ? 5 : count_byte == 14 ? in.byte() % 9 : 6;
  const bool result_refused = count_byte == 15;

  std::vector<Argument> args(static_cast<std::size_t>(cArg));
  bool types_ok = true;
  for (int k = 0; k < cArg; ++k) {
    const std::uint8_t kind = in.byte() % 8;
    int type = expected_type(k);
    if (kind == 6) type = in.byte() % 4; // OX_EMPTY, OX_INT, OX_DOUBLE or OX_MATRIX
    if (kind == 7) type = converted_type(k);
    const bool is_y = k == cArg - 1;
    args[k].value = make_value(in, type, k, is_y, args[k].elements);
    if (type != expected_type(k) && type != converted_type(k)) types_ok = false;
  }

  // What the entry must make of the arguments, decided from the arguments alone.
  bool well_formed = (cArg == 5 || cArg == 6) && types_ok;
  int max = 0, n = 0;
  double alpha = 0.0;
  if (well_formed) {
    well_formed = max_after_check(args[0].value, max);
    alpha = args[1].value.type == OX_INT ? static_cast<double>(args[1].value.t.ival)
                                         : args[1].value.t.dval;
    // The series has no value at a NaN or infinite alpha.
    well_formed = well_formed && std::isfinite(alpha);
  }
  if (well_formed) {
    for (int k = 2; k < cArg; ++k) {
      const OxMATRIX &m = args[k].value.t.mval;
      if (m.r == 0 && m.c >= 2) well_formed = false;
    }
    n = static_cast<int>(vector_of(args[cArg - 2].value.t.mval).size());
    const OxMATRIX &Y = args[cArg - 1].value.t.mval;
    if (n == 0 || (Y.r > 0 && Y.c < n)) well_formed = false;
  }
  // Keep every call fast: a large MAX only where it is refused at once (three or more
  // eigenvalues and a MAX at which partitions of two parts already overflow an int).
  if (well_formed && max > 12 && !(n >= 3 && max >= 1000000)) {
    max = 12;
    args[0].value = OxHostMakeInt(12);
  }
  const bool small = well_formed && max >= 0 && max <= 12;

  OxVALUE rtn{};
  char error[512] = "";
  if (result_refused) OxHostSetStorageLimit(8); // no matrix with a row fits
  std::vector<OxVALUE> pv;
  for (const Argument &a : args) pv.push_back(a.value);
  const int returned =
      OxHostCall(serix_batch, "serix_batch", &rtn, pv.empty() ? nullptr : pv.data(), cArg, error,
                 sizeof error);
  OxHostSetStorageLimit(0);

  // The matrices are untouched (scalars may have been converted in place).
  for (int k = 0; k < cArg; ++k) {
    if (pv[k].type != OX_MATRIX || pv[k].t.mval.c == 0) continue;
    const OxMATRIX &m = pv[k].t.mval;
    for (int i = 0; i < m.r; ++i)
      FUZZ_REQUIRE(std::memcmp(m.data[i], args[k].elements.data() + static_cast<std::size_t>(i) * m.c,
                               static_cast<std::size_t>(m.c) * sizeof(double)) == 0);
  }

  if (returned == 1) {
    FUZZ_REQUIRE(error[0] == '\0');
    FUZZ_REQUIRE(well_formed);
    const OxMATRIX &Y = args[cArg - 1].value.t.mval;
    FUZZ_REQUIRE(rtn.type == OX_MATRIX && rtn.t.mval.r == Y.r && rtn.t.mval.c == 1);
    bool ok = false;
    const std::vector<double> want = engine_values(args, cArg, max, alpha, ok);
    FUZZ_REQUIRE(ok);
    for (int i = 0; i < Y.r; ++i) FUZZ_REQUIRE(same_bits(rtn.t.mval.data[i][0], want[i]));
  } else {
    FUZZ_REQUIRE(returned == 0);
    FUZZ_REQUIRE(std::strncmp(error, "serix_batch: ", 13) == 0 && error[13] != '\0');
    const bool no_storage_needed = args.size() >= 5 && args[cArg - 1].value.t.mval.r == 0;
    FUZZ_REQUIRE(!small || (result_refused && !no_storage_needed));
  }

  const std::uint8_t tol_byte = in.byte();
  const bool extended_returned = check_extended(pv, tol_byte, returned == 1, result_refused, max);
  check_pfq(pv, tol_byte, in.byte(), extended_returned, result_refused);

  OxHostFreeValue(&rtn);
  for (OxVALUE &v : pv) OxHostFreeValue(&v);
  return 0;
}
