// ExtractionRunView: the processing view of the "Extraction options" window while a batch runs. The extraction
// engine and the cosmic-ray cleaner show their progress and pictures and ask their questions only through it; the
// window's widget carries it out, tests record it (tests/recording_run_view.hpp).
#pragma once

#include <string>
#include <vector>

#include "platform/gui/canvas.hpp"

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
  // The processing picture (black background, white pen); after drawing, `picture_drawn` shows it.
  virtual platform::Canvas& picture() = 0;
  virtual void picture_drawn() = 0;
  // Points drawn over the image in the main window's view.
  virtual void draw_main_view_points(const std::vector<MainViewPoint>& points) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool ask_yes_no(const std::string& text, const std::string& title) = 0;
  // Lets pending window events run (the window stays alive during long loops).
  virtual void yield() = 0;
};

}  // namespace telk::extraction
