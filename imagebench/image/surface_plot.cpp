/*
 * Turns the pixels of one image box into a wire-frame surface, one grid cell per step, so that a
 * long drawing can be spread over several calls. The constructor scans the box once for its
 * extremes and labels. choose() then fixes the view, and start_plot() works out the vertical scale
 * from that scan, draws the axes and resets the cell counters. draw_some() draws cells into the
 * hidden picture, each corner passing through height(), node() and the two pixel conversions, and
 * copies the picture to the visible one only when the last cell is done.
 */
#include "imagebench/image/surface_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/number_text.hpp"

namespace telk::imagebench {

namespace {

// A whole number of the drawing: rounded (halves to even) and held within the 32-bit range.
std::int32_t whole32(double v) {
  // std::clamp hands a NaN back unchanged, and converting that to an integer is undefined, so it
  // is caught first.
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(text::round_half_even(std::clamp(v, lo, hi)));
}

// Rounds a picture coordinate to a pixel, halves to even; the limit of 1e9 fits a 32-bit int, so
// the cast cannot overflow.
int round_px(double v) {
  // Far beyond the picture a coordinate only has to stay far beyond it (the canvas clips long lines).
  constexpr double lim = 1e9;
  return static_cast<int>(text::round_half_even(std::clamp(v, -lim, lim)));
}

}  // namespace

// The bound itself counts as blank, and the sign does not matter: 1e30 and -1e30 are both blank.
bool IsSurfaceBlank(float v) { return !std::isfinite(v) || std::fabs(v) >= 1e30F; }

// One scan keeps two sets of extremes: max_ and min_ take in blank pixels for the label, while
// dmax and dmin skip them and set the scale of the drawing. A NaN fails both comparisons, so it
// never becomes max_ or min_.
SurfacePlot::SurfacePlot(const LoadedImage& image, const ImageBox& box, int width_px, int height_px)
    : image_(image),
      box_(box),
      nx_(box_columns(box)),
      ny_(box_rows(box)),
      drawing_(width_px, height_px, kSurfaceBackground),
      display_(width_px, height_px, kSurfaceBackground) {
  drawing_.set_fore_colour(kSurfaceFirstLabels);
  max_ = -1e38F;
  min_ = 1e38F;
  max_x_ = box.x1;
  max_y_ = box.y1;
  bool any = false;
  double dmin = 0.0;
  double dmax = 0.0;
  for (int y = box.y1; y <= box.y2; ++y) {
    for (int x = box.x1; x <= box.x2; ++x) {
      const float v = image.pixels(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
      if (v > max_) {
        max_ = v;
        max_x_ = x;
        max_y_ = y;
      }
      if (v < min_) min_ = v;
      if (IsSurfaceBlank(v)) continue;
      // The first value that is not blank is taken whatever its sign; after that the strict
      // comparison keeps the first place among equal maxima.
      if (!any || v > dmax) {
        dmax = v;
        draw_max_x_ = x;
        draw_max_y_ = y;
      }
      if (!any || v < dmin) dmin = v;
      any = true;
    }
  }
  // A box of blanks only leaves dmin and dmax at 0, so the range is 0 and the peak is put at the
  // box's first corner.
  if (!any) {
    draw_max_x_ = box.x1;
    draw_max_y_ = box.y1;
  }
  draw_min_ = dmin;
  // Both ends are rounded before they are subtracted, so the range can differ by one from the
  // peak's height(): for 10.5 and 1.5 it is 10 - 2 = 8, while height() gives 9.
  range_ = whole32(static_cast<double>(text::round_half_even(dmax)) -
                   static_cast<double>(text::round_half_even(dmin)));

  using text::integer_text;
  label1_ = "X = " + integer_text(box.x1) + " to " + integer_text(box.x2) + " (" + integer_text(nx_) + ")\r\n" +
            "Y = " + integer_text(box.y1) + " to " + integer_text(box.y2) + " (" + integer_text(ny_) + ")\r\n" +
            "Max= " + text::general_text(max_, text::FloatWidth::Single) + " in (" + integer_text(max_x_) + ":" +
            integer_text(max_y_) + ")";
  label2_ = "Select plot type (XY or YX)";
  label2_visible_ = true;
}

std::int32_t SurfacePlot::height(int column, int row) const {
  const float v = image_.pixels(static_cast<std::size_t>(column), static_cast<std::size_t>(row));
  if (IsSurfaceBlank(v)) return 0;
  return whole32(static_cast<double>(v) - draw_min_);
}

// Projects a node with k and m counted from 1 within the box. Both views share the horizontal k +
// m - 1; only the sign of k - m differs. With k = 3, m = 2 and h = 5, XY gives (4, 4) and YX gives
// (4, 6).
SurfacePlot::Node SurfacePlot::node(int column, int row) const {
  const double k = column - box_.x1 + 1;
  const double m = row - box_.y1 + 1;
  const double h = height(column, row);
  if (type_ == SurfacePlotType::XY) return Node{k + m - 1, h - k + m};
  return Node{k + m - 1, h + k - m};
}

// Nodes run from x = 1 to nx + ny - 1, which map to 0 and the full width. The box must be at least
// two pixels each way, or the divisor could reach 0.
int SurfacePlot::to_px_x(double x) const { return round_px((x - 1.0) * drawing_.width() / (nx_ + ny_ - 2)); }

// Pixel rows grow downwards, so top_ maps to row 0 and top_ - span_ to the lower edge;
// start_plot() must have set both.
int SurfacePlot::to_px_y(double y) const { return round_px((top_ - y) * drawing_.height() / span_); }

bool SurfacePlot::choose(SurfacePlotType type) {
  if (drawing_now_ || type == type_ || type == SurfacePlotType::None) return false;
  type_ = type;
  start_plot();
  return true;
}

// Clears only the hidden picture, so the last finished plot stays visible while the new one is
// drawn.
void SurfacePlot::start_plot() {
  label2_ = "Please, Wait";
  label2_visible_ = true;
  drawing_.set_back_colour(kSurfaceBackground);
  drawing_.clear();
  options_visible_ = false;
  button_ = "Cancel...";
  drawing_now_ = true;

  // The upper bound is the larger of two candidates: the far corner with its own height plus the
  // longer side, and the place of the maximum, whose projected height is the range shifted by its
  // offsets dx and dy. The lower bound -l lies below every floor node.
  const double l = std::max(nx_, ny_);
  const double dx = draw_max_x_ - box_.x1;
  const double dy = draw_max_y_ - box_.y1;
  double top0 = 0.0;
  if (type_ == SurfacePlotType::XY)
    top0 = std::max(l + height(box_.x1, box_.y2), std::fabs(range_ - dx + dy));
  else
    top0 = std::max(l + height(box_.x2, box_.y1), std::fabs(range_ + dx - dy));
  const double bottom0 = -l;
  // A quarter of the extent is added above and below: bounds of 30 and -10 give a margin of 10,
  // top_ = 40 and span_ = 60.
  const double margin = (top0 - bottom0) / 4.0;
  top_ = top0 + margin;
  span_ = top0 - bottom0 + 2.0 * margin;

  // Axis labels at the midpoints of their lines, in the picture's fore colour (white for the first plot, then
  // the colour of the last cell drawn), then the lines.
  const auto mid = [](double a, double b) { return (a + b) / 2.0; };
  const double nx = nx_;
  const double ny = ny_;
  struct Line {
    double x1, y1, x2, y2;
  };
  Line first{};
  Line second{};
  const char* first_label = "X";
  const char* second_label = "Y";
  platform::Rgb axis = kSurfaceAxisXY;
  // The axes follow the two front edges of the floor, meeting at the lowest floor corner. In XY
  // that is column 1 to nx along the first row, then up the last column; the first line starts one
  // step before the first node.
  if (type_ == SurfacePlotType::XY) {
    first = {0, 1, nx, 1 - nx};
    second = {nx, 1 - nx, nx + ny - 1, ny - nx};
  } else {
    first_label = "Y";
    second_label = "X";
    axis = kSurfaceAxisYX;
    first = {ny, 1 - ny, 1, 0};
    second = {ny, 1 - ny, ny + nx - 1, nx - ny};
  }
  drawing_.draw_text(to_px_x(mid(first.x1, first.x2)), to_px_y(mid(first.y1, first.y2)), first_label);
  drawing_.draw_text(to_px_x(mid(second.x1, second.x2)), to_px_y(mid(second.y1, second.y2)), second_label);
  drawing_.set_draw_mode(platform::DrawMode::CopyPen);
  drawing_.set_line_width(1);
  drawing_.set_line_style(platform::LineStyle::Solid);
  for (const Line& ln : {first, second})
    drawing_.line_px(to_px_x(ln.x1), to_px_y(ln.y1), to_px_x(ln.x2), to_px_y(ln.y2), axis);

  outer_ = 0;
  inner_ = 0;
  first_colour_ = true;
  cells_done_ = 0;
}

void SurfacePlot::draw_cell() {
  // The outline's corners, back to front: "XY" rows from the last down, columns from the first; "YX" columns
  // from the last down, rows from the first.
  int c[4];
  int r[4];
  if (type_ == SurfacePlotType::XY) {
    const int row = box_.y2 - outer_;
    const int col = box_.x1 + inner_;
    c[0] = col, r[0] = row;
    c[1] = col + 1, r[1] = row;
    c[2] = col + 1, r[2] = row - 1;
    c[3] = col, r[3] = row - 1;
  } else {
    const int col = box_.x2 - outer_;
    const int row = box_.y1 + inner_;
    c[0] = col, r[0] = row;
    c[1] = col - 1, r[1] = row;
    c[2] = col - 1, r[2] = row + 1;
    c[3] = col, r[3] = row + 1;
  }
  int px[4];
  int py[4];
  for (int i = 0; i < 4; ++i) {
    const Node n = node(c[i], r[i]);
    px[i] = to_px_x(n.x);
    py[i] = to_px_y(n.y);
  }
  const platform::Rgb colour = first_colour_ ? kSurfaceCellFirst : kSurfaceCellSecond;
  drawing_.set_fore_colour(colour);
  for (int i = 0; i < 4; ++i) drawing_.line_px(px[i], py[i], px[(i + 1) % 4], py[(i + 1) % 4], colour);
  // The callback runs before the count goes up, so cells_drawn() read inside it does not yet
  // include this cell.
  if (on_cell) on_cell(c[0], r[0], colour);
  first_colour_ = !first_colour_;
  ++cells_done_;

  const int inner_cells = type_ == SurfacePlotType::XY ? nx_ - 1 : ny_ - 1;
  // With 3 nodes a run has 2 cells, whose two turns bring the colour back to where it began, hence
  // the extra turn below. With 4 nodes the 3 cells already leave it changed.
  if (++inner_ == inner_cells) {
    inner_ = 0;
    ++outer_;
    // With an odd node count per run the colour turns once more, so that cells sharing an edge always differ.
    const int nodes = type_ == SurfacePlotType::XY ? nx_ : ny_;
    if (nodes % 2 == 1) first_colour_ = !first_colour_;
  }
}

// A negative limit means no limit, and 0 draws nothing but still reports whether work is left.
bool SurfacePlot::draw_some(long long max_cells) {
  if (!drawing_now_) return true;
  const long long total = cell_count();
  for (long long done = 0; cells_done_ < total && (max_cells < 0 || done < max_cells); ++done) draw_cell();
  if (cells_done_ < total) return false;
  display_ = drawing_;
  button_ = "OK";
  label2_visible_ = false;
  options_visible_ = true;
  drawing_now_ = false;
  return true;
}

// The partial drawing stays in the hidden picture and is not copied, so display() keeps the last
// finished plot.
void SurfacePlot::cancel() {
  drawing_now_ = false;
  button_ = "OK";
  label2_visible_ = false;
  options_visible_ = true;
}

bool RunSurfacePlot(const LoadedImage& image, const SelectionBox& selection, double step_x, double step_y,
                    platform::Dialogs& dialogs, const std::function<void(SurfacePlot&)>& show) {
  if (!image.loaded() || image.naxis1 < 1 || image.naxis2 < 1) return false;
  const ImageBox box = ImageBoxFromSelection(selection, step_x, step_y, image.naxis1, image.naxis2);
  // A single column or row has no cells to draw, so it is turned away before a plot is built.
  if (box.x1 == box.x2 || box.y1 == box.y2) {
    dialogs.message("Too small box");
    return false;
  }
  SurfacePlot plot(image, box);
  // The plot lives only until this call returns, so `show` must not keep the reference.
  if (show) show(plot);
  return true;
}

}  // namespace telk::imagebench
