// The procedures a spectrum window and the main window reach through the active spectrum window: measurement,
// processing and tool windows that live in other modules. Each is optional; a menu item or button whose
// procedure is absent is shown with its caption but disabled, and the window never calls an absent one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace telk::specbench {

class EwDatabaseGrid;
struct SpectrumRecord;

struct WindowServices {
  // The main window's toolbar on the active spectrum window: smooth pixels from..to (1-based) of the current order
  // by three or seven points.
  std::function<void(SpectrumRecord&, int32_t from, int32_t to)> smooth_three;
  std::function<void(SpectrumRecord&, int32_t from, int32_t to)> smooth_seven;
  // "Windows...": the table of the open datasets.
  std::function<void()> show_windows_table;
  // The tables of a spectrum: per order its wavelength range, step and resolving power ("All orders Wave
  // Info..."), and the divisor records of its ".div" file ("Divisor Info...").
  std::function<void(int16_t slot)> show_wave_info;
  std::function<void(int16_t slot)> show_divisors;

  // Tool and text windows bound to a slot, unloaded when their mode ends (or the window closes).
  std::function<void(int16_t slot)> unload_clean_tool;      // FormClean
  std::function<void(int16_t slot)> unload_conti_tool;      // FormConti
  std::function<void(int16_t slot)> unload_polar_tool;      // FormLinearPol
  std::function<void(int16_t slot)> unload_text_window;     // the mask modes' text window (asks itself to save)
  // Shows the cleaning or continuum tool for the slot (not modal).
  std::function<void(int16_t slot)> show_clean_tool;
  std::function<void(int16_t slot)> show_conti_tool;
  // Opens the text window of a mask mode on the mask file (loaded when it exists); appends a line to it.
  std::function<void(int16_t slot, const std::string& path)> open_mask_text;
  std::function<void(int16_t slot, const std::string& text)> append_mask_text;
  // The file the mask text window shows (its caption); empty when none is open.
  std::function<std::string(int16_t slot)> mask_text_path;

  // Entry of the mark modes: the current order's marks read from the marks file into the window's lists; returns
  // how many were found.
  std::function<int(SpectrumRecord&, int16_t slot)> read_continuum_marks;
  std::function<int(SpectrumRecord&, int16_t slot)> read_dispersion_marks;
  // The identification list chooser (frmLoadLin) for the record's ListKindWanted: OK writes the chosen file into
  // its LineListFile, Cancel leaves the record unchanged.
  std::function<void(SpectrumRecord&, int16_t slot)> choose_line_list;
  // Loads the list the mask modes need (list kind 3 VALD, 4 Takeda); true when one is loaded afterwards.
  std::function<bool(SpectrumRecord&, int16_t slot, int16_t kind)> load_mask_list;
  // The velocity measured in "CALCRVEXACT", appended to the spectrum's velocity list.
  std::function<void(SpectrumRecord&, int16_t slot)> append_rv_measurement;
  // The tuned dispersion mark takes the line centre of the last cut ("MAKEDISHANDEXACT").
  std::function<void(SpectrumRecord&, int16_t slot)> take_cut_centre;
  // "AutoLoad from Another *.DCM" of "MAKEDISHAND": marks of another spectrum's marks file moved onto this one;
  // the mode is closed when the transfer ends. Absent leaves the item disabled.
  std::function<void(int16_t slot)> auto_load_dispersion_marks;

  // The procedures behind the measurement modes; a mode whose procedure is absent cannot be entered. The click
  // procedures take the range of the two clicks (pixels); the polled procedures ("RMTELLUR", "SMOOTHING") are
  // called once at their start and then with every telluric state word the window's inputs store.
  std::function<void(SpectrumRecord&, int16_t slot, double x1, double x2)> equivalent_width;  // "CALCEW"
  std::function<void(SpectrumRecord&, int16_t slot, double x1, double x2)> radial_velocity;   // "CALCRV"
  std::function<void(SpectrumRecord&, int16_t slot, double x1, double x2)> bisector;          // "CALCBISECTOR"
  std::function<void(SpectrumRecord&, int16_t slot, double x1, double x2)> cut_bad_pixels;    // "CUTBAD"
  std::function<void(SpectrumRecord&, int16_t slot, const std::string& state_word)> telluric_removal;
  std::function<void(SpectrumRecord&, int16_t slot, const std::string& state_word)> smoothing_macro;

  // "Approach" of the marking modes (F10, the hidden menu item, the continuum popup) on the window of `slot`.
  std::function<void(int16_t slot)> approach;
  // The continuum and smoothing items of the Curve menu and the continuum popup on the window of `slot`, by the
  // item's key (kCurveItems of the window's widget): absent leaves those items disabled.
  std::function<void(int16_t slot, const std::string& item)> curve_item;
  // The line tools' windows, for the slot's spectrum: "EW database" (not modal), "EW clipboard Options",
  // "Spectroscopic parallax", "Calc. Column Density", "Flux Calibrate" and "Mean Profile".
  std::function<void(int16_t slot)> show_ew_database, ew_clipboard_options, spectroscopic_parallax, column_density,
      flux_calibration, mean_profile;
  // The EW database grid that confirmed measurements enter (the database in use, its window open or not; an open
  // window shows them once the measuring command is done); absent: measurements reach no database.
  std::function<EwDatabaseGrid*()> ew_database;
  // Whether that database has changes its file does not hold; and, as the program is about to end, those changes
  // saved or given up as the user answers (false: the user keeps the program running).
  std::function<bool()> ew_database_changed, ew_database_at_end;
  // The single-step processing commands of the Curve menu, by their item names ("menuCurveOverAll",
  // "menuCurveRemoveTeLinQUICK", "menuCurvePolarMeasure", ...); items are disabled when it is absent.
  std::function<void(int16_t slot, const std::string& item)> processing_command;
  // telk20t's "Continuum - auto": the automatic continuum of every order of the window of `slot`, in its modal
  // window; absent (telk-fits) leaves the Curve menu without the item.
  std::function<void(int16_t slot)> echelle_continuum;
};

}  // namespace telk::specbench
