// The logic of the main window "TELK95": its caption, the five panels of its status bar, the menu tree with the
// states of its items, and the commands the shell carries (loading, re-reading, saving and renaming the image,
// named configurations, exit, about). Commands of the image view are passed to the image display when it carries
// them; commands whose tool window does not exist in this build are shown disabled and never run.
#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "imagebench/orders/tilt_fit.hpp"
#include "imagebench/shell/image_services.hpp"
#include "imagebench/shell/image_session.hpp"
#include "imagebench/shell/menu_tree.hpp"
#include "imagebench/shell/workbench_settings.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

// "TELK95 1.4.8": the program's major and minor version and revision.
std::string program_caption();
// The About text.
std::string about_text();

// The name of the backup that "Load Config" keeps of the replaced INI file: the INI path, ".", the date as
// month-day-year and the time as hours_minutes_seconds ("/telk/telk.ini.12-11-2026_19_37_08").
std::string config_backup_name(const std::string& ini_path, const std::tm& now);

// The five panels of the status bar as the window starts.
inline const std::array<const char*, 5> kStatusPanelTexts{
    "Current XY position", "Data Value", "Current Frame (X1:X2,Y1:Y2)", "Time", "MinMaxStep"};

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
  // Shows the window "Global  Fit" modally over the tilt state of this run; "solve Tilt surface" is usable
  // only when it is set.
  std::function<void(orders::TiltSolutionState&)> open_tilt_fit;

  // Loading the window: no image, palette check marks from the settings, caption with the version.
  void load_window();

  const std::vector<MenuItem>& menu() const { return menu_; }
  const MenuItem* find(std::string_view name) const;
  // Whether the command's tool exists in this build (top-level menus and separators always do).
  bool available(std::string_view name) const;
  // What the user can click: designed state, changed by the commands, and the tool present.
  bool enabled(std::string_view name) const;
  bool visible(std::string_view name) const;
  bool checked(std::string_view name) const;

  const std::string& caption() const { return caption_; }
  // The panels' texts: those the image display writes, else the last set here (at first the design texts).
  const std::array<std::string, 5>& status_panels() const;
  void set_status_panel(int index, std::string text);  // 0-based
  const std::string& mode() const { return mode_; }

  // Runs a menu command by item name. Returns false (doing nothing) for an item that is not enabled.
  bool run(std::string_view name);
  // Before "&Tools" drops down: "Show Scattered light" follows the existence of the scattered-light image.
  void tools_menu_opening();
  // The window closes: the settings are written. Returns the outcome of writing them.
  Result close();

  // The image was read and shown: the image menus are enabled, the mode is reset.
  void image_read();

  // The slit-tilt state kept for the whole run (degrees of the last fit, the tilt file paths).
  orders::TiltSolutionState& tilt_state() { return tilt_; }

 private:
  MenuItem* find_mutable(std::string_view name);
  void set_enabled(std::string_view name, bool on);
  void set_checked(std::string_view name, bool on);
  void changed();
  void save_config();
  // SaveWorkbenchSettings with the window's place as it is now (kept only while the window is normal).
  Result write_settings();
  void load_config();
  void solve_tilt_surface();

  platform::Dialogs& dialogs_;
  WorkbenchSettings& settings_;
  ImageSession& session_;
  ImageDisplay& display_;
  std::vector<MenuItem> menu_;
  std::set<std::string, std::less<>> shell_commands_;
  std::string caption_;
  mutable std::array<std::string, 5> panels_;
  std::string mode_;
  std::string previous_mode_;
  orders::TiltSolutionState tilt_;
};

}  // namespace telk::imagebench
