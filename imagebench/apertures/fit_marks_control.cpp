// The fit-marks tool window's state: see fit_marks_control.hpp.
#include "imagebench/apertures/fit_marks_control.hpp"

#include <cmath>

#include "common/number_text.hpp"

namespace telk::apertures {

std::string FitMarksControl::degree_text() const { return text::integer_text(degree_); }

// The command is recorded and the degree settled before on_fit runs, so a handler reading degree()
// or last_command() sees the new values.
std::string FitMarksControl::fit(const std::string& typed) {
  command_ = FitMarksCommand::Fit;
  if (text::has_leading_number(typed)) {
    const double v = text::leading_number(typed);
    // A size of 1e9 or more skips the rounding, so the result still fits an int: huge positive
    // input is held at 1000000000, huge negative input gives 0 and so degree 1. Typed 2.5 gives 2,
    // 3.5 gives 4.
    const std::int64_t n = std::fabs(v) < 1e9 ? text::round_half_even(v) : (v > 0 ? 1000000000 : 0);
    degree_ = n <= 0 ? 1 : static_cast<int>(n);
  }
  if (on_fit) on_fit();
  return degree_text();
}

void FitMarksControl::leave() {
  command_ = FitMarksCommand::Leave;
  if (on_leave) on_leave();
}

WindowBox FitMarksWindowPlacement(const WindowBox& editor, int width, int height, int screen_width, int screen_height) {
  WindowBox box{0, 0, width, height};
  box.top = editor.top + editor.height / 2 - height / 2;
  if (box.top < 1) box.top = (screen_height - height) / 2;
  box.left = editor.left + editor.width / 2 - width / 2;
  if (box.left < 1) box.left = (screen_width - width) / 2;
  return box;
}

}  // namespace telk::apertures
