/*
 * Keeps the main window's menu states, caption and status texts, and carries out its commands.
 * run() checks enabled(), which builds on available(), then tries the shell's own commands,
 * run_mode_command() and run_tool_command() in turn, and leaves the rest to the image display. The
 * file group commands share data_.chosen, which a picker fills and a tool reads. load_window()
 * connects the session's callbacks, through which a later image read unlocks the image menus. The
 * menu setters notify nobody, so their callers finish with changed().
 */
#include "imagebench/shell/main_window.hpp"

#include <cstdio>

#include "common/local_time.hpp"
#include "common/number_text.hpp"
#include "imagebench/shell/companion_paths.hpp"
#include "imagebench/shell/shell_helpers.hpp"
#include "platform/files.hpp"
#include "platform/profile.hpp"

#ifndef TELK95_VERSION_MAJOR
// These zeros apply when the build defines no version numbers; the caption then reads TELK95
// 0.0.0.
#define TELK95_VERSION_MAJOR 0
#endif
#ifndef TELK95_VERSION_MINOR
#define TELK95_VERSION_MINOR 0
#endif
#ifndef TELK95_VERSION_PATCH
#define TELK95_VERSION_PATCH 0
#endif

namespace telk::imagebench {

std::string program_version() {
  return text::integer_text(TELK95_VERSION_MAJOR) + "." + text::integer_text(TELK95_VERSION_MINOR) + "." +
         text::integer_text(TELK95_VERSION_PATCH);
}

std::string program_caption() { return "TELK95 " + program_version(); }

std::string about_text() { return program_caption() + "\r\n\r\nSpectra extraction utility"; }

std::string config_backup_name(const std::string& ini_path, const std::tm& now) {
  char stamp[64];
  // tm_mon counts from 0 and tm_year from 1900, so month 11, day 11, year 126 at 19:37:08 gives
  // 12-11-2026_19_37_08.
  std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d_%02d_%02d_%02d", now.tm_mon + 1, now.tm_mday,
                now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec);
  return ini_path + "." + stamp;
}

MainWindowLogic::MainWindowLogic(platform::Dialogs& dialogs, WorkbenchSettings& settings, ImageSession& session,
                                 ImageDisplay& display)
    : dialogs_(dialogs), settings_(settings), session_(session), display_(display), menu_(workbench_menu_tree()) {
  // Names in this set are available without an attached tool, and their enabled state comes from
  // the menu item, not from the display. menuMaskLook and menuEnd have no branch in run(); they go
  // on to run_mode_command().
  shell_commands_ = {"menuFileOpen", "menuFileReRead",  "menuSaveAs", "menuSaveConfig", "menuLoadConfig",
                     "menuFileExit", "menuWindowReame", "menuAbout",  "menuMaskLook",   "menuEnd"};
  for (std::size_t i = 0; i < panels_.size(); ++i) panels_[i] = kStatusPanelTexts[i];
  caption_ = program_caption();
  now = local_time_now;
}

const MenuItem* MainWindowLogic::find(std::string_view name) const {
  for (const MenuItem& m : menu_)
    if (m.name == name) return &m;
  return nullptr;
}

MenuItem* MainWindowLogic::find_mutable(std::string_view name) {
  for (MenuItem& m : menu_)
    if (m.name == name) return &m;
  return nullptr;
}

bool MainWindowLogic::available(std::string_view name) const {
  const MenuItem* m = find(name);
  if (m == nullptr) return false;
  if (m->separator()) return true;
  // Items without a parent are menu headings, except the three named here, which are commands
  // themselves and must pass the tests below.
  if (m->parent.empty() && name != "menuReplot" && name != "menuEnd" && name != "menuAbout") return true;
  if (shell_commands_.count(name) != 0) return true;
  if (WorkbenchTools::needs_tool(name)) return tools_.provides(name);
  return display_.handles(name);
}

bool MainWindowLogic::enabled(std::string_view name) const {
  const MenuItem* m = find(name);
  if (m == nullptr || !available(name)) return false;
  // For a command the display handles, its answer wins over the item's own flag; the flag counts
  // when the display gives none.
  if (shell_commands_.count(name) == 0 && display_.handles(name))
    if (auto e = display_.enabled(name)) return *e;
  return m->enabled;
}

bool MainWindowLogic::visible(std::string_view name) const {
  const MenuItem* m = find(name);
  return m != nullptr && m->visible;
}

bool MainWindowLogic::checked(std::string_view name) const {
  const MenuItem* m = find(name);
  if (m == nullptr) return false;
  if (name == "menuFabit" && tools_.magnifier) return tools_.magnifier->is_open();
  if (display_.handles(name))
    if (auto c = display_.checked(name)) return *c;
  return m->checked;
}

void MainWindowLogic::set_enabled(std::string_view name, bool on) {
  if (MenuItem* m = find_mutable(name)) m->enabled = on;
}

void MainWindowLogic::set_checked(std::string_view name, bool on) {
  if (MenuItem* m = find_mutable(name)) m->checked = on;
}

void MainWindowLogic::changed() {
  if (on_menu_changed) on_menu_changed();
}

// Although const, this refreshes the cached texts. An empty text from the display leaves the panel
// as it was, so an earlier text stays until the display supplies a new one.
const std::array<std::string, 5>& MainWindowLogic::status_panels() const {
  for (int i = 0; i < 5; ++i) {
    std::string t = display_.status_panel(i);
    if (!t.empty()) panels_[static_cast<std::size_t>(i)] = std::move(t);
  }
  return panels_;
}

void MainWindowLogic::set_status_panel(int index, std::string text) {
  if (index >= 0 && index < static_cast<int>(panels_.size())) panels_[static_cast<std::size_t>(index)] = std::move(text);
}

void MainWindowLogic::load_window() {
  session_.image() = LoadedImageFile{};
  // All three marks are cleared first, so at most one is set afterwards; a palette value outside 1
  // to 3 leaves none.
  set_checked("menuPaletteGray256", false);
  set_checked("menuPaletteInverseGray", false);
  set_checked("menuPaletteLog", false);
  switch (settings_.palette) {
    case 1: set_checked("menuPaletteGray256", true); break;
    case 2: set_checked("menuPaletteInverseGray", true); break;
    case 3:
      set_checked("menuPaletteLog", true);
      set_enabled("menuReplot", true);
      break;
    default: break;
  }
  caption_ = program_caption();
  if (on_caption) on_caption(caption_);
  // The callbacks hold a bare `this`, so the session must not call them once this object is gone.
  session_.on_caption = [this](const std::string& c) {
    caption_ = c;
    if (on_caption) on_caption(caption_);
  };
  session_.on_image_read = [this] { image_read(); };
  changed();
}

void MainWindowLogic::image_read() {
  set_enabled("menuMask", true);
  set_enabled("menuExtract", true);
  set_enabled("menuPalette", true);
  mode_.clear();
  changed();
}

bool MainWindowLogic::run(std::string_view name) {
  if (!enabled(name)) return false;
  const MenuItem* m = find(name);
  // enabled() has already refused unknown names, so `m` is not null. It can let separators and
  // menu headings through, which have nothing to run and are turned away here.
  if (m->separator() || (m->parent.empty() && name != "menuReplot" && name != "menuEnd" && name != "menuAbout"))
    return false;
  if (name == "menuFileOpen") {
    session_.load_image();
  } else if (name == "menuFileReRead") {
    session_.reread();
  } else if (name == "menuSaveAs") {
    session_.save_as();
  } else if (name == "menuSaveConfig") {
    save_config();
  } else if (name == "menuLoadConfig") {
    load_config();
  } else if (name == "menuFileExit") {
    // changed() is still called after this handler returns, so the handler must not destroy this
    // object.
    if (on_exit) on_exit();
  } else if (name == "menuWindowReame") {
    session_.rename();
  } else if (name == "menuAbout") {
    if (tools_.about)
      tools_.about();
    else
      dialogs_.message(about_text(), "About " + program_caption());
  } else if (run_mode_command(name) || run_tool_command(name)) {
  } else {
    display_.run(name);
  }
  changed();
  return true;
}

void MainWindowLogic::run_group_command(std::string_view job,
                                        const std::function<void(const ChosenFiles&)>& tool) {
  // The picker gets the shared selection with the job already set and changes it in place; with no
  // file chosen the tool is not called.
  data_.chosen.job = std::string(job);
  tools_.pick_files(data_.chosen);
  if (data_.chosen.count() == 0) return;
  if (process_events) process_events();
  tool(data_.chosen);
}

void MainWindowLogic::run_patterned_group(const char* section, const char* key, const char* default_pattern,
                                          std::string_view job, const std::function<void()>& after) {
  // The pattern field is shared with the other group commands, so the value found here is put back
  // once this command's own pattern has been used and stored.
  const std::string kept = data_.chosen.pattern;
  platform::Profile ini = platform::Profile::load(settings_.ini_path);
  std::string pattern = ini.get(section, key);
  if (pattern.size() > 255) pattern.resize(255);
  data_.chosen.pattern = pattern.empty() ? default_pattern : pattern;
  data_.chosen.job = std::string(job);
  tools_.pick_files(data_.chosen);
  // The pattern as the picker left it goes back to its own key, read afresh so that nothing else is lost.
  platform::Profile again = platform::Profile::load(settings_.ini_path);
  again.set(section, key, data_.chosen.pattern);
  if (Result r = again.save(); !r) dialogs_.message("The settings were not saved: " + r.message());
  // Restored before `after` runs, so the tool sees the earlier pattern together with the new
  // files. `after` also runs when saving failed or no file was chosen, so it has to check the
  // count itself.
  data_.chosen.pattern = kept;
  after();
}

// Returns false just for a name it has no branch for. A refusal with a message or a cancelled
// dialog still counts as handled, so that run() does not pass the name on to the display.
bool MainWindowLogic::run_tool_command(std::string_view name) {
  const bool loaded = session_.loaded();
  auto on_loaded_image = [&](const std::function<void()>& tool) {
    if (!loaded) {
      dialogs_.message("No Image loaded");
      return;
    }
    tool();
  };
  if (name == "menuEditArith") {
    on_loaded_image(tools_.arithmetic);
  } else if (name == "menuEditMoveSection") {
    on_loaded_image(tools_.move_section);
  } else if (name == "menuEditEraseRectangle") {
    on_loaded_image(tools_.erase_box);
  } else if (name == "menuToolsFITSedit") {
    if (!loaded) dialogs_.message("No Image loaded");
    else if (session_.image().header_length == 0) dialogs_.message("File has no FITS header");
    else tools_.header_editor();
  } else if (name == "menuBINTABLE2FITS") {
    run_group_command(kJobBintable, tools_.bintable_to_fits);
  } else if (name == "menuESPADONS") {
    run_group_command(kJobEspadons, tools_.espadons_to_fits);
  } else if (name == "menuKeckTBL") {
    run_group_command(kJobKeckTbl, tools_.keck_tbl_to_fits);
  } else if (name == "menuToolsStatInImageGroup") {
    run_group_command(kJobStatistics, tools_.group_statistics);
  } else if (name == "menuMaskAperturesWorkShop") {
    run_patterned_group("AperturesWorkShop", "AperturesWorkShopPattern", "*.fits", kJobWorkshop, [this] {
      if (data_.chosen.count() <= 0) {
        dialogs_.message("At least 1 files must be selected");
        return;
      }
      if (process_events) process_events();
      // A cancelled preparation is the user's choice and needs no answer; a preparation that kept no file does.
      if (!tools_.prepare_workshop_data(data_.chosen)) return;
      // Counted again because the preparation works on the same list and may have removed files
      // from it.
      if (data_.chosen.count() <= 0) {
        dialogs_.message("No (or bad) selection was made");
        return;
      }
      // The window stays hidden until the workshop calls the function it is given, so each way out
      // of the workshop has to call it.
      if (on_hide_window) on_hide_window(true);
      if (process_events) process_events();
      tools_.workshop(data_.chosen, [this] {
        if (on_hide_window) on_hide_window(false);
      });
    });
  } else if (name == "menuToolsAverageVectors" || name == "menuToolsAverageVectors2022") {
    const bool newer = name == "menuToolsAverageVectors2022";
    run_patterned_group("AverageVectors", "AveVectorsPattern", "*ec.*", kJobAverage, [this, newer] {
      if (data_.chosen.count() <= 0) {
        dialogs_.message("At least 1 file must be selected");
        return;
      }
      if (process_events) process_events();
      (newer ? tools_.average_vectors_2022 : tools_.average_vectors)(data_.chosen);
    });
  } else if (name == "menuToolsAverageByList") {
    platform::FileRequest req;
    req.title = "Select File";
    req.folder = settings_.DefaultPath;
    req.filter = "All Files (*.*)|*.*|TXT files (*.txt)|*.txt";
    req.filter_index = 2;
    const platform::FileAnswer a = dialogs_.open_file(req);
    if (a.cancelled()) return true;
    data_.chosen.files.assign(1, ChosenFile{});
    data_.chosen.files[0].path = a.path.string();
    if (process_events) process_events();
    tools_.average_vectors(data_.chosen);
  } else if (name == "menuToolsCreateList") {
    tools_.make_average_list();
  } else if (name == "menuMaskSolveTiltSurface") {
    const std::string map = session_.image().companions.tilt_map;
    if (!map.empty() && platform::file_exists(map)) {
      const auto dot = map.rfind('.');
      // The part after the last dot is replaced: m1.map gives m1.tilt-glb, and m1 without a dot
      // gives the same.
      const std::string surface = (dot == std::string::npos ? map + "." : map.substr(0, dot + 1)) + "tilt-glb";
      if (process_events) process_events();
      tools_.tilt.global_fit(map, surface);
    } else {
      dialogs_.message("File " + map + " not found.");
    }
  } else if (name == "menuShowScatter") {
    std::string sky;
    if (session_.loaded() && MakeSkyImageName(session_.image().path, sky)) tools_.scattered_light(sky);
  } else if (name == "menuExtractUsingMask") {
    tools_.extraction_options();
  } else if (name == "menuApNormalize") {
    tools_.apnormalize();
  } else if (name == "menuWindowSetStep") {
    tools_.set_step();
  } else if (name == "menuFabit") {
    tools_.magnifier->toggle();
  } else if (name == "menuEditStat") {
    tools_.statistics();
  } else if (name == "menuEditCreateTable") {
    tools_.export_table();
  } else if (name == "menu3D") {
    tools_.surface_plot();
  } else {
    return false;
  }
  return true;
}

void MainWindowLogic::tools_menu_opening() {
  std::string sky;
  // Same test as in the menuShowScatter branch of run_tool_command(), so the two have to change
  // together.
  set_enabled("menuShowScatter", session_.loaded() && MakeSkyImageName(session_.image().path, sky));
  changed();
}

Result MainWindowLogic::write_settings() {
  const bool normal = window_normal ? window_normal() : true;
  // While the window is minimized or maximized, the place stored earlier stays in the settings.
  // Without a window_normal callback the window counts as normal.
  if (normal && window_place) settings_.main_window = window_place();
  return SaveWorkbenchSettings(settings_, normal);
}

Result MainWindowLogic::close() {
  // The tool windows are unloaded before the settings are written, so that a setting changed while
  // one unloads still reaches the file.
  if (tools_.graph_window && tools_.graph_window->is_open()) tools_.graph_window->unload();
  if (tools_.magnifier && tools_.magnifier->is_open()) tools_.magnifier->unload();
  if (tools_.mask_tool && tools_.mask_tool->is_open()) tools_.mask_tool->unload();
  if (tools_.tilt_tool && tools_.tilt_tool->is_open()) tools_.tilt_tool->unload();
  Result r = write_settings();
  if (!r) dialogs_.message("The settings were not saved: " + r.message());
  return r;
}

void MainWindowLogic::save_config() {
  platform::FileRequest req;
  req.folder = settings_.ini_path.parent_path();
  req.filter = "All Files (*.*)|*.*|dcf Files(*.dcf)|*.dcf";
  req.filter_index = 2;
  req.confirm_overwrite = true;
  const platform::FileAnswer answer = dialogs_.save_file(req);
  if (answer.cancelled()) return;
  // The copy below is taken from the INI file, so the settings in memory must be written there
  // first; otherwise the named configuration would hold old values.
  if (auto r = write_settings(); !r) {
    dialogs_.message("The configuration was not saved: " + r.message());
    return;
  }
  if (auto ec = platform::copy_plain_file_to(settings_.ini_path, answer.path, platform::IfExists::replace); ec) {
    dialogs_.message("The configuration was not saved: cannot copy " + settings_.ini_path.string() + " to " +
                     answer.path.string() + ": " + ec.message());
  }
}

void MainWindowLogic::load_config() {
  platform::FileRequest req;
  req.folder = settings_.ini_path.parent_path();
  req.filter = "All Files (*.*)|*.*|dcf Files(*.dcf)|*.dcf";
  req.filter_index = 2;
  req.must_exist = true;
  const platform::FileAnswer answer = dialogs_.open_file(req);
  if (answer.cancelled()) return;
  // The stamp goes no finer than a second. A name already taken makes the copy below fail, so a
  // second load within the same second is turned down and the first backup survives.
  const std::string backup = config_backup_name(settings_.ini_path.string(), now());
  // The settings in use are kept beside the INI file before they are replaced; without that copy nothing is
  // replaced.
  if (auto ec = platform::copy_plain_file_to(settings_.ini_path, backup, platform::IfExists::refuse); ec) {
    dialogs_.message("The configuration was not loaded: cannot copy " + settings_.ini_path.string() + " to " +
                     backup + ": " + ec.message());
    return;
  }
  // Up to here the settings in memory are untouched, so after a failed copy the program goes on
  // with them.
  if (auto ec = platform::copy_plain_file_to(answer.path, settings_.ini_path, platform::IfExists::replace); ec) {
    dialogs_.message("The configuration was not loaded: cannot copy " + answer.path.string() + " to " +
                     settings_.ini_path.string() + ": " + ec.message());
    return;
  }
  // The display is told after this call, when the shared settings object has been reloaded.
  LoadWorkbenchSettings(settings_, screen, session_.image().naxis1);
  display_.settings_loaded();
}

}  // namespace telk::imagebench
