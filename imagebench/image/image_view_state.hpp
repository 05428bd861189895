// ImageViewState: how the loaded image is shown: display steps, palette, the Log2 look-up table, the 8-bit
// bitmap the renderer made, the selection box and the replot marker.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/gui/bitmap8.hpp"
#include "platform/gui/colours.hpp"

namespace telk::imagebench {

// Palettes by the numbers the settings store ("Palette(1-BW;2-IBW;3-LOG)").
enum class PaletteNumber : std::int16_t { Grey = 1, InverseGrey = 2, Log2 = 3 };

// The Log2 look-up table: entries 1..32767 (entry k at element k - 1); the low byte of an entry is an index into
// the 16-colour palette.
inline constexpr int kLog2TableEntries = 32767;
using Log2Table = std::vector<std::int16_t>;

// Reads "TELK.LGD": 65534 bytes, 32767 little-endian 16-bit integers, entry 1 first, no header.
// A missing, unreadable or short file is no error: the entries not read stay 0. A longer file is read up to
// entry 32767. The result always has kLog2TableEntries entries.
Log2Table read_log2_table(const std::filesystem::path& path);

// The colours of the Log2 palette, index 0..15 (red, green, blue).
inline constexpr std::array<platform::Rgb, 16> kLog2Colours{{
    {0, 0, 0},
    {84, 84, 84},
    {168, 168, 168},
    {0, 168, 168},
    {0, 0, 168},
    {0, 168, 0},
    {168, 84, 0},
    {168, 0, 0},
    {168, 0, 168},
    {84, 84, 252},
    {252, 84, 252},
    {252, 84, 84},
    {252, 252, 84},
    {84, 252, 84},
    {84, 252, 252},
    {252, 252, 252},
}};

// The box the user last drew, in view pixels of the picture (fields in the order X1, X2, Y1, Y2).
struct SelectionBox {
  std::int16_t x1 = 0;
  std::int16_t x2 = 0;
  std::int16_t y1 = 0;
  std::int16_t y2 = 0;
};

// The box frame currently drawn in invert mode, in view pixels (order X1, Y1, X2, Y2).
struct DrawnBox {
  std::int16_t x1 = 0;
  std::int16_t y1 = 0;
  std::int16_t x2 = 0;
  std::int16_t y2 = 0;
};

struct ScrollPosition {
  std::int32_t horizontal = 0;
  std::int32_t vertical = 0;
};

struct ImageViewState {
  double step_x = 1.0;  // image pixels per view pixel along columns ("Step-ByX")
  double step_y = 1.0;  // along rows ("Step-ByY")
  PaletteNumber palette = PaletteNumber::Grey;
  std::int16_t zero_level = -1;  // added to every pixel before the Log2 look-up ("Shift-DZ")
  Log2Table log2_table = Log2Table(kLog2TableEntries, 0);
  std::array<platform::Rgb, 16> colours16 = kLog2Colours;

  // The 256 colour entries of the bitmap; the renderer writes them as its palette asks and keeps the rest.
  std::array<platform::Rgb, 256> colour_entries{};
  // The rendered bitmap: width = row width (NAXIS1 rounded up to a multiple of 8), height = row count (NAXIS2),
  // rows bottom-up (image row 1 is the last row in memory and shows at the top); bytes beyond NAXIS1 are 0.
  platform::Bitmap8 bitmap;
  // View pixels added to the stretched width to make it a multiple of 8 (0 when none).
  std::int16_t view_width_padding = 0;

  SelectionBox selection;
  DrawnBox drawn_box;
  bool box_shown = false;  // a box frame drawn in invert mode is on the picture

  // The replot marker ("REPLOT"): set by a command that re-renders and wants the scroll position kept; the
  // next rendering restores `saved_scroll` and clears it.
  bool replot_marker = false;
  ScrollPosition saved_scroll;

  int row_width() const { return bitmap.width(); }
  int row_count() const { return bitmap.height(); }
};

}  // namespace telk::imagebench
