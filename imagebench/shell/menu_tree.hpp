// The menu tree of the image workbench's main window, as data: every item in the order of the window, with its
// caption ("&" marks the access key; "-" is a separator), shortcut and the state it has before any command runs.
// The widget builds its menu bar from this table; the logic changes the states.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace telk::imagebench {

struct MenuItem {
  std::string name;      // `menuFileOpen`
  std::string caption;   // "&Load Image"
  std::string shortcut;  // "Ctrl+A" or empty
  std::string parent;    // the top-level menu's name; empty for a top-level item
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  bool checkable = false;  // carries a check mark when checked (palette items, magnifier, mask details)
  bool separator() const { return caption == "-"; }
};

// The design table of the tree.
std::vector<MenuItem> workbench_menu_tree();

// The eight top-level menus that a mode hides in groups and its end shows again.
const std::vector<std::string>& top_level_menu_names();

}  // namespace telk::imagebench
