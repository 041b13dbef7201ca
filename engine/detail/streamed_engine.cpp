/*
 * Evaluates the series for many rows of Y by recording the walk over the partitions as short
 * segments of steps, then replaying each on x and on the blocks in use. prepare must succeed
 * first, since it reserves the buffers the other methods fill. evaluate cuts the rows into groups
 * of lanes * blocks, and run_group repeats the whole walk for each group with a SegmentRecorder as
 * visitor. The recorder writes straight into the worker's buffers and calls flush when they are
 * full; the tables keep their entries between flushes, so later segments can read what earlier
 * ones made.
 */
#include "detail/streamed_engine.h"

#include <cmath>

#include "detail/partition_directory.h"

namespace srx::detail {

namespace {

// A segment is replayed when it holds this many steps or strips.
constexpr std::size_t segment_steps = 4096;
constexpr std::size_t segment_strips = 32768;

// Bits that hold every value 0 .. top.
int bits_for(std::uint64_t top) noexcept {
  int b = 0;
  while (b < 64 && (top >> b) != 0) ++b;
  return b;
}

// Jack entries per lane and the entry of S(1, 1) in the stream's layout.
bool stream_table(const Request &r, int w, bool full, std::size_t &jack,
                  std::size_t &empty) noexcept {
  const auto un = static_cast<std::size_t>(r.n);
  if (full) {
    empty = un;
    return checked_mul(static_cast<std::size_t>(w) + 1, un, jack);
  }
  // Entries 0 .. n-1 are the zero row that entry() returns for a partition without a row, so the
  // empty partition's row starts at n here too.
  empty = un;
  return unpruned_entries(r.max, r.n, w, jack) && checked_add(jack, un, jack);
}

bool code_fits(std::size_t jack, int max, int &entry_bits) noexcept {
  // A strip code holds the table entry in the low entry_bits and slm above it: jack = 1000 and max
  // = 30 take 10 + 5 = 15 bits. Since max + 1 takes at least one bit, accepted entries fit 31
  // bits, which the casts to int32_t in the recorder need.
  entry_bits = bits_for(jack == 0 ? 0 : jack - 1);
  return entry_bits + bits_for(static_cast<std::uint64_t>(max) + 1) <= 32;
}

} // namespace

// By the inequality of arithmetic and geometric means: with h parts, sum_k k (d_k + 1) is at
// most T = MAX + h(h+1)/2, so prod (d_k + 1) = prod k (d_k + 1) / h! <= (T/h)^h / h!.
bool strips_per_partition_bound(int max, int n, int w, std::size_t &bound) noexcept {
  // Logarithms keep the powers from overflowing. h stops at n - 1 because a step of full length
  // records no strips. For max = 4 and n = 3, h = 1 gives 5 and h = 2 gives 3.5^2 / 2 = 6.125, so
  // b is 7 + 1 = 8.
  double best = 0.0;
  const int top = n - 1 < max ? n - 1 : max;
  for (int h = 1; h <= top; ++h) {
    const double t = static_cast<double>(max) + 0.5 * h * (h + 1.0);
    const double log_bound = h * std::log(t / h) - std::lgamma(h + 1.0);
    if (log_bound > best) best = log_bound;
  }
  const double b = std::ceil(std::exp(best) * (1.0 + 1e-9)) + 1.0;
  // The comparison is made in double before the cast, so a b too large for size_t takes w and is
  // never converted.
  bound = b >= static_cast<double>(w) ? static_cast<std::size_t>(w) : static_cast<std::size_t>(b);
  return true;
}

bool stream_bytes(const Request &r, const StreamShape &shape, std::size_t &bytes) noexcept {
  int w = 0, entry_bits = 0;
  std::size_t jack = 0, empty = 0, xd = 0, bound = 0, block = 0, seg = 0, all = 0, dir = 0;
  BlockLayout layout;
  if (!directory_size(r.max, r.n, w) || !stream_table(r, w, shape.full_layout, jack, empty) ||
      !code_fits(jack, r.max, entry_bits) || !layout.compute(r.n, r.max, jack, shape.lanes) ||
      !BlockStore::bytes(layout, shape.blocks, block) || !XTables::doubles(r.n, r.max, jack, xd) ||
      !checked_mul(xd, sizeof(double), xd) || !strips_per_partition_bound(r.max, r.n, w, bound))
    return false;
  // The segment (steps, their values of x, strips), the directory, and the row offsets and
  // parts of the compact layout.
  seg = segment_steps * (sizeof(PlanStep) + sizeof(double)) +
        (segment_strips + bound) * (sizeof(double) + sizeof(std::uint32_t));
  const std::size_t per_number = sizeof(int) * (shape.full_layout ? 1 : 3);
  return checked_mul(static_cast<std::size_t>(w) + 1, per_number, dir) &&
         checked_add(block, xd, all) && checked_add(all, seg, all) &&
         checked_add(all, dir, bytes);
}

// The visitor of a stream: records each step with its table references already placed in
// the layout, and hands the segment to the worker when it is full.
class SegmentRecorder {
public:
  SegmentRecorder(StreamWorker &worker) noexcept
      : k_(worker), n_(worker.series_.n), full_(worker.shape_.full_layout),
        next_(2 * static_cast<std::size_t>(worker.series_.n)) {}

  bool halted() const noexcept { return irregular_; }
  bool irregular() const noexcept { return irregular_; }

  void formed(const int *, int, int, int) noexcept {}

  // Opens a step that strip() extends and shorter_term() closes. The compact layout stores only
  // columns h .. n, so with n = 4 and h = 3 the row takes 2 entries; later entry() calls for this
  // partition go by the off_ and parts_ set here.
  void first_column(int w, int h, int nmu, double cctmp) noexcept {
    std::int32_t dst = 0;
    if (full_) {
      dst = static_cast<std::int32_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(n_) +
                                      static_cast<std::size_t>(h) - 1);
    } else {
      k_.off_[static_cast<std::size_t>(w)] = static_cast<std::int32_t>(next_);
      k_.parts_[static_cast<std::size_t>(w)] = h;
      dst = static_cast<std::int32_t>(next_);
      next_ += static_cast<std::size_t>(n_ + 1 - h);
    }
    current_ = PlanStep{h, 0, dst, entry(nmu, h), 0, PlanStep::in_registers, cctmp, 0.0};
  }

  void strip(int, int h, int nmu, double beta, int slm) noexcept {
    const std::int32_t e = entry(nmu, h);
    const std::uint32_t code =
        static_cast<std::uint32_t>(e) | static_cast<std::uint32_t>(slm) << k_.entry_bits_;
    // Room for the strips of one partition was reserved (strips_per_partition_bound).
    k_.strips_.beta.push(beta);
    k_.strips_.code.push(code);
    current_.nstrips += 1;
    // The strips read entries e .. e + n-h-1 and write dst + 1 .. dst + n-h.
    const std::int32_t width = n_ - h;
    // The ranges meet when e = 13, dst = 10 and width = 3: reads 13 .. 15, writes 11 .. 13. The
    // test also counts dst itself, and one such strip sets the mode of the whole step.
    if (e <= current_.dst + width && current_.dst <= e + width - 1)
      current_.mode = PlanStep::in_memory;
  }

  void empty_strip(int, int) noexcept {}

  void shorter_term(int, int sl, double z) noexcept {
    current_.sl = sl;
    current_.z = z;
    push(current_);
  }

  void restart_chain() noexcept {}

  void full_length_term(int nmu, double tsq, int sl, double z) noexcept {
    push(PlanStep{n_, sl, 0, entry(nmu, n_), 0, PlanStep::in_registers, tsq, z});
  }

private:
  void push(const PlanStep &s) noexcept {
    k_.steps_.push(s);
    if (k_.steps_.size() >= k_.step_room_ || k_.strips_.beta.size() >= k_.strip_flush_) k_.flush();
  }

  // The entry of S(N, c).
  std::int32_t entry(int N, int c) noexcept {
    const auto un = static_cast<std::size_t>(n_);
    if (full_)
      return static_cast<std::int32_t>(static_cast<std::size_t>(N) * un +
                                       static_cast<std::size_t>(c) - 1);
    const std::int32_t off = k_.off_[static_cast<std::size_t>(N)];
    if (off < 0) return c - 1; // the zero row
    const std::int32_t first = k_.parts_[static_cast<std::size_t>(N)];
    // Columns below the first stored one have no entry in the compact layout. The flag makes
    // halted() true and run_group then gives up the group's results, so the 0 returned never
    // reaches an answer.
    if (c < first) {
      irregular_ = true;
      return 0;
    }
    return off + (c - first);
  }

  StreamWorker &k_;
  int n_;
  bool full_;
  std::size_t next_;
  PlanStep current_{};
  bool irregular_ = false;
};

Status StreamWorker::prepare(const Request &series, const StreamShape &shape, Isa isa) noexcept {
  series_ = series;
  shape_ = shape;
  if (!directory_size(series.max, series.n, w_) ||
      !stream_table(series, w_, shape.full_layout, jack_, empty_) ||
      !code_fits(jack_, series.max, entry_bits_))
    return Status::too_large;
  std::size_t bound = 0;
  BlockLayout layout;
  if (!strips_per_partition_bound(series.max, series.n, w_, bound) ||
      !layout.compute(series.n, series.max, jack_, shape.lanes))
    return Status::too_large;
  step_room_ = segment_steps;
  strip_flush_ = segment_strips;
  strips_.src_bits = entry_bits_;
  const std::size_t numbers = static_cast<std::size_t>(w_) + 1;
  // The recorder's pushes report no failure, so the room is taken here. The strip arrays need
  // bound entries beyond the flush mark because a step may begin with 32767 strips stored and add
  // up to bound more.
  if (!store_.allocate(layout, shape.blocks) || !steps_.reserve_exactly(segment_steps) ||
      !strips_.beta.reserve_exactly(segment_strips + bound) ||
      !strips_.code.reserve_exactly(segment_strips + bound) || !sx_.allocate(segment_steps) ||
      (!shape.full_layout && (!off_.allocate(numbers) || !parts_.allocate(numbers))))
    return Status::out_of_memory;
  isa_ = resolve_isa(isa, shape.lanes);
  return Status::ok;
}

void StreamWorker::flush() noexcept {
  const std::size_t nsteps = steps_.size();
  if (nsteps == 0) return;
  // x goes first: its replay fills sx_, one value per step, which each block then reads.
  xt_.replay(steps_.data(), nsteps, strips_.beta.data(), strips_.code.data(), entry_bits_,
             sx_.data());
  for (std::size_t b = 0; b < blocks_used_; ++b) {
    BlockArgs a = store_.block(b).args(xt_.firstfac);
    a.steps = steps_.data();
    a.nsteps = nsteps;
    a.strip_beta = strips_.beta.data();
    a.strip_code = strips_.code.data();
    a.src_bits = entry_bits_;
    a.sx = sx_.data();
    switch (isa_) {
    case Isa::avx2: replay_block_avx2(a); break;
    case Isa::sse2: replay_block_sse2(a); break;
    default: replay_block_scalar(a); break;
    }
  }
  steps_.clear();
  strips_.beta.clear();
  strips_.code.clear();
}

Status StreamWorker::run_group(const double *x, const double *const *rows, std::size_t count,
                               double *coef, double *values, bool &irregular) noexcept {
  const std::size_t B = shape_.lanes;
  if (Status s = xt_.prepare(series_.n, series_.max, jack_, empty_, x); s != Status::ok) return s;
  // Rounded up: 10 rows in lanes of 4 take 3 blocks, the last loaded with 2 rows.
  blocks_used_ = (count + B - 1) / B;
  for (std::size_t b = 0; b < blocks_used_; ++b) {
    const std::size_t first = b * B;
    store_.block(b).load(rows + first, count - first < B ? count - first : B, empty_,
                         xt_.firstfac, xt_.prodx_n);
  }
  if (!shape_.full_layout) {
    // Offsets left by the previous group would make entry() accept a partition before this walk
    // has placed its row. Number 0 keeps -1 and so reads as the zero row.
    for (std::size_t N = 0; N < off_.size(); ++N) off_[N] = -1;
    off_[1] = static_cast<std::int32_t>(empty_);
    parts_[1] = 1;
  }
  steps_.clear();
  strips_.beta.clear();
  strips_.code.clear();
  if (!traversal_.prepare(series_, w_)) return Status::out_of_memory;
  SegmentRecorder recorder(*this);
  traversal_.run(recorder);
  if (recorder.irregular()) {
    irregular = true;
    return Status::ok;
  }
  // Steps recorded since the last full segment are still waiting and must be replayed before
  // read_out.
  flush();
  const std::size_t stride = static_cast<std::size_t>(series_.max) + 1;
  for (std::size_t b = 0; b < blocks_used_; ++b) {
    const std::size_t first = b * B;
    store_.block(b).read_out(count - first < B ? count - first : B,
                             coef != nullptr ? coef + first * stride : nullptr,
                             values != nullptr ? values + first : nullptr);
  }
  return Status::ok;
}

Status StreamWorker::evaluate(const double *x, const double *const *rows, std::size_t count,
                              double *coef, double *values, bool &irregular) noexcept {
  irregular = false;
  const std::size_t group = shape_.lanes * shape_.blocks;
  const std::size_t stride = static_cast<std::size_t>(series_.max) + 1;
  for (std::size_t done = 0; done < count; done += group) {
    const std::size_t here = count - done < group ? count - done : group;
    const Status s = run_group(x, rows + done, here, coef != nullptr ? coef + done * stride : nullptr,
                               values != nullptr ? values + done : nullptr, irregular);
    // irregular comes back with Status::ok, so a caller must look at both. Groups finished earlier
    // have already written their coef and values.
    if (s != Status::ok || irregular) return s;
  }
  return Status::ok;
}

} // namespace srx::detail
