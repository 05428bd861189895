// FormClean: the cleaning window's controls over CleaningWindow, a tool window that stays on top of the program.
#pragma once

#include <functional>

#include <QWidget>

#include "specbench/processing/cleaning_window.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSlider;

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class CleaningWindowWidget : public QWidget {
 public:
  // `repaint` redraws the owner after a run or a restore; `end` ends the owner's mode "CLEAN" (which unloads this
  // window); `restore_order` rereads one order from its file.
  CleaningWindowWidget(CleaningWindow& logic, std::function<void()> repaint, std::function<void()> end,
                       std::function<bool(int16_t order)> restore_order, platform::Dialogs& dialogs,
                       QWidget* parent = nullptr);
  CleaningWindow& logic() { return logic_; }
  // The controls from the logic (after load or a change made by the logic).
  void show_logic();
  void run_clicked();

 private:
  void take_controls();
  CleaningWindow& logic_;
  std::function<void()> repaint_, end_;
  std::function<bool(int16_t)> restore_order_;
  platform::Dialogs& dialogs_;
  QLineEdit *block_ = nullptr, *sigma_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* label_ = nullptr;
  QCheckBox *emissions_ = nullptr, *absorptions_ = nullptr, *all_ = nullptr, *edges_ = nullptr, *turbo_ = nullptr,
            *comparison_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

}  // namespace telk::specbench
