// ExtractionOptionsModel: the logic of the "Extraction options" window (IntegSetsForm): its three pages, the
// rules between its controls, the choice of the fixed mask and of the tilt solution, Apply, Extract and Cancel.
// The widget (extraction_options_widget.cpp) builds the controls, forwards the user's actions here and shows the
// state; tests drive the model with scripted dialogs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "imagebench/extraction/extraction_settings.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::extraction {

inline constexpr const char* kOptionsCaption = "Extraction options";

// What the window needs of the workbench around it.
struct ExtractionOptionsContext {
  platform::Dialogs* dialogs = nullptr;
  ExtractionSettings* settings = nullptr;
  std::string* current_mask_path = nullptr;  // LoadedImage's current mask path
  std::string image_path;                    // the loaded image
  int naxis1 = 0;                            // its sizes in memory
  int naxis2 = 0;
  std::filesystem::path ini_path;            // "telk.ini"
  std::string default_path;                  // [Misc] DefaultPath
  // The main window enters the mode "EXTRACT" (only "&EndProcedure" in its menu bar).
  std::function<void()> enter_extraction_mode;
  // SaveWorkbenchSettings.
  std::function<Result()> save_settings;
  // Runs the batch (Integration) after an accepted "Extract".
  std::function<void(const ApplyOutcome&)> run_batch;
};

enum class XMethodOption { None, SplineInterp, Hyperbola, SplineApprox };
enum class MethodOption { Simple, GaussFit, Optimal };

// The state of the controls that the rules change.
struct OptionsControls {
  std::array<bool, 3> page_shown{true, false, false};
  int tab = 1;                          // 1 "Mask", 2 "Background", 3 "Extraction"
  std::string caption = kOptionsCaption;
  bool extract_enabled = false;
  bool apply_visible = true;
  bool processing_view = false;         // the pages are hidden and the picture fills the window
  bool closed = false;

  // Page 1
  bool mask_path_visible = false;       // textMASKname
  std::string mask_path_text;
  std::string iraf_label = " (TELK type)";  // Label13
  bool aperture_enabled = true;         // "Aperture" and its box
  bool centering_box_enabled = false;   // "+/-" and its box
  bool tilt_checked = false;            // "Fix the Tilted Slit "
  bool tilt_path_visible = false;
  std::string tilt_path_text;
  // Page 2
  bool y_cuts_frame_visible = true;
  bool x_direction_frame_visible = true;
  bool save_background_visible = true;
  bool cuts_enabled = true;             // cuts distance, X1 and X2 labels and boxes
  bool x_iterations_visible = true;     // X "3*SigmaClip Iters" label and box
  XMethodOption x_method = XMethodOption::SplineApprox;
  // Page 3
  bool scattered_only_enabled = true;
  bool subtract_enabled = true;
  bool method_frames_visible = true;    // "Method", "Extraction" and "Edit extracted spectra"
  bool clean_boxes_enabled = false;     // "Chunk Size", "nSigma" and their boxes
  bool only_order_box_enabled = false;
  bool visualize_enabled = true;
  bool visualize = false;               // "Visualize processing (Slows down the process!)"
  bool invert_wavelength = false;       // "Invert the wavelength direction"
  bool process_group = false;           // "Process group of images"
  MethodOption method = MethodOption::Simple;
  std::string cuts_distance_text;       // Text2
  std::string only_order_text;          // Text6
  std::string adu_label;                // "ADU=" ...
  std::string noise_label;              // "NOISE=" ...
};

class ExtractionOptionsModel {
 public:
  explicit ExtractionOptionsModel(ExtractionOptionsContext context);

  // Loading the window: fills the controls from the settings and the INI file's keys.
  void load();

  const ExtractionForm& form() const { return form_; }
  ExtractionForm& form() { return form_; }
  const OptionsControls& controls() const { return c_; }

  // Tabs and the page buttons ("Next -->", "<-- Back").
  void choose_tab(int tab);

  // Check boxes and options; each applies its rules at once.
  void set_subtract(bool on);
  void set_scattered_light_only(bool on);
  void set_gapless(bool on);
  void set_clean(bool on);
  void set_centering(bool on);
  void set_only_order(bool on);
  void set_fixed_mask(bool on);   // checked: runs SetMaskName
  void set_tilt(bool on);         // checked: runs SetTiltMaskName
  void set_process_group(bool on);
  void set_visualize(bool on);
  void set_invert_wavelength(bool on);
  void set_method(MethodOption m);
  void set_x_method(XMethodOption m);

  // Boxes whose every change is checked.
  void edit_aperture(const std::string& text);
  void edit_cuts_distance(const std::string& text);
  void edit_only_order(const std::string& text);

  // Clickable labels.
  void click_mask_type();
  void click_adu();
  void click_noise();
  void click_right_clip();

  // SetMaskName and SetTiltMaskName.
  void set_mask_name();
  void set_tilt_mask_name();

  // Buttons.
  void apply();
  void extract();
  void cancel();

 private:
  void show_adu_noise();
  // Shows a refusal of a typed number (OutOfRange) and returns true; an empty refusal returns false.
  bool refused(const std::string& refusal);
  void refresh_mask_type_labels();
  // Reads the mask file's first item into the mask-type labels (a database counts as "CENTRAL", IRAF type).
  void show_mask_type(const std::filesystem::path& mask);
  ApplyOutcome run_apply();

  ExtractionOptionsContext ctx_;
  ExtractionSettings& s_;
  ExtractionForm form_;
  OptionsControls c_;
};

}  // namespace telk::extraction
