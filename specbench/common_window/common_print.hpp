// Printing of a Common window: the print window's values (as its boxes hold them), the layout they give on the
// paper, and the page itself, drawn once on a page-sized canvas at the printer's resolution. The preview shows that
// canvas and the printer gets it whole, so the preview shows exactly what prints.
//
// On the page the shown range of the window is drawn inside a frame at FracLeft..FracRight of the page width and
// FracBottom..FracTop of its height (from the bottom), with black ticks, the labels in the chosen font and the two
// bold titles; the Y title reads upward, centred on the vertical middle of the data area, its bottom one "0" left
// of FracLeft. Curves use the line width PrintDrawWidth x the device's twips per pixel.
#pragma once

#include <string>
#include <vector>

#include "specbench/common_window/common_plot.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
}  // namespace telk::platform

namespace telk::specbench {

// The print window's boxes.
struct PrintBoxes {
  std::string top = "20", left = "20", width = "90", height = "90";  // mm
  std::string factor_x = "0.8", factor_y = "0.8";
  std::string draw_width = "1";
  std::string font_name = "Arial";
  std::string font_size = "8";
  std::string x_title;                          // the window's XTitle ("Wavelength (A)" when empty)
  std::string y_title = "Relative Intensity";
  bool landscape = false;
};

// The layout boxes take the [Print] settings at load: top or left of 0 or below become 20, width or height of 10 or
// below become 90.
PrintBoxes PrintBoxesFromSettings(int top_mm, int left_mm, int width_mm, int height_mm, const std::string& x_title);

struct PrintLayout {
  double FactorX = 0.8, FactorY = 0.8;
  double MarginLeft = 0, MarginRight = 0, MarginTop = 0, MarginBottom = 0;  // fractions of the paper
  double PlotWidthMM = 90, PlotHeightMM = 90;
  int PrintDrawWidth = 1;
  double PrintFontSize = 8;
  std::string PrintFontName = "Arial";
  float FracLeft = 0, FracRight = 0, FracBottom = 0, FracTop = 0;
};

// PreparePicturesForPlot - the layout from the boxes on paper of the given size (mm, in the chosen orientation).
// The factors are clamped to 0.1..1 and written back to their boxes; a draw width of 0 or below becomes 1 (and its
// box shows "1").
PrintLayout PreparePicturesForPlot(PrintBoxes& boxes, double paper_width_mm, double paper_height_mm);

// What the page drawing printed, for tests: texts with their top-left pixel, and the frame's pixel edges.
struct PrintedPage {
  std::vector<PlotText> texts;  // in page pixels
  int frame_left = 0, frame_right = 0, frame_top = 0, frame_bottom = 0;
  int y_title_centre_x = 0, y_title_centre_y = 0;  // centre of the Y title's box, page pixels
};

// MakePreview - draws the page of window `w` on `page` (already sized to the paper at `dpi` dots per inch).
PrintedPage MakePrintPage(platform::Canvas& page, const CommonWindowRecord& w, const PrintLayout& layout,
                          const PrintBoxes& boxes, double dpi);

// The tick labels of PlotMarksPrt's Y axis: "0" below 1e-15 in magnitude, else the general form unrounded.
std::string PrintYLabel(double t);

// The printer list of the print window: the installed printers and "PDF file...", which is always offered. With
// no printer installed the message "There is not installed Printer" is shown first.
std::vector<std::string> PrinterChoices(const std::vector<std::string>& installed, platform::Dialogs& dialogs);
inline constexpr const char* kPdfFileChoice = "PDF file...";

}  // namespace telk::specbench
