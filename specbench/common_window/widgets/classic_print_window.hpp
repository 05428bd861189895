// telk20t's print window of a Common window ("To print Common window..."): printer and orientation, the picture's
// margins and size in millimetres, the X title with "apply", "OK" and "Cancel". "OK" keeps the four values in the
// [Print] settings, draws the window on a hidden picture (ReadClassicPrintBoxes, DrawClassicPrintPicture) and puts
// that picture at the page's top-left corner.
#pragma once

#include <cstdint>
#include <string>

#include "specbench/common_window/classic_print.hpp"

class QPrinter;
class QWidget;

namespace telk::specbench {

class CommonWindowHost;

// Puts the picture of window `w` on the printer's page (set up by the caller), at its true size in millimetres from
// the page's top-left corner. False when the printer could not be started; a failed drawing prints nothing (its
// message shown) and returns true.
bool PrintClassicPicture(QPrinter& printer, CommonWindowRecord& w, const ClassicPrintLayout& layout, bool grid,
                         bool labels, platform::Dialogs& dialogs);
bool PrintClassicPictureToPdf(const std::string& path, CommonWindowRecord& w, ClassicPrintLayout& layout,
                              const std::string boxes[4], bool landscape, bool grid, bool labels,
                              platform::Dialogs& dialogs);

// "Print..." of telk20t, modal over `parent` (the window holds datasets).
void ShowClassicPrintWindow(CommonWindowHost& host, int16_t slot, QWidget* parent);

}  // namespace telk::specbench
