// WorkbenchTools: where the tools of the image workbench attach to the main window.
//
// The main window's logic knows each tool only by the slot below. A slot left empty means the tool is not part of
// this build: the commands that need it stay disabled (`MainWindowLogic::available`), and a canvas key or mouse
// step that would call it does nothing. The program fills the slots when it builds its windows; tests fill them
// with fakes that record the calls.
//
// Slots are either a std::function (a routine or a modal window: the call returns when the work is done) or a
// small interface held by shared_ptr (a modeless window that the main window shows, asks and unloads). Tools get
// the workbench state they work on (the loaded image, the view, the settings, the marks) from the wiring that
// builds them; the arguments below are what the main window itself hands over at the moment of the call.
//
// Which commands need which slots: see `WorkbenchTools::provides`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/matrix.hpp"
#include "imagebench/extraction/extraction_engine.hpp"
#include "imagebench/image/overlays.hpp"
#include "imagebench/orders/aperture_table.hpp"
#include "imagebench/fitsheader/chosen_files.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::imagebench {

// The mask editor's cuts: the cross-cut column and two vectors of NAXIS2 values (element r - 1 is row r): the image
// column at the cross-cut (CrossCutProfile) and the background fitted along it (CrossCutBackground); and the image
// row of the editor's X-direction cut (XCutRow). Mask editing fills the first three before the editor opens; the
// editor reads and changes all of them, and they outlive the editor.
struct MaskEditCrossCut {
  std::int16_t column = 0;
  std::vector<float> image_column;
  std::vector<float> work;
  std::int16_t x_cut_row = 0;
};

// A modeless tool window: whether it is open (its open flag), and unloading it.
class ToolWindow {
 public:
  virtual ~ToolWindow() = default;
  virtual bool is_open() const = 0;
  virtual void unload() = 0;
};

// The mask tool `MaskTool` of the modes "CREATE MASK" and "PROFILE".
class MaskToolWindow : public ToolWindow {
 public:
  // Shows the tool modeless with the main window as owner, its button "A" visible or not, with `caption`.
  virtual void show(const std::string& caption, bool auto_button_visible) = 0;
  // Its label `Label2` ("Marks: 3").
  virtual void set_marks_label(const std::string& text) = 0;
  // Its field `Text1`, the aperture [rows] that the A key hands to AddOrderMark.
  virtual int aperture() const = 0;
  // Its picture `Picture1`, where the vertical cut under the cursor is plotted; nullptr when it has none.
  virtual platform::Canvas* cut_picture() = 0;
  // The cut picture was drawn anew: the window shows it.
  virtual void cut_drawn() {}
};

// The 9-line profile tool `MaskProfile9Tool` of the mode "PROFILE9".
class Profile9ToolWindow : public ToolWindow {
 public:
  virtual void show() = 0;
  virtual void set_marks_label(const std::string& text) = 0;  // its `Label2`
};

// The tilt tool `FormTilt` of the mode "TILT MAP".
class TiltToolWindow : public ToolWindow {
 public:
  virtual void show() = 0;
  // Hidden around a change of the knots and shown again afterwards (the tool stays open).
  virtual void set_visible(bool visible) = 0;
  virtual void set_order_label(const std::string& text) = 0;  // `Label2` ("Order: 3 dy= -2 pxs")
  virtual void set_max_label(const std::string& text) = 0;    // `Label3` ("max= 1234.5")
  virtual void set_knots_label(const std::string& text) = 0;  // `Label4` ("Tilt Map: 4 knots", or a message)
  virtual void enable_save_map() = 0;                         // `Command2` "Save map"
  virtual bool gravity_centre() const = 0;                    // option "gravity" (false: "3p max")
  virtual platform::Canvas* cut_picture() = 0;                // `Picture1`, the horizontal cut
  virtual platform::Canvas* measure_picture() = 0;            // `Picture2`, measurements and comparisons
  virtual void cut_drawn() {}
};

// The routines of the spectrum extraction that the tilt mode calls.
struct TiltServices {
  // MeasureLineTiltInBlock: measures the slit tilt of the line in columns x1..x2 of `order`; interactive, so the
  // intensity limits are not applied and the measurement is drawn in `plot`. On success it appends one knot to
  // `knots` and returns an empty text; otherwise the message (" Out of image ", " Line is too weak ").
  std::function<std::string(int x1, int x2, int order, const Matrix<float>& pixels, const orders::ApertureTable& table,
                            int span_up, int span_down, double lower_limit, double upper_limit, bool gravity,
                            platform::Canvas* plot, std::vector<TiltKnot>& knots)>
      measure_line_tilt;
  // SumOrderVerticalSlit (tilt 0) and SumOrderTiltedSlit: the sums of `order` column by column over x1..x2
  // (element j - x1 is column j) along a vertical slit or one tilted by `tilt` [columns per row].
  std::function<std::vector<float>(int x1, int x2, int order, const Matrix<float>& pixels,
                                   const orders::ApertureTable& table, int span_up, int span_down)>
      sum_vertical_slit;
  std::function<std::vector<float>(int x1, int x2, int order, const Matrix<float>& pixels,
                                   const orders::ApertureTable& table, int span_up, int span_down, double tilt)>
      sum_tilted_slit;
  // PlotTwoVectors: both vectors (element j - first is column j) over first..last on `picture`.
  std::function<void(int first, int last, const std::vector<float>& a, const std::vector<float>& b,
                     platform::Canvas& picture)>
      plot_two_vectors;
  // The global fit `Form1lsq` ("solve Tilt surface"), modal: reads the tilt map, writes the tilt surface.
  std::function<void(const std::filesystem::path& tilt_map, const std::filesystem::path& tilt_surface)> global_fit;

  bool keys_available() const { return measure_line_tilt && sum_vertical_slit && sum_tilted_slit && plot_two_vectors; }
};

// The mask editor `formMaskEdit` of the mode "EDIT MASK": shown modeless without owner on the aperture table and
// the cross-cut, which it reads and changes. Its "Finish" calls `MainWindowLogic::mask_editor_finished`.
class MaskEditorWindow : public ToolWindow {
 public:
  virtual void show(orders::ApertureTable& table, MaskEditCrossCut& cross_cut) = 0;
  // The close of the end command: the editor may ask about unsaved edits; false when the user keeps it open.
  virtual bool query_unload() {
    unload();
    return true;
  }
};

// The gain form `frmFindGain` of the mode "GAIN". Its "Close" calls `MainWindowLogic::gain_form_closed`.
class GainFormWindow : public ToolWindow {
 public:
  virtual void show() = 0;
  // FillGainBoxFromSelection: the box in image pixels for its four fields.
  virtual void fill_box(const GainBox& box) = 0;
};

// The magnifier `Fabit`.
class MagnifierWindow : public ToolWindow {
 public:
  // "&Magnifier": opens it when closed, else asks it to unload.
  virtual void toggle() = 0;
  // RefreshMagnifier around the image pixel under the cursor (column, row limited to the image).
  virtual void refresh(int column, int row) = 0;
};

struct WorkbenchTools {
  // --- the file-group picker (the program's frmFilesGroup) -----------------------------------------------
  RunFilePicker pick_files;

  // --- modes ---------------------------------------------------------------------------------------------
  std::shared_ptr<MaskToolWindow> mask_tool;       // "Create", "&Profile"
  std::shared_ptr<Profile9ToolWindow> profile9_tool;  // "Profile of 9 lines"
  std::shared_ptr<TiltToolWindow> tilt_tool;       // "make Tilt Map"
  TiltServices tilt;                               // the tilt keys; "solve Tilt surface"
  std::shared_ptr<MaskEditorWindow> mask_editor;   // "Edit"
  std::shared_ptr<GainFormWindow> gain_form;       // "Compute GAIN and RON"
  // CleanCosmicRayHits on the loaded image through `table`; run kind "1" for a single image.
  std::function<void(const std::filesystem::path& image_path, Matrix<float>& pixels,
                     const orders::ApertureTable& table, bool write_cleaned, bool write_bad_pixels,
                     const std::string& run_kind)>
      clean_cosmic_ray_hits;

  // --- FITS headers, converters and image-file tools (modal) ---------------------------------------------
  std::function<void(const ChosenFiles&)> bintable_to_fits;   // frmBINTABLE
  std::function<void(const ChosenFiles&)> espadons_to_fits;   // frmESPADONS
  std::function<void(const ChosenFiles&)> keck_tbl_to_fits;   // frmKECKTBL
  std::function<void(const ChosenFiles&)> group_statistics;   // frmStatInImageGroup
  std::function<void()> header_editor;  // FITSedit on the loaded image's file
  std::function<void()> about;          // frmAbout, the shared About window (else a message box)
  std::function<void()> arithmetic;     // formArith
  std::function<void()> move_section;   // formSetSection
  std::function<void()> erase_box;      // formSetEraseBox

  // --- averaging of extracted spectra (modal) ------------------------------------------------------------
  std::function<void(const ChosenFiles&)> average_vectors;       // formAveVectors
  std::function<void(const ChosenFiles&)> average_vectors_2022;  // formAveVectors2022
  std::function<void()> make_average_list;                       // frmGenerateListForAverageClean

  // --- aperture workshop -----------------------------------------------------------------------------------
  // formAperturesPrepareData, modal: drops the files without an aperture database; Cancel (or Esc) empties the
  // group and returns false, OK returns true after the preparation.
  std::function<bool(ChosenFiles&)> prepare_workshop_data;
  // FormApertures, modeless without owner while the main window is hidden; `closed` shows the main window again.
  std::function<void(const ChosenFiles&, std::function<void()> closed)> workshop;
  // FormShowScatter, modal, on the scattered-light image.
  std::function<void(const std::filesystem::path& sky_image)> scattered_light;

  // --- extraction ----------------------------------------------------------------------------------------
  std::function<void()> extraction_options;  // IntegSetsForm, modal; its group run uses pick_files
  // The engine that "Extract" hands every image of the batch to; without one the batch says it is missing.
  std::shared_ptr<extraction::ExtractionEngine> extraction_engine;
  std::function<void()> apnormalize;         // "Normalize Apertures (Apnormalize)"

  // --- display steps, magnifier, box statistics, surface plot ---------------------------------------------
  std::function<void()> set_step;           // "Set Step"
  std::shared_ptr<MagnifierWindow> magnifier;  // "&Magnifier"
  std::function<void()> statistics;         // "Statistical data"
  std::function<void()> export_table;       // "Export ASCII Table"
  std::function<void()> surface_plot;       // "&3D plot"

  // --- other windows the main window unloads when it closes -----------------------------------------------
  std::shared_ptr<ToolWindow> graph_window;  // "Vector"

  // Whether the tools that the menu command `command` needs are all attached. Commands that need no tool of
  // this registry (the shell's own, the view's, the mode machine's "Look through" and "&EndProcedure") give
  // true.
  bool provides(std::string_view command) const;
  // Whether `command` is one that needs a tool of this registry.
  static bool needs_tool(std::string_view command);
};

}  // namespace telk::imagebench
