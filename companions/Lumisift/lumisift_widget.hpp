// The window of Lumisift: the controls over the logic of lumisift.hpp. The widget copies the two boxes into the
// logic before each command and shows what the logic holds afterwards (and while a walk lets events run).
#pragma once

#include <filesystem>
#include <utility>

#include <QMainWindow>

#include "companions/Lumisift/lumisift.hpp"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace telk::lumisift {

class LumisiftWidget : public QMainWindow {
 public:
  explicit LumisiftWidget(Lumisift& logic, QWidget* parent = nullptr);

  // Shows the logic's state in the controls.
  void sync();

  // The controls, for the smoke tests.
  QLineEdit* path_box() const { return text1_; }
  QPlainTextEdit* names_box() const { return names_; }
  QListWidget* paths() const { return list1_; }
  QListWidget* names() const { return list2_; }
  QLabel* summary() const { return label1_; }
  QLabel* list_label() const { return label2_; }
  QProgressBar* progress() const { return progress_; }
  QMenu* file_menu() const { return menu_; }
  QPushButton* find_button() const { return command1_; }
  QAction* action(const QString& caption) const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Copies the boxes into the logic, runs `command`, shows the result.
  template <typename Command>
  void run(Command command);

  Lumisift& logic_;
  QLineEdit* text1_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPlainTextEdit* names_ = nullptr;
  QPushButton* command1_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QListWidget* list1_ = nullptr;
  QListWidget* list2_ = nullptr;
  QMenu* menu_ = nullptr;
  bool close_pending_ = false;
  bool waiting_ = false;  // the hourglass pointer is shown
};

// The program as main starts it: the logic with its settings file and the starter of telk-fits, and its window;
// start() shows the window, reads the settings and shows what they hold.
struct LumisiftProgram {
  LumisiftProgram(platform::Dialogs& dialogs, const std::filesystem::path& ini, Lumisift::Starter starter)
      : logic(dialogs, ini, std::move(starter)), window(logic) {}
  void start() {
    window.show();
    logic.start();
    window.sync();
  }
  Lumisift logic;
  LumisiftWidget window;
};

}  // namespace telk::lumisift
