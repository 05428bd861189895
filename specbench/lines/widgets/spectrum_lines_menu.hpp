// The equivalent-width, bisector and Gaussian-fit commands of one spectrum window: the procedures that let the
// window enter "CALCEW" and "CALCBISECTOR", the record prompt's boxes, "Energy Integral" in "Calc", and the
// right-click menus of "CALCEWGAUSS" ("\"Add to\" gaussian curve") and "CALCEWHAND"/"CALCBISECTOR" (the hand
// profile's exports and the bisector commands).
#pragma once

#include <functional>
#include <memory>

#include <QPoint>

#include "specbench/lines/ew_mode_commands.hpp"
#include "specbench/window/spectrum_mouse.hpp"
#include "specbench/window/spectrum_window.hpp"
#include "specbench/window/window_services.hpp"

class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;

namespace telk::platform {
class Canvas;
class Clipboard;
}  // namespace telk::platform

namespace telk::specbench {

class SpectrumLinesMenu {
 public:
  // Takes the context's services, adds its own and points the context at the result (before the window is made).
  explicit SpectrumLinesMenu(SpectrumWindowContext& context);
  SpectrumLinesMenu(const SpectrumLinesMenu&) = delete;
  SpectrumLinesMenu& operator=(const SpectrumLinesMenu&) = delete;

  // Joins the window: its actions, the "Calc" menu item, the record prompt's boxes. `sync` shows the window's
  // menus and frames again; `refresh` shows the drawings; `set_panel` writes a status panel of the main window.
  void attach(SpectrumWindow& window, QWidget* owner, QMenu* calc, platform::Canvas& canvas,
              platform::Clipboard& clipboard, QLineEdit* value_box, QComboBox* quality, std::function<void()> sync,
              std::function<void()> refresh, std::function<void(int, const std::string&)> set_panel = {});
  // The right-click menus of the EW modes (nothing for other choices).
  void popup(const QPoint& global, const PopupChoice& choice);

  EwModeCommands* commands() { return commands_.get(); }
  // One item per open Common window: the Gaussian estimate's curve, or the hand profile, as a new dataset of that
  // window (the window's "Gaussian curve" and "hand profile" export menus and the EW popups).
  void fill_gauss_export(QMenu* menu);
  void fill_hand_export(QMenu* menu);

  // The bisector frame of "CALCBISECTOR" on `parent` (after attach()): the median width box ("21"), "apply",
  // "restore" (`restore` rereads the current order), "divide" and the check box "5% step".
  QFrame* build_bisector_frame(QWidget* parent, std::function<void()> restore);
  // Shown while the mode machine shows it, at `x` (the left end of the shown range) on the top edge.
  void show_bisector_frame(bool visible, int x);

 private:
  void show_prompt(const EwPrompt& prompt);
  void add_common_items(QMenu* menu, const std::function<bool(CommonWindowTarget&)>& add);

  WindowServices services_;
  SpectrumWindow* window_ = nullptr;
  QWidget* owner_ = nullptr;
  platform::Clipboard* clipboard_ = nullptr;
  QLineEdit* value_box_ = nullptr;
  QPushButton *prev_ = nullptr, *next_ = nullptr, *label2_ = nullptr;  // "<", ">", Label2 of the write frame
  std::function<void()> sync_, refresh_;
  std::unique_ptr<EwModeCommands> commands_;
  int32_t gauss_first_pixel_ = 1;  // the first shown pixel when the Gaussian estimate was drawn
  std::string last_tab_name_;
  QFrame* bisector_frame_ = nullptr;      // the file name of the last hand profile saved to a .tab file
};

}  // namespace telk::specbench
