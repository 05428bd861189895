#include "imagebench/image/statistics_help.hpp"

#include <cmath>

namespace telk::imagebench {

namespace {

using platform::colour::kBlack;
using platform::colour::kLightGrey;
using platform::colour::kLightBlue;
using platform::colour::kLightRed;
using platform::colour::kBrightWhite;

// A curve f(t), t in [0, 1], 0 <= f <= 1, drawn over the panel's plot area as a polyline two pixels wide.
template <class F>
void draw_curve(platform::Canvas& c, const platform::PixelRect& p, platform::Rgb colour, F f) {
  const int left = p.x + 8;
  const int width = p.width - 16;
  const int base = p.y + p.height - 12;
  const int height = p.height - 34;
  c.set_line_width(2);
  int px = left;
  int py = base - static_cast<int>(std::lround(f(0.0) * height));
  for (int i = 1; i <= width; ++i) {
    const double t = static_cast<double>(i) / width;
    const int x = left + i;
    const int y = base - static_cast<int>(std::lround(f(t) * height));
    c.line_px(px, py, x, y, colour);
    px = x;
    py = y;
  }
  c.set_line_width(1);
}

void draw_panel(platform::Canvas& c, const platform::PixelRect& p, const char* title) {
  c.box(p.x, p.y, p.x + p.width - 1, p.y + p.height - 1, kLightGrey, true);
  // Axes: the base line and the vertical axis through the middle.
  const int base = p.y + p.height - 12;
  c.line_px(p.x + 4, base, p.x + p.width - 4, base, kBlack);
  c.line_px(p.x + p.width / 2, base, p.x + p.width / 2, p.y + 18, kBlack);
  c.set_fore_colour(kLightRed);
  platform::CanvasFont bold;
  bold.face = "Arial";
  bold.size_pt = 8.25;
  bold.bold = true;
  c.draw_text(p.x + 4, p.y + 3, title, bold);
}

void sign(platform::Canvas& c, int x, int y, platform::Rgb colour, bool plus) {
  c.set_line_width(2);
  c.line_px(x - 4, y, x + 4, y, colour);
  if (plus) c.line_px(x, y - 4, x, y + 4, colour);
  c.set_line_width(1);
}

}  // namespace

void DrawStatisticsHelp(platform::Canvas& c) {
  c.resize(kStatisticsHelpWidth, kStatisticsHelpHeight);
  c.reset_scale();
  c.set_back_colour(kBrightWhite);
  c.clear();
  c.set_draw_mode(platform::DrawMode::CopyPen);
  c.set_line_style(platform::LineStyle::Solid);
  c.set_line_width(1);

  platform::CanvasFont font;
  font.face = "DejaVu Serif";
  font.size_pt = 9;
  c.set_fore_colour(kBlack);
  const char* lines[] = {
      "Var = 1/(N-1) \xce\xa3 (x_j - mean)\xc2\xb2,  j = 1..N",
      "StdDev = \xcf\x83 = \xe2\x88\x9aVar",  // an escape takes every hex digit after it: "V" is none
      "mean = 1/N \xce\xa3 x_j",
      "Skew = 1/N \xce\xa3 ((x_j - mean) / \xcf\x83)\xc2\xb3",
      "Kurt = { 1/N \xce\xa3 ((x_j - mean) / \xcf\x83)\xe2\x81\xb4 } - 3",
      "ADev = 1/N \xce\xa3 |x_j - mean|",
  };
  int y = 6;
  for (const char* line : lines) {
    c.draw_text(10, y, line, font);
    y += 22;
  }

  // Skewness: the red curve leans right with its long tail to the left (negative), the blue one the other way.
  draw_panel(c, kSkewnessPanel, "SKEWNESS");
  const auto right_tail = [](double t) {
    const double u = t * 10.0;
    return u * u * std::exp(-u) / (4.0 * std::exp(-2.0));
  };
  draw_curve(c, kSkewnessPanel, kLightRed, [&](double t) { return right_tail(1.0 - t); });
  draw_curve(c, kSkewnessPanel, kLightBlue, right_tail);
  sign(c, kSkewnessPanel.x + 18, kSkewnessPanel.y + 30, kLightRed, false);
  sign(c, kSkewnessPanel.x + kSkewnessPanel.width - 18, kSkewnessPanel.y + 30, kLightBlue, true);

  // Kurtosis: a sharp peak (positive) against a flat top (negative).
  draw_panel(c, kKurtosisPanel, "KURTOSIS");
  draw_curve(c, kKurtosisPanel, kLightBlue, [](double t) { return std::exp(-std::fabs(t - 0.5) * 14.0); });
  draw_curve(c, kKurtosisPanel, kLightRed, [](double t) {
    const double u = (t - 0.5) * 3.2;
    return 0.6 * std::exp(-u * u * u * u);
  });
  sign(c, kKurtosisPanel.x + kKurtosisPanel.width - 18, kKurtosisPanel.y + 30, kLightBlue, true);
  sign(c, kKurtosisPanel.x + 18, kKurtosisPanel.y + 30, kLightRed, false);
  c.set_fore_colour(kBlack);
}

}  // namespace telk::imagebench
