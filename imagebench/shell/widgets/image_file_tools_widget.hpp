// The windows of the image-file tools of the workbench: "Arithmetics", "Write in the image!" (erase box),
// "Move Section(s)", "Statistic info in Image(s)..." and the gain finder "  Find gain", each a thin Qt dialog on
// its logic (imagebench/image, imagebench/shell), attached to the main window's tool registry.
#pragma once

#include <functional>

#include <QMainWindow>

#include "imagebench/shell/workbench_tools.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

class WbImageDisplay;
struct WorkbenchSettings;
class MainWindowLogic;
class FitsModule;

// Fills the slots arithmetic, erase_box, move_section, group_statistics and gain_form of `logic`'s registry.
// `picture_changed` shows the picture again after a tool rendered it.
void AttachImageFileTools(MainWindowLogic& logic, WbImageDisplay& display, WorkbenchSettings& settings,
                          FitsModule& fits, platform::Dialogs& dialogs, QMainWindow* main_window,
                          std::function<void()> picture_changed);

}  // namespace telk::imagebench
