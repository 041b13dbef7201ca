// What every front end (the command line, Python, R, the Ox module, Dask) says the same way:
// which values of a series and of its rows the engine takes, what the range flags of a row
// mean, how the rows a remark is about are named, when an extended evaluation has no value,
// and why working storage was refused. Each front end only maps these to its own kind of
// error (an exit status, a Python exception class, an R condition, a host error).
//
// Texts are whole phrases without a leading capital or a final full stop, so that a front end
// can put its own prefix in front ("serix: ", "serix.evaluate: ") and end them as it ends its
// messages. The functions that build text may throw std::bad_alloc; the rest never throw.
#ifndef SERIX_SERIX_FRONTEND_HPP
#define SERIX_SERIX_FRONTEND_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serix_plan.hpp"

namespace srx::frontend {

// ---- sizes -------------------------------------------------------------------------------

// a * b and a + b, false (out unchanged) when the result does not fit a size_t.
bool checked_mul(std::size_t a, std::size_t b, std::size_t &out) noexcept;
bool checked_add(std::size_t a, std::size_t b, std::size_t &out) noexcept;

// An amount of storage for a person: whole bytes below 1 KiB ("512 B"), else in the largest
// binary unit that leaves at least 1, to three significant digits without trailing zeros
// ("1.5 KiB", "6.36 MiB", "136 GiB", "1.02 TiB"). Negative or NaN amounts print as "0 B".
std::string format_bytes(double bytes);

// ---- the series and its rows ---------------------------------------------------------------

// The parts of a call that a check can find wrong.
enum class Part { max_degree, alpha, p, q, x, rows };

// What is wrong with one part, in words that follow the front end's name for it:
// "<name> <what>, got <the value as the user gave it>" (see message()).
struct Fault {
  Part part;
  std::string what; // e.g. "must be 0 or more", "must be at most 2147483645"
};

// The truncation degree: a whole number in 0 ... max_degree_limit. Taken as a double so that
// any number a front end reads (an integer beyond the range of an int too) can be judged.
std::optional<Fault> check_max_degree(double max_degree);
// The Jack parameter: any finite number.
std::optional<Fault> check_alpha(double alpha);
// The numbers of numerator and denominator parameters and of eigenvalues: n at least 1, each
// count at most INT_MAX (the engine numbers them in an int).
std::optional<Fault> check_counts(std::size_t np, std::size_t nq, std::size_t n);
// All of the above, the first fault in the order max_degree, alpha, p, q, x.
std::optional<Fault> check_series(double max_degree, double alpha, std::size_t np,
                                  std::size_t nq, std::size_t n);

// A row of Y holds exactly n values, one per eigenvalue of x; `length` is the row's.
std::optional<Fault> check_row_length(std::size_t length, std::size_t n);

// ---- curves ------------------------------------------------------------------------------

// The factors t_j of a curve t -> F(t X) (pfq and the extended evaluation with a scale): at
// least one, each finite and >= 0. The first fault: `what` follows the front end's name for
// the factors ("scale", "--scale"): "is empty", or "must hold finite numbers >= 0" with the
// index of the first factor that is not (0-based: the front end counts it its own way).
struct ScaleFault {
  std::string what;
  std::size_t index = 0;
  bool empty = false;
};
std::optional<ScaleFault> check_scale(const double *t, std::size_t count);

// Why a series given no ceiling of its own (a tolerance only) has no result: no degree within
// the working storage reaches the tolerance, "the series does not converge to the tolerance
// within the working storage (its terms do not yet fall off, or fall too slowly)".
std::string no_convergence();

// "<name> <what>", and ", got <given>" when given is not empty.
std::string message(std::string_view name, const Fault &fault, std::string_view given = {});

// ---- naming rows -------------------------------------------------------------------------

// Rows are counted from 1 in R, in the Ox module and on the command line, from 0 in Python,
// each as its own language indexes (or, for the command line, as a person counts lines).
enum class RowBase : std::size_t { from_zero = 0, from_one = 1 };

// How many rows a remark names before it gives the count of the rest.
inline constexpr std::size_t rows_named = 5;

// The rows (0-based indices, increasing) as a person reads them: "row 3", "rows 1 and 4",
// "rows 1, 4, 7, 9, 12 and 30 more". With `lines` (the 1-based line of every row of the input,
// indexed by row), each named row is followed by its line: "rows 1 (line 2) and 4 (line 6)".
std::string name_rows(const std::vector<std::size_t> &rows, RowBase base,
                      const std::vector<std::size_t> *lines = nullptr);

// "1 row", "3 rows".
std::string count_rows(std::size_t count);

// ---- range flags ---------------------------------------------------------------------------

// The rows whose range flags are not 0 and the OR of their flags.
struct RangeReport {
  std::vector<std::size_t> rows; // 0-based, increasing
  std::uint8_t flags = 0;
  std::size_t total = 0;         // rows evaluated
  bool empty() const noexcept { return rows.empty(); }
};
RangeReport range_report(const std::uint8_t *flags, std::size_t count);

// What the flags say happened, one phrase for each flag set, joined by "; ":
// "a table value, term or sum capped at 1e308; the prefactor exp(-2 sum x) underflowed to 0".
std::string range_events(std::uint8_t flags);

// The remark on the rows of a report (`named`: those rows as name_rows gives them, in the
// front end's counting), `result` what of the caller's output is affected ("these values are
// not the series") and `extended` the front end's name for the extended evaluation:
//   "3 of 10 rows left the range of doubles (<events>): <named>; <result>. <extended>
//    evaluates it without caps or underflow[ (where a coefficient is at a pole the series has
//    no value)]"
// and where rows lost digits to cancellation (range_cancellation) "... lost digits (...)" or
// "... left the range of doubles or lost digits (...)", the last sentence ending "... and,
// asked for digits, recovers what cancellation took".
std::string range_remark(const RangeReport &report, std::string_view named,
                         std::string_view result, std::string_view extended);

// ---- poles ---------------------------------------------------------------------------------

// The rows of an extended evaluation that have no value: a coefficient divides by zero (a
// denominator parameter at a pole), which the evaluation gives as a NaN value.
std::vector<std::size_t> rows_without_value(const ExtendedValue *values, std::size_t count);

// The input of a call as the engine reads it: p, q, x and the first n values of each row.
struct RowInput {
  const double *p = nullptr;
  std::size_t np = 0;
  const double *q = nullptr;
  std::size_t nq = 0;
  const double *x = nullptr;
  std::size_t n = 0;
  const double *const *rows = nullptr;
};

// The same, less the rows of NaN input (a NaN in p, q, x or among the row's n values): they
// have no value either, but not through a pole; they come back NaN, as from the standard
// evaluation.
std::vector<std::size_t> rows_without_value(const ExtendedValue *values, std::size_t count,
                                            const RowInput &input);

// "the series has no value at <named>: a coefficient divides by zero (a denominator
// parameter at a pole)".
std::string pole_refusal(std::string_view named);

// ---- storage -------------------------------------------------------------------------------

// Why a call gets no working storage.
enum class StorageFault {
  unaddressable, // its size does not fit the size arithmetic (more than any machine has)
  over_budget,   // more than the budget the call is held to
  refused,       // the system refused an allocation
};

// The storage fault an engine status stands for; nothing for a status that is not about
// storage (ok, bad_argument, unavailable, cancelled).
std::optional<StorageFault> storage_fault(Status status) noexcept;

// The call in words for a storage refusal: "<max> with 3 eigenvalues", then ", 100 rows" and
// " and 4 threads" where given (rows or threads 0: not said). `max` is the front end's
// spelling of the degree, e.g. "--max-degree 40", "max_degree=40", "MAX = 40".
std::string describe_call(std::string_view max, std::size_t n, std::size_t rows = 0,
                          std::size_t threads = 0);

// The storage refusal of `call` (as describe_call gives it):
//   unaddressable: "<call> needs more working storage than the engine can address"
//                  (with need > 0: "... needs more than <need> of working storage, more than
//                  the engine can address")
//   over_budget:   "<call> needs at least <need> of working storage, more than the budget of
//                  <budget> (<source>)"   (need 0: "... needs more working storage than the
//                  budget of ...")
//   refused:       "<call> needs <need> of working storage, which could not be allocated"
//                  (need 0: "... could not obtain its working storage")
// Amounts as format_bytes gives them; `source` says where the budget came from (omitted when
// empty).
std::string storage_refusal(StorageFault fault, std::string_view call, double need,
                            double budget = 0.0, std::string_view source = {});

// Where the budget of a call that names none comes from: "SERIX_MEMORY" when that variable
// holds a setting, else "half of the memory available" (see memory_budget()).
std::string default_budget_source();

// The least storage a call over `rows` rows must hold: the engine's smallest way of
// evaluating the series (one narrow block, no whole plan) and `per_row` bytes of the front
// end's own for every row. Nothing when the figure does not fit a size_t or the series is
// outside the data model.
std::optional<std::size_t> least_bytes(int max_degree, std::size_t n, std::size_t rows,
                                       std::size_t per_row) noexcept;

} // namespace srx::frontend

#endif
