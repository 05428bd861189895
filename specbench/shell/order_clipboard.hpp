// The spectrum window's copies of the current order: tab-separated texts for the system clipboard (the shown part
// by wavelength or by pixel, the whole order without its flat padding) and the program-wide two-column array that
// "Copy Array" fills and "Paste Array" writes into another order.
//
// Pixels of the shown range run from round(ViewFirstPixel) to round(ViewLastPixel), halves to even.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Clipboard;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

// The three-line header of the extended clipboard: file name TAB object name; "A " TAB " y "; "wave " TAB
// "o<order>x<first>x<last>" (CR LF after each).
std::string ClipboardHeaderText(const SpectrumRecord& record, const std::string& file_name, const std::string& first,
                                const std::string& last);

// What goes on the clipboard, header first when `extended` (ExtendedClipboard).
// SeenPartText: "<lambda #0.00000>" TAB "<flux 0.0000000E+00 right-aligned in 15>" CR LF per shown pixel.
// WholeOrderText: the pixels from the last of the leading run equal to pixel 1 to the first of the trailing run
//   equal to the last pixel (a constant order: every pixel), "<lambda #0.00000>" TAB "<flux>" CR LF.
// SeenPartPixelsText: "<pixel>" TAB "<flux>" CR LF per shown pixel.
// Fluxes without a pattern are in the general number form of a 32-bit value.
std::string SeenPartText(const SpectrumRecord& record, const std::string& file_name, bool extended,
                         platform::Progress* progress = nullptr);
std::string WholeOrderText(const SpectrumRecord& record, const std::string& file_name, bool extended,
                           platform::Progress* progress = nullptr);
std::string SeenPartPixelsText(const SpectrumRecord& record, const std::string& file_name, bool extended);

enum class OrderCopy { SeenPart, WholeOrder, SeenPartPixels };
// CopyOrderToClipboard - the menu entries' one command: the text of `what` put on the clipboard.
void CopyOrderToClipboard(OrderCopy what, const SpectrumRecord& record, const std::string& file_name, bool extended,
                          platform::Clipboard& clipboard, platform::Progress* progress = nullptr);

// The program-wide array of "Copy Array": row k holds the stored wavelength (0.0001 A, as a 32-bit float) and the
// flux of one copied pixel. It lives as long as the program and is replaced by every copy.
struct OrderArrayClipboard {
  std::vector<float> wavelength, flux;  // index 0 is row 1
  std::size_t rows() const { return wavelength.size(); }
};

// CopyOrderArray - the shown pixels of the current order into `array`.
void CopyOrderArray(const SpectrumRecord& record, OrderArrayClipboard& array);

enum class PasteOutcome { Pasted, NothingPasted, OutOfRange };
// The message of PasteOutcome::OutOfRange.
inline constexpr const char* kArrayOutOfRange = "Array is out of range of the current Order";

// PasteOrderArray - the rows of `array` into the current order where their wavelengths overlap it: the first used
// row is the first above the order's first wavelength (when the array starts below it), the last one the last below
// the order's last wavelength (when the array ends beyond it); target pixels from the last pixel not above the first
// used wavelength on take wavelength (rounded) and flux row by row, up to the pixel before the first one beyond
// the last used wavelength. A pixel changed marks the order not saved (its SavedFlags entry 0). Returns OutOfRange
// (nothing changed) when array and order do not overlap, NothingPasted when no pixel lies beyond the last used
// wavelength or the array is empty.
PasteOutcome PasteOrderArray(SpectrumRecord& record, const OrderArrayClipboard& array);

}  // namespace telk::specbench
