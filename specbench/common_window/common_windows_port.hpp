// The Common windows as the tools of the rooms above reach them (the line tools' results, the line generator):
// the records, a new window, a window's mode menus and its redraw. The window host of the program implements it,
// so a tool adds datasets to a Common window without knowing the window's widget.
#pragma once

#include <cstdint>

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class CommonWindowRecords;
struct CommonMenus;
struct SpectrumSettings;

class CommonWindowsPort {
 public:
  virtual CommonWindowRecords& records() = 0;
  virtual platform::Dialogs& dialogs() = 0;
  virtual SpectrumSettings& settings() = 0;
  // CreateCommonWindow with its window; shown when `show`. Returns the new window's slot.
  virtual int16_t create(bool show) = 0;
  // Whether a window shows the record of `slot`.
  virtual bool has_window(int16_t slot) const = 0;
  // The mode menus of the window of `slot` (null when no window shows it) and its redraw from the record (nothing
  // when no window shows it).
  virtual CommonMenus* menus(int16_t slot) = 0;
  virtual void replot(int16_t slot) = 0;

 protected:
  ~CommonWindowsPort() = default;
};

}  // namespace telk::specbench
