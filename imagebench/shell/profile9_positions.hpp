// Reading "Profile9.pos", the file in which the 9-line profile tool keeps its three groups of marks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace telk::imagebench {

// The three groups of marks of a "Profile9.pos" text (items separated by blanks, TABs, commas and line ends: per
// group its count, then X and Y of each mark); nothing unless all three are whole, with counts that are whole
// numbers 0..32767 and marks within +-32767.
std::optional<std::array<std::vector<std::pair<std::int16_t, std::int16_t>>, 3>> ParseProfile9Positions(
    std::string_view text);

}  // namespace telk::imagebench
