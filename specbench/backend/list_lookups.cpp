/*
 * Converts between wavelengths, pixels and lines of the identification list, makes a chosen line
 * the current one, and draws or exports the lines of a pixel range. Types named by in_memory_list
 * are selected from the record's arrays; the other binary types are read from the file, where a
 * line's number is its record number, headers included. Both ways fill the CurrentList fields and
 * return what the window shows. Exporting takes two calls: BeginPickListLinesInRange settles the
 * range, and FinishPickListLinesInRange writes it after a YES and labels its lines, which
 * PlotLineIdentifications then draws in another colour. Scans that stop early rely on rising
 * wavelengths.
 */
#include "specbench/backend/list_lookups.hpp"

#include <cmath>
#include <fstream>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/backend/line_lists.hpp"
#include "specbench/backend/rotated_text.hpp"

namespace telk::specbench {
namespace {

// The matrix holds wavelengths in 1/10000 Angstrom, so 50001234 becomes 5000.1234. Both indices
// count from 1.
double wavelength_a(const SpectrumRecord& r, int32_t pixel, int16_t order) {
  return r.Wavelength(static_cast<std::size_t>(pixel), static_cast<std::size_t>(order)) / 10000.0;
}

// Has to hold before the matrix is indexed by this order: it may have room for more pixels than
// PixelCount, but not for fewer.
bool order_ok(const SpectrumRecord& r, int16_t order) {
  return order >= 1 && static_cast<std::size_t>(order) <= r.Wavelength.size2() && r.PixelCount >= 1 &&
         static_cast<std::size_t>(r.PixelCount) <= r.Wavelength.size1();
}

std::string aligned_field(double value, const char* pattern, std::size_t width,
                          text::FloatWidth float_width = text::FloatWidth::Double) {
  return text::right_align(text::format_pattern(value, pattern, float_width), width);
}

// IDENTIFY is a binary type, yet its lines are numbered by array element here: its first line is
// 1, while the first line of an RV list is record 2.
bool in_memory_list(const std::string& type) {
  return type == "IDENTIFY" || type == "SIMPLE" || type == "VALD" || type == "TAKEDA";
}

bool width_family(const std::string& type) { return type == "WIDTH" || type == "WIDTHNEW" || type == "ERMAK1"; }

// The records of a file-backed list, read one at a time.
class LinFile {
 public:
  // Binary mode keeps the bytes untranslated, as one byte more or less would shift the records
  // after it. If the file does not open, records_ stays 0 and each read returns nothing.
  LinFile(const std::string& path, const LinLayout& layout) : layout_(layout), in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      records_ = static_cast<int64_t>(in_.tellg()) / layout.record_length;  // whole records only
    }
  }
  int64_t records() const { return records_; }
  std::optional<LinRecord> read(int64_t number) {
    // Numbers count from 1 and include the header records, so callers have to begin at
    // first_data_record.
    if (number < 1 || number > records_) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(layout_.record_length), '\0');
    // A failed read leaves its error flags set, and the seek would then not move the stream.
    in_.clear();
    in_.seekg((number - 1) * layout_.record_length);
    if (!in_.read(bytes.data(), layout_.record_length)) return std::nullopt;
    return DecodeLinRecord(layout_, bytes);
  }

 private:
  LinLayout layout_;
  std::ifstream in_;
  int64_t records_ = 0;
};

// The name a file-backed record shows and the name kept as CurrentListName.
std::string shown_name(const std::string& type, const LinRecord& line) {
  // A WIDTHNEW name carries the depth after the species; the first four characters leave the
  // species alone.
  if (width_family(type)) return line.name.substr(0, 4);
  if (type == "DISPERS!") return std::string(text::trim_blanks(line.name));
  return std::string(text::trim_blanks(line.name)) + ": plo|f=" +
         text::general_text(line.plo, text::FloatWidth::Single);
}
std::string kept_name(const std::string& type, const LinRecord& line) {
  return width_family(type) ? line.name.substr(0, 4) : line.name;
}

ListLineShown show(const SpectrumRecord& r, int32_t line, double wavelength, const std::string& name) {
  ListLineShown out;
  out.selected = true;
  // These four modes label a line by number, as in "12: Fe 1", and give the wavelength its own
  // box. Elsewhere the label reads "5000.123: Fe 1" and the box text is not set.
  const std::string& m = r.Mode;
  if (m == "CALCRVEXACT" || m == "MAKEDISHAND" || m == "ADDTO_IN_RV" || m == "CALCRV") {
    out.label = std::to_string(line) + ": " + name;
    out.wavelength_box = text::general_text(wavelength);
  } else {
    out.label = text::general_text(wavelength) + ": " + name;
  }
  return out;
}

void make_current(SpectrumRecord& r, int32_t line, double wavelength, const std::string& name) {
  r.CurrentListLine = line;
  // Near 5000 a float steps by about 0.0005, so the stored value can differ slightly from the
  // three decimals it was rounded to.
  r.CurrentListWavelength = static_cast<float>(text::round_to_decimals_half_even(wavelength, 3));
  r.CurrentListName = name;
  // Blanks are cut first, so that leading ones do not use up the eight characters.
  r.CurrentListName8 = std::string(text::trim_blanks(name)).substr(0, 8);
}

}  // namespace

int32_t FindPixelOfWavelength(const SpectrumRecord& r, int16_t order, int32_t w) {
  // The wavelength is compared in the matrix's unit, so 5000.1234 Angstrom is passed as 50001234.
  // An unusable order gives 1, the same answer as a match at the first pixel.
  if (!order_ok(r, order)) return 1;
  return FindNearestIndex(
      [&](int32_t p) { return static_cast<double>(r.Wavelength(static_cast<std::size_t>(p), order)); }, 1,
      r.PixelCount, static_cast<double>(w));
}

void WavelengthToPixel(const SpectrumRecord& r, int16_t order, double lambda, double& pixel) {
  // The pixel enters as the starting guess and leaves as the result. A start outside
  // 1..PixelCount, or a NaN, which the negated test catches, comes back unchanged.
  if (!order_ok(r, order) || !(pixel >= 1.0) || pixel > r.PixelCount) return;
  const int32_t n_pixels = r.PixelCount;
  const int32_t k = static_cast<int32_t>(std::floor(pixel));
  const double wk = wavelength_a(r, k, order);
  int32_t n = k;
  if (lambda > wk) {
    int32_t p = k + 1;
    while (p <= n_pixels && wavelength_a(r, p, order) <= lambda) ++p;
    if (p > n_pixels) {
      // No pixel lies above lambda, so there is no right neighbour to interpolate with and the
      // result stops at the end of the order.
      pixel = n_pixels;
      return;
    }
    // The last pixel whose wavelength is not above lambda; its right neighbour p is above it, so
    // the divisor below is not 0.
    n = p - 1;
  } else if (lambda < wk) {
    int32_t p = k - 1;
    while (p >= 1 && wavelength_a(r, p, order) >= lambda) --p;
    if (p < 1) {
      pixel = 1;
      return;
    }
    // The nearest pixel on the left with a wavelength below lambda. Its right neighbour is at most
    // k and not below lambda, so the two enclose it.
    n = p;
  } else {
    pixel = k;
    return;
  }
  const double wn = wavelength_a(r, n, order);
  // With 5000.00 at pixel 10, 5000.10 at pixel 11 and lambda 5000.05, n is 10 and the result 10 +
  // 0.05 / 0.10 = 10.5.
  pixel = n + (lambda - wn) / (wavelength_a(r, n + 1, order) - wn);
}

int32_t FindNearestListIndex(const SpectrumRecord& r, double wavelength) {
  const auto& w = r.ListWavelengths;
  // Line numbers start at 1, so 0 means no line and must not be used as an index.
  if (w.empty()) return 0;
  return FindNearestIndex([&](int32_t i) { return w[static_cast<std::size_t>(i - 1)]; }, 1,
                          static_cast<int32_t>(w.size()), wavelength);
}

ListLineShown SelectListLineNearWavelength(SpectrumRecord& r, double& wavelength) {
  // The -1 stays when no line is found, and also for the WIDTH types, whose records hold no plo.
  r.CurrentListPlo = -1.0f;
  const std::string type = r.LineListType;
  if (in_memory_list(type)) {
    const auto& w = r.ListWavelengths;
    if (w.empty()) return {};
    std::size_t best_index = 0;
    double best = 1e32;
    for (std::size_t i = 0; i < w.size() && std::fabs(w[i] - wavelength) <= best; ++i) {
      best = std::fabs(w[i] - wavelength);
      best_index = i;
    }
    const int32_t line = static_cast<int32_t>(best_index + 1);
    const std::string name = best_index < r.ListNames.size() ? r.ListNames[best_index] : std::string();
    // The caller's wavelength is replaced by the line's own, not rounded as the current one is.
    wavelength = w[best_index];
    ListLineShown out = show(r, line, wavelength, std::string(text::trim_blanks(name)));
    make_current(r, line, wavelength, name);
    r.CurrentListPlo = 0.0f;
    r.CurrentListLande = 0.0f;
    return out;
  }
  const std::optional<LinLayout> layout = LinLayoutOfType(type);
  if (!layout) return {};
  LinFile file(r.LineListFile, *layout);
  // Header records must not be decoded as lines. The raised start is kept in the record for later
  // calls, and lines before it are not considered.
  if (r.ListSearchStart < layout->first_data_record) r.ListSearchStart = layout->first_data_record;
  int64_t best_record = 0;
  double best = 1e32;
  for (int64_t k = r.ListSearchStart; k <= file.records(); ++k) {
    std::optional<LinRecord> line = file.read(k);
    if (!line || std::fabs(line->wavelength - wavelength) > best) break;
    best = std::fabs(line->wavelength - wavelength);
    best_record = k;
  }
  // No record has the number 0, so it marks an empty search. Only the number of the best record
  // was kept, hence the second read.
  std::optional<LinRecord> line = best_record ? file.read(best_record) : std::nullopt;
  if (!line) return {};
  const int32_t number = static_cast<int32_t>(best_record);
  wavelength = line->wavelength;
  ListLineShown out = show(r, number, wavelength, shown_name(type, *line));
  make_current(r, number, wavelength, kept_name(type, *line));
  if (type == "DISPERS!") {
    r.CurrentListPlo = 0.0f;
    r.CurrentListLande = 0.0f;
  } else if (!width_family(type)) {
    r.CurrentListPlo = line->plo;
    r.CurrentListLande = line->lande;
  }
  return out;
}

ListLineShown SelectListLineByIndex(SpectrumRecord& r, int32_t& number, bool wavelength_box_visible) {
  const std::string type = r.LineListType;
  ListLineShown out;
  if (in_memory_list(type)) {
    // A number below 1 is corrected in the caller's variable as well; one beyond the end is left
    // alone and selects nothing.
    if (number < 1) number = 1;
    if (static_cast<std::size_t>(number) > r.ListWavelengths.size()) return {};
    const std::size_t i = static_cast<std::size_t>(number - 1);
    const std::string name = i < r.ListNames.size() ? r.ListNames[i] : std::string();
    const double wavelength = r.ListWavelengths[i];
    if (wavelength_box_visible) out = show(r, number, wavelength, std::string(text::trim_blanks(name)));
    make_current(r, number, wavelength, name);
    r.CurrentListPlo = 0.0f;
    r.CurrentListLande = 0.0f;
  } else {
    const std::optional<LinLayout> layout = LinLayoutOfType(type);
    // No correction here: a number that falls on a header record selects nothing and stays as
    // passed.
    if (!layout || number < layout->first_data_record) return {};
    LinFile file(r.LineListFile, *layout);
    std::optional<LinRecord> line = file.read(number);
    if (!line) return {};
    if (wavelength_box_visible) out = show(r, number, line->wavelength, shown_name(type, *line));
    if (width_family(type)) {
      // Filled directly and not through make_current, so CurrentListName8, plo and Lande keep
      // their earlier values for the WIDTH types.
      r.CurrentListLine = number;
      r.CurrentListWavelength = static_cast<float>(text::round_to_decimals_half_even(line->wavelength, 3));
      r.CurrentListName = kept_name(type, *line);
    } else {
      make_current(r, number, line->wavelength, kept_name(type, *line));
      r.CurrentListPlo = type == "DISPERS!" ? 0.0f : line->plo;
      r.CurrentListLande = type == "DISPERS!" ? 0.0f : line->lande;
    }
  }
  // The line counts as selected even when the box is hidden and no texts were prepared.
  out.selected = true;
  return out;
}

std::vector<double> PlotLineIdentifications(SpectrumRecord& r, platform::Canvas* canvas, double x1, double x2,
                                            double y1, double y2, bool make_marks, bool& drawing,
                                            const std::function<void()>& yield) {
  std::vector<double> placed;
  const int16_t order = r.CurrentOrder;
  if (!order_ok(r, order) || r.Wavelength(1, static_cast<std::size_t>(order)) == 0) return placed;
  const auto inside = [&](double x) { return x >= 0.5 && x < r.PixelCount + 0.5; };  // false for NaN too
  if (!inside(x1) || !inside(x2)) return placed;
  const auto p1 = static_cast<int32_t>(text::round_half_even(x1));
  const auto p2 = static_cast<int32_t>(text::round_half_even(x2));
  // A position of 0.5 passes the test above but rounds to 0, hence the lower bound. Equal pixels
  // would divide by zero in the next step.
  if (p1 < 1 || p2 < 1 || p1 > r.PixelCount || p2 > r.PixelCount || p1 == p2) return placed;
  const double w1 = wavelength_a(r, p1, order);
  const double d = (wavelength_a(r, p2, order) - w1) / (p2 - p1);  // A per pixel
  if (d == 0.0 || r.ListWavelengths.empty()) return placed;
  // The nearest line may lie just outside the range at either end, so the loop tests each position
  // again.
  const int32_t first = FindNearestListIndex(r, w1);
  const int32_t last = FindNearestListIndex(r, wavelength_a(r, p2, order));
  if (canvas) canvas->set_line_style(platform::LineStyle::Dot);
  // Cleared here so that a stop requested during an earlier drawing does not end this one.
  r.StopLabelDrawing = 0;
  drawing = true;
  for (int32_t k = first; k <= last; ++k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    const double wl = r.ListWavelengths[i];
    const std::string label = i < r.ListLabels.size() ? r.ListLabels[i] : std::string();
    const std::string name = i < r.ListNames.size() ? r.ListNames[i] : std::string();
    double x = x1 + (wl - w1) / d;
    WavelengthToPixel(r, order, wl, x);
    if (x > x2) break;
    if (x > x1 && x < x2) {
      if (make_marks) {
        // Marks count from 1 and element 0 is unused, so the arrays need m + 1 elements; the extra
        // room saves a resize for each mark.
        const std::size_t m = static_cast<std::size_t>(r.MarkCount) + 1;
        if (r.MarkX.size() <= m) r.MarkX.resize(m + 30, 0.0f);
        if (r.MarkY.size() <= m) r.MarkY.resize(m + 30, 0.0f);
        r.MarkX[m] = static_cast<float>(x);
        // MarkY takes the line's wavelength, not a height in the plot.
        r.MarkY[m] = static_cast<float>(wl);
        r.MarkCount = static_cast<int16_t>(m);
        placed.push_back(x);
      } else if (r.ListFilter.empty() || name.find(r.ListFilter) != std::string::npos) {
        // The name filter applies to drawing only, as marks are made for every line inside the
        // range. The position is recorded even without a canvas.
        placed.push_back(x);
        if (canvas) {
          canvas->line(x, y1, x, y2, *platform::standard_colour(10));
          canvas->move_to(x, y1);
          // Lines already exported carry the "@" label and get a colour of their own.
          canvas->set_fore_colour(*platform::standard_colour(!label.empty() && label[0] == '@' ? 13 : 14));
          PrintRotatedText(90, *canvas, "Arial", 9,
                           std::string(text::trim_blanks(name)) + " " + text::general_text(wl) + " " +
                               std::string(text::trim_blanks(label)));
        }
      }
    }
    // The callback gives the caller a chance to set StopLabelDrawing, which is read right after
    // it. It must not shorten the list, because the last line number was fixed before the loop.
    if (yield) yield();
    if (r.StopLabelDrawing != 0) break;
  }
  drawing = false;
  if (canvas) {
    canvas->set_line_style(platform::LineStyle::Solid);
    canvas->set_fore_colour(*platform::standard_colour(15));
  }
  return placed;
}

std::optional<PickRangePending> BeginPickListLinesInRange(const SpectrumRecord& r, platform::Canvas* canvas,
                                                          double& x1, double& x2) {
  if (canvas) {
    const platform::Rgb green = *platform::standard_colour(10);
    // Drawn before the checks, so both borders appear even when no line is picked.
    canvas->line(x1, r.PlotYMin, x1, r.PlotYMax, green);
    canvas->line(x2, r.PlotYMin, x2, r.PlotYMax, green);
  }
  const int16_t order = r.CurrentOrder;
  const auto inside = [&](double x) { return x >= 0.5 && x < r.PixelCount + 0.5; };  // false for NaN too
  if (!order_ok(r, order) || !inside(x1) || !inside(x2)) return std::nullopt;
  // The caller's borders move to whole pixels, halves to the even one: 40.5 becomes 40 and 41.5
  // becomes 42.
  x1 = static_cast<double>(text::round_half_even(x1));
  x2 = static_cast<double>(text::round_half_even(x2));
  if (x1 == x2) return std::nullopt;
  PickRangePending p;
  p.order = order;
  p.x1 = x1;
  p.x2 = x2;
  p.lambda1 = wavelength_a(r, static_cast<int32_t>(x1), order);
  p.lambda2 = wavelength_a(r, static_cast<int32_t>(x2), order);
  const auto& w = r.ListWavelengths;
  const std::size_t n = w.size();
  std::size_t i = 0;
  while (i < n && !(w[i] > p.lambda1)) ++i;
  if (i == n || w[i] > p.lambda2) return std::nullopt;
  std::size_t j = i;
  while (j + 1 < n && w[j + 1] <= p.lambda2) ++j;
  p.first_line = static_cast<int32_t>(i + 1);
  p.last_line = static_cast<int32_t>(j + 1);
  return p;
}

std::string FinishPickListLinesInRange(SpectrumRecord& r, const PickRangePending& p, const std::string& answer) {
  if (answer != "YES" || r.LineListType != "VALD") return {};
  // The range was settled in an earlier call, so its line numbers are checked against the list as
  // it is now before they index it.
  if (p.first_line < 1 || p.last_line < p.first_line ||
      static_cast<std::size_t>(p.last_line) > r.ListWavelengths.size())
    return {};
  // The heading gives the number of lines, the order, both border wavelengths and both border
  // pixels; 2..3 counts as 3 - 2 + 1 = 2 lines.
  std::string out = aligned_field(p.last_line - p.first_line + 1, "##0", 3) + " " + aligned_field(p.order, "##0", 3) +
                    " " + aligned_field(p.lambda1, "#0000.000", 9) + " " + aligned_field(p.lambda2, "#0000.000", 9) +
                    " " + aligned_field(p.x1, "########0", 9) + " " + aligned_field(p.x2, "########0", 9) + "\r\n";
  for (int32_t k = p.first_line; k <= p.last_line; ++k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    const double b = i < r.ListColumnB.size() ? r.ListColumnB[i] : 0.0;
    const double a = i < r.ListColumnA.size() ? r.ListColumnA[i] : 0.0;
    // Column B comes before column A, the order in which the two fields stand in the VALD file.
    out += aligned_field(r.ListWavelengths[i], "#0000.000", 9) + " " +
           aligned_field(b, "#0.000", 6, text::FloatWidth::Single) + " " +
           aligned_field(a, "#0.000", 6, text::FloatWidth::Single) + " " +
           text::right_align(text::trim_blanks(r.ListNames[i]), 4) + "\r\n";
    // The label lasts until the list is loaded again, which resets all labels to empty.
    if (i < r.ListLabels.size()) r.ListLabels[i] = "@";
  }
  return out;
}

}  // namespace telk::specbench
