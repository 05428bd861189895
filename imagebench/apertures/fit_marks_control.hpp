// The state behind the fit-marks tool window "Fit Marks (Deg=2 - linear fit)": the number of polynomial
// coefficients of the mask editor's fit of an order's marks, whether it shows the residuals, and the last command
// given. The mask editor observes it: "Fit" and "Leave Procedure" call its handlers, nothing is polled.
#pragma once

#include <functional>
#include <string>

namespace telk::apertures {

// The last command given in the tool window.
enum class FitMarksCommand { None = 0, Leave = 2, Fit = 6 };

class FitMarksControl {
 public:
  explicit FitMarksControl(int degree = 3, bool residual = false) : degree_(degree < 1 ? 1 : degree), residual_(residual) {}

  int degree() const { return degree_; }                    // coefficients, at least 1 (2 = a straight line)
  bool residual() const { return residual_; }
  FitMarksCommand last_command() const { return command_; }
  std::string degree_text() const;                          // the degree in the general number format

  void set_residual(bool on) { residual_ = on; }
  void reset_command() { command_ = FitMarksCommand::None; }

  // "Fit": the degree from the typed text (rounded, halves to even; 0 or less gives 1; a text without a number
  // keeps the degree), then the fit handler runs. Returns the text the degree box shows afterwards.
  std::string fit(const std::string& typed);
  // "Leave Procedure": the leave handler runs.
  void leave();

  std::function<void()> on_fit;    // the mask editor refits with degree() and residual()
  std::function<void()> on_leave;  // the mask editor ends its fit mode

 private:
  int degree_;
  bool residual_;
  FitMarksCommand command_ = FitMarksCommand::None;
};

// Where the tool window goes: centred on the editor's window; a top (left) that would come out below 1 centres
// the window vertically (horizontally) on the screen instead. Units as given (pixels).
struct WindowBox {
  int left = 0, top = 0, width = 0, height = 0;
};
WindowBox FitMarksWindowPlacement(const WindowBox& editor, int width, int height, int screen_width, int screen_height);

}  // namespace telk::apertures
