// TiltMapWindow: the logic of the slit-tilt map window "Tilt Map" (FormTilt) of the mode "TILT MAP": its boxes
// and labels, the knot table's load, "Initialize", "Save map" and "Find&&Save" (every order searched in blocks
// of columns through MeasureLineTiltInBlock), and the change handlers of the span and width boxes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/matrix.hpp"
#include "imagebench/orders/aperture_table.hpp"
#include "imagebench/orders/tilt_files.hpp"
#include "imagebench/orders/tilt_map_knots.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::orders {

// [MaskEditWindow] settings of the window.
struct TiltMapSettings {
  std::int16_t& Xcut_pm;
  std::int16_t& vshiftUp;
  std::int16_t& vshiftDn;
  double& TiltMapminLimit;
  double& TiltMapmaxLimit;
  std::int16_t& TiltMapstp;
};

struct TiltMapWindowContext {
  const Matrix<float>& image;
  const ApertureTable& table;     // the mask loaded by "make Tilt Map"
  TiltMapKnots& knots;
  TiltMapSettings settings;
  std::string tilt_map_path;      // the image's companions
  std::string tilt_rez_path;
  std::function<void()> refresh_map;   // refreshTheMap: the image drawn again with the knots and the solution
  std::function<void(bool)> set_visible;
};

class TiltMapWindow {
 public:
  TiltMapWindow(TiltMapWindowContext context, platform::Dialogs& dialogs);

  void load();
  void initialize();
  void save_map();
  void find_and_save();
  // Change handlers of Text5 (X-area width), Text10 (span up), Text1 (span down).
  void change_x_width(const std::string& typed);
  void change_span_up(const std::string& typed);
  void change_span_down(const std::string& typed);
  // A knot was added by the image view's keys.
  void knot_added() { save_enabled = true; }

  struct Texts {
    std::string x_width, span_up, span_down, min_limit, max_limit, block;  // Text5, Text10, Text1, Text11..13
  } texts;
  std::string knots_label = "Tilt Map: 0 knots";  // Label4
  bool save_enabled = false;
  bool gravity = false;  // OptionGravityCenter selected ("3p max" otherwise)
  TiltRez solution;      // the evaluated solution drawn over the image

 private:
  void show_count();
  TiltMapWindowContext ctx_;
  FileVersion loaded_map_;  // the map as load() read it: what Save map and Find&&Save write over
  platform::Dialogs& dialogs_;
};

}  // namespace telk::orders
