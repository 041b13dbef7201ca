// Host values for tests: arguments described in tables, made into OxVALUEs that are released
// when the test is done with them, and the module under test loaded through the host library.
#ifndef SERIX_TESTS_HOST_VALUES_H
#define SERIX_TESTS_HOST_VALUES_H

#include <cstring>
#include <string>
#include <vector>

#include "oxwin_host.h"
#include "support/serix_test_support.h"

namespace srx::test {


// One argument: an int, a double, an r x c matrix (values in row order), a string or an empty
// value.
struct Arg {
  int type = OX_EMPTY;
  int i = 0;
  double d = 0;
  int r = 0, c = 0;
  Row values;
  std::string text;
};

inline Arg Int(int i) { return {OX_INT, i, 0, 0, 0, {}, {}}; }
inline Arg Dbl(double d) { return {OX_DOUBLE, 0, d, 0, 0, {}, {}}; }
inline Arg Mat(int r, int c, Row values = {}) { return {OX_MATRIX, 0, 0, r, c, std::move(values), {}}; }
inline Arg RowVec(const Row &v) { return Mat(1, static_cast<int>(v.size()), v); }
inline Arg ColVec(const Row &v) { return Mat(static_cast<int>(v.size()), 1, v); }
inline Arg Matrix(const Rows &rows) {
  Row all;
  for (const Row &r : rows) all.insert(all.end(), r.begin(), r.end());
  return Mat(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()),
             all);
}
inline Arg Str(std::string text) { return {OX_STRING, 0, 0, 0, 0, {}, std::move(text)}; }
inline Arg Empty() { return {}; }

// Host values made from arguments, released on destruction.
class HostValues {
public:
  explicit HostValues(const std::vector<Arg> &args) {
    for (const Arg &a : args) {
      OxVALUE v{};
      if (a.type == OX_INT) v = OxHostMakeInt(a.i);
      else if (a.type == OX_DOUBLE) v = OxHostMakeDouble(a.d);
      else if (a.type == OX_MATRIX)
        OxHostMakeMatrix(&v, a.r, a.c, a.values.empty() ? nullptr : a.values.data());
      else if (a.type == OX_STRING)
        OxHostMakeString(&v, a.text.c_str());
      v_.push_back(v);
    }
  }
  HostValues(const HostValues &) = delete;
  HostValues &operator=(const HostValues &) = delete;
  ~HostValues() {
    for (OxVALUE &v : v_) OxHostFreeValue(&v);
  }
  OxVALUE *data() { return v_.empty() ? nullptr : v_.data(); }
  int count() const { return static_cast<int>(v_.size()); }
  OxVALUE &operator[](std::size_t k) { return v_[k]; }

private:
  std::vector<OxVALUE> v_;
};

// The outcome of one call through the host: whether the function returned, the error message
// otherwise, and the result (its type, shape and values in row order).
struct Outcome {
  bool returned = false;
  std::string error;
  int type = OX_EMPTY;
  int r = 0, c = 0;
  Row values;
};

inline Outcome call_through_host(OxFUNCTION f, const char *name, const std::vector<Arg> &args) {
  HostValues pv(args);
  OxVALUE rtn{};
  char error[512];
  Outcome out;
  out.returned = OxHostCall(f, name, &rtn, pv.data(), pv.count(), error, sizeof error) != 0;
  if (!out.returned) out.error = error;
  out.type = rtn.type;
  if (rtn.type == OX_MATRIX) {
    out.r = rtn.t.mval.r;
    out.c = rtn.t.mval.c;
    for (int i = 0; i < out.r; ++i)
      for (int j = 0; j < out.c; ++j) out.values.push_back(rtn.t.mval.data[i][j]);
  }
  OxHostFreeValue(&rtn);
  return out;
}


} // namespace srx::test

#endif
