// oxhost: a host program in miniature. It loads an extension module by path through the
// operating system's loader, finds a function by its exact name, calls it with values given on
// the command line, and prints the result.
//
//   oxhost MODULE FUNCTION ARG...
//
// Each ARG is an int (10, -3), a double (2.0, 1e-3, nan), a matrix in brackets, rows
// separated by ';' and values by ',': [1.5], [0.5,0.3,0.1], [1,2;3,4], [] (0 x 0), or a string
// in double quotes, taken as it stands between them: "series", "" (quote it for the shell).
// Exit status: 0 when the function returned, 1 when it ended with an error (the message goes to
// stderr), 2 for a bad command line or a module or function that cannot be found.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oxwin_host.h"

namespace {

// Host values that are released when the program is done with them.
struct Values {
  std::vector<OxVALUE> v;
  ~Values() {
    for (OxVALUE &x : v) OxHostFreeValue(&x);
  }
};

bool parse_number(const std::string &s, double &out) {
  if (s.empty()) return false;
  char *end = nullptr;
  errno = 0;
  out = std::strtod(s.c_str(), &end);
  return *end == '\0';
}

std::string trim(const std::string &s) {
  const auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(sep, from);
    out.push_back(trim(s.substr(from, at == std::string::npos ? std::string::npos : at - from)));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

// "[a,b;c,d]" as a matrix, row by row.
bool parse_matrix(const std::string &text, OxVALUE &out) {
  const std::string body = trim(text.substr(1, text.size() - 2));
  std::vector<double> values;
  int rows = 0, cols = 0;
  if (!body.empty()) {
    for (const std::string &row : split(body, ';')) {
      const std::vector<std::string> cells = split(row, ',');
      if (rows > 0 && static_cast<int>(cells.size()) != cols) return false;
      cols = static_cast<int>(cells.size());
      for (const std::string &cell : cells) {
        double d = 0;
        if (!parse_number(cell, d)) return false;
        values.push_back(d);
      }
      ++rows;
    }
  }
  return OxHostMakeMatrix(&out, rows, cols, values.empty() ? nullptr : values.data()) != 0;
}

bool parse_value(const std::string &text, OxVALUE &out) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return OxHostMakeString(&out, text.substr(1, text.size() - 2).c_str()) != 0;
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return parse_matrix(text, out);
  if (text.find_first_not_of("+-0123456789") == std::string::npos) {
    char *end = nullptr;
    errno = 0;
    const long i = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || i < -2147483647L - 1 || i > 2147483647L) return false;
    out = OxHostMakeInt(static_cast<int>(i));
    return true;
  }
  double d = 0;
  if (!parse_number(text, d)) return false;
  out = OxHostMakeDouble(d);
  return true;
}

void print_value(const OxVALUE &v) {
  switch (v.type) {
  case OX_INT: std::printf("%d\n", v.t.ival); break;
  case OX_DOUBLE: std::printf("%.17g\n", v.t.dval); break;
  case OX_STRING: std::printf("\"%s\"\n", v.t.sval.data); break;
  case OX_MATRIX:
    std::printf("matrix %d x %d\n", v.t.mval.r, v.t.mval.c);
    for (int i = 0; i < v.t.mval.r; ++i)
      for (int j = 0; j < v.t.mval.c; ++j)
        std::printf("%.17g%c", v.t.mval.data[i][j], j + 1 < v.t.mval.c ? ' ' : '\n');
    break;
  default: std::printf("(no value)\n"); break;
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: oxhost MODULE FUNCTION ARG...\n");
    return 2;
  }
  Values args;
  for (int k = 3; k < argc; ++k) {
    OxVALUE v{};
    if (!parse_value(argv[k], v)) {
      std::fprintf(stderr, "oxhost: argument %d: cannot read '%s' as an int, a double, a matrix or a string\n",
                   k - 2, argv[k]);
      return 2;
    }
    args.v.push_back(v);
  }
  char error[512];
  OxHostModule *module = OxHostLoadModule(argv[1], error, sizeof error);
  if (module == nullptr) {
    std::fprintf(stderr, "oxhost: %s\n", error);
    return 2;
  }
  const OxFUNCTION f = OxHostFindFunction(module, argv[2]);
  if (f == nullptr) {
    std::fprintf(stderr, "oxhost: %s exports no function %s\n", argv[1], argv[2]);
    OxHostCloseModule(module);
    return 2;
  }
  Values result;
  result.v.push_back(OxVALUE{});
  const int returned = OxHostCall(f, argv[2], &result.v[0], args.v.empty() ? nullptr : args.v.data(),
                                  static_cast<int>(args.v.size()), error, sizeof error);
  if (returned) print_value(result.v[0]);
  else std::fprintf(stderr, "error: %s\n", error);
  OxHostCloseModule(module);
  return returned ? 0 : 1;
}
