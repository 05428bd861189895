// Box statistics and table export: the "Statistical data" and "Export ASCII Table" commands of the Tools menu,
// headless. Both read the loaded image and the selection of the view and change neither.
//
//   Statistics: ComputeBoxStatistics over the image box (at least 2 x 2 pixels), BoxStatisticsText for the window
//   "Statistical data" (frmStatData); the command itself is RunBoxStatistics.
//   Export: BoxTableLine / WriteBoxTable for a box of at least 6 x 6 pixels; the command is RunBoxTableExport.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "imagebench/image/image_box.hpp"
#include "imagebench/image/loaded_image.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

// Statistics of the pixel values of a box, accumulated in 64 bits from the 32-bit pixels. Every pixel counts,
// blanks (1e30) included.
struct BoxStatistics {
  std::int32_t n = 0;   // pixel count
  double sum = 0.0;     // S
  double sum_of_squares = 0.0;  // Q
  float maximum = 0.0F;  // the first maximum in scan order (rows outer, columns inner) and its place
  int max_column = 0;
  int max_row = 0;
  float minimum = 0.0F;
  int min_column = 0;
  int min_row = 0;
  double mean = 0.0;
  double variance = 0.0;     // M2 / (N - 1)
  double sd = 0.0;           // sqrt(variance)
  double average_deviation = 0.0;  // mean |v - mean|
  double skewness = 0.0;     // M3 / (N sd^3); -1000 when the variance is 0
  double kurtosis = 0.0;     // M4 / (N variance^2) - 3; -1000 when the variance is 0
  double rms = 0.0;          // sqrt(Q / N)
  // Centre of mass (value-weighted mean column and row); nothing when S = 0, where it is undefined.
  std::optional<double> centre_x;
  std::optional<double> centre_y;
};

// The statistics of `box` (within the image, x1 <= x2, y1 <= y2).
BoxStatistics ComputeBoxStatistics(const LoadedImage& image, const ImageBox& box);

// The report of the window, lines joined by CR LF, the last without one.
std::string BoxStatisticsText(const ImageBox& box, const BoxStatistics& stats);

// One field of the exported table: the signed text right-aligned in 8 characters. A longer text is written whole
// with one blank before it, so that a long negative value cannot run into the field before it.
std::string TableField(const std::string& signed_text);

// The header line " row\col" and the column numbers; one data line of row `y`. Without the line end.
std::string BoxTableHeader(const ImageBox& box);
std::string BoxTableLine(const LoadedImage& image, const ImageBox& box, int y);

// Writes the table of `box` to `path` as a whole (temporary file renamed over it), lines ending in CR LF.
Result WriteBoxTable(const LoadedImage& image, const ImageBox& box, const std::filesystem::path& path);

// What the commands need of the program around them.
struct BoxCommandHooks {
  std::function<void(bool)> busy;  // the hourglass on (true) and back (false)
  // Shows the window "Statistical data" with the report, modally; returns when it was closed.
  std::function<void(const std::string& report)> show_statistics;
};

// "Statistical data": nothing without an image or for a box under 2 x 2 pixels; otherwise the report is built and
// shown. Returns the report (nothing when the command did nothing).
std::optional<std::string> RunBoxStatistics(const LoadedImage& image, const SelectionBox& selection, double step_x,
                                            double step_y, const BoxCommandHooks& hooks);

// "Export ASCII Table": nothing without an image or for a box under 6 x 6 pixels; otherwise a save dialog, and
// the table written to the chosen name. A file that cannot be written is reported with its cause.
void RunBoxTableExport(const LoadedImage& image, const SelectionBox& selection, double step_x, double step_y,
                       platform::Dialogs& dialogs, const BoxCommandHooks& hooks);

}  // namespace telk::imagebench
