/*
 * Turns four spectra and a text mask of line blocks into a table of B_l values and their
 * sigma-clipped mean, and prepares the choice of spectra and the saving of a project. For each
 * mask block the weighted line centre is found in the four beams, and the differences between the
 * centres, scaled by the block's effective Lande factor and wavelength, give one B_l. A block that
 * cannot be measured is skipped without a message, while a bad setup or a blank line in place of a
 * header ends the run with a message. The spectra are only read here, and choices refer to them by
 * slot number, 0 standing for none.
 */
#include "specbench/processing/polarimetry_windows.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/checked_integer.hpp"
#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/text_fields.hpp"
#include "specbench/common_window/ascii_datasets.hpp"

namespace telk::specbench {
namespace {

std::string fixed_field(double value, const char* pattern, std::size_t width) {
  return text::right_align(text::format_pattern(value, pattern), width);
}

// The number a total-line value is written as: general form, one blank before a value that is not negative.
std::string signed_general(double v) { return (v < 0 ? "" : " ") + text::general_text(v); }

bool blank(std::string_view line) { return text::trim_blanks_tabs(line).empty(); }

// A missing field reads as 0, so a truncated line needs no check of its own: a header without an
// order gives order 0, which beam_centre rejects, and a line without a depth adds nothing to the
// sums.
double num_field(const std::vector<std::string>& f, std::size_t i) {
  return i < f.size() ? text::leading_number(f[i]) : 0.0;
}

// The weighted centre of one beam over the block's window, in A, over its pixels with a value (NaN pixels left
// out); nothing when the window leaves the order or is empty, or when the weights sum to 0.
std::optional<double> beam_centre(const SpectrumRecord& s, int32_t order, double lambda1, double lambda2, int32_t x1,
                                  int32_t x2) {
  const int32_t n_px = s.PixelCount;
  if (order < 1 || order > s.OrderCount || n_px < 1) return std::nullopt;
  const auto o = static_cast<size_t>(order);
  // Looks only at the seven pixels around the mask's column for the first one redder than lambda,
  // comparing in A because the stored wavelengths are integers of 1/10000 A. When none is, centre
  // + 4 is returned, the pixel just past the searched ones.
  auto above = [&](int32_t centre, double lambda) {
    for (int32_t p = centre - 3; p <= centre + 3; ++p) {
      if (p >= 1 && p <= n_px && s.Wavelength(static_cast<size_t>(p), o) / 10000.0 > lambda) return p;
    }
    return centre + 4;
  };
  const int32_t k = above(x1, lambda1);
  int32_t n = std::min(std::max(above(x2, lambda2) - 1, 1), n_px);
  // The window starts one pixel before the first one above lambda1 and ends one before the first
  // above lambda2. If pixel 98 is the first above lambda1, and none of 117..123 around x2 = 120
  // lies above lambda2, pixels 97..123 are summed.
  const int32_t first = std::max(k - 1, 1);
  if (k < 1 || k > n_px || first > n) return std::nullopt;
  double weighted = 0.0, weights = 0.0;
  for (int32_t l = first; l <= n; ++l) {
    const auto p = static_cast<size_t>(l);
    // A NaN pixel (a gap the reduction left) holds no flux: the centre is that of the other pixels.
    if (!std::isfinite(s.Flux(p, o))) continue;
    // The weight is the distance from the continuum on either side, so emission counts like
    // absorption and pixels at continuum level have no influence.
    const double e = std::fabs(s.ContinuumLevel - s.Flux(p, o));
    weighted += e * s.Wavelength(p, o) / 10000.0;
    weights += e;
  }
  if (weights == 0.0 || !std::isfinite(weighted) || !std::isfinite(weights)) return std::nullopt;
  return weighted / weights;
}

}  // namespace

FieldReport CalculateLongitudinalField(const std::array<const SpectrumRecord*, 4>& beams,
                                       const std::string& mask_label) {
  FieldReport report;
  if (mask_label == kNoMaskCaption) {
    report.message = "ERROR: Mask File is not set";
    return report;
  }
  // Runs before the test for missing beams, hence the pointer checks; two equal files are reported
  // first even when another beam is unset.
  for (int a = 0; a < 4; ++a) {
    for (int b = a + 1; b < 4; ++b) {
      if (beams[a] && beams[b] && beams[a]->FilePath == beams[b]->FilePath) {
        report.message = "Files are not properly set " + std::to_string(a + 1) + "=" + std::to_string(b + 1);
        return report;
      }
    }
  }
  // Past this loop all four pointers are set, which the file names below and beam_centre rely on.
  for (const SpectrumRecord* b : beams) {
    if (!b) {
      report.message = "ERROR: At least 4 spectra should be loaded";
      return report;
    }
  }
  if (!platform::file_exists(mask_label)) {
    report.message = "Mask file " + mask_label + " not found";
    return report;
  }
  report.mask_path = mask_label;

  std::string text;
  static const char* const kBeamNames[] = {" -45a = ", " -45b = ", " +45a = ", " +45b = "};
  for (int j = 0; j < 4; ++j) text += kBeamNames[j] + beams[static_cast<size_t>(j)]->FilePath + "\r\n";
  text += " n_l ordr lambda1 lambda2        x1        x2     L_mean      dL1      dL2      ll/lr    Land_eff B_l\r\n";

  const std::vector<std::string> lines = ReadTextLines(mask_label).value_or(std::vector<std::string>{});
  // The dummy at index 0 keeps the first B_l at index 1; it must not be counted in the number of
  // values.
  std::vector<double> fields{0.0};  // 1-based list of the kept B_l values
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string& header = lines[i];
    if (blank(header)) {
      report.message = "Blank line " + std::to_string(i + 1) + " in the mask " + mask_label + ": no result";
      report.rows.clear();
      return report;
    }
    ++i;
    const std::vector<std::string> h = SplitBlankFields(header, 7);
    const int32_t count = text::round_to_int16(num_field(h, 0));
    const int32_t order = text::round_to_int16(num_field(h, 1));
    const double lambda1 = num_field(h, 2), lambda2 = num_field(h, 3);
    // A pixel column no order can have (1e30, -2147483648) leaves the block without a result; the search around
    // a column steps a few pixels to each side, which must stay inside the integer range.
    constexpr int64_t kFarColumn = int64_t{1} << 30;
    const auto x1 = text::checked_integer(num_field(h, 4), -kFarColumn, kFarColumn);
    const auto x2 = text::checked_integer(num_field(h, 5), -kFarColumn, kFarColumn);
    double c = 0.0, d = 0.0;
    // Skipped lines still advance i, so the loop ends on the next block's header. A count of 0 or
    // less reads no lines, leaving d at 0 and the block without a result.
    for (int32_t r = 0; r < count && i < lines.size(); ++r, ++i) {
      const std::vector<std::string> f = SplitBlankFields(lines[i], 5);
      const double g = num_field(f, 1), depth = num_field(f, 2);
      if (g >= 99.0) continue;  // VALD's mark of a missing Lande factor
      c += g * depth;
      d += depth;
    }
    // Tested only after the block's lines are consumed; leaving earlier would make the next pass
    // read a line entry as a header.
    if (d == 0.0 || !x1 || !x2) continue;
    // Mean Lande factor weighted by depth: factors 1.0 and 2.0 with depths 0.5 and 0.3 give 1.1 /
    // 0.8 = 1.375.
    const double g_eff = c / d;
    std::array<double, 4> centre{};
    bool usable = true;
    for (size_t j = 0; j < 4 && usable; ++j) {
      const std::optional<double> cj = beam_centre(*beams[j], order, lambda1, lambda2, static_cast<int32_t>(*x1),
                                                              static_cast<int32_t>(*x2));
      if (cj) centre[j] = *cj;
      usable = cj.has_value();
    }
    if (!usable) continue;
    const double l_mean = (centre[0] + centre[1] + centre[2] + centre[3]) / 4.0;
    // Shift in A per unit of field, the divisor of B_l: a factor of 1.2 at 5000 A gives 1.401e-5.
    // A zero factor would divide by zero, so such a block is dropped.
    const double z = 4.67e-13 * g_eff * l_mean * l_mean;
    if (z == 0.0 || !std::isfinite(z)) continue;
    FieldRow row;
    row.header = header;
    row.l_mean = l_mean;
    row.dl1 = (centre[2] - centre[0]) / 2.0;
    row.dl2 = (centre[3] - centre[1]) / 2.0;
    row.g_eff = g_eff;
    // Subtracting the b pair's half-difference from the a pair's cancels a displacement common to
    // both. With dl1 = 0.010, dl2 = -0.004 and z = 1.401e-5, B_l is 0.014 / 2.802e-5, about 499.6.
    row.b_l = (row.dl1 - row.dl2) / (2.0 * z);
    ++report.blocks;
    fields.push_back(row.b_l);
    const double span = lambda2 - lambda1;
    // Position of the mean centre within the window in percent, a check on its symmetry: 5000.8 in
    // 5000..5002 prints as 40|60.
    const double left = span != 0.0 ? 100.0 * (l_mean - lambda1) / span : 0.0;
    const double right = span != 0.0 ? 100.0 * (lambda2 - l_mean) / span : 0.0;
    text += header + " " + fixed_field(l_mean, "#0000.000", 9) + " " + fixed_field(row.dl1, "#0000.000", 9) + " " +
            fixed_field(row.dl2, "#0000.000", 9) + " " + fixed_field(left, "#00", 3) + "|" +
            fixed_field(right, "#00", 3) + " " + fixed_field(g_eff, "#0.000E+00", 11) + " " +
            text::format_pattern(row.b_l, "#0.0") + "\r\n";
    report.rows.push_back(std::move(row));
  }
  int32_t kept = report.blocks;
  // No usable block: nothing to average (the total line says n= 0).
  if (kept > 0) report.mean = SigmaClippedMean(3.0, fields, kept, report.iterations, report.sigma);
  report.kept = kept;
  text += " Total B_l = " + signed_general(report.mean) + "+/-" + signed_general(report.sigma) +
          " n=" + signed_general(report.kept) + " of " + signed_general(report.blocks) +
          "  Iterations=" + signed_general(report.iterations) + "\r\n\r\n";
  report.text = std::move(text);
  report.measured = true;
  return report;
}

// An invalid choice becomes slot 0 instead of being left out, so each entry keeps the position of
// its beam.
std::vector<int16_t> BeamChoices::chosen_slots() const {
  std::vector<int16_t> out;
  for (const int32_t s : selected) {
    out.push_back(s >= 0 && static_cast<size_t>(s) < spectra.size() ? spectra[static_cast<size_t>(s)] : int16_t{0});
  }
  return out;
}

BeamChoices LoadBeamChoices(const SpectrumSlots& spectra, int combos) {
  BeamChoices c;
  for (int16_t s = 1; s <= spectra.slot_count(); ++s) {
    if (!spectra.in_use(s)) continue;
    c.spectra.push_back(s);
    c.files.push_back(spectra.record(s).FilePath);
  }
  for (int j = 0; j < combos; ++j) {
    // Preselects the loaded spectra in turn, starting over when there are too few: three spectra
    // and four combos give 0, 1, 2, 0. These are indexes into c.spectra, not slot numbers; -1
    // means nothing is loaded.
    c.selected.push_back(c.spectra.empty() ? -1 : static_cast<int32_t>(static_cast<size_t>(j) % c.spectra.size()));
  }
  return c;
}

std::string MeasurementWindowRefusal(const SpectrumSlots& spectra) {
  return spectra.slot_count() > 3 ? std::string() : std::string("ERROR: At least 4 spectra should be loaded");
}

Result MakeProjectLinearPol(const std::filesystem::path& path, const SpectrumSlots& spectra, const BeamChoices& choices,
                            const std::vector<CommonWindowEntry>& common, const std::tm& now) {
  std::vector<int16_t> chosen = choices.chosen_slots();
  // The project gets exactly eight slots: a shorter choice is padded with 0 and a longer one is
  // cut.
  chosen.resize(8, 0);
  return SavePolarimetryProject(path, spectra, chosen, common, now);
}

}  // namespace telk::specbench
