// The logic of the main window "TELK95": its caption, the five panels of its status bar, the menu tree with the
// states of its items, and the commands the shell carries (loading, re-reading, saving and renaming the image,
// named configurations, exit, about). Commands of the image view are passed to the image display when it carries
// them; commands whose tool window does not exist in this build are shown disabled and never run.
#pragma once

#include <array>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "imagebench/shell/image_services.hpp"
#include "imagebench/shell/image_session.hpp"
#include "imagebench/shell/menu_tree.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/shell/workbench_data.hpp"
#include "imagebench/shell/workbench_tracing_view.hpp"
#include "imagebench/shell/workbench_tools.hpp"
#include "imagebench/shell/workbench_settings.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

// "TELK95 1.4.8": the program's major and minor version and revision.
std::string program_caption();
// The version alone ("1.4.8").
std::string program_version();
// The About text.
std::string about_text();

// The name of the backup that "Load Config" keeps of the replaced INI file: the INI path, ".", the date as
// month-day-year and the time as hours_minutes_seconds ("/telk/telk.ini.12-11-2026_19_37_08").
std::string config_backup_name(const std::string& ini_path, const std::tm& now);

// The five panels of the status bar as the window starts.
inline const std::array<const char*, 5> kStatusPanelTexts{
    "Current XY position", "Data Value", "Current Frame (X1:X2,Y1:Y2)", "Time", "MinMaxStep"};

// Groups of top-level menus that a mode hides: A "&File", "&Mask", "&Extraction", "&Tools"; B adds "&Window"
// and "&About"; C is all eight.
enum class MenuSet { None, A, B, C };

// The name of the file in which the 9-line profile tool keeps its marks, beside the program.
inline constexpr const char* kProfile9FileName = "Profile9.pos";

class MainWindowLogic {
 public:
  MainWindowLogic(platform::Dialogs& dialogs, WorkbenchSettings& settings, ImageSession& session,
                  ImageDisplay& display);

  // Effects on the window that the widget carries out.
  std::function<void()> on_menu_changed;            // menu states changed
  std::function<void(const std::string&)> on_caption;  // caption changed
  std::function<void()> on_exit;                    // "&Exit": close the window (which then calls close())
  std::function<bool()> window_normal;              // neither minimized nor maximized (default: true)
  std::function<WindowPlace()> window_place;        // the window's place now [twips] (default: the settings')
  std::function<std::tm()> now;                     // local time (tests fix it)
  ScreenTwips screen;                               // for the default window places of "Load Config"
  std::function<void()> process_events;             // let pending window events run once
  std::function<void()> focus_canvas;               // the canvas takes the keyboard focus
  std::function<void(bool)> show_wait;              // the small wait window on or off
  std::function<void()> picture_changed;            // the picture or its bands changed: repaint
  std::function<void(bool)> on_hide_window;         // the window hides (true) while the workshop is open

  // Loading the window: no image, palette check marks from the settings, caption with the version.
  void load_window();

  const std::vector<MenuItem>& menu() const { return menu_; }
  const MenuItem* find(std::string_view name) const;
  // Whether the command's tool exists in this build (top-level menus and separators always do): the shell's
  // own commands, the view's, and those whose tools are attached to `tools()`.
  bool available(std::string_view name) const;
  // The tools attached to the main window; a command without its tool stays disabled.
  WorkbenchTools& tools() { return tools_; }
  const WorkbenchTools& tools() const { return tools_; }
  // What the user can click: designed state, changed by the commands, and the tool present.
  bool enabled(std::string_view name) const;
  bool visible(std::string_view name) const;
  bool checked(std::string_view name) const;

  const std::string& caption() const { return caption_; }
  // The panels' texts: those the image display writes, else the last set here (at first the design texts).
  const std::array<std::string, 5>& status_panels() const;
  void set_status_panel(int index, std::string text);  // 0-based
  const std::string& mode() const { return mode_; }
  const std::string& previous_mode() const { return previous_mode_; }
  WorkbenchData& data() { return data_; }
  WorkbenchSettings& settings() { return settings_; }
  platform::Dialogs& dialogs() { return dialogs_; }
  ImageDisplay& display() { return display_; }
  const WorkbenchData& data() const { return data_; }

  // --- modes ------------------------------------------------------------------------------------------------
  // A mode that a tool window starts itself (the extraction run): the current mode becomes the previous one,
  // `hidden` is hidden and "&EndProcedure" shown when `show_end`.
  void enter_mode(const std::string& mode, MenuSet hidden, bool show_end);
  // The end of a tool that leaves no mode behind (the aperture normalisation): the mode becomes empty, the
  // previous one is kept.
  void clear_mode();
  // EndProcedure (also called by "Clean"). Returns false when the mask of mask creation could not be written:
  // the mode, its tools and the marks then stay for another try.
  bool end_procedure();
  // The mask editor's "Finish" and the gain form's "Close": the previous mode comes back with all menus.
  void mask_editor_finished();
  void gain_form_closed();
  // The mask-file dialog of the mask commands: the chosen path, or nothing after Cancel. `look_filter` takes the
  // filter of "Look through" (with a blank before "(*.msk)").
  std::optional<std::filesystem::path> choose_mask_file(bool look_filter);
  // Its start folder: the image's folder, or its "database" sub-folder when that exists, ending in "/".
  std::string mask_dialog_folder() const;
  // EditMask: opens the mask editor on the mask file `path` (public for the tools that open it).
  void EditMask(const std::string& path);
  // Copies the marks, margins, table and knots into the overlays the view draws, and the mode.
  void sync_overlays();
  // The menus, panels or picture changed outside a command (the canvas): the widget shows them.
  void menus_changed() { changed(); }
  // The order-tracing view on the picture, the marks label and the message boxes.
  WorkbenchTracingView tracing_view();
  // Places the margin bands of mask creation over the picture (white when `key_colour` is false, else yellow).
  void place_margin_bands(bool key_colour);

  // Runs a menu command by item name. Returns false (doing nothing) for an item that is not enabled.
  bool run(std::string_view name);
  // Before "&Tools" drops down: "Show Scattered light" follows the existence of the scattered-light image.
  void tools_menu_opening();
  // The window closes: the settings are written. Returns the outcome of writing them.
  Result close();

  // The image was read and shown: the image menus are enabled, the mode is reset.
  void image_read();

 private:
  MenuItem* find_mutable(std::string_view name);
  void set_enabled(std::string_view name, bool on);
  void set_checked(std::string_view name, bool on);
  void changed();
  void save_config();
  // SaveWorkbenchSettings with the window's place as it is now (kept only while the window is normal).
  Result write_settings();
  void load_config();
  bool run_mode_command(std::string_view name);
  void set_mask_path(const std::string& path);
  std::string mask_path() const;
  orders::MaskReadSettings mask_read_settings() const;
  void open_mask_for_viewing(const std::string& path, bool tilt_map);
  bool run_tool_command(std::string_view name);
  void set_menu_set_visible(MenuSet set, bool visible);
  void set_end_visible(bool visible);
  void mode_create();
  void mode_profile();
  void mode_profile9();
  void mode_edit();
  void mode_look();
  void mode_tilt_map();
  void mode_clean();
  void mode_gain();
  void read_profile9_file();
  void read_margin_keys();
  bool write_mask_of_creation();
  void redraw_after_mode();
  void run_group_command(std::string_view job, const std::function<void(const ChosenFiles&)>& tool);
  void run_patterned_group(const char* section, const char* key, const char* default_pattern, std::string_view job,
                           const std::function<void()>& after);

  platform::Dialogs& dialogs_;
  WorkbenchSettings& settings_;
  ImageSession& session_;
  ImageDisplay& display_;
  std::vector<MenuItem> menu_;
  WorkbenchTools tools_;
  std::set<std::string, std::less<>> shell_commands_;
  std::string caption_;
  mutable std::array<std::string, 5> panels_;
  std::string mode_;
  std::string previous_mode_;
  WorkbenchData data_;
};

}  // namespace telk::imagebench
