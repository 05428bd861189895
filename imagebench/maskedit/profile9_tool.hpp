// Profile9Tool: the logic of the small tool window of the nine-line profile mode ("profile9").
//
// The user places marks along a trace on the image and presses "App": a parabola through the marks is summed
// across an aperture at every column and becomes the next curve of the graph window; after the third trace the
// graph window shows its nine panels. Once all three traces are stored, "App" writes them to "Profile9.pos"
// (beside the program) and redoes the three profiles from the stored marks; "C" clears the marks.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/orders/graph_curves.hpp"
#include "imagebench/orders/graph_plot.hpp"
#include "imagebench/orders/mask_marks.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::maskedit {

using Profile9Group = std::vector<std::pair<std::int16_t, std::int16_t>>;  // marks (X, Y), whole pixels

struct Profile9Context {
  const Matrix<float>* image = nullptr;                 // the loaded image (column, row)
  orders::MaskMarks* marks = nullptr;                   // the current marks
  std::array<Profile9Group, 3>* groups = nullptr;       // the three stored traces
  std::int16_t* aperture = nullptr;                     // `Aperture` of the extraction settings [rows]
  orders::GraphCurves* curves = nullptr;
  orders::GraphViewState* graph_view = nullptr;
  orders::GraphHost* graph_host = nullptr;
  // "Profile9.pos" beside the program as the mode found it before reading it (its path and version): the three
  // traces are written, and a short set removes the file, only over that version, which then becomes what the write
  // left. A file another program changed since is refused by name and left as it is.
  FileVersion* pos_file = nullptr;
  // Draws the trace and its aperture edges on the main picture (image rows per column; empty: nothing).
  std::function<void(const std::vector<float>& trace, int half_aperture)> draw_trace;
  std::function<void()> redraw_image_view;              // after "C"
};

class Profile9Tool {
 public:
  Profile9Tool(Profile9Context context, platform::Dialogs& dialogs);

  // The window's load: the aperture box from `Aperture`, the marks label; the group counter starts at 0.
  void load();
  void click_app();
  void click_clear();
  // ProfilePlot: the profile of the current trace (ProfileTrace holds the parabola's rows) as the next curve.
  void ProfilePlot();

  std::string& aperture_text() { return aperture_text_; }
  const std::string& marks_label() const { return marks_label_; }
  void set_marks_label(const std::string& text) { marks_label_ = text; }
  int group_counter() const { return counter_; }
  const std::vector<float>& trace() const { return trace_; }

  // The bytes of "Profile9.pos" for three groups: per group its count line, then one line per mark with X in
  // column 1 and Y in the next print zone (column 15), numbers in print form, CR LF.
  static std::string pos_file_text(const std::array<Profile9Group, 3>& groups);

 private:
  bool fit_trace();  // ProfileTrace := the parabola through the current marks at every column
  int naxis1() const { return c_.image ? static_cast<int>(c_.image->size1()) : 0; }
  int naxis2() const { return c_.image ? static_cast<int>(c_.image->size2()) : 0; }

  Profile9Context c_;
  platform::Dialogs& dialogs_;
  std::string aperture_text_ = "99";
  std::string marks_label_;
  int counter_ = 0;  // Profile9GroupCounter
  std::vector<float> trace_;  // ProfileTrace
};

}  // namespace telk::maskedit
