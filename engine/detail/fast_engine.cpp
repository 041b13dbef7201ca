#include "detail/fast_engine.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "detail/block_args.h"
#include "detail/degree_sums.h"
#include "detail/partition_directory.h"
#include "detail/storage_limit.h"
#include "detail/variable_tables.h"

namespace srx::detail {

namespace {

// Rows per block where the rows and the budget allow it. Wider blocks spread the cost of
// reading each plan step over more rows, narrower ones keep the block's tables closer to the
// core. With a shorter step's columns in registers, a chunk of 32 lanes covers the commonest
// rows (one or two columns) at n <= 5, and 32 was the fastest there; from n = 6 the rows are
// longer, chunks narrower, the tables larger, and 16 was the fastest (bench/README.md).
std::size_t preferred_lanes(int n) noexcept { return n <= 5 ? 32 : 16; }
constexpr std::size_t vector_width = 4;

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
                               std::size_t nrows_hint, BlockChecks checks) noexcept {
  plan_ = &plan;
  xs_ = &xs;
  if (lanes == 0) lanes = choose_block_rows(plan.n(), plan.max(), plan.w(), nrows_hint);
  if (lanes == 0) return Status::too_large;
  TableShape shape;
  if (!shape.compute(plan.n(), plan.max(), plan.w())) return Status::too_large;
  // The compact Jack table (never larger than the full one doubles_per_lane counts), the
  // power table, prefixes, prodx*prody, chain factors and accumulators.
  // With checks, one check value per lane after the accumulators, and with magnitudes their
  // MAX+1 sums after it.
  const std::size_t top = static_cast<std::size_t>(plan.max()) + 1;
  std::size_t per_lane = 0, all = 0;
  if (!checked_add(plan.entries(), shape.power, per_lane) ||
      !checked_add(per_lane, shape.prefix + 2 + top, per_lane) ||
      (checks != BlockChecks::none && !checked_add(per_lane, 1, per_lane)) ||
      (checks == BlockChecks::flags_and_magnitudes && !checked_add(per_lane, top, per_lane)) ||
      !checked_mul(per_lane, lanes, all))
    return Status::too_large;
  if (checks == BlockChecks::flags_and_magnitudes && !row_scratch_.allocate(2 * top))
    return Status::out_of_memory;
  checks_ = checks;
  // Eight doubles more, so that the tables can start on a cache line.
  if (!checked_add(all, 8, all) || !store_.allocate(all)) return Status::out_of_memory;
  const auto address = reinterpret_cast<std::uintptr_t>(store_.data());
  base_ = store_.data() + ((64 - address % 64) % 64) / sizeof(double);
  lanes_ = lanes;
  jack_ = plan.entries();
  power_ = shape.power;
  prefix_ = shape.prefix;
  isa_ = resolve_isa(isa, lanes);
  return Status::ok;
}

// Fills the block's tables from `count` rows (count <= lanes); the remaining lanes repeat the
// last row and are never read back.
void BlockEvaluator::load_block(const double *const *rows, std::size_t count) noexcept {
  const std::size_t B = lanes_;
  const std::size_t n = static_cast<std::size_t>(plan_->n());
  const std::size_t top = static_cast<std::size_t>(plan_->max()) + 1;
  const std::size_t empty = plan_->empty_entry();
  double *S = base_;
  double *pw = S + jack_ * B;
  double *prod = pw + power_ * B;
  double *pxy = prod + prefix_ * B;
  double *cc = pxy + B;
  double *acc = cc + B;
  std::memset(S, 0, jack_ * B * sizeof(double));
  std::memset(acc, 0, top * B * sizeof(double));
  double *chk = acc + top * B;
  if (checks_ != BlockChecks::none) std::memset(chk, 0, B * sizeof(double));
  double *mag = chk + B;
  if (checks_ == BlockChecks::flags_and_magnitudes) std::memset(mag, 0, top * B * sizeof(double));
  // pw(m, e) = entry e*(n+1) + m (block_args.h)
  const std::size_t pstep = (n + 1) * B;
  for (std::size_t r = 0; r < B; ++r) {
    const double *v = rows[r < count ? r : count - 1];
    prod[1 * B + r] = v[0];
    for (std::size_t m = 2; m <= n; ++m) prod[m * B + r] = v[m - 1] * prod[(m - 1) * B + r];
    for (std::size_t m = 1; m <= n; ++m) {
      double *col = pw + m * B + r;
      col[1 * pstep] = 1.0;
      for (std::size_t e = 2; e <= top; ++e) col[e * pstep] = v[m - 1] * col[(e - 1) * pstep];
    }
    for (std::size_t m = 1; m <= n; ++m) S[(empty + m - 1) * B + r] = 1.0;
    pxy[r] = prod[n * B + r] * xs_->prodx_n;
    cc[r] = 1.0;
    acc[r] = xs_->firstfac;
    if (checks_ == BlockChecks::flags_and_magnitudes) mag[r] = std::fabs(xs_->firstfac);
  }
}

void BlockEvaluator::replay() noexcept {
  const std::size_t B = lanes_;
  double *S = base_;
  BlockArgs a{};
  a.steps = plan_->steps().data();
  a.nsteps = plan_->steps().size();
  a.strip_beta = plan_->strips().beta.data();
  a.strip_code = plan_->strips().code.data();
  a.src_bits = plan_->strips().src_bits;
  a.sx = xs_->sx.data();
  a.firstfac = xs_->firstfac;
  a.n = plan_->n();
  a.max = plan_->max();
  a.lanes = B;
  a.S = S;
  a.pw = S + jack_ * B;
  a.prod = a.pw + power_ * B;
  a.pxy = a.prod + prefix_ * B;
  a.cc = S + (jack_ + power_ + prefix_ + 1) * B;
  a.acc = a.cc + B;
  const std::size_t top = static_cast<std::size_t>(plan_->max()) + 1;
  a.chk = checks_ != BlockChecks::none ? a.acc + top * B : nullptr;
  a.abs_acc = checks_ == BlockChecks::flags_and_magnitudes ? a.acc + (top + 1) * B : nullptr;
  switch (isa_) {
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
  const double *acc = base_ + (jack_ + power_ + prefix_ + 2) * B;
  const double *chk = acc + top * B;
  const double *mag = chk + B;
  for (std::size_t done = 0; done < count; done += B) {
    const std::size_t here = count - done < B ? count - done : B;
    load_block(rows + first + done, here);
    replay();
    for (std::size_t r = 0; r < here; ++r) {
      const std::uint8_t flag =
          checks_ != BlockChecks::none && std::isnan(chk[r]) ? range_capped : 0;
      if (flags != nullptr && checks_ != BlockChecks::none) flags[done + r] = flag;
      if (consumer != nullptr && checks_ == BlockChecks::flags_and_magnitudes) {
        double *c = row_scratch_.data();
        for (std::size_t k = 0; k < top; ++k) {
          c[k] = acc[k * B + r];
          c[top + k] = mag[k * B + r];
        }
        consumer->row(consumer->context, first + done + r, c, c + top, flag);
      }
      if (coef != nullptr) {
        double *out = coef + (done + r) * top;
        for (std::size_t k = 0; k < top; ++k) out[k] = acc[k * B + r];
      }
      if (values != nullptr) {
        // The accumulators added in increasing degree, as sum_by_degree does.
        double res = 0.0;
        for (std::size_t k = 0; k < top; ++k) res = acc[k * B + r] + res;
        values[done + r] = res;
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
// once it is recorded; fast_degree_sums checks it then).
bool fast_working_bytes(const Request &r, std::size_t lanes, std::size_t &bytes) noexcept {
  int w = 0;
  if (!directory_size(r.max, r.n, w)) return false;
  if (lanes == 0) lanes = choose_block_rows(r.n, r.max, w, static_cast<std::size_t>(r.nrows));
  std::size_t jack = 0;
  return lanes != 0 && unpruned_entries(r.max, r.n, w, jack) && call_bytes(r, w, lanes, jack, bytes);
}

Status fast_degree_sums(const Request &r, double *coef, const FastOptions &options) noexcept {
  // Storage that exceeds the cap is refused before anything is recorded or filled, with the
  // tables an unpruned plan needs; the plan is recorded within what is left beside the
  // tables, and once it is known, the whole call with the plan's own tables is checked again.
  int w = 0;
  if (!directory_size(r.max, r.n, w)) return Status::too_large;
  const std::size_t lanes =
      options.block_rows != 0
          ? options.block_rows
          : choose_block_rows(r.n, r.max, w, static_cast<std::size_t>(r.nrows));
  std::size_t known = 0, fixed = 0;
  if (lanes == 0 || !fast_working_bytes(r, lanes, known) || !within_storage_cap(known) ||
      !call_bytes(r, w, lanes, 0, fixed))
    return Status::too_large;
  Plan plan;
  if (Status s = plan.build(r, working_storage_cap() - fixed); s != Status::ok) return s;
  std::size_t whole = 0;
  if (!call_bytes(r, w, lanes, plan.entries(), whole) ||
      !checked_add(whole, plan.bytes(), whole) || !within_storage_cap(whole))
    return Status::too_large;
  XSide xs;
  if (Status s = xs.compute(plan, r.x); s != Status::ok) return s;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  if (nrows == 0) return Status::ok;
  BlockEvaluator ev;
  if (Status s = ev.prepare(plan, xs, lanes, options.isa, nrows); s != Status::ok) return s;
  ev.evaluate(r.rows, 0, nrows, coef, nullptr);
  return Status::ok;
}

} // namespace srx::detail
