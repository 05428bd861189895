// ExtractionRunView: the processing view of the "Extraction options" window while a batch runs. The extraction
// engine and the cosmic-ray cleaner show their progress and pictures and ask their questions only through it; the
// window's widget carries it out, tests record it (tests/recording_run_view.hpp). It names what is shown, not how it
// is drawn, so that the engine needs no canvas: PictureRunView (picture_run_view.hpp) draws it on one.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace telk::extraction {

// A point on the image in the main view [image pixels], drawn in one of the 16 plot colours.
struct MainViewPoint {
  float x = 0.0f;
  float y = 0.0f;
  int colour = 14;  // index into the 16-colour table (14 yellow)
};

class ExtractionRunView {
 public:
  virtual ~ExtractionRunView() = default;
  // The window's caption ("Finding the Chuncks...", "CLEAN...", the engine's texts).
  virtual void set_caption(const std::string& caption) = 0;
  // The progress bar: shown with the range 0..maximum, then moved to `value`.
  virtual void set_progress_range(int maximum) = 0;
  virtual void set_progress(int value) = 0;
  // The processing picture, each call replacing what it showed:
  // an extracted row (element i - 1 at column i), with the second beam's row over it when `second` is not empty;
  virtual void show_extracted_row(std::span<const float> row, std::span<const float> second) = 0;
  // a cross-cut of the background stage (element y - 1 at row y), its minima (rows and values) and the curve
  // fitted through them;
  virtual void show_background_cut(std::span<const float> column, std::span<const float> minima_rows,
                                   std::span<const float> minima_values, std::span<const float> curve) = 0;
  // one row of the background's fit along X, the cut values at their columns and the fitted row (NAXIS1 values),
  // drawn in band `which` (0, 1, 2) of three stacked ones; band 0 clears the picture.
  virtual void show_background_row(int which, int row, std::span<const float> columns, std::span<const float> values,
                                   std::span<const float> fitted) = 0;
  // Points drawn over the image in the main window's view.
  virtual void draw_main_view_points(const std::vector<MainViewPoint>& points) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool ask_yes_no(const std::string& text, const std::string& title) = 0;
  // Lets pending window events run (the window stays alive during long loops).
  virtual void yield() = 0;
};

}  // namespace telk::extraction
