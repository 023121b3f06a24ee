// Decimal numbers from text, as std::from_chars reads them into a double,
// also where the standard library has no floating-point from_chars (the
// web build's): there the longest prefix that has the form of a decimal
// number is found by hand and converted by strtod, which rounds correctly
// and sees nothing past that prefix.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace svga1024::board {

// The hand-found prefix and strtod: digits with at most one point (at
// least one digit), after an optional minus, then an exponent when digits
// follow its letter and sign (not in the fixed format). No infinities or
// NaNs: the readers take neither.
inline std::from_chars_result DecimalPrefixByHand(const char* first, const char* last, double& value,
                                                  std::chars_format format = std::chars_format::general) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* p = first;
  if (p != last && *p == '-') ++p;
  const char* digitsStart = p;
  bool nonzero = false;
  for (; p != last && digit(*p); ++p) nonzero = nonzero || *p != '0';
  bool any = p != digitsStart;
  if (p != last && *p == '.') {
    const char* fraction = ++p;
    for (; p != last && digit(*p); ++p) nonzero = nonzero || *p != '0';
    any = any || p != fraction;
  }
  if (!any) return {first, std::errc::invalid_argument};
  if (format != std::chars_format::fixed && p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    const char* exponent = q;
    while (q != last && digit(*q)) ++q;
    if (q != exponent) p = q;
  }
  const std::string text(first, p);
  const double v = std::strtod(text.c_str(), nullptr);
  // As from_chars: out of range, too large or so small that it is zero,
  // leaves the value as it was.
  if (std::isinf(v) || (v == 0 && nonzero)) return {p, std::errc::result_out_of_range};
  value = v;
  return {p, std::errc()};
}

inline std::from_chars_result DecimalFromChars(const char* first, const char* last, double& value,
                                               std::chars_format format = std::chars_format::general) {
#if defined(__cpp_lib_to_chars)
  return std::from_chars(first, last, value, format);
#else
  return DecimalPrefixByHand(first, last, value, format);
#endif
}

}  // namespace svga1024::board
