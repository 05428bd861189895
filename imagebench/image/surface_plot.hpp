// The surface plot "Surface Plot" (frm3Dplot), headless: the pixel values of the image box as a wire-frame surface
// in an oblique projection, one grid node per pixel, the height of a node its value above the box minimum in grid
// steps. The user picks the view "YX" or "XY"; each choice draws the whole surface again.
//
// Drawing runs in slices (draw_some) between turns of the event loop, into the hidden drawing picture; only the
// finished plot is copied to the display picture. Closing the window cancels a drawing (cancel).
//
// Blank pixels (|v| >= 1e30, and values that are not finite) keep their place in the "Max=" line of the label, which
// covers every pixel; the drawing leaves them out of its range and draws them on the floor. Heights and the range
// are whole 32-bit numbers (saturated).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "imagebench/image/image_box.hpp"
#include "imagebench/image/loaded_image.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

enum class SurfacePlotType : std::int16_t { None = -1, YX = 0, XY = 1 };

// Size of the drawing picture [pixels]: 8172 x 4812 twips.
inline constexpr int kSurfacePictureWidth = 545;
inline constexpr int kSurfacePictureHeight = 321;

// Colours of the plot.
inline constexpr platform::Rgb kSurfaceBackground{0, 0, 0};
inline constexpr platform::Rgb kSurfaceAxisXY{0, 128, 128};
inline constexpr platform::Rgb kSurfaceAxisYX{192, 192, 192};
inline constexpr platform::Rgb kSurfaceCellFirst{0, 255, 255};
inline constexpr platform::Rgb kSurfaceCellSecond{0, 255, 0};
inline constexpr platform::Rgb kSurfaceFirstLabels{255, 255, 255};

// True for a value the drawing treats as a blank.
bool IsSurfaceBlank(float v);

class SurfacePlot {
 public:
  // The window loaded for `box` of `image` (x1 < x2, y1 < y2 within the image; the image must outlive the plot):
  // both pictures black, the maximum, its place and the minimum of the box found, the labels written, no plot type.
  SurfacePlot(const LoadedImage& image, const ImageBox& box, int width_px = kSurfacePictureWidth,
              int height_px = kSurfacePictureHeight);

  // --- What the window shows ---------------------------------------------------------------------------------
  const std::string& label1() const { return label1_; }  // the box and its maximum, three lines joined by CR LF
  const std::string& label2() const { return label2_; }
  bool label2_visible() const { return label2_visible_; }
  const std::string& button_caption() const { return button_; }  // "OK", or "Cancel..." while drawing
  bool options_visible() const { return options_visible_; }      // Frame1 with the two option buttons
  SurfacePlotType plot_type() const { return type_; }
  // The display picture (the last finished plot) and the hidden drawing picture.
  const platform::Canvas& display() const { return display_; }
  const platform::Canvas& drawing() const { return drawing_; }

  // The box maximum (first in scan order, rows outer), its column and row, and the box minimum, over every pixel.
  float maximum() const { return max_; }
  int max_column() const { return max_x_; }
  int max_row() const { return max_y_; }
  float minimum() const { return min_; }

  // --- Events --------------------------------------------------------------------------------------------------
  // A click on an option: the type changes and a drawing starts (returns true); the type already chosen, or a
  // click while a drawing runs, does nothing.
  bool choose(SurfacePlotType type);
  bool drawing_in_progress() const { return drawing_now_; }
  // Draws up to `max_cells` more cells; at the end the plot is copied to the display picture, the button reads
  // "OK", Label2 is hidden and the options are shown. Returns true when no drawing is left to do.
  bool draw_some(long long max_cells);
  // Draws the rest at once.
  void finish() { draw_some(-1); }
  // Closing the window: a drawing stops where it is.
  void cancel();

  // Called for every cell drawn, with the column and row of its first corner and its colour.
  std::function<void(int column, int row, platform::Rgb colour)> on_cell;

  // Cells of the surface ((nx - 1) x (ny - 1)) and how many the current drawing has done.
  long long cell_count() const { return static_cast<long long>(nx_ - 1) * (ny_ - 1); }
  long long cells_drawn() const { return cells_done_; }

 private:
  struct Node {
    double x = 0;
    double y = 0;
  };
  void start_plot();
  void draw_cell();
  std::int32_t height(int column, int row) const;
  Node node(int column, int row) const;
  int to_px_x(double x) const;
  int to_px_y(double y) const;

  const LoadedImage& image_;
  ImageBox box_;
  int nx_ = 0;
  int ny_ = 0;
  platform::Canvas drawing_;
  platform::Canvas display_;
  std::string label1_;
  std::string label2_;
  bool label2_visible_ = false;
  std::string button_ = "OK";
  bool options_visible_ = true;
  SurfacePlotType type_ = SurfacePlotType::None;

  float max_ = 0.0F;
  int max_x_ = 0;
  int max_y_ = 0;
  float min_ = 0.0F;

  // The drawing's own range: the extremes of the values that are not blank.
  double draw_min_ = 0.0;
  std::int32_t range_ = 0;
  int draw_max_x_ = 0;
  int draw_max_y_ = 0;

  // The drawing in progress.
  bool drawing_now_ = false;
  double top_ = 0.0;     // picture's upper edge in plot units (top0 + M)
  double span_ = 1.0;    // top0 - bottom0 + 2M
  int outer_ = 0;
  int inner_ = 0;
  bool first_colour_ = true;
  long long cells_done_ = 0;
};

// The "&3D plot" command: nothing without an image; the image box of the selection; a box one pixel wide or high
// gives the message "Too small box"; otherwise `show` is called with the new window's logic (the widget shows it
// modally and returns when it closed). Returns whether a window was shown.
bool RunSurfacePlot(const LoadedImage& image, const SelectionBox& selection, double step_x, double step_y,
                    platform::Dialogs& dialogs, const std::function<void(SurfacePlot&)>& show);

}  // namespace telk::imagebench
