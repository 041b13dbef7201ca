/*
 * Writes an Evaluation as plain text, csv or json, building the whole output in one string that
 * the caller gets back. The two public functions choose a writer by format: format_output for
 * plain doubles with optional degree sums, format_extended_output for the entries with error,
 * degree and convergence. Degree sums and gradients are flat arrays cut into rows by a fixed
 * stride, so the array sizes must agree with the number of values. Numbers pass through
 * append_number, and in json through a wrapper that quotes what is not finite.
 */
#include "output_format.h"

#include <charconv>
#include <cmath>

namespace srx::cli {

// Names match exactly, in lower case. On false, format keeps its former value.
bool parse_format(std::string_view name, Format &format) {
  if (name == "plain") format = Format::plain;
  else if (name == "csv") format = Format::csv;
  else if (name == "json") format = Format::json;
  else return false;
  return true;
}

void append_number(std::string &out, double v) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 always suffice and the error code need not be tested. to_chars adds no terminating zero,
  // hence the append up to r.ptr.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

namespace {

void append_json_number(std::string &out, double v) {
  // JSON has no literal for infinity or NaN, so these become strings. NaN is tested first because
  // v > 0 is false for it and would give "-inf".
  if (std::isfinite(v)) {
    append_number(out, v);
  } else {
    out += '"';
    out += std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    out += '"';
  }
}

// The values of one row separated by `sep`: the value, then (with degrees) its sums.
void append_row(std::string &out, const Evaluation &e, std::size_t i, bool with_degrees,
                std::size_t stride, char sep) {
  append_number(out, e.values[i]);
  if (!with_degrees) return;
  // Row i starts at i * stride: with MAX 10 the stride is 11, and the third row starts at index
  // 22.
  const double *d = e.degrees.data() + i * stride;
  for (std::size_t k = 0; k < stride; ++k) {
    out += sep;
    append_number(out, d[k]);
  }
}

// The gradient components of entry i (n of them), each after `sep`.
void append_gradient(std::string &out, const Evaluation &e, std::size_t i, char sep) {
  // The width is derived from the sizes, so values must not be empty and must have one entry for
  // each gradient row. Calls come from inside loops over the entries.
  const std::size_t n = e.gradient.size() / e.values.size();
  for (std::size_t k = 0; k < n; ++k) {
    out += sep;
    append_number(out, e.gradient[i * n + k]);
  }
}

std::string plain(const Evaluation &e, bool with_degrees, std::size_t stride) {
  std::string out;
  for (std::size_t i = 0; i < e.values.size(); ++i) {
    append_row(out, e, i, with_degrees, stride, ' ');
    // An empty gradient means none was asked for, and the line ends after the value and its sums.
    if (!e.gradient.empty()) append_gradient(out, e, i, ' ');
    out += '\n';
  }
  return out;
}

std::string csv(const Evaluation &e, bool with_degrees, std::size_t stride) {
  std::string out = "row,value";
  if (with_degrees)
    for (std::size_t k = 0; k < stride; ++k) out += ",degree_" + std::to_string(k);
  out += '\n';
  for (std::size_t i = 0; i < e.values.size(); ++i) {
    // Rows are numbered from 1 in the output, while the arrays count from 0.
    out += std::to_string(i + 1);
    out += ',';
    append_row(out, e, i, with_degrees, stride, ',');
    out += '\n';
  }
  return out;
}

std::string json(const Evaluation &e, bool with_degrees, std::size_t stride) {
  std::string out = "{\"values\":[";
  for (std::size_t i = 0; i < e.values.size(); ++i) {
    if (i) out += ',';
    append_json_number(out, e.values[i]);
  }
  out += ']';
  if (with_degrees) {
    out += ",\"degree_sums\":[";
    for (std::size_t i = 0; i < e.values.size(); ++i) {
      if (i) out += ',';
      out += '[';
      for (std::size_t k = 0; k < stride; ++k) {
        if (k) out += ',';
        append_json_number(out, e.degrees[i * stride + k]);
      }
      out += ']';
    }
    out += ']';
  }
  out += "}\n";
  return out;
}

std::string extended_csv(const Evaluation &e) {
  std::string out = "row,value,log_abs,sign,error,degree,converged,log_error";
  // Guards the division when there are no entries; the header then has no gradient columns.
  const std::size_t n = e.extended.empty() ? 0 : e.gradient.size() / e.extended.size();
  for (std::size_t k = 0; k < n; ++k) out += ",gradient_" + std::to_string(k + 1);
  if (!e.gradient_error.empty()) out += ",gradient_error";
  out += '\n';
  for (std::size_t i = 0; i < e.extended.size(); ++i) {
    const ExtendedValue &v = e.extended[i];
    out += std::to_string(i + 1);
    // The order of this list has to follow the header above, as do the degree, converged and
    // log_error fields after it.
    for (double d : {v.value, v.log_abs, v.sign, v.error}) {
      out += ',';
      append_number(out, d);
    }
    // The flag is written with a comma on both sides, so log_error can follow directly.
    out += ',' + std::to_string(v.degree) + (v.converged ? ",1," : ",0,");
    append_number(out, v.log_error);
    if (n != 0) append_gradient(out, e, i, ',');
    if (!e.gradient_error.empty()) {
      out += ',';
      append_number(out, e.gradient_error[i]);
    }
    out += '\n';
  }
  return out;
}

// "name":[...] with one entry per row written by `entry`.
template <class Entry>
void append_json_array(std::string &out, const char *name, std::size_t count, Entry entry) {
  // The name is written without escaping, so it has to be a plain key. No comma follows the array;
  // placing one is up to the caller.
  out += '"';
  out += name;
  out += "\":[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    entry(i);
  }
  out += ']';
}

std::string extended_json(const Evaluation &e) {
  const std::size_t n = e.extended.size();
  std::string out = "{";
  // The member pointer picks which field to print, so one lambda serves four arrays. Its trailing
  // comma is unconditional because the degree array always follows.
  const auto numbers = [&](const char *name, double ExtendedValue::*field) {
    append_json_array(out, name, n, [&](std::size_t i) { append_json_number(out, e.extended[i].*field); });
    out += ',';
  };
  numbers("values", &ExtendedValue::value);
  numbers("log_abs", &ExtendedValue::log_abs);
  numbers("sign", &ExtendedValue::sign);
  numbers("error", &ExtendedValue::error);
  append_json_array(out, "degree", n, [&](std::size_t i) { out += std::to_string(e.extended[i].degree); });
  out += ',';
  append_json_array(out, "converged", n,
                    [&](std::size_t i) { out += e.extended[i].converged ? "true" : "false"; });
  out += ',';
  append_json_array(out, "log_error", n,
                    [&](std::size_t i) { append_json_number(out, e.extended[i].log_error); });
  if (!e.gradient.empty()) {
    // Six components over three entries give a width of 2, written as one inner array per entry.
    const std::size_t width = e.gradient.size() / n;
    out += ',';
    append_json_array(out, "gradient", n, [&](std::size_t i) {
      out += '[';
      for (std::size_t k = 0; k < width; ++k) {
        if (k) out += ',';
        append_json_number(out, e.gradient[i * width + k]);
      }
      out += ']';
    });
  }
  if (!e.gradient_error.empty()) {
    out += ',';
    append_json_array(out, "gradient_error", n,
                      [&](std::size_t i) { append_json_number(out, e.gradient_error[i]); });
  }
  out += "}\n";
  return out;
}

} // namespace

std::string format_extended_output(const Evaluation &e, Format format) {
  switch (format) {
  case Format::csv: return extended_csv(e);
  case Format::json: return extended_json(e);
  case Format::plain: break;
  }
  // Plain output carries only the value and any gradient. Without degree sums the stride is not
  // used, so 1 is just a filler.
  return plain(e, false, 1);
}

std::string format_output(const Evaluation &e, Format format, bool with_degrees, int max) {
  // Degrees run from 0 to MAX, which makes MAX + 1 sums per row. The cast comes before the
  // addition, so the sum is not formed in int.
  const std::size_t stride = static_cast<std::size_t>(max) + 1;
  switch (format) {
  case Format::csv: return csv(e, with_degrees, stride);
  case Format::json: return json(e, with_degrees, stride);
  case Format::plain: break;
  }
  return plain(e, with_degrees, stride);
}

} // namespace srx::cli
