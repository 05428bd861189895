// Colours of the suite's drawings: an RGB triple and the standard 16-colour palette that plots pick by number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace telk::platform {

// One colour, 8 bits per channel.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// The standard 16-colour set that every plot uses by number (0 black ... 15 bright white).
inline constexpr std::array<Rgb, 16> kStandardPalette{{
    {0, 0, 0},        // 0 black
    {0, 0, 128},      // 1 blue
    {0, 128, 0},      // 2 green
    {0, 128, 128},    // 3 cyan
    {128, 0, 0},      // 4 red
    {128, 0, 128},    // 5 magenta
    {128, 128, 0},    // 6 brown
    {192, 192, 192},  // 7 light grey
    {128, 128, 128},  // 8 dark grey
    {0, 0, 255},      // 9 light blue
    {0, 255, 0},      // 10 light green
    {0, 255, 255},    // 11 light cyan
    {255, 0, 0},      // 12 light red
    {255, 0, 255},    // 13 light magenta
    {255, 255, 0},    // 14 yellow
    {255, 255, 255},  // 15 bright white
}};

// The standard colours by name, as the plots and their tests use them.
namespace colour {
inline constexpr Rgb kBlack = kStandardPalette[0];
inline constexpr Rgb kBlue = kStandardPalette[1];
inline constexpr Rgb kGreen = kStandardPalette[2];
inline constexpr Rgb kCyan = kStandardPalette[3];
inline constexpr Rgb kRed = kStandardPalette[4];
inline constexpr Rgb kMagenta = kStandardPalette[5];
inline constexpr Rgb kBrown = kStandardPalette[6];
inline constexpr Rgb kLightGrey = kStandardPalette[7];
inline constexpr Rgb kDarkGrey = kStandardPalette[8];
inline constexpr Rgb kLightBlue = kStandardPalette[9];
inline constexpr Rgb kLightGreen = kStandardPalette[10];
inline constexpr Rgb kLightCyan = kStandardPalette[11];
inline constexpr Rgb kLightRed = kStandardPalette[12];
inline constexpr Rgb kLightMagenta = kStandardPalette[13];
inline constexpr Rgb kYellow = kStandardPalette[14];
inline constexpr Rgb kBrightWhite = kStandardPalette[15];
}  // namespace colour

// Colour number `index` of the standard palette; nothing for a number outside 0..15, so that a drawing step
// with a bad colour number can be skipped by its caller.
constexpr std::optional<Rgb> standard_colour(int index) {
  if (index < 0 || index >= static_cast<int>(kStandardPalette.size())) return std::nullopt;
  return kStandardPalette[static_cast<std::size_t>(index)];
}

// A colour given as a Windows COLORREF-style number 0x00BBGGRR (the form colour values take in settings and
// in code such as &H00800000&, dark blue).
constexpr Rgb colour_from_bgr(std::uint32_t bgr) {
  return Rgb{static_cast<std::uint8_t>(bgr & 0xFF), static_cast<std::uint8_t>((bgr >> 8) & 0xFF),
             static_cast<std::uint8_t>((bgr >> 16) & 0xFF)};
}

}  // namespace telk::platform
