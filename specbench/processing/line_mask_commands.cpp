/*
 * Keeps the record's line masks: chunks with a start and an end for cross-correlation, and simple
 * masks with one wavelength per line. Both use elements 1 to MaskEntryCount of the mask arrays,
 * with element 0 unused, and are kept in ascending order as entries are added. LoadCcfMask reads
 * the text layout that CcfChunksText writes, so the two must change together. The remaining
 * functions build list records and take a mask width from the view.
 */
#include "specbench/processing/line_mask_commands.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/number_text.hpp"
#include "numlib/gap_halving.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/common_window/ascii_datasets.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/text_fields.hpp"
#include "specbench/files/order_utilities.hpp"

namespace telk::specbench {
namespace {

// Grows in steps of 10 until index n itself is valid, as the entries count from 1: an empty array
// asked for n = 10 ends with 20 elements. New elements hold 1e15 until they are set.
void grow_to(std::vector<float>& v, std::size_t n) {
  while (v.size() <= n) v.resize(v.size() + 10, 1e15f);
}

}  // namespace

// Empties the mask first, so a missing, short or wrong file leaves no entries from an earlier one.
// Blank lines are dropped before counting; a file with only its heading therefore counts as having
// no chunks.
CcfMaskStart LoadCcfMask(SpectrumRecord& r, const std::filesystem::path& path, platform::Dialogs& dialogs) {
  CcfMaskStart start;
  r.MaskEntryCount = 0;
  if (!platform::file_exists(path)) return start;
  std::vector<std::string> lines;
  for (std::string& l : ReadTextLines(path).value_or(std::vector<std::string>{})) {
    if (!text::trim_blanks_tabs(l).empty()) lines.push_back(std::move(l));
  }
  if (lines.size() < 2) {
    start.has_text = true;  // the text window is emptied
    return start;
  }
  // The heading must match exactly, trailing blanks included. Answering Yes goes on with an empty
  // mask; any other answer clears proceed.
  if (lines[0] != "TELK CCF CHUNKS") {
    if (dialogs.message("MASK file found. Unfortunately, it is incorrect. Create new mask?", {},
                        platform::MessageButtons::YesNo) != platform::Answer::Yes) {
      start.proceed = false;
    }
    return start;
  }
  const auto n = static_cast<int16_t>(std::min<std::size_t>(lines.size() - 1, 32767));
  grow_to(r.MaskLambda1, static_cast<std::size_t>(n));
  grow_to(r.MaskLambda2, static_cast<std::size_t>(n));
  for (int16_t i = 1; i <= n; ++i) {
    const std::vector<std::string> f = SplitBlankFields(lines[static_cast<std::size_t>(i)], 2);
    // A missing or empty field counts as 0, so a line with one number gives a chunk that ends at
    // 0.
    r.MaskLambda1[static_cast<std::size_t>(i)] = static_cast<float>(f.empty() ? 0.0 : text::leading_number(f[0]));
    r.MaskLambda2[static_cast<std::size_t>(i)] = static_cast<float>(f.size() < 2 ? 0.0 : text::leading_number(f[1]));
  }
  r.MaskEntryCount = n;
  SortChunks(r.MaskLambda1, r.MaskLambda2, n);
  start.has_text = true;
  // The text is built from the sorted record rather than copied from the file, so its lines match
  // the entries by number.
  start.text = CcfChunksText(r);
  return start;
}

std::optional<SimpleMaskEntry> AddSimpleMaskEntry(SpectrumRecord& r, double centre_px, double hwhm_px, int32_t first,
                                                  int32_t last) {
  // NaN would pass the range test below, since its comparisons are false, and could not be
  // converted to a pixel number.
  if (!std::isfinite(centre_px) || !std::isfinite(hwhm_px)) return std::nullopt;
  const double x0 = centre_px;
  const int32_t n = r.PixelCount;
  const int16_t o = r.CurrentOrder;
  if (x0 < 1.0 || x0 > n || o < 1 || o > r.OrderCount) return std::nullopt;
  const auto k = static_cast<int32_t>(std::floor(x0));
  const auto ko = static_cast<std::size_t>(o);
  // A centre in the last pixel has no next pixel to interpolate towards: it is that pixel's wavelength.
  const double wk = r.Wavelength(static_cast<std::size_t>(k), ko);
  const double next = k < n ? r.Wavelength(static_cast<std::size_t>(k + 1), ko) : wk;
  // Interpolates linearly between two pixels and scales down by 10000: with 50000000 at pixel 100
  // and 50000400 at pixel 101, a centre of 100.25 gives 5000.01.
  const double wavelength = (wk + (next - wk) * (x0 - k)) / 10000.0;
  const auto centre = static_cast<float>(wavelength);
  ++r.MaskEntryCount;
  const auto count = static_cast<std::size_t>(r.MaskEntryCount);
  grow_to(r.MaskLambda1, count);
  r.MaskLambda1[count] = centre;
  // The sort starts after the unused element 0 and ends at the new entry, which keeps the 1e15
  // filler out of it.
  std::sort(r.MaskLambda1.begin() + 1, r.MaskLambda1.begin() + static_cast<std::ptrdiff_t>(count) + 1);
  SimpleMaskEntry entry;
  entry.wavelength = wavelength;
  entry.record = text::general_text(centre, text::FloatWidth::Single) + " " + text::general_text(hwhm_px) + " " +
                 std::to_string(first) + " " + std::to_string(last) + "\r\n";
  return entry;
}

std::string SimpleMaskListRecord(SpectrumRecord& r, const std::string& value) {
  const auto line = static_cast<std::size_t>(std::max(r.CurrentListLine, 1));
  if (line <= r.ListLabels.size()) r.ListLabels[line - 1] = text::fixed_width("@ " + value + " @", 12);
  return value + " " + r.CurrentListName8 + "\r\n";
}

MaskWidthAnswer LineMaskWidthFromView(const SpectrumRecord& r) {
  MaskWidthAnswer a;
  const int16_t o = r.CurrentOrder;
  if (o < 1 || o > r.OrderCount || r.PixelCount < 1) return a;
  auto w = [&](double x) {
    const auto p = static_cast<std::size_t>(std::clamp<int64_t>(text::round_half_even(x), 1, r.PixelCount));
    return r.Wavelength(p, static_cast<std::size_t>(o)) / 10000.0;
  };
  const double wa = w(r.ViewFirstPixel);
  const double wm = w(r.ViewFirstPixel + (r.ViewLastPixel - r.ViewFirstPixel) / 2.0);
  // Compares the left edge of the view with its middle, so the result depends on half the view:
  // 4990 and 5000 give -1199.17, a width of 1199. A zero middle wavelength gives 0, which the
  // range test refuses.
  const double v = wm != 0.0 ? 599584.916 * (wa - wm) / wm : 0.0;
  // Held before its magnitude is taken: the most negative integer has none.
  const int64_t width = std::llabs(text::round_half_even(std::clamp(v, -1e6, 1e6)));
  if (width < 2 || width > 10000) {
    a.message = "The Width must be in range 2-10000 km/s, not " + std::to_string(width);
    return a;
  }
  a.accepted = true;
  a.width_kms = static_cast<int32_t>(width);
  a.message = "Total Line width set to " + std::to_string(width) + " km/s ";
  return a;
}

// Orders the chunks by start; both arrays must reach index count. Swapping only the starts would
// pair them with the wrong ends.
void SortChunks(std::vector<float>& a, std::vector<float>& b, int32_t count) {
  // The suite's one gap-halving sort; the ends move with their starts.
  telk95::GapHalvingSort(
      count, [&a](long i) { return a[static_cast<size_t>(i)]; },
      [&a, &b](long i, long j) {
        std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
        std::swap(b[static_cast<size_t>(i)], b[static_cast<size_t>(j)]);
      });
}

void AddCcfChunk(SpectrumRecord& r, float start, float end) {
  ++r.MaskEntryCount;
  const auto n = static_cast<size_t>(r.MaskEntryCount);
  if (n >= r.MaskLambda1.size() || n >= r.MaskLambda2.size()) {
    // Both arrays get the same new size, taken from the longer one, so neither is cut when their
    // lengths differ.
    const size_t size = std::max(r.MaskLambda1.size(), r.MaskLambda2.size()) + 10;
    r.MaskLambda1.resize(size, 1e15f);
    r.MaskLambda2.resize(size, 1e15f);
  }
  r.MaskLambda1[n] = start;
  r.MaskLambda2[n] = end;
  SortChunks(r.MaskLambda1, r.MaskLambda2, r.MaskEntryCount);
}

// An empty mask gives the heading alone.
std::string CcfChunksText(const SpectrumRecord& r) {
  std::string text = "TELK CCF CHUNKS\r\n";
  for (int16_t i = 1; i <= r.MaskEntryCount; ++i) {
    text += text::general_text_leading_zero(r.MaskLambda1[static_cast<size_t>(i)], text::FloatWidth::Single) + " " +
            text::general_text_leading_zero(r.MaskLambda2[static_cast<size_t>(i)], text::FloatWidth::Single) + "\r\n";
  }
  return text;
}

}  // namespace telk::specbench
