// PictureRunView: an ExtractionRunView that draws the processing pictures on a canvas (black background, white
// pen) and shows each one when it is drawn. The options window and the tests' recording view are of this kind; a
// run that shows no picture implements ExtractionRunView alone and needs no canvas.
#pragma once

#include <span>

#include "imagebench/extraction/extraction_run_view.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::extraction {

class PictureRunView : public ExtractionRunView {
 public:
  // The processing picture; after drawing, `picture_drawn` shows it.
  virtual platform::Canvas& picture() = 0;
  virtual void picture_drawn() = 0;

  void show_extracted_row(std::span<const float> row, std::span<const float> second) override;
  void show_background_cut(std::span<const float> column, std::span<const float> minima_rows,
                           std::span<const float> minima_values, std::span<const float> curve) override;
  void show_background_row(int which, int row, std::span<const float> columns, std::span<const float> values,
                           std::span<const float> fitted) override;
};

// PlotExtractedRow - draws `values` (element i - 1 at x = i) scaled to the picture: x from 0 to n + 1, y from
// t + t/15 at the top to 0, t the largest of 0 and the values (1 when that is 0); the frame (0, 0)-(n + 1, t) in
// light green and the polyline in white. The picture is not cleared.
void PlotExtractedRow(platform::Canvas& picture, std::span<const float> values);

}  // namespace telk::extraction
