// Private stand-ins for the number-text kernel until common/number_text.hpp is available; each function keeps
// the kernel's rule so that switching over changes no result.
#include "common/fits_number_text.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace telk::fits {

double leading_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string collected;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) collected += text[i++];
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    collected += text[i++];
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    collected += text[i++];
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      collected += text[i++];
      digits = true;
    }
  }
  if (!digits) return 0.0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    bool exponent_digits = false;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
      exponent += text[j++];
      exponent_digits = true;
    }
    if (exponent_digits) collected += exponent;
  }
  if (collected.front() == '+') collected.erase(0, 1);
  double value = 0.0;
  auto [end, error] = std::from_chars(collected.data(), collected.data() + collected.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Too large for a double: keep the sign and saturate rather than pretend the card held nothing.
    return collected.front() == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  return error == std::errc() ? value : 0.0;
}

int64_t round_half_even(double value) {
  if (!std::isfinite(value)) return 0;
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(std::nearbyint(value));  // default rounding mode is to nearest, ties to even
}

std::string general_text(double value, int significant_digits) {
  if (value == 0.0) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*G", significant_digits, value);
  std::string text = buffer;
  std::string exponent;
  if (auto e = text.find('E'); e != std::string::npos) {
    exponent = text.substr(e);
    text.erase(e);
  }
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text.rfind("0.", 0) == 0) text.erase(0, 1);
  if (text.rfind("-0.", 0) == 0) text.erase(1, 1);
  return text + exponent;
}

}  // namespace telk::fits
