// The plan of an evaluation: the traversal's table operations, recorded once.
//
// Everything the traversal hands to its visitor depends on MAX, alpha, p, q and n only, so the
// operation sequence can be recorded once and replayed for x and for any number of rows of Y.
// The record is compact: one step per formed partition, and, for a shorter partition, its
// non-empty strips in the order the odometer enumerates them.
//
// A shorter partition kappa (h < n parts, number w) stands for the operations
//     first_column(w, h, nmu, factor); strip(w, h, s.nmu, s.beta, s.slm) for each of its
//     strips s; empty_strip(w, h); shorter_term(w, sl, z); restart_chain()
// and a full-length partition (h = n) for
//     full_length_term(nmu, factor = tsq, sl, z).
//
// Compact Jack table. Of the row of partition N, S(N, m) for m = 1 .. n, only the columns
// m >= lo(N) are ever read or written, where lo(N) is the least column any operation touches
// (the number of parts of N when every partition the operations name was formed; fewer
// columns are never read, since Q_N vanishes in fewer variables than N has parts). So the
// plan stores the row of N as the entries off(N) + (m - lo(N)), m = lo(N) .. n, rows that no
// operation names take no room, and every table reference in the plan is an entry index of
// this compact table. The map (N, m) -> entry is one to one, so the compact table holds
// exactly what the full table would: zeros where nothing was written, S(1, m) = 1 for the
// empty partition, every written value at its own place.
#ifndef SERIX_DETAIL_PLAN_H
#define SERIX_DETAIL_PLAN_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "detail/memory/buffer.h"
#include "detail/numbers/number.h"
#include "detail/series/request.h"

namespace srx::detail {

// The plan is generic over the number type T of its factors and coefficients (BasicPlan<T>;
// Plan is the double one the engines replay; a plan over a wider type serves the evaluation
// of rows that double cannot hold).
template <class T> struct BasicPlanStep {
  std::int32_t h;       // parts of kappa; h = n marks a full-length partition
  std::int32_t sl;      // |kappa|, the degree whose accumulator receives the term
  std::int32_t dst;     // entry of S(kappa, h); S(kappa, m) is entry dst + m - h (shorter)
  std::int32_t src;     // entry of S(kappa - (1^h), h) (shorter) or of S(rho, n),
                        // rho = kappa - kappa_n (1^n) (full)
  std::int32_t nstrips; // strips that follow in the strip record (shorter partitions)
  std::int32_t mode;    // how a shorter step is replayed (below)
  T factor;             // cctmp (shorter) or tsq (full)
  T z;                  // coefficient of kappa

  // in_registers: the usual case. in_memory: a strip reads the row of kappa itself (only
  // possible when a zero coefficient cut off a partition that a look-up then misses), so the
  // step must be replayed strip after strip through memory. cap_only: the step's row is read
  // by nothing and its coefficient is zero, so of all its operations only two have an effect:
  // the accumulator of degree sl is capped (z*prod + acc is acc whenever prod is not NaN, as
  // acc is never -0), and the chain factor restarts.
  enum : std::int32_t { in_registers = 0, in_memory = 1, cap_only = 2 };
};

using PlanStep = BasicPlanStep<double>;

// A growable array of trivially copyable values that reports a refused allocation instead
// of throwing. A plan's record is reserved at its counted size when that is known; otherwise
// it grows by doubling with realloc (large blocks are remapped, not copied). Either way it is
// trimmed to its exact size once recording ends, and large blocks ask for large pages.
template <class T> class Record {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  Record() noexcept = default;
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  Record(Record &&o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  Record &operator=(Record &&) = delete;
  ~Record() { std::free(data_); }

  bool push(const T &v) noexcept {
    if (size_ == capacity_ && !reserve(grown_capacity())) return false;
    data_[size_++] = v;
    return true;
  }
  // Whether the next push must grow the room.
  bool full() const noexcept { return size_ == capacity_; }
  // The room after the next growth, in bytes. Growing reallocates, and a reallocation may
  // hold the old block and the new one at once.
  std::size_t grown_bytes() const noexcept { return grown_capacity() * sizeof(T); }
  // The room after trim(), in bytes.
  std::size_t trimmed_bytes() const noexcept { return size_ * sizeof(T); }
  // Gives back the unused room; keeps the contents. False if the system refuses (an
  // allocation refused like any other).
  [[nodiscard]] bool trim() noexcept { return size_ == capacity_ || size_ == 0 || reserve(size_); }
  T *data() noexcept { return data_; }
  const T *data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t bytes() const noexcept { return capacity_ * sizeof(T); }
  T &operator[](std::size_t i) noexcept { return data_[i]; }
  const T &operator[](std::size_t i) const noexcept { return data_[i]; }
  // Forgets the contents, keeps the room.
  void clear() noexcept { size_ = 0; }
  // Room for exactly `count` values (never less than the size). False if refused.
  [[nodiscard]] bool reserve_exactly(std::size_t count) noexcept {
    return count < size_ ? false : count == capacity_ || reserve(count);
  }
  // Keeps the first `count` values.
  void truncate(std::size_t count) noexcept {
    if (count < size_) size_ = count;
  }

private:
  std::size_t grown_capacity() const noexcept { return capacity_ < 64 ? 64 : capacity_ * 2; }
  bool reserve(std::size_t capacity) noexcept {
    void *p = reallocate(data_, capacity, sizeof(T));
    if (p == nullptr) return false;
    data_ = static_cast<T *>(p);
    if (capacity > capacity_) advise_large_pages(data_, capacity * sizeof(T));
    capacity_ = capacity;
    return true;
  }

  T *data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

// The strips of all shorter steps, in order, as parallel arrays: beta and a 32-bit code
// holding the source and the power column (12 bytes a strip),
//     code = src | slm << src_bits,
// src the entry of S(mu, h) (S(mu, m - 1) is entry src + m - 1 - h), slm = 1 + |kappa/mu| the
// column of the power tables.
template <class T> struct BasicStripRecord {
  Record<T> beta;             // beta_{kappa,mu}
  Record<std::uint32_t> code; // src | slm << src_bits
  int src_bits = 0;

  std::uint32_t src(std::size_t k) const noexcept {
    return code[k] & ((std::uint32_t{1} << src_bits) - 1);
  }
  std::uint32_t slm(std::size_t k) const noexcept { return code[k] >> src_bits; }
};

using StripRecord = BasicStripRecord<double>;

// The compact layout of a Jack table: rows in increasing partition number N, the row of N
// holding columns first[N] .. n (no row when first[N] > n), so that S(N, m) is the entry
// off[N] + m - first[N]. total receives the entries in all; false when they exceed the int32
// entries of a step (off is then incomplete).
template <class Int>
bool lay_out_rows(const Int *first, std::size_t rows, int n, std::int32_t *off,
                  std::size_t &total) noexcept {
  total = 0;
  for (std::size_t N = 0; N < rows; ++N) {
    if (first[N] > n) continue;
    off[N] = static_cast<std::int32_t>(total);
    total += static_cast<std::size_t>(n - first[N] + 1);
    if (total > static_cast<std::size_t>(INT32_MAX)) return false;
  }
  return true;
}

// Whether a shorter step's strips, which read the entries src .. src + width-1 and write
// dst + 1 .. dst + width (width = n - h), touch its own row: then the row cannot be held in
// registers while its strips are applied.
inline bool strips_overlap_row(std::int32_t src, std::int32_t dst, std::int32_t width) noexcept {
  return src <= dst + width && dst <= src + width - 1;
}

// Entries of the compact Jack table when no zero coefficient prunes the traversal (then
// lo(N) is the number of parts of N for every stored partition, and row 0 is never named):
//     sum over the w stored partitions N of (n + 1 - parts(N)), less 1 for the empty one,
// w from directory_size. A pruned plan usually needs fewer. False on overflow.
bool unpruned_entries(int max, int n, int w, std::size_t &entries) noexcept;

struct SeriesSizes;

template <SeriesNumber T> class BasicPlan {
public:
  // Records the operation sequence of the series (MAX, alpha, p, q and n).
  // Too large when the build would hold more than byte_limit bytes at once (the record with
  // the block a growth or a trim reallocates it into, beside the traversal's storage or the
  // lay-out's tables, whichever is larger), or when the compact table's entries and the
  // power columns do not fit the strip code together; out of memory when an allocation is
  // refused. `sizes`, when given, are the series' sizes as the caller already computed them
  // (SeriesSizes::compute(r.max, r.n)); otherwise build counts them. The record is reserved
  // at the counted size where that fits, so it is written once, without growth. cancelled
  // when `cancel` (may be null) is set during the recording (looked at before every
  // partition).
  Status build(const Series &r, std::size_t byte_limit = static_cast<std::size_t>(-1),
               const SeriesSizes *sizes = nullptr,
               const std::atomic<bool> *cancel = nullptr) noexcept;

  int n() const noexcept { return n_; }
  int max() const noexcept { return max_; }
  int w() const noexcept { return w_; }
  const Record<BasicPlanStep<T>> &steps() const noexcept { return steps_; }
  const BasicStripRecord<T> &strips() const noexcept { return strips_; }
  std::size_t strip_count() const noexcept { return strips_.beta.size(); }
  // Entries of the compact Jack table, and the entry of S(1, 1) (the empty partition, whose
  // entries S(1, m), m = 1 .. n, follow it and start as 1).
  std::size_t entries() const noexcept { return entries_; }
  std::size_t empty_entry() const noexcept { return empty_entry_; }
  // What the recording traversal met (Traversal::range_events and friends): the same for
  // every x and every row.
  std::uint8_t range_events() const noexcept { return range_events_; }
  int pole_degree() const noexcept { return pole_degree_; }
  int coefficient_exponent_bound() const noexcept { return coefficient_exponent_bound_; }
  // Whether the last build stopped because the record would exceed its byte limit.
  bool exceeded_limit() const noexcept { return exceeded_limit_; }
  // Shorter steps whose table work was dropped (cap_only) and the strips they had.
  std::size_t dropped_steps() const noexcept { return dropped_steps_; }
  std::size_t dropped_strips() const noexcept { return dropped_strips_; }
  // Storage held by the record, in bytes.
  std::size_t bytes() const noexcept {
    return steps_.bytes() + strips_.beta.bytes() + strips_.code.bytes();
  }

private:
  Status drop_dead_steps() noexcept;
  Status lay_out_table(bool unpruned) noexcept;
  void touched_columns(std::int32_t *lo) const noexcept;
  void stored_columns(std::int32_t *lo) const noexcept;

  int n_ = 0, max_ = 0, w_ = 0;
  std::uint8_t range_events_ = 0;
  int pole_degree_ = 0, coefficient_exponent_bound_ = 0;
  std::size_t entries_ = 0, empty_entry_ = 0;
  std::size_t dropped_steps_ = 0, dropped_strips_ = 0;
  bool exceeded_limit_ = false;
  Record<BasicPlanStep<T>> steps_;
  BasicStripRecord<T> strips_;
};

using Plan = BasicPlan<double>;

} // namespace srx::detail

#endif
