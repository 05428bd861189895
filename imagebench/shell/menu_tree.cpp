/*
 * Builds the main window's menus as one flat list in which each entry names its parent, so the
 * tree follows from the parent names and the order of the entries. Three small helpers fill in the
 * entries for top-level menus, plain items and items with a check mark. The names serve as keys:
 * the mode code finds entries by them to show or hide menus, and run_mode_command compares them
 * with its commands, so renaming one means changing those places too. A second, shorter list gives
 * the top-level names that are shown again when a mode ends.
 */
#include "imagebench/shell/menu_tree.hpp"

namespace telk::imagebench {

namespace {

// The parent stays empty, and that is what marks an entry as top-level.
MenuItem top(const char* name, const char* caption, bool enabled = true, bool visible = true) {
  MenuItem m;
  m.name = name;
  m.caption = caption;
  m.enabled = enabled;
  m.visible = visible;
  return m;
}

// Items start visible and enabled, as MenuItem's defaults say. The caption "-" turns one into a
// separator.
MenuItem item(const char* parent, const char* name, const char* caption, const char* shortcut = "") {
  MenuItem m;
  m.parent = parent;
  m.name = name;
  m.caption = caption;
  m.shortcut = shortcut;
  return m;
}

// The entry can carry a check mark but starts without one.
MenuItem check_item(const char* parent, const char* name, const char* caption) {
  MenuItem m = item(parent, name, caption);
  m.checkable = true;
  return m;
}

}  // namespace

// Each call returns a new list with the starting states, so changing the result does not affect a
// later call. Each menu is pushed before its items, and items appear in the order they are pushed.
std::vector<MenuItem> workbench_menu_tree() {
  std::vector<MenuItem> t;
  t.push_back(top("menuFile", "&File"));
  t.push_back(item("menuFile", "menuFileOpen", "&Load Image"));
  t.push_back(item("menuFile", "menuFileReRead", "reRead"));
  // Separators have names of their own, all different, so that a lookup by name stays unambiguous.
  t.push_back(item("menuFile", "sepA", "-"));
  t.push_back(item("menuFile", "menuFileSaveAsBMP", "Save as *.BMP"));
  t.push_back(item("menuFile", "menuSaveAs", "Save Image as..."));
  t.push_back(item("menuFile", "sepbb", "-"));
  t.push_back(item("menuFile", "menuSaveConfig", "Save Config"));
  t.push_back(item("menuFile", "menuLoadConfig", "Load Config"));
  t.push_back(item("menuFile", "sepC", "-"));
  t.push_back(item("menuFile", "menuFileExit", "&Exit"));
  // This menu, "&Mask" and "&Extraction" start disabled but visible. This one also has no items
  // under it.
  t.push_back(top("menuReplot", "&Replot", false));
  t.push_back(top("menuMask", "&Mask", false));
  t.push_back(item("menuMask", "menuMaskCreate", "Create"));
  t.push_back(item("menuMask", "menuMaskEdit", "Edit"));
  t.push_back(item("menuMask", "sep2", "-"));
  t.push_back(item("menuMask", "menuApNormalize", "Normalize Apertures (Apnormalize)"));
  t.push_back(item("menuMask", "sepD", "-"));
  t.push_back(item("menuMask", "menuMaskTiltMap", "make Tilt Map"));
  t.push_back(item("menuMask", "menuMaskSolveTiltSurface", "solve Tilt surface"));
  t.push_back(item("menuMask", "sepE", "-"));
  t.push_back(item("menuMask", "menuMaskLook", "Look through"));
  t.push_back(top("menuExtract", "&Extraction", false));
  t.push_back(item("menuExtract", "menuExtractProfile", "&Profile"));
  t.push_back(item("menuExtract", "menuExtractProfile9", "Profile of 9 lines"));
  t.push_back(item("menuExtract", "sep30", "-"));
  t.push_back(item("menuExtract", "menuExtractUsingMask", "Using Mask..."));
  t.push_back(top("menuTools", "&Tools"));
  t.push_back(item("menuTools", "menuToolsImageClean", "Clean - Remove Cosmic Rays Hits"));
  t.push_back(item("menuTools", "menuBINTABLE2FITS", "BINTABLE to FITS"));
  t.push_back(item("menuTools", "menuESPADONS", "ESPADONS to Regular Fits"));
  t.push_back(item("menuTools", "menuKeckTBL", "KECK TBL to FITS"));
  t.push_back(item("menuTools", "sep10", "-"));
  t.push_back(item("menuTools", "menuToolsStatInImageGroup", "Statistic info in Image(s)"));
  t.push_back(item("menuTools", "sep11", "-"));
  t.push_back(item("menuTools", "menuToolsAverageVectors", "Average(clean) vectors..."));
  // Hidden and disabled, yet still part of the list, so it can be found by name and keeps its
  // place.
  MenuItem ave2022 = item("menuTools", "menuToolsAverageVectors2022", "Average(clean) vectors 2022");
  ave2022.visible = false;
  ave2022.enabled = false;
  t.push_back(ave2022);
  t.push_back(item("menuTools", "menuToolsCreateList", "Make List"));
  t.push_back(item("menuTools", "menuToolsAverageByList", "Average(clean) vectors by list"));
  t.push_back(item("menuTools", "sep13", "-"));
  t.push_back(item("menuTools", "menuToolsFITSedit", "Edit Fits Header"));
  t.push_back(item("menuTools", "sep33", "-"));
  t.push_back(item("menuTools", "menuEditArith", "Arithmetics", "Ctrl+A"));
  t.push_back(item("menuTools", "menuEditMoveSection", "Move a section"));
  t.push_back(item("menuTools", "menuEditEraseRectangle", "Erase in Rectangle"));
  t.push_back(item("menuTools", "menuEditCreateTable", "Export ASCII Table"));
  t.push_back(item("menuTools", "menuEditStat", "Statistical data", "Ctrl+S"));
  t.push_back(item("menuTools", "menuToolsFindGain", "Compute GAIN and RON"));
  t.push_back(item("menuTools", "menu3D", "&3D plot"));
  t.push_back(item("menuTools", "menuShowScatter", "Show Scattered light"));
  t.push_back(item("menuTools", "sep14", "-"));
  t.push_back(item("menuTools", "menuMaskAperturesWorkShop", "Apertures Workshop"));
  t.push_back(top("menuPalette", "&View"));
  // sync_overlays reads this check mark by name to decide whether mask details are shown.
  t.push_back(check_item("menuPalette", "menuPaletteShowDetailsOfMask", "Show details of Mask"));
  t.push_back(item("menuPalette", "sep0", "-"));
  // Nothing in the table ties the three palette items together; each carries its own check mark.
  t.push_back(check_item("menuPalette", "menuPaletteGray256", "Palette &Gray (256 colors)"));
  t.push_back(check_item("menuPalette", "menuPaletteInverseGray", "Palette &Inverse Gray (256 colors)"));
  t.push_back(check_item("menuPalette", "menuPaletteLog", "Palette Log2 (16 colors)"));
  t.push_back(top("menuWindow", "&Window"));
  t.push_back(item("menuWindow", "menuWindowSetStep", "Set Step"));
  t.push_back(item("menuWindow", "menuWindowReame", "Rename"));
  t.push_back(item("menuWindow", "sep1", "-"));
  t.push_back(check_item("menuWindow", "menuFabit", "&Magnifier"));
  // Enabled but hidden from the start. Modes make it visible through set_end_visible, and
  // end_procedure hides it again.
  t.push_back(top("menuEnd", "&EndProcedure", true, false));
  t.push_back(top("menuAbout", "&About"));
  return t;
}

// The list is built on the first call and then shared by reference. "menuEnd" is left out on
// purpose of its opposite role: it has to disappear when these menus come back.
const std::vector<std::string>& top_level_menu_names() {
  static const std::vector<std::string> names{"menuFile",    "menuReplot",  "menuMask",   "menuExtract",
                                              "menuTools",   "menuPalette", "menuWindow", "menuAbout"};
  return names;
}

}  // namespace telk::imagebench
