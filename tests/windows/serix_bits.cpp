// serix_bits: loads the module through the system loader, finds serix_batch and serix by name,
// evaluates a fixed table of cases with serix and prints the bit pattern of every value.
//
//   serix_bits MODULE [--x87=53|--x87=64]
//
// Built for Linux and for Windows, the two outputs must be identical line for line: the module
// computes in IEEE double arithmetic only, so nothing may depend on the platform, the compiler,
// the runtime library or the state of the x87 unit of the process that loads it. --x87 sets the
// x87 precision control (53 or 64 significant bits) before the module is loaded, as a host may
// have it; the value of the control word is reported on stderr.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(_WIN32)
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace {

using SerixFn = double *(*)(int, const double *const *, const double *const *, const int *, int);

using Row = std::vector<double>;

struct Case {
  std::string name;
  double max, alpha;
  Row p, q, x;
  std::vector<Row> rows;
};

// splitmix64: the same integer sequence everywhere; doubles are formed exactly from 53 bits.
struct Random {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double uniform(double a, double b) { return a + (b - a) * (static_cast<double>(next() >> 11) * 0x1p-53); }
  Row vector(std::size_t n, double a, double b) {
    Row v(n);
    for (double &e : v) e = uniform(a, b);
    return v;
  }
};

std::vector<Case> table() {
  std::vector<Case> cases;
  Random rng{20240601};

  // The typical request: one x of three values against a hundred rows.
  Case road{"typical_request", 10, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}, {}};
  for (int i = 0; i < 100; ++i) road.rows.push_back(rng.vector(3, 0.0, 2.0));
  cases.push_back(road);

  // Degree 0: the value is the prefactor alone, one exponential per value of x, so these
  // cases compare the exponential function of the module over its whole range.
  for (int i = 0; i < 400; ++i) {
    const double lo = i < 200 ? -3.0 : -360.0, hi = i < 200 ? 3.0 : 375.0;
    cases.push_back({"prefactor_" + std::to_string(i), 0, 1.0, {}, {}, rng.vector(1 + i % 3, lo, hi),
                     {Row(3, 1.0)}});
  }
  // Edges of the prefactor: zeros of both signs, overflow to infinity, subnormal and zero
  // results, infinities and NaN.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  for (double v : {0.0, -0.0, -354.0, -354.9, -355.0, 353.0, 372.0, 372.5, 373.0, 400.0, inf, -inf, nan,
                   0x1p-1074, -0x1p-1074, 1e-300, 0.5 * 0.6931471805599453})
    cases.push_back({"prefactor_edge", 0, 1.0, {}, {}, {v}, {Row{1.0}}});

  // The full series: random parameters, degrees, alphas and shapes.
  const double alphas[] = {0.5, 1.0, 2.0, 3.7, -1.5};
  for (int i = 0; i < 120; ++i) {
    const std::size_t n = 1 + i % 4;
    Case c{"series_" + std::to_string(i), static_cast<double>(i % 9), alphas[i % 5],
           rng.vector(i % 3, 0.5, 4.0), rng.vector((i / 3) % 3, 0.5, 4.0), rng.vector(n, -2.0, 2.0), {}};
    for (int r = 0; r < 5; ++r) c.rows.push_back(rng.vector(n + r % 2, -3.0, 3.0));
    cases.push_back(c);
  }
  // Values that reach the cap and NaN terms.
  cases.push_back({"capped", 2, 1.0, {1e5}, {}, {1, 1}, {{1e200, 1e200}}});
  cases.push_back({"infinite_terms", 2, 1.0, {1e5}, {}, {1}, {{1e300}}});
  cases.push_back({"nan_coefficient", 2, 1.0, {-1.0}, {-1.0}, {1.0}, {{0.0}}});
  return cases;
}

// Sets the x87 precision control (bits 8-9 of the control word): 53 or 64 significant bits.
unsigned set_x87_precision(int bits) {
  unsigned short cw = 0;
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  if (bits == 53 || bits == 64) {
    cw = static_cast<unsigned short>((cw & ~0x300u) | (bits == 53 ? 0x200u : 0x300u));
    __asm__ volatile("fldcw %0" : : "m"(cw));
    __asm__ volatile("fnstcw %0" : "=m"(cw));
  }
#else
  (void)bits;
#endif
  return cw;
}

struct Module {
  void *serix = nullptr, *serix_batch = nullptr;
  bool open(const char *path) {
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path);
    if (h == nullptr) return false;
    FARPROC a = GetProcAddress(h, "serix"), b = GetProcAddress(h, "serix_batch");
    std::memcpy(&serix, &a, sizeof serix);
    std::memcpy(&serix_batch, &b, sizeof serix_batch);
#else
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return false;
    serix = dlsym(h, "serix");
    serix_batch = dlsym(h, "serix_batch");
#endif
    return true;
  }
};

void print_case(SerixFn serix, const Case &c) {
  const double *prhs[6] = {&c.max, &c.alpha, c.p.empty() ? nullptr : c.p.data(),
                           c.q.empty() ? nullptr : c.q.data(), c.x.data(), c.rows.front().data()};
  const int num_prhs[6] = {1, 1, static_cast<int>(c.p.size()), static_cast<int>(c.q.size()),
                           static_cast<int>(c.x.size()), static_cast<int>(c.rows.front().size())};
  std::vector<const double *> Y;
  for (const Row &r : c.rows) Y.push_back(r.data());
  double *res = serix(6, Y.data(), prhs, num_prhs, static_cast<int>(Y.size()));
  if (res == nullptr) {
    std::printf("%s null\n", c.name.c_str());
    return;
  }
  for (std::size_t i = 0; i < Y.size(); ++i) {
    std::uint64_t b;
    std::memcpy(&b, &res[i], sizeof b);
    std::printf("%s %zu %016llx\n", c.name.c_str(), i, static_cast<unsigned long long>(b));
  }
  std::free(res);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: serix_bits MODULE [--x87=53|--x87=64]\n");
    return 2;
  }
  int bits = 0;
  if (argc == 3) {
    if (std::strcmp(argv[2], "--x87=53") == 0)
      bits = 53;
    else if (std::strcmp(argv[2], "--x87=64") == 0)
      bits = 64;
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[2]);
      return 2;
    }
  }
  Module m;
  if (!m.open(argv[1])) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 2;
  }
  if (m.serix == nullptr || m.serix_batch == nullptr) {
    std::fprintf(stderr, "%s does not export serix and serix_batch\n", argv[1]);
    return 2;
  }
  SerixFn serix;
  std::memcpy(&serix, &m.serix, sizeof serix);
  const unsigned cw = set_x87_precision(bits);
  for (const Case &c : table()) print_case(serix, c);
  std::fprintf(stderr, "x87 control word %#06x before, %#06x after\n", cw, set_x87_precision(0));
  return 0;
}
