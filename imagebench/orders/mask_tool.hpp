// MaskTool: the logic of the small tool window of the modes "CREATE MASK" and "PROFILE".
//
// In "CREATE MASK" the user marks one order at a time with the keys of the image view; a degree button fits the
// marks, draws the trace with the aperture edges and stores it as the next order of the mask. In the kinds "AUTO"
// and "ANALIZATOR" the first two orders become templates and the automatic mask finds the others. In "PROFILE"
// the same buttons sum the image along the fitted trace over the aperture and plot that profile in the graph
// window; "Y" plots the image column at the last mark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "imagebench/orders/aperture_table.hpp"
#include "imagebench/orders/auto_mask.hpp"
#include "imagebench/orders/graph_curves.hpp"
#include "imagebench/orders/graph_plot.hpp"
#include "imagebench/orders/mask_create_settings.hpp"
#include "imagebench/orders/mask_marks.hpp"
#include "imagebench/orders/order_tracing_view.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::platform {
class Profile;
}

namespace telk::orders {

// The workbench values the tool reads and sets.
struct MaskToolContext {
  const Matrix<float>& image;          // the loaded image (column, row)
  MaskMarks& marks;
  ApertureTable& table;                // its mask_type is the kind of mask ("AUTO", "MANUAL", "ANALIZATOR", ...)
  std::int16_t& aperture;              // [Extraction] Aperture
  std::int16_t& ycut_pm;               // [MaskEditWindow] Ycut_pm
  bool& gravity_centre;                // [Misc] CreateMaskByGravCent
  MaskCreateSettings& create;
  AutoMaskSettings& auto_mask;
  GraphCurves& curves;
  GraphViewState& graph_view;
  GraphHost& graph;
  std::function<std::string()> workbench_mode;
  std::filesystem::path settings_file;  // telk.ini
  std::filesystem::path mask_path;      // the image's .msk file
  // Brings the margins of `create` up to date where the main window keeps them (its keys change them while the
  // tool is open); called before they are used or written.
  std::function<void(MaskCreateSettings&)> refresh_margins;
};

// What the tool asks of its window and of the main window besides the image view.
class MaskToolHost : public AutoMaskHost {
 public:
  // "A": the tool hides itself and the order finder is shown.
  virtual void show_order_finder() {}
  virtual void set_tool_visible(bool /*visible*/) {}
};

class MaskTool {
 public:
  MaskTool(MaskToolContext context, platform::Dialogs& dialogs, OrderTracingView& view, MaskToolHost& host);

  // Load: settings read, controls shown for the mode, the kind of mask set (empty becomes "AUTO").
  void load();
  // QueryUnload: [MaskCreate] written. Unload: the open flag cleared.
  void query_unload();
  void unload() { open_ = false; }
  bool is_open() const { return open_; }

  // --- controls --------------------------------------------------------------------------------------------------
  // Degree buttons "1", "2", "3" (d = 1..3); refused while the automatic mask waits for its opinion.
  void degree_button(int degree);
  void button_y();
  void button_c();
  void button_a();
  // Options "a", "m", "p": "AUTO", "MANUAL", "ANALIZATOR".
  void option(int index);
  void set_gravity_centre(bool ticked) { ctx_.gravity_centre = ticked; }
  void set_aperture_text(const std::string& t) { texts_.aperture = t; }
  void change_finding_step(const std::string& typed);
  void change_exit_criterion(const std::string& typed);
  void change_cross_cut(const std::string& typed);

  // ProfilePlot with "Normal" or "Vertical" (any other text does nothing).
  void ProfilePlot(const std::string& orientation);
  // The two-beam refinements of the kind "ANALIZATOR".
  void SnapMarksToBeamGap();
  void ReDefinerepers();

  AutoMask& auto_mask() { return auto_; }
  const std::vector<std::int16_t>& first_template() const { return first_template_; }
  const std::vector<std::int16_t>& second_template() const { return second_template_; }

  // --- what the window shows -----------------------------------------------------------------------------------
  struct Texts {
    std::string aperture;        // Text1
    std::string finding_step;    // TextFindingStep
    std::string exit_criterion;  // Text2
    std::string cross_cut;       // Text4
    std::string marks_label;     // Label2
  };
  const Texts& texts() const { return texts_; }
  const std::string& caption() const { return caption_; }
  void set_caption(const std::string& caption) { caption_ = caption; }
  bool creating() const;              // mode "CREATE MASK": Y hidden; otherwise the kind controls hidden
  int checked_option() const;         // 1..3, or 0 when no option is set
  bool gravity_centre() const { return ctx_.gravity_centre; }

 private:
  void update_marks_label();
  int naxis1() const { return static_cast<int>(ctx_.image.size1()); }
  int naxis2() const { return static_cast<int>(ctx_.image.size2()); }
  void store_order();
  void extract_profile(bool vertical);

  MaskToolContext ctx_;
  platform::Dialogs& dialogs_;
  OrderTracingView& view_;
  MaskToolHost& host_;
  AutoMask auto_;
  std::optional<AutoMaskContext> auto_context_;
  std::vector<std::int16_t> first_template_, second_template_;
  Texts texts_;
  std::string caption_;
  bool open_ = false;
};

}  // namespace telk::orders
