// Pixel-exact checks of the canvas: lines, boxes, circles, invert mode, user scale, bitmap stretching, text.
#include "platform/gui/canvas.hpp"

#include <set>
#include <utility>

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>

namespace telk::platform {
namespace {

using platform::colour::kBlack;
using platform::colour::kBrightWhite;

using PixelList = std::set<std::pair<int, int>>;

// Every pixel that differs from `background`.
PixelList changed(const Canvas& c, Rgb background = kBrightWhite) {
  // The check looks at final colours, so a pixel painted in the background colour, or inverted
  // twice within one drawing, does not appear here.
  PixelList out;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (c.pixel(x, y) != background) out.insert({x, y});
  return out;
}

// A picture with every pixel different, so that an operation that touches a pixel twice or misses one shows.
Canvas patterned(int w, int h) {
  // The bytes wrap past 255, yet no two pixels match up to 256 x 256: 13 is odd, so green alone
  // tells the row, and with the row known red tells the column in the same way.
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      c.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 13 + 5),
                            static_cast<std::uint8_t>((x * y) & 0xFF)});
  return c;
}

TEST(StandardPalette, HoldsTheSixteenColours) {
  // The table is written out in red, green, blue order rather than derived from kStandardPalette,
  // so a swapped channel or entry shows. Entry 1 is dark blue, 9 is full blue and 12 is full red.
  const Rgb expected[16] = {{0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                            {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {192, 192, 192},
                            {128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                            {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kStandardPalette[static_cast<std::size_t>(i)], expected[i]);
    EXPECT_EQ(standard_colour(i), expected[i]);
  }
  // The two nearest indices outside 0..15 give an empty result, so callers must check before
  // taking the value.
  EXPECT_FALSE(standard_colour(-1).has_value());
  EXPECT_FALSE(standard_colour(16).has_value());
  // &H00800000& is dark blue: the low byte is red.
  EXPECT_EQ(colour_from_bgr(0x00800000u), (Rgb{0, 0, 128}));
  // 0x10 in the low byte is red 16, 0xFF in the next byte is green 255, and the third byte gives
  // blue 0.
  EXPECT_EQ(colour_from_bgr(0x0000FF10u), (Rgb{16, 255, 0}));
}

// The end points go to Canvas::line as user coordinates. The test sets no scale, so one unit is
// one pixel and the values can be read as pixel positions.
struct LineCase {
  const char* name;
  int x1, y1, x2, y2;
  PixelList pixels;  // worked out by hand
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. Without it a case would be printed as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CanvasLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CanvasLine, DrawsBresenhamPixelsWithoutTheLastOne) {
  const LineCase& c = GetParam();
  Canvas canvas(12, 8);
  canvas.line(c.x1, c.y1, c.x2, c.y2);
  EXPECT_EQ(changed(canvas), c.pixels);
  for (const auto& [x, y] : c.pixels) EXPECT_EQ(canvas.pixel(x, y), kBlack);
  // The position moves to the full end point although that pixel stays unpainted, so a line
  // continued from here paints the shared pixel itself. This holds for the zero-length and the
  // clipped case too.
  EXPECT_EQ(canvas.current_x(), c.x2);
  EXPECT_EQ(canvas.current_y(), c.y2);
}

// In Shallow the ideal heights at x = 1..4 are 0.4, 0.8, 1.2 and 1.6, which round to rows 0, 1, 1
// and 2. The reversed line takes the same steps but leaves out (0, 0) instead of (5, 2). The case
// names become test names, so they may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, CanvasLine,
    ::testing::Values(LineCase{"Horizontal", 2, 3, 6, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
                      LineCase{"Vertical_up", 4, 5, 4, 1, {{4, 5}, {4, 4}, {4, 3}, {4, 2}}},
                      LineCase{"Diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
                      LineCase{"Shallow", 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
                      LineCase{"Shallow_reversed", 5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}}},
                      LineCase{"Zero_length", 3, 3, 3, 3, {}},
                      LineCase{"Clipped", -2, 1, 2, 1, {{0, 1}, {1, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Canvas, WideLineStampsARoundPenOnBothEnds) {
  Canvas canvas(12, 10);
  canvas.set_line_width(3);
  canvas.line(2, 5, 7, 5);
  PixelList expected;
  // The pen reaches one pixel to each side of the centre line, giving rows 4..6 and columns 1..8.
  // Unlike a thin line, the wide one covers its end point at x = 7, and a pen of width 3 still
  // fills the corners.
  for (int x = 1; x <= 8; ++x)
    for (int y = 4; y <= 6; ++y) expected.insert({x, y});
  EXPECT_EQ(changed(canvas), expected);
}

TEST(Canvas, DottedLineLeavesItsGaps) {
  Canvas canvas(14, 2);
  canvas.set_line_style(LineStyle::Dot);
  canvas.line(0, 0, 13, 0);
  // The pattern is three pixels on, three off: 0..2, 6..8 and 12 are painted. Pixel 13 would be on
  // as well, but it is the end point, which a thin line leaves out.
  EXPECT_EQ(changed(canvas), (PixelList{{0, 0}, {1, 0}, {2, 0}, {6, 0}, {7, 0}, {8, 0}, {12, 0}}));
}

TEST(Canvas, BoxIncludesBothCorners) {
  Canvas outline(8, 8);
  outline.box(5, 4, 2, 2);  // corners in any order
  // The outline of a 4 x 3 box has 10 pixels; (3, 3) and (4, 3) inside it stay untouched.
  EXPECT_EQ(changed(outline), (PixelList{{2, 2}, {3, 2}, {4, 2}, {5, 2}, {2, 3}, {5, 3}, {2, 4}, {3, 4}, {4, 4}, {5, 4}}));

  Canvas filled(8, 8);
  filled.box(2, 2, 5, 4, standard_colour(12).value(), true);
  PixelList expected;
  for (int x = 2; x <= 5; ++x)
    for (int y = 2; y <= 4; ++y) expected.insert({x, y});
  EXPECT_EQ(changed(filled), expected);
  // With the fill flag set, the inside takes the colour passed for the box, not a separate fill
  // colour.
  EXPECT_EQ(filled.pixel(3, 3), (Rgb{255, 0, 0}));
}

TEST(Canvas, CircleOutlineAndFill) {
  Canvas canvas(21, 21);
  canvas.circle(10, 10, 3);
  const PixelList ring = changed(canvas);
  for (auto p : {std::pair{13, 10}, std::pair{7, 10}, std::pair{10, 13}, std::pair{10, 7}}) EXPECT_TRUE(ring.count(p));
  EXPECT_FALSE(ring.count({10, 10}));
  EXPECT_FALSE(ring.count({14, 10}));
  // Symmetric under both reflections.
  for (const auto& [x, y] : ring) {
    // The centre is column and row 10 of a 21 pixel canvas, so x mirrors to 20 - x: 13 pairs with
    // 7.
    EXPECT_TRUE(ring.count({20 - x, y}));
    EXPECT_TRUE(ring.count({x, 20 - y}));
  }
  Canvas filled(21, 21);
  // set_fill colours the inside of the circle, while the ring at radius 3 keeps the black pen.
  filled.set_fill(true, Rgb{255, 255, 0});
  filled.circle(10, 10, 3);
  EXPECT_EQ(filled.pixel(10, 10), (Rgb{255, 255, 0}));
  EXPECT_EQ(filled.pixel(13, 10), kBlack);
  EXPECT_EQ(filled.pixel(15, 10), kBrightWhite);
}

TEST(Canvas, InvertModeTwiceRestoresThePicture) {
  const Canvas original = patterned(40, 30);
  // Each step runs twice on the same canvas, so it has to set its own width, style and starting
  // position instead of relying on what the first run left behind. The lambdas capture nothing,
  // which lets them convert to plain function pointers.
  struct Step {
    const char* name;
    void (*draw)(Canvas&);
  };
  const Step steps[] = {
      {"line", [](Canvas& c) { c.line(1, 2, 37, 25); }},
      {"wide line", [](Canvas& c) { c.set_line_width(5); c.line(3, 28, 30, 4); }},
      {"dotted box", [](Canvas& c) { c.set_line_style(LineStyle::Dot); c.box(3, 3, 30, 20); }},
      {"wide box", [](Canvas& c) { c.set_line_width(3); c.box(3, 3, 30, 20); }},
      {"filled box", [](Canvas& c) { c.box(-5, 10, 12, 40, true); }},
      {"polyline", [](Canvas& c) { c.move_to(5, 5); c.line_to(30, 8); c.line_to(12, 25); c.line_to(5, 5); }},
      {"circle", [](Canvas& c) { c.set_fill(true, Rgb{1, 2, 3}); c.circle(20, 15, 9); }},
      {"wide point", [](Canvas& c) { c.set_line_width(4); c.point(0, 0); }},
      {"pixel line", [](Canvas& c) { c.line_px(39, 0, 0, 29); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Canvas c = original;
    c.set_draw_mode(DrawMode::Invert);
    s.draw(c);
    // A drawing that did nothing would also pass the restore check below, so the first run must
    // leave a visible change.
    EXPECT_NE(c.image(), original.image());
    s.draw(c);
    EXPECT_EQ(c.image(), original.image());
  }
}

TEST(Canvas, PolylineInInvertModeTouchesSharedVerticesOnce) {
  Canvas c(20, 20);
  c.set_draw_mode(DrawMode::Invert);
  c.move_to(2, 2);
  c.line_to(10, 2);
  c.line_to(10, 9);
  // The path closes on its starting pixel. Each segment leaves out its last pixel and the next one
  // paints it as its first; if both painted it, a vertex would be inverted back to white.
  c.line_to(2, 2);
  // The three vertices are inverted once, so they are black on white.
  EXPECT_EQ(c.pixel(2, 2), kBlack);
  EXPECT_EQ(c.pixel(10, 2), kBlack);
  EXPECT_EQ(c.pixel(10, 9), kBlack);
}

TEST(Canvas, DrawModesCombinePenAndDestination) {
  // The channels pair differing bits (F0 with 0F), equal bits (0F with 0F) and mixed bits (55 with
  // FF). Red under XorPen is F0 ^ 0F = FF, green is 0. Invert ignores the pen: its blue matches
  // XorPen's, but red and green tell the two apart.
  const Rgb dest{0xF0, 0x0F, 0x55};
  const Rgb pen{0x0F, 0x0F, 0xFF};
  struct Case {
    DrawMode mode;
    Rgb expected;
  };
  const Case cases[] = {{DrawMode::CopyPen, pen},
                        {DrawMode::Invert, {0x0F, 0xF0, 0xAA}},
                        {DrawMode::XorPen, {0xFF, 0x00, 0xAA}},
                        {DrawMode::NotXorPen, {0x00, 0xFF, 0x55}},
                        {DrawMode::MergePen, {0xFF, 0x0F, 0xFF}},
                        {DrawMode::MaskPen, {0x00, 0x0F, 0x55}},
                        {DrawMode::Nop, dest},
                        {DrawMode::Blackness, {0, 0, 0}},
                        {DrawMode::Whiteness, {255, 255, 255}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.mode));
    Canvas c(3, 3, dest);
    c.set_draw_mode(k.mode);
    c.point(1, 1, pen);
    EXPECT_EQ(c.pixel(1, 1), k.expected);
    // Even the modes that ignore the destination, such as Blackness, must stay within the pixels
    // the pen covers.
    EXPECT_EQ(c.pixel(0, 0), dest);
  }
  // set_pixel ignores the draw mode.
  Canvas c(2, 2, dest);
  c.set_draw_mode(DrawMode::Invert);
  c.set_pixel(0, 0, pen);
  EXPECT_EQ(c.pixel(0, 0), pen);
}

TEST(Canvas, UserScaleWithValuesGrowingUpwards) {
  Canvas c(100, 20);
  // The arguments are left, top, right, bottom. Twenty units over 20 rows give one pixel per unit,
  // so a value v lands on row 10 - v, and the height is negative because bottom lies below top.
  c.set_scale(0.0, 10.0, 100.0, -10.0);
  EXPECT_DOUBLE_EQ(c.scale_width(), 100.0);
  EXPECT_DOUBLE_EQ(c.scale_height(), -20.0);
  EXPECT_EQ(c.pixel_x(0.0), 0);
  EXPECT_EQ(c.pixel_x(49.6), 50);
  EXPECT_EQ(c.pixel_y(10.0), 0);
  EXPECT_EQ(c.pixel_y(0.0), 10);
  // The bottom edge maps to row 20, one past the last row of the canvas: the scale describes
  // edges, not pixel centres.
  EXPECT_EQ(c.pixel_y(-10.0), 20);
  EXPECT_EQ(c.pixel_y(2.5), 8);  // 7.5 rounds up
  EXPECT_DOUBLE_EQ(c.from_px_x(25.0), 25.0);
  EXPECT_DOUBLE_EQ(c.from_px_y(15.0), -5.0);
  c.line(10.0, 5.0, 10.0, -5.0);
  // Values 5 to -5 are rows 5 to 15, and row 15 is the end point that a line leaves out.
  EXPECT_EQ(changed(c), (PixelList{{10, 5}, {10, 6}, {10, 7}, {10, 8}, {10, 9}, {10, 10}, {10, 11}, {10, 12}, {10, 13}, {10, 14}}));
  // A scale with equal edges is refused.
  c.set_scale(0.0, 1.0, 0.0, -1.0);
  EXPECT_DOUBLE_EQ(c.scale_width(), 100.0);
  c.reset_scale();
  // The pixel scale counts downwards from the top; under the former scale the value 3 was on row
  // 7.
  EXPECT_EQ(c.pixel_y(3.0), 3);
}

TEST(Canvas, FarAwayPointsAreClippedNotWalked) {
  Canvas c(50, 10);
  c.set_scale(0.0, 1.0, 1.0, 0.0);
  // The end is at pixel 5e31, far beyond the range of int, so it has to be clipped while still a
  // floating-point number. The value 0.5 is row 5, and all 50 columns are painted because the
  // omitted end point lies outside.
  c.line(0.0, 0.5, 1e30, 0.5);
  PixelList row;
  for (int x = 0; x < 50; ++x) row.insert({x, 5});
  EXPECT_EQ(changed(c), row);
  // Not-a-number coordinates draw nothing.
  Canvas d(5, 5);
  // Ordered comparisons with a not-a-number value are false, so a test for "outside the canvas"
  // does not catch it by itself. One such coordinate is enough to drop the whole shape.
  d.line(0.0, 0.0, std::nan(""), 3.0);
  d.box(std::nan(""), 0.0, 3.0, 3.0, true);
  EXPECT_TRUE(changed(d).empty());
}

TEST(Canvas, ResizeKeepsTheDrawing) {
  Canvas c(4, 4, Rgb{10, 20, 30});
  c.set_pixel(3, 3, kBlack);
  c.resize(6, 5);
  EXPECT_EQ(c.width(), 6);
  EXPECT_EQ(c.pixel(3, 3), kBlack);
  // The newly exposed area takes the background given to the constructor, not white.
  EXPECT_EQ(c.pixel(5, 4), (Rgb{10, 20, 30}));
  EXPECT_DOUBLE_EQ(c.scale_width(), 6.0);  // a pixel scale follows the size
  c.resize(2, 2);
  EXPECT_EQ(c.height(), 2);
}

TEST(Canvas, ClearFillsWithTheBackColourAndResetsThePosition) {
  Canvas c(5, 5);
  c.set_scale(-1.0, 3.0, 4.0, -2.0);
  // This moves the position away from the corner, so that the reset by clear() can be seen. The
  // corner is (-1, 3) in user units, not (0, 0).
  c.line(0, 0, 3, 0);
  c.set_back_colour(Rgb{0, 0, 128});
  c.clear();
  EXPECT_TRUE(changed(c, Rgb{0, 0, 128}).empty());
  EXPECT_DOUBLE_EQ(c.current_x(), -1.0);
  EXPECT_DOUBLE_EQ(c.current_y(), 3.0);
}

// A 4 x 3 bitmap whose every pixel has its own palette entry and colour.
Bitmap8 numbered_bitmap(int w, int h) {
  // Pixels get the indices 1, 2, 3 and so on along the memory rows: in a 5 x 3 bitmap, column 2 of
  // row 1 holds 8. They stay distinct while w * h is at most 255. Blue is 7 throughout, so no
  // copied pixel can be mistaken for the white background.
  Bitmap8 b(w, h);
  for (int i = 0; i < 256; ++i)
    b.palette()[static_cast<std::size_t>(i)] = Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7};
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) b.at(x, r) = static_cast<std::uint8_t>(1 + r * w + x);
  return b;
}

Rgb colour_of(const Bitmap8& b, int x, int memory_row) {
  // The row counts from the bottom of the picture, as in memory; tests that walk from the top must
  // flip it first.
  return b.palette()[b.at(x, memory_row)];
}

TEST(CanvasStretch, OneToOneCopiesExactlyWithTheLastMemoryRowOnTop) {
  const Bitmap8 b = numbered_bitmap(5, 3);  // stride 8: the pad bytes must not show
  Canvas c(9, 6);
  c.stretch_bitmap(b, {2, 1, 5, 3}, {0, 0, 5, 3});
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.pixel(2 + i, 1 + j), colour_of(b, i, 2 - j)) << i << "," << j;
  EXPECT_EQ(changed(c).size(), 15u);
}

TEST(CanvasStretch, NearestNeighbourMapping) {
  const Bitmap8 b = numbered_bitmap(8, 6);
  struct Case {
    const char* name;
    PixelRect dest, source;
    std::vector<int> columns;  // source column of each destination column
    std::vector<int> rows;     // source memory row of each destination row (top first)
  };
  // A destination column i takes source column floor(i * source width / destination width): for 3
  // to 5 that is 0, 0, 1, 1, 2, plus the offset 2. Rows do the same from the top of the source
  // rectangle, whose y counts memory rows from the bottom. In the last case two columns fall off
  // the left edge, so column 0 shows source column 1 + 2 = 3.
  const Case cases[] = {
      {"enlarge 2x", {0, 0, 8, 6}, {0, 0, 4, 3}, {0, 0, 1, 1, 2, 2, 3, 3}, {2, 2, 1, 1, 0, 0}},
      {"shrink 2x", {0, 0, 4, 3}, {0, 0, 8, 6}, {0, 2, 4, 6}, {5, 3, 1}},
      {"3 to 5", {0, 0, 5, 1}, {2, 0, 3, 1}, {2, 2, 3, 3, 4}, {0}},
      {"part from the bottom", {0, 0, 2, 2}, {1, 1, 2, 2}, {1, 2}, {2, 1}},
      {"one to one from inside", {0, 0, 5, 2}, {3, 1, 5, 2}, {3, 4, 5, 6, 7}, {2, 1}},
      {"one to one, left of the canvas", {-2, 0, 6, 1}, {1, 0, 6, 1}, {3, 4, 5, 6}, {0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(10, 10);
    c.stretch_bitmap(b, k.dest, k.source);
    for (std::size_t j = 0; j < k.rows.size(); ++j)
      for (std::size_t i = 0; i < k.columns.size(); ++i)
        EXPECT_EQ(c.pixel(static_cast<int>(i), static_cast<int>(j)), colour_of(b, k.columns[i], k.rows[j])) << i << "," << j;
    // The count shows that nothing outside the destination rectangle was painted.
    EXPECT_EQ(changed(c).size(), k.rows.size() * k.columns.size());
  }
}

TEST(CanvasStretch, SourceOutsideTheBitmapLeavesTheDestination) {
  const Bitmap8 b = numbered_bitmap(4, 4);
  Canvas c(4, 4);
  // Columns -1..2 and memory rows 2..5: destination column 0 and the top two rows have no source.
  c.stretch_bitmap(b, {0, 0, 4, 4}, {-1, 2, 4, 4});
  EXPECT_EQ(c.pixel(0, 3), kBrightWhite);
  EXPECT_EQ(c.pixel(1, 0), kBrightWhite);
  EXPECT_EQ(c.pixel(1, 1), kBrightWhite);
  // The part that exists keeps its place and is not stretched over the gap: destination (1, 2) is
  // source column -1 + 1 = 0 and memory row 5 - 2 = 3.
  EXPECT_EQ(c.pixel(1, 2), colour_of(b, 0, 3));
  EXPECT_EQ(c.pixel(3, 3), colour_of(b, 2, 2));
  // Empty rectangles draw nothing.
  c.stretch_bitmap(b, {0, 0, 0, 4}, {0, 0, 4, 4});
  c.stretch_bitmap(b, {0, 0, 4, 4}, {0, 0, 4, -1});
  EXPECT_EQ(c.pixel(0, 3), kBrightWhite);
}

TEST(CanvasStretch, DstInvertTwiceRestores) {
  const Canvas original = patterned(12, 9);
  Canvas c = original;
  const Bitmap8 b = numbered_bitmap(4, 4);
  // The rectangle runs past the right edge and is cut there; it covers rows 2..6. The bitmap's
  // colours play no part in the result.
  c.stretch_bitmap(b, {2, 2, 20, 5}, {0, 0, 4, 4}, RasterOp::DstInvert);
  const Rgb before = original.pixel(5, 3);
  EXPECT_EQ(c.pixel(5, 3), (Rgb{static_cast<std::uint8_t>(255 - before.r), static_cast<std::uint8_t>(255 - before.g),
                                static_cast<std::uint8_t>(255 - before.b)}));
  EXPECT_EQ(c.pixel(1, 3), original.pixel(1, 3));
  EXPECT_EQ(c.pixel(5, 7), original.pixel(5, 7));
  c.stretch_bitmap(b, {2, 2, 20, 5}, {0, 0, 4, 4}, RasterOp::DstInvert);
  EXPECT_EQ(c.image(), original.image());
}

TEST(CanvasText, DrawsInsideItsBoxFromTheTopLeftCorner) {
  Canvas c(120, 60);
  c.set_font(CanvasFont{"Arial", 12.0, false, false});
  // Measure after set_font, since the sizes depend on the font in use.
  const int w = c.text_width_px("Hg");
  const int h = c.text_height_px("Hg");
  ASSERT_GT(w, 4);
  ASSERT_GT(h, 8);
  c.set_fore_colour(Rgb{255, 0, 0});
  c.draw_text(30, 20, "Hg");
  const PixelList ink = changed(c);
  // Without enough ink the loop below would pass without checking anything.
  ASSERT_GT(ink.size(), 10u);
  for (const auto& [x, y] : ink) {
    EXPECT_GE(x, 30);
    EXPECT_LT(x, 30 + w);
    EXPECT_GE(y, 20);
    EXPECT_LT(y, 20 + h);
    EXPECT_EQ(c.pixel(x, y), (Rgb{255, 0, 0}));  // no blended edge pixels
  }
}

// Faces resolve to one fixed set of installed families, so that a desktop with other fonts (URW's metric
// look-alikes of Arial, Times and Courier, say) draws the same pixels.
TEST(CanvasText, FacesResolveToTheDejaVuFamilies) {
  // The lookup ignores case, as "courier" shows, and a face not known as fixed-width or serif, or
  // an empty one, ends up as DejaVu Sans.
  const std::pair<const char*, const char*> cases[] = {
      {"Arial", "DejaVu Sans"},           {"MS Sans Serif", "DejaVu Sans"},  {"Arial Narrow", "DejaVu Sans"},
      {"Helvetica", "DejaVu Sans"},       {"Courier New", "DejaVu Sans Mono"}, {"courier", "DejaVu Sans Mono"},
      {"Lucida Console", "DejaVu Sans Mono"}, {"Times New Roman", "DejaVu Serif"}, {"DejaVu Serif", "DejaVu Serif"},
      {"", "DejaVu Sans"}};
  for (const auto& [face, family] : cases) {
    SCOPED_TRACE(face);
    EXPECT_EQ(CanvasFontFamily(face), family);
  }
  // The families are installed and are what fontconfig hands back, not a substitute.
  Canvas probe(10, 10);
  (void)probe.text_width_px("x");  // makes the application the fonts need
  for (const char* family : {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}) {
    SCOPED_TRACE(family);
    // QFontInfo reports the family really in use, whereas QFont::family would just repeat the
    // request.
    EXPECT_EQ(QFontInfo(QFont(family)).family().toStdString(), family);
  }
  // The same text in "Arial" and in "DejaVu Sans" is the same picture.
  Canvas a(120, 40), d(120, 40);
  a.set_font(CanvasFont{"Arial", 12.0, true, false});
  d.set_font(CanvasFont{"DejaVu Sans", 12.0, true, false});
  a.draw_text(5, 5, "Order 17");
  d.draw_text(5, 5, "Order 17");
  // Two blank pictures would be equal too, so there must be ink before the comparison means
  // anything.
  EXPECT_GT(changed(a).size(), 20u);
  EXPECT_EQ(a.image(), d.image());
}

TEST(CanvasText, RotatedNinetyDegreesRunsUpwards) {
  Canvas c(60, 120);
  const int w = c.text_width_px("Wave");
  const int h = c.text_height_px("Wave");
  c.draw_text(20, 100, "Wave", 90.0);
  const PixelList ink = changed(c);
  ASSERT_FALSE(ink.empty());
  // Turned by 90 degrees, the text width runs up from row 100 and the text height runs right from
  // column 20. The extra pixel at the edges allows for rounding in the rotation.
  for (const auto& [x, y] : ink) {
    EXPECT_GE(x, 20 - 1);
    EXPECT_LE(x, 20 + h);
    EXPECT_LE(y, 100 + 1);
    EXPECT_GE(y, 100 - w - 1);
  }
}

TEST(CanvasText, PrintMovesToTheNextLineInUserUnits) {
  Canvas c(100, 50);
  c.set_scale(0.0, 10.0, 10.0, 0.0);  // 10 px per unit across, 5 px per unit upwards
  const double h = c.text_height("1");
  // The height is negative because values grow upwards, so adding it to the position moves down
  // the picture.
  EXPECT_DOUBLE_EQ(h, -c.text_height_px("1") / 5.0);
  EXPECT_DOUBLE_EQ(c.text_width("12"), c.text_width_px("12") / 10.0);
  // This is pixel (20, 10): 2 * 10 across and (10 - 8) * 5 down.
  c.move_to(2.0, 8.0);
  c.print("12");
  // print returns to the left edge of the scale, not to the column where the text began.
  EXPECT_DOUBLE_EQ(c.current_x(), 0.0);
  EXPECT_DOUBLE_EQ(c.current_y(), 8.0 + h);
  for (const auto& [x, y] : changed(c)) {
    EXPECT_GE(x, 20);
    EXPECT_GE(y, 10);
  }
  EXPECT_FALSE(changed(c).empty());
}

}  // namespace
}  // namespace telk::platform

namespace telk::platform {
namespace {

// What a drawing changed is what the window repaints: the smallest rectangle around every touched pixel.
TEST(CanvasDirty, TheChangedRectangleOfEachDrawing) {
  Canvas c(50, 40);
  (void)c.take_dirty();  // the new picture
  // take_dirty hands over the rectangle and empties it, while dirty just reads it; a width of 0
  // means nothing has changed.
  EXPECT_EQ(c.dirty().width, 0);
  c.line(5, 6, 15, 6, Rgb{255, 0, 0});  // pixels 5..14 of row 6
  PixelRect r = c.take_dirty();
  EXPECT_EQ(r.x, 5);
  EXPECT_EQ(r.y, 6);
  EXPECT_EQ(r.width, 10);
  EXPECT_EQ(r.height, 1);
  EXPECT_EQ(c.take_dirty().width, 0);
  c.set_pixel(30, 20, Rgb{});
  c.set_draw_mode(DrawMode::Invert);
  c.box(2, 3, 4, 35);
  r = c.take_dirty();
  EXPECT_EQ(r.x, 2);
  EXPECT_EQ(r.y, 3);
  // The rectangle spans both drawings made since the last take: columns 2..30 are 29 wide and rows
  // 3..35 are 33 high, including the untouched area between them.
  EXPECT_EQ(r.width, 29);
  EXPECT_EQ(r.height, 33);
  c.set_pixel(-3, 5, Rgb{});  // outside: nothing
  EXPECT_EQ(c.take_dirty().width, 0);
  c.clear();
  r = c.take_dirty();
  EXPECT_EQ(r.width, 50);
  EXPECT_EQ(r.height, 40);
}

}  // namespace
}  // namespace telk::platform
