#include "detail/run/streamed_engine.h"

#include "detail/run/parallel_for.h"
#include "detail/series/partition_directory.h"

namespace srx::detail {

namespace {

// A segment is replayed when it holds this many steps or strips (or the whole traversal, if
// that is less). Each replay takes every block of the group through the segment, so each
// segment boundary costs a reload of every block from memory: long segments (about 4.5 MB)
// keep that small against the arithmetic.
constexpr std::size_t most_segment_steps = std::size_t{1} << 15;
constexpr std::size_t most_segment_strips = std::size_t{1} << 18;

std::size_t segment_steps(const SeriesSizes &z) noexcept {
  return z.counted && z.plan_steps + 1 < static_cast<double>(most_segment_steps)
             ? static_cast<std::size_t>(z.plan_steps) + 1
             : most_segment_steps;
}
std::size_t segment_strips(const SeriesSizes &z) noexcept {
  return z.counted && z.plan_strips + 1 < static_cast<double>(most_segment_strips)
             ? static_cast<std::size_t>(z.plan_strips) + 1
             : most_segment_strips;
}

// Bits that hold every value 0 .. top.
int bits_for(std::uint64_t top) noexcept {
  int b = 0;
  while (b < 64 && (top >> b) != 0) ++b;
  return b;
}

// Jack entries per lane in the stream's layout.
bool stream_table(const SeriesSizes &z, bool full, std::size_t &jack) noexcept {
  if (full) return checked_mul(static_cast<std::size_t>(z.w) + 1, static_cast<std::size_t>(z.n), jack);
  jack = z.unpruned;
  return true;
}

bool code_fits(std::size_t jack, int max, int &entry_bits) noexcept {
  entry_bits = bits_for(jack == 0 ? 0 : jack - 1);
  return entry_bits + bits_for(static_cast<std::uint64_t>(max) + 1) <= 32;
}

// The segment: steps with their values of x, strips (room for a whole partition beyond the
// flush mark).
std::size_t segment_bytes(const SeriesSizes &z) noexcept {
  return segment_steps(z) * sizeof(PlanStep) +
         (segment_strips(z) + z.strip_bound) * (sizeof(double) + sizeof(std::uint32_t));
}

// The values of x's table every step reads, kept for the whole traversal when its steps are
// counted: they are the same for every group of rows, so x's table is made once per call.
// Otherwise those of one segment, and x's table is made again for each group.
std::size_t x_values(const SeriesSizes &z) noexcept {
  return z.counted ? static_cast<std::size_t>(z.plan_steps) + 1 : segment_steps(z);
}

} // namespace

bool stream_bytes(const SeriesSizes &z, const StreamShape &shape, std::size_t &bytes) noexcept {
  std::size_t jack = 0, xd = 0, block = 0, all = 0, dir = 0;
  BlockLayout layout;
  layout.checks = shape.checks;
  if (!stream_table(z, shape.full_layout, jack) || !layout.compute(z.n, z.max, jack, shape.lanes) ||
      !BlockStore::bytes(layout, shape.blocks, block) || !XTables::doubles(z.n, z.max, jack, xd) ||
      !checked_mul(xd, sizeof(double), xd))
    return false;
  // The directory, the row offsets and first columns of the compact layout, the traversal's
  // scratch (eleven arrays of n + 1) and a counting table of MAX + 2 entries.
  const std::size_t per_number = sizeof(int) * (shape.full_layout ? 1 : 3);
  std::size_t scratch = 0, counting = 0;
  // With magnitudes, one row's sums and sums of |terms| are gathered for the consumer.
  if (shape.checks == BlockChecks::flags_and_magnitudes)
    all = 2 * (static_cast<std::size_t>(z.max) + 1) * sizeof(double);
  return checked_mul(static_cast<std::size_t>(z.w) + 1, per_number, dir) &&
         checked_mul(static_cast<std::size_t>(z.n) + 1, 11 * sizeof(double), scratch) &&
         checked_mul(static_cast<std::size_t>(z.max) + 2, sizeof(std::int64_t), counting) &&
         checked_add(all, block, all) && checked_add(all, xd, all) &&
         checked_add(all, segment_bytes(z), all) &&
         checked_add(all, x_values(z) * sizeof(double), all) &&
         checked_add(all, dir, all) && checked_add(all, scratch, all) &&
         checked_add(all, counting, bytes);
}

// The visitor of a stream: records each step with its table references already placed in
// the layout, and hands the segment to the worker when it is full.
class SegmentRecorder {
public:
  explicit SegmentRecorder(StreamWorker &worker) noexcept
      : k_(worker), n_(worker.series_.n), full_(worker.shape_.full_layout) {}

  bool halted() const noexcept { return irregular_ || k_.failed_; }
  bool irregular() const noexcept { return irregular_; }

  void formed(const int *, int, int, int) noexcept {}

  void first_column(int w, int h, int nmu, double cctmp) noexcept {
    // The row of kappa holds columns h .. n: in the compact layout only if its number was
    // laid out for h parts.
    if (!full_ && k_.first_[static_cast<std::size_t>(w)] != h) irregular_ = true;
    current_ = PlanStep{h, 0, entry(w, h), entry(nmu, h), 0, PlanStep::in_registers, cctmp, 0.0};
  }

  void strip(int, int h, int nmu, double beta, int slm) noexcept {
    const std::int32_t e = entry(nmu, h);
    const std::uint32_t code =
        static_cast<std::uint32_t>(e) | static_cast<std::uint32_t>(slm) << k_.entry_bits_;
    // Room for the strips of one partition was reserved (SeriesSizes::strip_bound).
    k_.strips_.beta.push(beta);
    k_.strips_.code.push(code);
    current_.nstrips += 1;
    // The strips read entries e .. e + n-h-1 and write dst + 1 .. dst + n-h.
    if (strips_overlap_row(e, current_.dst, n_ - h)) current_.mode = PlanStep::in_memory;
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
    const std::int32_t first = k_.first_[static_cast<std::size_t>(N)];
    if (N < 1 || c < first) {
      irregular_ = true;
      return 0;
    }
    return k_.off_[static_cast<std::size_t>(N)] + (c - first);
  }

  StreamWorker &k_;
  int n_;
  bool full_;
  PlanStep current_{};
  bool irregular_ = false;
};

Status StreamWorker::prepare(const Request &series, const SeriesSizes &sizes,
                             const StreamShape &shape, Isa isa, bool unit_prefactor,
                             const std::atomic<bool> *cancel) noexcept {
  series_ = series;
  shape_ = shape;
  w_ = sizes.w;
  unit_prefactor_ = unit_prefactor;
  cancel_ = cancel;
  BlockLayout layout;
  layout.checks = shape.checks;
  if (!stream_table(sizes, shape.full_layout, jack_) ||
      !code_fits(jack_, series.max, entry_bits_) ||
      !layout.compute(series.n, series.max, jack_, shape.lanes))
    return Status::too_large;
  step_room_ = segment_steps(sizes);
  keep_x_ = sizes.counted;
  strip_flush_ = segment_strips(sizes);
  strips_.src_bits = entry_bits_;
  const std::size_t numbers = static_cast<std::size_t>(w_) + 1;
  const std::size_t strip_room = strip_flush_ + sizes.strip_bound;
  if (!store_.allocate(layout, shape.blocks) || !steps_.reserve_exactly(step_room_) ||
      !strips_.beta.reserve_exactly(strip_room) || !strips_.code.reserve_exactly(strip_room) ||
      !sx_.allocate(x_values(sizes)) ||
      (!shape.full_layout && (!off_.allocate(numbers) || !first_.allocate(numbers))) ||
      (shape.checks == BlockChecks::flags_and_magnitudes &&
       !row_scratch_.allocate(2 * (static_cast<std::size_t>(series.max) + 1))))
    return Status::out_of_memory;
  if (shape.full_layout) {
    empty_ = static_cast<std::size_t>(series.n); // S(1, 1) = entry 1*n + 0
  } else {
    // The plan's layout of an unpruned traversal: rows in increasing number, the row of N
    // holding columns first(N) = parts(N) .. n (the empty partition: 1 .. n).
    if (!stored_partition_parts(series.max, series.n, w_, first_.data()))
      return Status::out_of_memory;
    for (std::size_t N = 1; N < numbers; ++N)
      if (first_[N] == 0) first_[N] = 1;
    first_[0] = series.n + 1; // never a row
    std::size_t entries = 0;
    if (!lay_out_rows(first_.data(), numbers, series.n, off_.data(), entries))
      return Status::too_large;
    empty_ = static_cast<std::size_t>(off_[1]);
  }
  isa_ = resolve_isa(isa, shape.lanes);
  return Status::ok;
}

void StreamWorker::flush() noexcept {
  const std::size_t nsteps = steps_.size();
  if (nsteps == 0) return;
  // A call asked to stop ends here: the traversal halts (failed_), nothing more is replayed.
  if (cancel_requested(cancel_)) {
    cancelled_ = failed_ = true;
    return;
  }
  // A pruned traversal has fewer steps than an unpruned one, never more.
  if (!keep_x_) step_base_ = 0;
  if (step_base_ + nsteps > sx_.size()) {
    failed_ = true;
    return;
  }
  double *sx = sx_.data() + step_base_;
  if (!x_done_)
    xt_.replay(steps_.data(), nsteps, strips_.beta.data(), strips_.code.data(), entry_bits_, sx);
  step_base_ += nsteps;
  for (std::size_t b = 0; b < blocks_used_; ++b) {
    BlockArgs a = store_.block(b).args(xt_.firstfac);
    a.steps = steps_.data();
    a.nsteps = nsteps;
    a.strip_beta = strips_.beta.data();
    a.strip_code = strips_.code.data();
    a.src_bits = entry_bits_;
    a.sx = sx;
    replay_block(isa_, a);
  }
  steps_.clear();
  strips_.beta.clear();
  strips_.code.clear();
}

Status StreamWorker::run_group(const double *x, const double *const *rows, std::size_t count,
                               const StreamOutputs &out, bool &irregular) noexcept {
  const std::size_t B = shape_.lanes;
  if (!x_done_) {
    if (Status s = xt_.prepare(series_.n, series_.max, jack_, empty_, x); s != Status::ok)
      return s;
    if (unit_prefactor_) xt_.firstfac = 1.0;
  }
  step_base_ = 0;
  blocks_used_ = (count + B - 1) / B;
  for (std::size_t b = 0; b < blocks_used_; ++b) {
    const std::size_t first = b * B;
    store_.block(b).load(rows + first, count - first < B ? count - first : B, empty_,
                         xt_.firstfac, xt_.prodx_n);
  }
  steps_.clear();
  strips_.beta.clear();
  strips_.code.clear();
  if (!traversal_.prepare(series_, w_)) return Status::out_of_memory;
  SegmentRecorder recorder(*this);
  traversal_.run(recorder);
  if (failed_) return cancelled_ ? Status::cancelled : Status::too_large;
  if (recorder.irregular()) {
    irregular = true;
    return Status::ok;
  }
  flush();
  if (failed_) return cancelled_ ? Status::cancelled : Status::too_large;
  x_done_ = keep_x_;
  const std::size_t stride = static_cast<std::size_t>(series_.max) + 1;
  for (std::size_t b = 0; b < blocks_used_; ++b) {
    const std::size_t first = b * B;
    const std::size_t here = count - first < B ? count - first : B;
    const BlockView block = store_.block(b);
    block.read_out(here, out.coef != nullptr ? out.coef + first * stride : nullptr,
                   out.values != nullptr ? out.values + first : nullptr);
    if (shape_.checks == BlockChecks::none) continue;
    for (std::size_t r = 0; r < here; ++r) {
      const std::uint8_t flag = block.flag(r);
      if (out.flags != nullptr) out.flags[first + r] = flag;
      if (out.consumer != nullptr && shape_.checks == BlockChecks::flags_and_magnitudes) {
        double *c = row_scratch_.data();
        block.gather(r, c);
        out.consumer->row(out.consumer->context, out.first_index + first + r, c, c + stride, flag);
      }
    }
  }
  return Status::ok;
}

Status StreamWorker::evaluate(const double *x, const double *const *rows, std::size_t count,
                              const StreamOutputs &out, bool &irregular, bool same_x) noexcept {
  irregular = false;
  if (!same_x) x_done_ = false;
  failed_ = cancelled_ = false;
  // Groups of equal rows: as few groups as the shape allows, as small as they can then be.
  std::size_t group = shape_.lanes * shape_.blocks;
  if (count > 0) {
    const std::size_t groups = (count + group - 1) / group;
    group = (count + groups - 1) / groups;
  }
  const std::size_t stride = static_cast<std::size_t>(series_.max) + 1;
  for (std::size_t done = 0; done < count; done += group) {
    const std::size_t here = count - done < group ? count - done : group;
    StreamOutputs part = out;
    part.coef = out.coef != nullptr ? out.coef + done * stride : nullptr;
    part.values = out.values != nullptr ? out.values + done : nullptr;
    part.flags = out.flags != nullptr ? out.flags + done : nullptr;
    part.first_index = out.first_index + done;
    const Status s = run_group(x, rows + done, here, part, irregular);
    if (s != Status::ok || irregular) return s;
  }
  return Status::ok;
}

} // namespace srx::detail
