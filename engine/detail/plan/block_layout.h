// Where the tables of one block of rows lie in its storage (the lane-major layout of
// block_args.h), and the two things done to a block outside the kernel: filling it from its
// rows, and reading the accumulators back.
//
// From the block's base (a 64-byte boundary), in doubles:
//   S     [0, jack*B)                 the Jack table, `jack` entries
//   pw    [jack*B, ...)               power table, (n+1)*(MAX+2) entries (e*(n+1) + m)
//   prod  then                        prefix products, n+1 entries
//   pxy   then                        prody[n]*prodx[n], one entry
//   cc    then                        chain factor, one entry
//   acc   then                        accumulators, MAX+1 entries
// and, with checks (BlockChecks),
//   chk   then                        one check value per lane (NaN once a term product or
//                                     accumulator was infinite or NaN)
//   lost  then                        per lane, nonzero once a table, chain factor, term
//                                     product or term underflowed from nonzero factors
//   mag   then                        with magnitudes: the sums of |terms|, MAX+1 entries
#ifndef SERIX_DETAIL_BLOCK_LAYOUT_H
#define SERIX_DETAIL_BLOCK_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "detail/plan/block_args.h"

namespace srx::detail {

// What a block evaluation records beside the accumulators: nothing, the check of every term
// product and accumulator (a row flag, range_capped), or that and the sums of |terms|.
enum class BlockChecks { none, flags, flags_and_magnitudes };

struct BlockLayout {
  std::size_t lanes = 0, jack = 0, power = 0, prefix = 0, top = 0;
  int n = 0, max = 0;
  BlockChecks checks = BlockChecks::none; // set before compute

  // A layout of `lanes` lanes with a Jack table of `jack` entries. False on overflow.
  bool compute(int n_, int max_, std::size_t jack_, std::size_t lanes_) noexcept;

  // Entries of one lane (all tables together), and the doubles of the whole block rounded up
  // to a cache line so that consecutive blocks all start on one.
  std::size_t per_lane() const noexcept {
    return jack + power + prefix + 2 + top + (checks != BlockChecks::none ? 2 : 0) +
           (checks == BlockChecks::flags_and_magnitudes ? top : 0);
  }
  std::size_t doubles() const noexcept { return (per_lane() * lanes + 7) / 8 * 8; }

  std::size_t pw() const noexcept { return jack * lanes; }
  std::size_t prod() const noexcept { return pw() + power * lanes; }
  std::size_t pxy() const noexcept { return prod() + prefix * lanes; }
  std::size_t cc() const noexcept { return pxy() + lanes; }
  std::size_t acc() const noexcept { return cc() + lanes; }
  std::size_t chk() const noexcept { return acc() + top * lanes; }
  std::size_t lost() const noexcept { return chk() + lanes; }
  std::size_t mag() const noexcept { return lost() + lanes; }
};

// Doubles one lane needs with a Jack table of `jack` entries; false on overflow.
bool lane_doubles(int n, int max, std::size_t jack, std::size_t &count) noexcept;

// One block of a layout at `base` (64-byte aligned, layout.doubles() doubles).
struct BlockView {
  BlockLayout layout;
  double *base = nullptr;

  // Fills the tables from `count` rows (1 <= count <= lanes) for x's prefactor and
  // prodx[n]; the Jack table starts as zeros with S(1, m) = 1 at entries empty .. empty+n-1.
  // The remaining lanes repeat the last row and are never read back.
  void load(const double *const *rows, std::size_t count, std::size_t empty, double firstfac,
            double prodx_n) const noexcept;

  // BlockArgs with the block's tables (the plan's pointers left for the caller).
  BlockArgs args(double firstfac) const noexcept;

  // For the first `count` lanes: the MAX+1 accumulators to coef + i*(MAX+1) (if coef is not
  // null) and the value, the accumulators added in increasing degree, to values[i] (if not).
  void read_out(std::size_t count, double *coef, double *values) const noexcept;

  // With checks: the row flag of lane r (range_capped, range_underflow, both or 0).
  // Whether lane r's powers, prefix products (of row v) or prody[n]*prodx[n] underflowed.
  bool tables_underflowed(const double *v, std::size_t r, double prodx_n) const noexcept;
  std::uint8_t flag(std::size_t r) const noexcept;
  // With magnitudes: lane r's accumulators and sums of |terms| gathered into out[0 .. 2*top).
  void gather(std::size_t r, double *out) const noexcept;
};

// Aligned storage for `blocks` blocks of one layout.
class BlockStore {
public:
  [[nodiscard]] bool allocate(const BlockLayout &layout, std::size_t blocks) noexcept;
  BlockView block(std::size_t b) const noexcept { return {layout_, base_ + b * layout_.doubles()}; }
  std::size_t blocks() const noexcept { return blocks_; }
  const BlockLayout &layout() const noexcept { return layout_; }

  // Bytes of `blocks` blocks of the layout, with the alignment slack; false on overflow.
  static bool bytes(const BlockLayout &layout, std::size_t blocks, std::size_t &out) noexcept;

private:
  BlockLayout layout_;
  std::size_t blocks_ = 0;
  double *base_ = nullptr;
  struct Owner {
    Owner() noexcept = default;
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;
    ~Owner();
    double *data = nullptr;
  } storage_;
};

} // namespace srx::detail

#endif
