// RemoveScatteredLight: the background stage of the batch extraction. It models the scattered light over the
// whole image, from a Y cut at every column (gapless) or from Y cuts a fixed distance apart fitted along every row
// (cross-cuts), subtracts the model from the image in memory, and writes the background image "_sky.fits" and,
// for "Remove scattered light only (Do not extract)", the background-subtracted image "s" + name
// (background_files.hpp).
//
// Progress, captions and drawings go through the ExtractionRunView; the report text of the image (RunNotes)
// gets the stage's lines, each ending in CR LF.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/extraction/extraction_run_view.hpp"
#include "imagebench/extraction/extraction_settings.hpp"
#include "imagebench/extraction/scattered_light.hpp"
#include "imagebench/image/loaded_image.hpp"
#include "imagebench/orders/aperture_table.hpp"

namespace telk::extraction {

// Names of the fits along X (the setting MethodOfxFit).
inline constexpr const char* kXFitSplineInterpol = "SPLINEINTERPOL";
inline constexpr const char* kXFitPoly3 = "POLY3";
inline constexpr const char* kXFitSpline3 = "SPLINE3";

// The image's facts and the engine's parameters that the stage needs.
struct ScatteredLightJob {
  const ExtractionSettings* settings = nullptr;  // never null; SubstBack, the Y-cut and X-fit options, the files
  std::string object;                            // OBJECT of the background image
  std::string image_path;                        // names of the files written
  bool gapless = false;                          // a Y cut at every column
  std::int32_t ycut_spline_order = 3;            // q of SPLINEAPPROACH
  std::int32_t ycut_clip_iterations = 3;         // fits of each Y cut
  std::tm now{};                                 // local time of the HISTORY cards
};

struct ScatteredLightOutcome {
  bool subtracted = false;        // SubstBack "YES": the model was taken off the image
  bool image_finished = false;    // "Remove scattered light only": the "s" file is written, extract nothing
  std::string background_path;    // the "_sky.fits" written, empty when none
  std::string subtracted_path;    // the "s" file written, empty when none
  int cuts = 0;                   // Y cuts fitted
  int polyline_gaps = 0;          // POLYLINE: (cut, order) pairs whose aperture rows got background 0
  int polyline_one_zone = 0;      // POLYLINE: (cut, order) pairs with one zone off the frame, the line from the other
  int zones_off_frame = 0;        // (cut, zone) pairs partly on the frame with too little there: no sample
  std::int32_t ycut_spline_order = 3;  // q as the fits left it (written into the files)
  int xfit_knots = 0;             // knots of the spline along X (SPLINE3 over cross-cuts), else 0
  std::string log_note;           // one line for the batch log when something was mended, else empty
};

// BuildScatteredLightModel - the scattered-light model of an image (no subtraction, no files)
// Given:    image, apertures, job (gapless, Y-cut parameters, the settings' Y-cut and X-fit options)
// Returned: model          NAXIS1 x NAXIS2 (column, row), 0 where no fit reaches
//           run_notes      " DONE: Crossfit over x=<x>" per cut and " DONE: yFit=<y> xFit=<x>" (cross-cuts only)
//           outcome        cuts, polyline_gaps, polyline_one_zone, zones_off_frame, ycut_spline_order
// Returns:  a failure when a Y cut or a row's fit along X is short of points (cross-cuts: SPLINEINTERPOL needs 2
//           cuts, POLY3 and SPLINE3 need 4), naming the column or row.
Result BuildScatteredLightModel(const Matrix<float>& image, const orders::ApertureTable& apertures,
                                const ScatteredLightJob& job, Matrix<float>& model, std::string& run_notes,
                                ScatteredLightOutcome& outcome, ExtractionRunView& view);

// RemoveScatteredLight - the whole stage
// Given:    image      the image in memory: pixels, sizes, header copy, transpose flag (changed: pixels)
//           apertures  the (re-centred) mask
// Returned: image.pixels   minus the model when SubstBack is "YES"
//           run_notes      the stage's lines appended (a failure's reason is returned, not appended: the run
//                          notes it with the image's failure)
// Returns:  the outcome (SubstBack not "YES": nothing done, `subtracted` false); a failure when the model cannot
//           be made, a file cannot be written, or "Remove scattered light only" is asked for an image without a
//           FITS header (refused before anything is computed).
ResultOf<ScatteredLightOutcome> RemoveScatteredLight(imagebench::LoadedImage& image,
                                                     const orders::ApertureTable& apertures,
                                                     const ScatteredLightJob& job, std::string& run_notes,
                                                     ExtractionRunView& view);

}  // namespace telk::extraction
