#include "codec/float_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kestavo {
namespace {

// Shortest round-trip digits of |value| (no leading or trailing zeros) and
// the position of the decimal point relative to them: value = 0.DIGITS x 10^point.
struct Digits {
  char digits[20];
  int count = 0;
  int point = 0;
};

Digits shortest_digits(double value) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  Digits d;
  const char* p = buf;
  int exponent = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits[d.count++] = *p;
  }
  if (p < res.ptr) {
    ++p;  // 'e'
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; p < res.ptr; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  d.point = exponent + 1;
  return d;
}

// Writes the sign of a finite value; then "0.0" for zero (false), or
// nothing, with `d` its digits, for any other value (true).
bool begin_finite(std::string& out, double value, Digits& d) {
  if (std::signbit(value)) out.push_back('-');
  if (value == 0) {
    out += "0.0";
    return false;
  }
  d = shortest_digits(value);
  return true;
}

}  // namespace

void append_json_float(std::string& out, double value) {
  Digits d;
  if (!begin_finite(out, value, d)) return;
  const int n = d.count;
  const int kk = d.point;
  if (n <= kk && kk <= 16) {
    out.append(d.digits, n);
    out.append(static_cast<std::size_t>(kk - n), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out.append(d.digits, kk);
    out.push_back('.');
    out.append(d.digits + kk, n - kk);
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(d.digits, n);
  } else {
    out.push_back(d.digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(d.digits + 1, n - 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
}

void append_plain_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  Digits d;
  if (!begin_finite(out, value, d)) return;
  const int n = d.count;
  const int kk = d.point;
  if (kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(d.digits, n);
  } else if (kk < n) {
    out.append(d.digits, kk);
    out.push_back('.');
    out.append(d.digits + kk, n - kk);
  } else {
    out.append(d.digits, n);
    out.append(static_cast<std::size_t>(kk - n), '0');
    out += ".0";
  }
}

}  // namespace kestavo
