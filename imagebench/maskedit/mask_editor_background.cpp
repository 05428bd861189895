// The mask editor's background fit across the orders (Frame2): its settings, "Fit Current" at the cross cut,
// "Gapless Fit Image && Save" over the whole image and "Quit".
#include <algorithm>
#include <cmath>
#include <fstream>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/fitsheader/output_fds_rule.hpp"
#include "imagebench/extraction/scattered_light.hpp"
#include "imagebench/maskedit/mask_editor.hpp"

namespace telk::maskedit {

namespace {

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The clamp to two thousand
// million either way keeps a huge typed number inside the range of int before the cast.
int round_whole(double v) { return static_cast<int>(text::round_half_even(std::clamp(v, -2.0e9, 2.0e9))); }

}  // namespace

// Opens only from the edit mode. The menu stays disabled until background_fit_current or
// background_quit enables it again and returns ToolMode to the edit mode.
void MaskEditor::menu_fit_background() {
  if (s_.ToolMode != kModeEdit) return;
  canvas_.reset_scale();
  ui_.frame2_visible = true;
  s_.ToolMode = kModeFitBackground;
  ui_.menu_enabled = false;
}

// Copies the frame's choices into the extraction settings in memory; read_ycut_settings does the
// writing to telk.ini. An option number outside the five cases leaves the earlier MethodOfyFit in
// force.
void MaskEditor::take_ycut_choices() {
  extraction::ExtractionSettings& ex = *c_.extraction;
  switch (ui_.y_method_option) {
    case 1: ex.MethodOfyFit = extraction::kYFitSplineApproach; break;
    case 2: ex.MethodOfyFit = extraction::kYFitSplineInterpolation; break;
    case 3: ex.MethodOfyFit = extraction::kYFitSplineInterpolationMsk; break;
    case 9: ex.MethodOfyFit = extraction::kYFitPoly3; break;
    case 10: ex.MethodOfyFit = extraction::kYFitPolyline; break;
    default: break;
  }
  ex.Smoo7BeforeFindingMinOrMed = ui_.check2;
  ex.SearchMinMethod = ui_.search_min_is_min ? "MIN" : "MEDIAN";
}

// The choices are taken first because both writes below store values from the extraction settings,
// which must already hold what the frame shows.
void MaskEditor::read_ycut_settings(const std::string& text3, const std::string& text4) {
  extraction::ExtractionSettings& ex = *c_.extraction;
  take_ycut_choices();
  write_ini({{"MaskEditWindow", "Smoo7BeforeFindingMinOrMed", ex.Smoo7BeforeFindingMinOrMed ? "True" : "False"},
             {"MaskEditWindow", "SearchMinMethod", ex.SearchMinMethod}});
  // A fit needs two chunks at least: a smaller entry becomes 2, and the box says so.
  ui_.text3 = text3;
  // The number is rounded before the limit is tested: 2.5 becomes 2 and passes with the box
  // unchanged, while 1 is raised to 2 and the box is rewritten.
  s_.YCutChunks = round_whole(text::leading_number(text3));
  if (s_.YCutChunks < 2) {
    s_.YCutChunks = 2;
    ui_.text3 = "2";
  }
  ui_.text4 = text4;
  s_.YCutCleanIterations = round_whole(text::leading_number(text4));
  if (s_.YCutCleanIterations < 1) {
    s_.YCutCleanIterations = 1;
    ui_.text4 = "1";
  }
  write_ini({{"MaskEditWindow", "SplineDeg_L", text::integer_text(s_.YCutChunks)},
             {"MaskEditWindow", "MaxIt", text::integer_text(s_.YCutCleanIterations)},
             {"Extraction", "MethodOfyFit", std::string(text::trim_blanks(ex.MethodOfyFit))},
             {"Extraction", "SearchMinByY", text::integer_text(ex.SearchMinByY)},
             {"Extraction", "SearchMinByX", text::integer_text(ex.SearchMinByX)}});
}

// Runs the fit for one column with the current settings and replaces the knots in the state and
// the background in `cut->work`. Both are replaced even when the result is false, so a caller
// cannot count on the previous column's values surviving a failed fit.
bool MaskEditor::fit_ycut(int column, int half_width) {
  const extraction::ExtractionSettings& ex = *c_.extraction;
  extraction::YCutOptions o;
  o.min_method = ex.SearchMinMethod;
  o.smooth7 = ex.Smoo7BeforeFindingMinOrMed;
  o.fit_method = ex.MethodOfyFit;
  o.spline_order = s_.YCutChunks;
  o.clip_iterations = s_.YCutCleanIterations;
  // The clipping limits come from the shared margins, the same two values that
  // background_gapless_save records as X1 and X2.
  o.clip_low = c_.shared->marginY1;
  o.clip_high = c_.shared->marginY2;
  o.half_width = half_width;
  extraction::YCutPoints points;
  std::vector<float> background;
  const auto r = extraction::FitScatteredLightYCuts(*c_.image, *c_.table, column, o, points, background);
  s_.YCutKnotCount = points.count;
  // The copy stops at the shorter of the knot count and the vector's length, so it never reads
  // past the end of the positions.
  s_.YCutKnotX.assign(points.positions.begin(), points.positions.begin() + std::min<std::ptrdiff_t>(points.count, static_cast<std::ptrdiff_t>(points.positions.size())));
  s_.YCutKnotY.assign(points.values.begin(), points.values.begin() + std::min<std::ptrdiff_t>(points.count, static_cast<std::ptrdiff_t>(points.values.size())));
  // Unlike YCutKnotX and YCutKnotY, this vector is counted from 1 and element 0 is unused: with 3
  // knots it has 4 elements, and knot 1 has its position at index 0 but its flag at index 1. Knots
  // without an accepted entry stay false.
  s_.YCutKnotKept.assign(static_cast<std::size_t>(points.count) + 1, false);
  for (int j = 1; j <= points.count && j <= static_cast<int>(points.accepted.size()); ++j)
    s_.YCutKnotKept[static_cast<std::size_t>(j)] = points.accepted[static_cast<std::size_t>(j - 1)] != 0;
  // Gives the background exactly one value per row, with zeros where the fit returned fewer,
  // because background_gapless_save indexes it for every row without a check.
  background.resize(static_cast<std::size_t>(naxis2()), 0.0F);
  c_.cut->work = std::move(background);
  return r.ok();
}

void MaskEditor::background_fit_current(const std::string& text3, const std::string& text4) {
  if (s_.ToolMode != kModeFitBackground) return;
  ui_.frame2_visible = false;
  ui_.menu_enabled = true;
  read_ycut_settings(text3, text4);
  // A failed fit is only reported; the editor still goes back to the edit mode and redraws the
  // cut.
  if (!fit_ycut(c_.cut->column, c_.extraction->SearchMinByX))
    dialogs_.message("The background of column " + text::integer_text(c_.cut->column) +
                     " could not be fitted: too few background points for " + c_.extraction->MethodOfyFit + ".");
  s_.ToolMode = kModeEdit;
  plotFREE();
}

// Leaves without reading the controls, so entries made in the frame reach neither the settings nor
// telk.ini.
void MaskEditor::background_quit() {
  ui_.frame2_visible = false;
  ui_.menu_enabled = true;
  s_.ToolMode = kModeEdit;
}


// Asks for the name first, then stores the settings, fits every column in memory, and only then
// writes the two files. A cancelled dialog or a name without a dot ends it before any setting
// changes.
void MaskEditor::background_gapless_save(const std::string& text3, const std::string& text4) {
  const std::string image = c_.image_path.string();
  const std::string file = c_.image_path.filename().string();
  if (image.empty() || file.find('.') == std::string::npos) return;
  platform::FileRequest request;
  request.folder = c_.image_path.parent_path();
  request.default_name = stem(image) + "_sub.fits";
  request.filter = "All Files (*.*)|*.*| real*4 FITS file (*.fits)|*.fits";
  request.filter_index = 2;
  request.confirm_overwrite = true;
  const platform::FileAnswer answer = dialogs_.save_file(request);
  if (answer.cancelled()) return;
  const std::string chosen = answer.path.string();
  if (answer.path.filename().string().find('.') == std::string::npos) return;
  const std::string background_path = stem(chosen) + "_bckg.fits";

  read_ycut_settings(text3, text4);
  extraction::ExtractionSettings& ex = *c_.extraction;
  // This check box is not covered by take_ycut_choices, so it is taken and stored separately here.
  ex.Smoo7alongXbckg = ui_.check3;
  write_ini("MaskEditWindow", "Smoo7alongXbckg", ex.Smoo7alongXbckg ? "True" : "False");

  const int n1 = naxis1(), n2 = naxis2();
  if (n1 < 1 || n2 < 1) return;
  if (c_.progress) c_.progress->begin("");
  if (c_.process_events) c_.process_events();
  // Both images lie like the file on disk: a rotated image goes back to its rows and columns.
  const bool rotated = c_.rotated;
  const int file_n1 = rotated ? n2 : n1, file_n2 = rotated ? n1 : n2;
  std::vector<float> bckg(static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2));
  std::vector<float> sub(bckg.size());
  // A failed column does not stop the run; it takes the values fit_ycut left, padded with zeros.
  // Each pass overwrites the knots and `cut->work`, so afterwards they belong to column n1 and no
  // longer to the cross cut.
  for (int x = 1; x <= n1; ++x) {
    (void)fit_ycut(x, rotated ? 0 : ex.SearchMinByX);
    for (int y = 1; y <= n2; ++y) {
      // The file's first axis runs fastest. With n1 = 4, n2 = 3, x = 2 and y = 3 the index is 2 *
      // 4 + 1 = 9 normally, and 1 * 3 + 2 = 5 for a rotated image, whose file rows are the
      // editor's columns.
      const std::size_t at = rotated ? static_cast<std::size_t>(x - 1) * static_cast<std::size_t>(n2) + (y - 1)
                                     : static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(n1) + (x - 1);
      const float b = c_.cut->work[static_cast<std::size_t>(y - 1)];
      bckg[at] = b;
      sub[at] = pixel(x, y) - b;
    }
    if (c_.progress) c_.progress->report(static_cast<int>(100LL * x / n1));
  }
  // The file's own header, read again.
  imagebench::LoadedImageFitsFields fields;
  // With a header length of 0 the copy stays empty. A failed read ends the command before either
  // file is written, and has to close the progress display itself.
  if (c_.header_length > 0) {
    std::ifstream in(c_.image_path, std::ios::binary);
    fields.header_copy.resize(static_cast<std::size_t>(c_.header_length));
    if (!in.read(fields.header_copy.data(), c_.header_length)) {
      if (c_.progress) c_.progress->end();
      dialogs_.message("Cannot read the header of " + image);
      return;
    }
  }
  fields.header_length = c_.header_length;
  fields.naxis1 = file_n1;
  // The record of the fit.
  std::string record = ex.MethodOfyFit;
  // Only the approach method uses chunks and iterations in its record: 4 chunks, 3 iterations and
  // margins 10 and 20 add " ORD=4 ITER=3 X1=10 X2=20" to the method's name, the other methods just
  // the margins.
  if (record == extraction::kYFitSplineApproach)
    record += " ORD=" + text::integer_text(s_.YCutChunks) + " ITER=" + text::integer_text(s_.YCutCleanIterations);
  record += " X1=" + text::integer_text(c_.shared->marginY1) + " X2=" + text::integer_text(c_.shared->marginY2);
  // A writer of our own: its strip options are off, so each file holds the whole image as one block, and the
  // workbench's extraction options are not touched.
  imagebench::FitsModule module([this](std::string_view t) { dialogs_.message(std::string(t)); });
  // The module keeps a pointer to `fields`, which therefore has to outlive both writes.
  module.extraction.loaded_image = &fields;
  const auto write = [&](const std::string& path, const std::vector<float>& data, const std::string& object) {
    // A fresh copy for each call, so the second file starts from the same header length as the
    // first.
    std::int32_t header = c_.header_length;
    const PairRewrite held(path);
    return module.WriteExtractedOrdersFits(held, path, header, file_n1, static_cast<std::int16_t>(file_n2),
                                           ex.Aperture, data, object, "", record, std::string(imagebench::kBackgroundOnlyMode),
                                           false, "", 0);
  };
  // The background goes first: when the subtracted image then fails, the message says the background was written.
  std::string failed, written;
  if (!write(background_path, bckg, "BCKGR")) {
    failed = background_path;
  } else if (!write(chosen, sub, c_.object)) {
    written = background_path;
    failed = chosen;
  }
  if (c_.progress) c_.progress->end();
  if (c_.process_events) c_.process_events();
  // An empty `written` means the background itself failed and the subtracted image was not tried.
  if (!failed.empty())
    dialogs_.message(written.empty() ? "The file " + failed + " could not be written."
                                     : "The file " + written + " was written; the file " + failed +
                                           " could not be written.");
}

}  // namespace telk::maskedit
