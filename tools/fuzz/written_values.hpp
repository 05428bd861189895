// Values as a keyword writer's callers pass them, for the harnesses that check what a written card reads back as.
#pragma once

#include <string_view>

#include "common/number_text.hpp"

namespace telk::fuzz {

// A number text as a writer passes it: digits with an optional sign, point and exponent, 1 to 20 characters.
inline bool plain_number(std::string_view v) {
  return !v.empty() && v.size() <= 20 && text::leading_number_length(v) == v.size() && v.front() != ' ' &&
         v.front() != '\t';
}

// A short text of printable characters without blanks at its ends (a reader trims those).
inline bool plain_text(std::string_view v) {
  if (v.empty() || v.size() > 16 || v.front() == ' ' || v.back() == ' ') return false;
  for (char c : v)
    if (c < ' ' || c > '~') return false;
  return true;
}

}  // namespace telk::fuzz
