// The automatic mask: after the first two orders of an echelle image were traced by hand, the further orders are
// found by stepping outward (towards higher rows) by the spacing between neighbouring orders; the user then saves
// the mask, repeats the search with other parameters, or leaves.
//
// Two ways of finding (the sign of the order count chooses):
//   mode A (count > 0): fixed columns X1..X2, a mark per column and order at the brightest row (or the gravity
//     centre, or for two-beam masks the darkest row) near the predicted row;
//   mode B (count < 0): each order traced along the dispersion from the middle column (AddOrderMark) and fitted
//     with a cubic.
// The parameter window is modal (`run_form`); the opinion is a state of this logic: while it waits, the mask tool
// refuses the commands that would re-enter the search.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/orders/mask_marks.hpp"
#include "imagebench/orders/order_marks.hpp"
#include "imagebench/orders/order_tracing_view.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::orders {

// The parameters of the automatic mask; kept for the whole run (0 until the window applies its defaults).
struct AutoMaskSettings {
  std::int16_t AutoMaskOrders = 0;  // orders of the mask, the two marked included; negative: mode B
  std::int16_t AutoMaskMarks = 0;   // marks per order in mode A
  std::int16_t AutoMaskX1 = 0;      // first and last column of the marks in mode A
  std::int16_t AutoMaskX2 = 0;
};

// The logic of the parameter window "AutoMask " (formAutoMask).
class AutoMaskForm {
 public:
  AutoMaskForm(AutoMaskSettings& settings, int naxis1, platform::Dialogs& dialogs);

  // Load: defaults for fields that are 0 (3 orders, 15 marks, X1 50, X2 NAXIS1 - 50), shown in the boxes.
  void load();
  // Box changes: the typed text by the leading-number rule; the box then shows the value.
  void change_orders(const std::string& text);
  void change_marks(const std::string& text);
  void change_x1(const std::string& text);
  void change_x2(const std::string& text);
  // "OK": true when accepted (the window closes); otherwise the message was shown and the window stays.
  bool ok();

  const std::string& orders_text() const { return texts_[0]; }
  const std::string& marks_text() const { return texts_[1]; }
  const std::string& x1_text() const { return texts_[2]; }
  const std::string& x2_text() const { return texts_[3]; }
  // Marks, X1 and X2 are disabled while the order count is negative.
  bool mode_a_boxes_enabled() const { return settings_.AutoMaskOrders >= 0; }
  bool shown() const { return shown_; }  // formAutomaskShown

 private:
  AutoMaskSettings& settings_;
  int naxis1_;
  platform::Dialogs& dialogs_;
  std::string texts_[4];
  bool shown_ = false;
};

// The opinion answers.
enum class Opinion { Waiting = 0, Leave = 2, Save = 6, Repeat = 7 };

// What the automatic mask asks of the workbench.
class AutoMaskHost {
 public:
  virtual ~AutoMaskHost() = default;
  // Shows the parameter window modally until it accepts.
  virtual void run_form(AutoMaskForm& form) = 0;
  // Shows the opinion window "What is your opinion?" (modeless, topmost); its buttons call AutoMask::opinion.
  virtual void show_opinion() {}
  // RedrawImageView, and DrawSelectionBox when a selection is shown.
  virtual void redraw_image_view() {}
  // The end of mask creation: the main window's mode as before, its menus back, the end item hidden, the view
  // redrawn, the mask tool unloaded.
  virtual void end_mask_creation() {}
};

// Everything the search reads and changes.
struct AutoMaskContext {
  const Matrix<float>& image;                   // (column, row), NAXIS1 x NAXIS2
  MaskMarks& marks;
  const std::string& mask_type;                 // "ANALIZATOR" finds the gap between two beams
  const std::vector<std::int16_t>& first_template;   // rows of orders 1 and 2 by column (element c - 1)
  const std::vector<std::int16_t>& second_template;
  TracingSettings tracing;                      // FindingStep, Ycut_pm, exit criterion, margins (mode B)
  int ycut_pm = 5;
  bool gravity_centre = false;                  // the mask tool's box "w"
  std::filesystem::path mask_path;              // the image's .msk file
};

// The orders of `orders` that a mask file can describe: 4 or more marks at distinct columns. Returns the numbers
// (1-based) of those left out.
std::vector<int> OrdersWithoutFit(const std::vector<StoredOrder>& orders);

class AutoMask {
 public:
  AutoMask(AutoMaskSettings& settings, platform::Dialogs& dialogs, OrderTracingView& view, AutoMaskHost& host);

  // The procedure after the second stored order: the parameter window, the search, then the opinion.
  void start(AutoMaskContext& context);
  // CreateAutoMask without the opinion: the parameter window and the search. Returns the orders produced (the
  // two marked ones included): fewer than asked when mode B stopped early.
  int create(AutoMaskContext& context);
  // Mode A and mode B alone (the parameters as they stand).
  int find_mode_a(AutoMaskContext& context);
  int find_mode_b(AutoMaskContext& context);

  // A button of the opinion window.
  void opinion(Opinion answer);
  bool waiting() const { return waiting_; }
  int produced_orders() const { return produced_; }

  // "Save Mask": writes the orders that can be described (4 or more marks at distinct columns) and names those
  // left out. Returns the outcome of the write.
  Result save_mask(AutoMaskContext& context);

 private:
  AutoMaskSettings& settings_;
  platform::Dialogs& dialogs_;
  OrderTracingView& view_;
  AutoMaskHost& host_;
  AutoMaskContext* context_ = nullptr;
  bool waiting_ = false;
  int produced_ = 0;
};

}  // namespace telk::orders
