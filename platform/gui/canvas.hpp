// Canvas: the drawing surface of every picture and plot, on a QImage (32-bit RGB), with the drawing model the
// windows' logic is written against: a pen with colour, width, line style and draw mode (copy or invert),
// a user coordinate system, a current position, text, and stretching of 8-bit palette bitmaps.
// Widgets only show `image()`; tests render into a Canvas and compare pixels.
//
// Pixel rules (chosen so that tests can predict every pixel):
//   - Device pixels run from (0, 0) at the top left to (width - 1, height - 1); drawing outside is clipped.
//   - User coordinates map to device pixels by the scale (set_scale) and are rounded to the nearest pixel,
//     halves upwards (floor(v + 0.5)).
//   - A line of width 1 is drawn with Bresenham's algorithm from its first point up to, but not including, its
//     last point, as the platform's LineTo does: a polyline drawn segment by segment touches each shared
//     vertex once, and a line of zero length draws nothing. Each drawing call touches every pixel at most once,
//     so a call repeated in invert mode restores the picture exactly.
//   - A line wider than 1 stamps a round pen of that diameter on every pixel of the line, both ends included
//     (round caps), and is always solid.
//   - Dashed and dotted styles apply to lines of width 1: the pattern runs along the pixels of one call from its
//     first pixel; pixels in the gaps are left untouched. Patterns [pixels on/off]: Dash 18/6, Dot 3/3,
//     DashDot 9/6/3/6, DashDotDot 9/3/3/3/3/3.
//   - Boxes include both corner points; a filled box is filled with the pen colour.
//   - Lines, boxes, points and circles combine the pen with the destination by the draw mode; text and
//     set_pixel always copy their colour; stretch_bitmap uses its own raster operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <QImage>

#include "platform/gui/bitmap8.hpp"
#include "platform/gui/colours.hpp"

namespace telk::platform {

// Screen resolution the windows' layouts assume: 15 twips (1/1440 inch) to a pixel at 96 dots per inch.
inline constexpr int kTwipsPerPixel = 15;

// The density of every picture and picture file, 96 dots per inch, in dots per metre as QImage keeps it.
inline constexpr int kPictureDotsPerMeter = 3780;

// How the pen combines with the destination pixel (values are the binary raster operations R2_*).
// CopyPen (13) is the normal mode; Invert (6) inverts the destination whatever the pen colour, so that
// drawing the same thing twice restores the picture.
enum class DrawMode : int {
  Blackness = 1,
  NotMergePen = 2,
  MaskNotPen = 3,
  NotCopyPen = 4,
  MaskPenNot = 5,
  Invert = 6,
  XorPen = 7,
  NotMaskPen = 8,
  MaskPen = 9,
  NotXorPen = 10,
  Nop = 11,
  MergeNotPen = 12,
  CopyPen = 13,
  MergePenNot = 14,
  MergePen = 15,
  Whiteness = 16,
};

// Line styles by their usual numbers; Transparent draws nothing, InsideSolid is drawn as Solid.
enum class LineStyle : int { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Transparent = 5, InsideSolid = 6 };

// Raster operations of stretch_bitmap: SrcCopy writes the bitmap's colours, DstInvert inverts the destination
// rectangle and ignores the bitmap.
enum class RasterOp { SrcCopy, DstInvert };

// A rectangle of pixels: left, top, width, height.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A text font: face name, size in points (one point = 4/3 pixel at 96 dots per inch) and weight. The face is
// drawn with the DejaVu family of its kind (see CanvasFontFamily), whatever else the desktop has installed.
struct CanvasFont {
  std::string face = "Arial";
  double size_pt = 8.25;
  bool bold = false;
  bool italic = false;
};

// The DejaVu family (package fonts-dejavu-core) that draws a face name: "DejaVu Sans Mono" for fixed-pitch faces
// (Courier, Courier New, Lucida Console, ...), "DejaVu Serif" for serif faces (Times New Roman, ...) and "DejaVu
// Sans" for every other face (Arial, Arial Narrow, MS Sans Serif, ...).
// One fixed set, so that pictures and their tests never depend on which other fonts fontconfig would substitute.
std::string CanvasFontFamily(std::string_view face);

class Canvas {
 public:
  // A canvas of width x height pixels filled with the back colour; the scale is pixels, the pen black,
  // width 1, solid, copy mode; no fill for circles. Negative sizes count as 0.
  explicit Canvas(int width_px = 0, int height_px = 0, Rgb back = {255, 255, 255});

  int width() const { return image_.width(); }
  int height() const { return image_.height(); }
  // Changes the size; the drawing is kept where it still fits and new area shows the back colour.
  // The scale keeps its edges, so user coordinates stretch with the new size.
  void resize(int width_px, int height_px);
  // Changes the size for a drawing that covers every pixel next (a frame stretched over the whole picture): the
  // pixels of a canvas whose size changes are left unfilled. Otherwise as resize.
  void resize_for_overwrite(int width_px, int height_px);
  // The picture, Format_RGB32.
  const QImage& image() const { return image_; }
  // The rectangle of device pixels changed since the last take_dirty() (empty when none), so that a window shows
  // only what a drawing changed.
  PixelRect dirty() const;
  PixelRect take_dirty();

  // --- Pen, fill and font -----------------------------------------------------------------------------------
  void set_fore_colour(Rgb c) { fore_ = c; }
  Rgb fore_colour() const { return fore_; }
  // The colour clear() fills with.
  void set_back_colour(Rgb c) { back_ = c; }
  Rgb back_colour() const { return back_; }
  void set_draw_mode(DrawMode m) { mode_ = m; }
  DrawMode draw_mode() const { return mode_; }
  void set_line_style(LineStyle s) { style_ = s; }
  LineStyle line_style() const { return style_; }
  // Pen width in pixels; values below 1 count as 1.
  void set_line_width(int px) { line_width_ = px < 1 ? 1 : px; }
  int line_width() const { return line_width_; }
  // Interior of circles: filled with `colour` when `filled`, else left as it is.
  void set_fill(bool filled, Rgb colour) {
    fill_ = filled;
    fill_colour_ = colour;
  }
  bool filled() const { return fill_; }
  Rgb fill_colour() const { return fill_colour_; }
  void set_font(const CanvasFont& f) { font_ = f; }
  const CanvasFont& font() const { return font_; }

  // --- User coordinates -------------------------------------------------------------------------------------
  // The picture's left edge gets x = left, its right edge x = right, its top edge y = top and its bottom
  // edge y = bottom (top > bottom for values growing upwards). Equal edges are refused (the scale stays).
  void set_scale(double left, double top, double right, double bottom);
  // Back to pixels: (0, 0) at the top left, one unit per pixel.
  void reset_scale();
  double scale_left() const { return left_; }
  double scale_top() const { return top_; }
  double scale_width() const { return scale_w_; }   // right - left
  double scale_height() const { return scale_h_; }  // bottom - top (negative when values grow upwards)
  // User coordinates to device pixels, unrounded, and back (for mouse positions).
  double to_px_x(double x) const;
  double to_px_y(double y) const;
  double from_px_x(double px) const;
  double from_px_y(double py) const;
  // User coordinates to the device pixel they draw on.
  int pixel_x(double x) const;
  int pixel_y(double y) const;

  // --- Drawing in user coordinates ----------------------------------------------------------------------------
  // The current position, where print() writes and line_to() starts; drawing calls move it to their last point.
  double current_x() const { return cur_x_; }
  double current_y() const { return cur_y_; }
  void move_to(double x, double y) {
    cur_x_ = x;
    cur_y_ = y;
  }
  // Fills the whole picture with the back colour and puts the current position at (scale left, scale top).
  void clear();
  // A point of the pen's width at (x, y), in the fore colour or `colour`; the current position moves there.
  void point(double x, double y);
  void point(double x, double y, Rgb colour);
  // A line from (x1, y1) to (x2, y2), last pixel excluded (width 1); the current position moves to (x2, y2).
  void line(double x1, double y1, double x2, double y2);
  void line(double x1, double y1, double x2, double y2, Rgb colour);
  // A line from the current position to (x, y).
  void line_to(double x, double y);
  void line_to(double x, double y, Rgb colour);
  // The outline (filled = false) or the whole area (filled = true) of the box with corners (x1, y1) and
  // (x2, y2), both corners included; the current position moves to (x2, y2).
  void box(double x1, double y1, double x2, double y2, bool filled = false);
  void box(double x1, double y1, double x2, double y2, Rgb colour, bool filled = false);
  // A circle around (x, y); the radius is in horizontal user units. The interior is filled first when a fill
  // is set (set_fill), then the outline is drawn in the pen colour. The current position moves to (x, y).
  void circle(double x, double y, double radius);
  void circle(double x, double y, double radius, Rgb colour);

  // --- Text ---------------------------------------------------------------------------------------------------
  // Text needs a QGuiApplication; one is created on first use when the program has none (see
  // gui_application.hpp). Glyphs are drawn without anti-aliasing in the fore colour, the background stays.
  //
  // Prints `text` with its top left at the current position, then moves the current position to the start of
  // the next line (x = scale left, y += text height).
  void print(std::string_view text);
  // Prints `text` with its top left at (x, y), rotated counter-clockwise by `angle_deg` around that point, in
  // `font` (or the canvas font). The current position does not move.
  void draw_text(double x, double y, std::string_view text, double angle_deg = 0.0);
  void draw_text(double x, double y, std::string_view text, const CanvasFont& font, double angle_deg = 0.0);
  // Size of `text` in the canvas font, in user units: the width along x and the line height along y (negative
  // when the scale grows upwards).
  double text_width(std::string_view text) const;
  double text_height(std::string_view text) const;
  // Size in pixels.
  int text_width_px(std::string_view text) const;
  int text_height_px(std::string_view text) const;

  // --- Device pixels ------------------------------------------------------------------------------------------
  // Sets one pixel to `colour` (no draw mode); outside the picture nothing happens.
  void set_pixel(int x, int y, Rgb colour);
  // The colour of one pixel; outside the picture black.
  Rgb pixel(int x, int y) const;
  // A line between device pixels with the pen (width, style, draw mode), last pixel excluded.
  void line_px(int x1, int y1, int x2, int y2);
  void line_px(int x1, int y1, int x2, int y2, Rgb colour);
  // Inverts every pixel of the rectangle (clipped to the picture).
  void invert_rect(const PixelRect& r);

  // Draws the part `source` of `bitmap` onto the part `dest` of the picture, resizing by nearest-neighbour
  // sampling (pixels are dropped or repeated, never averaged), the way StretchDIBits does in COLORONCOLOR mode.
  //   dest:   device pixels, (x, y) its top-left corner.
  //   source: bitmap pixels as StretchDIBits counts them for a bottom-up bitmap: x from the left, y the
  //           lower edge counted from the bottom row (memory row 0); the rectangle spans memory rows
  //           y .. y + height - 1 and shows with memory row y + height - 1 at the top.
  // Mapping: destination column i (0 .. dest.width - 1) shows source column
  //   source.x + floor(i * source.width / dest.width),
  // and destination row j counted from the top (0 .. dest.height - 1) shows the source row
  //   floor(j * source.height / dest.height) counted down from the source's top row,
  // so a 1:1 stretch copies exactly, 1:2 repeats every pixel twice and 2:1 keeps every other pixel starting
  // with the first. Destination pixels whose source lies outside the bitmap are left as they are.
  // Nothing is drawn when a width or height is not positive. DstInvert inverts `dest` and ignores the bitmap.
  void stretch_bitmap(const Bitmap8& bitmap, const PixelRect& dest, const PixelRect& source,
                      RasterOp op = RasterOp::SrcCopy);

 private:
  void apply_pen(int x, int y, Rgb pen);
  void stroke_segment(int x1, int y1, int x2, int y2, Rgb pen);
  void box_px(int x1, int y1, int x2, int y2, Rgb pen, bool filled);
  void circle_px(int cx, int cy, int r, Rgb pen);

  QImage image_;
  Rgb fore_{0, 0, 0};
  Rgb back_{255, 255, 255};
  Rgb fill_colour_{0, 0, 0};
  void touch(int x, int y) {
    if (x < dirty_l_) dirty_l_ = x;
    if (x > dirty_r_) dirty_r_ = x;
    if (y < dirty_t_) dirty_t_ = y;
    if (y > dirty_b_) dirty_b_ = y;
  }
  void touch_all() {
    touch(0, 0);
    touch(width() - 1, height() - 1);
  }
  void touch_index(long long i) {
    touch(static_cast<int>(i % width()), static_cast<int>(i / width()));
  }
  int dirty_l_ = 1 << 30, dirty_t_ = 1 << 30, dirty_r_ = -1, dirty_b_ = -1;
  bool fill_ = false;
  DrawMode mode_ = DrawMode::CopyPen;
  LineStyle style_ = LineStyle::Solid;
  int line_width_ = 1;
  CanvasFont font_;
  bool pixel_scale_ = true;
  double left_ = 0.0;
  double top_ = 0.0;
  double scale_w_ = 0.0;
  double scale_h_ = 0.0;
  double cur_x_ = 0.0;
  double cur_y_ = 0.0;
};

}  // namespace telk::platform
