#include "detail/run/fast_engine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "detail/memory/cancel_flag.h"
#include "detail/plan/block_args.h"
#include "detail/run/degree_sums.h"
#include "detail/series/partition_directory.h"
#include "detail/memory/storage_limit.h"
#include "detail/run/streamed_engine.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

namespace {

// Rows per block where the rows and the budget allow it. Wider blocks spread the cost of
// reading each plan step over more rows, narrower ones keep the block's tables closer to the
// core. With a shorter step's columns in registers, a chunk of 32 lanes covers the commonest
// rows (one or two columns) at n <= 5, and 32 was the fastest there; from n = 6 the rows are
// longer, chunks narrower, the tables larger, and 16 was the fastest (bench/README.md).
std::size_t preferred_lanes(int n) noexcept { return n <= 5 ? 32 : 16; }

// A build without the AVX2 kernel (SERIX_NO_AVX2_KERNEL, for builds that cannot give one file
// its own instruction set) replays every block with SSE2; the bits are the same.
bool has_avx2() noexcept {
#if defined(SERIX_NO_AVX2_KERNEL)
  return false;
#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

} // namespace

bool doubles_per_lane(int n, int max, int w, std::size_t &count) noexcept {
  TableShape shape;
  if (!shape.compute(n, max, w)) return false;
  std::size_t c = 0;
  return checked_add(shape.jack, shape.power, c) && checked_add(c, shape.prefix, c) &&
         checked_add(c, 2, c) && checked_add(c, static_cast<std::size_t>(max) + 1, count);
}

std::size_t choose_block_rows(int n, int max, int w, std::size_t nrows) noexcept {
  std::size_t per_lane = 0;
  if (!doubles_per_lane(n, max, w, per_lane) || per_lane > static_cast<std::size_t>(-1) / 8)
    return 0;
  const std::size_t lane_bytes = per_lane * 8;
  std::size_t lanes = preferred_lanes(n);
  // Never more than the rows need, rounded up to the vector width.
  const std::size_t needed = nrows < 1 ? 1 : nrows;
  const std::size_t rounded = needed + (vector_width - needed % vector_width) % vector_width;
  if (lanes > rounded) lanes = rounded;
  // The budget bounds everything.
  std::size_t budget_lanes = block_budget_bytes / lane_bytes;
  if (budget_lanes >= vector_width) budget_lanes -= budget_lanes % vector_width;
  if (lanes > budget_lanes) lanes = budget_lanes;
  return lanes < 1 ? 1 : lanes;
}

Isa resolve_isa(Isa requested, std::size_t lanes) noexcept {
  const bool avx2_ok = lanes % 4 == 0 && has_avx2();
  const bool sse2_ok = lanes % 2 == 0;
  switch (requested) {
  case Isa::scalar: return Isa::scalar;
  case Isa::sse2: return sse2_ok ? Isa::sse2 : Isa::scalar;
  default: return avx2_ok ? Isa::avx2 : sse2_ok ? Isa::sse2 : Isa::scalar;
  }
}

Status BlockEvaluator::prepare(const Plan &plan, const XSide &xs, std::size_t lanes, Isa isa,
                               std::size_t nrows_hint, BlockChecks checks,
                               const std::atomic<bool> *cancel) noexcept {
  plan_ = &plan;
  xs_ = &xs;
  cancel_ = cancel;
  if (lanes == 0) lanes = choose_block_rows(plan.n(), plan.max(), plan.w(), nrows_hint);
  if (lanes == 0) return Status::too_large;
  // The compact Jack table (never larger than the full one doubles_per_lane counts), the
  // power table, prefixes, prodx*prody, chain factors and accumulators.
  BlockLayout layout;
  layout.checks = checks;
  if (!layout.compute(plan.n(), plan.max(), plan.entries(), lanes)) return Status::too_large;
  if (!store_.allocate(layout, 1)) return Status::out_of_memory;
  if (checks == BlockChecks::flags_and_magnitudes &&
      !row_scratch_.allocate(2 * (static_cast<std::size_t>(plan.max()) + 1)))
    return Status::out_of_memory;
  lanes_ = lanes;
  isa_ = resolve_isa(isa, lanes);
  return Status::ok;
}

// Steps of one piece of a replay that can be stopped: long enough that the pieces cost nothing
// against the arithmetic, short enough that a block of a large plan stops within milliseconds.
constexpr std::size_t stoppable_piece_steps = std::size_t{1} << 14;

void BlockEvaluator::replay() noexcept {
  BlockArgs a = store_.block(0).args(xs_->firstfac);
  const PlanStep *steps = plan_->steps().data();
  const std::size_t nsteps = plan_->steps().size();
  const StripRecord &strips = plan_->strips();
  a.src_bits = strips.src_bits;
  if (cancel_ == nullptr) {
    a.steps = steps;
    a.nsteps = nsteps;
    a.strip_beta = strips.beta.data();
    a.strip_code = strips.code.data();
    a.sx = xs_->sx.data();
    replay_block(isa_, a);
    return;
  }
  // Each piece starts at its first step's first strip: the strips of the shorter steps before
  // it that are applied (as the kernel counts them).
  const int n = plan_->n();
  std::size_t t = 0;
  for (std::size_t k = 0; k < nsteps && !cancel_requested(cancel_);) {
    const std::size_t end = nsteps - k < stoppable_piece_steps ? nsteps : k + stoppable_piece_steps;
    a.steps = steps + k;
    a.nsteps = end - k;
    a.strip_beta = strips.beta.data() + t;
    a.strip_code = strips.code.data() + t;
    a.sx = xs_->sx.data() + k;
    replay_block(isa_, a);
    for (; k < end; ++k)
      if (steps[k].h < n && steps[k].mode != PlanStep::cap_only)
        t += static_cast<std::size_t>(steps[k].nstrips);
  }
}

void replay_block(Isa isa, const BlockArgs &a) noexcept {
  switch (isa) {
#if !defined(SERIX_NO_AVX2_KERNEL)
  case Isa::avx2: replay_block_avx2(a); break;
#endif
  case Isa::sse2: replay_block_sse2(a); break;
  default: replay_block_scalar(a); break;
  }
}

void BlockEvaluator::evaluate(const double *const *rows, std::size_t first, std::size_t count,
                              double *coef, double *values, std::uint8_t *flags,
                              const RowConsumer *consumer) noexcept {
  const std::size_t B = lanes_;
  const std::size_t top = static_cast<std::size_t>(plan_->max()) + 1;
  const BlockView block = store_.block(0);
  const BlockChecks checks = store_.layout().checks;
  for (std::size_t done = 0; done < count; done += B) {
    const std::size_t here = count - done < B ? count - done : B;
    block.load(rows + first + done, here, plan_->empty_entry(), xs_->firstfac, xs_->prodx_n);
    replay();
    block.read_out(here, coef != nullptr ? coef + done * top : nullptr,
                   values != nullptr ? values + done : nullptr);
    if (checks == BlockChecks::none) continue;
    for (std::size_t r = 0; r < here; ++r) {
      const std::uint8_t flag = block.flag(r);
      if (flags != nullptr) flags[done + r] = flag;
      if (consumer != nullptr && checks == BlockChecks::flags_and_magnitudes) {
        double *c = row_scratch_.data();
        block.gather(r, c);
        consumer->row(consumer->context, first + done + r, c, c + top, flag);
      }
    }
  }
}

namespace {

// Whole-call bytes with a Jack table of `jack` entries per lane: the block for `lanes` rows
// plus one lane's worth for the tables of x (and the alignment slack), the directory of the
// recording and the accumulators. The plan comes on top.
bool call_bytes(const Request &r, int w, std::size_t lanes, std::size_t jack,
                std::size_t &bytes) noexcept {
  TableShape shape;
  std::size_t per_lane = 0, block = 0, acc = 0, dir = 0, all = 0;
  return shape.compute(r.n, r.max, w) && checked_add(jack, shape.power, per_lane) &&
         checked_add(per_lane, shape.prefix, per_lane) && checked_add(per_lane, 2, per_lane) &&
         checked_add(per_lane, static_cast<std::size_t>(r.max) + 1, per_lane) &&
         checked_add(lanes, 1, block) && checked_mul(per_lane, block, block) &&
         checked_add(block, 8, block) && checked_mul(block, sizeof(double), block) &&
         accumulator_count(r, acc) && checked_mul(acc, sizeof(double), acc) &&
         checked_mul(static_cast<std::size_t>(w) + 1, sizeof(int), dir) &&
         checked_add(block, acc, all) && checked_add(all, dir, bytes);
}

} // namespace

// With the compact Jack table of an unpruned plan (what a pruned plan needs is known only
// once it is recorded).
bool fast_working_bytes(const Request &r, std::size_t lanes, std::size_t &bytes) noexcept {
  int w = 0;
  if (!directory_size(r.max, r.n, w)) return false;
  if (lanes == 0) lanes = choose_block_rows(r.n, r.max, w, static_cast<std::size_t>(r.nrows));
  std::size_t jack = 0;
  return lanes != 0 && unpruned_entries(r.max, r.n, w, jack) && call_bytes(r, w, lanes, jack, bytes);
}

bool fast_working_bytes(const Request &r, const SeriesSizes &z, std::size_t lanes,
                        std::size_t &bytes) noexcept {
  if (lanes == 0) lanes = choose_block_rows(r.n, r.max, z.w, static_cast<std::size_t>(r.nrows));
  return lanes != 0 && call_bytes(r, z.w, lanes, z.unpruned, bytes);
}

bool fit_stream(const SeriesSizes &z, std::size_t lanes, std::size_t nrows, std::size_t held,
                std::size_t room, bool full_layout, StreamShape &shape,
                BlockChecks checks) noexcept {
  const std::size_t needed = nrows == 0 ? 1 : (nrows + lanes - 1) / lanes;
  shape = StreamShape{lanes, 1, full_layout, checks};
  std::size_t one = 0, two = 0;
  if (!stream_bytes(z, shape, one) || !checked_add(one, held, one) || one > room) return false;
  shape.blocks = 2;
  if (needed == 1 || !stream_bytes(z, shape, two) || two <= one) {
    shape.blocks = 1;
    return true;
  }
  // Each further block costs the same.
  const std::size_t per_block = two - one;
  std::size_t blocks = 1 + (room - one) / per_block;
  shape.blocks = blocks < needed ? blocks : needed;
  return true;
}

bool stream_by_choice(const SeriesSizes &z, std::size_t lanes, std::size_t nrows,
                      std::size_t held, std::size_t room, StreamShape &shape) noexcept {
  std::size_t lane = 0;
  if (!lane_doubles(z.n, z.max, z.unpruned, lane)) return false;
  const double tables = static_cast<double>(lane) * sizeof(double) * static_cast<double>(nrows);
  if (z.plan_bytes <= static_cast<double>(comfortable_group_bytes) || z.plan_bytes <= tables)
    return false;
  if (room > comfortable_group_bytes) room = comfortable_group_bytes;
  return fit_stream(z, lanes, nrows, held, room, false, shape);
}

bool smallest_call_bytes(const Request &r, std::size_t held, std::size_t &bytes) noexcept {
  SeriesSizes z;
  if (!z.compute(r.max, r.n)) return false;
  std::size_t stream = 0, acc = 0;
  const bool streamable = stream_bytes(z, StreamShape{1, 1, false}, stream) &&
                          accumulator_count(r, acc) && checked_mul(acc, sizeof(double), acc) &&
                          checked_add(stream, acc, stream) && checked_add(stream, held, stream);
  if (r.nrows <= 2) {
    std::size_t ref = 0;
    if (!reference_call_bytes(r, ref)) return false;
    if (checked_add(ref, held, ref) && (!streamable || ref < stream)) {
      bytes = ref;
      return true;
    }
  }
  bytes = stream;
  return streamable;
}

} // namespace srx::detail
