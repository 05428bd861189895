// The thin Qt windows of telk-fits's general dialogs over their logic (specbench/shell): the spectrum open dialog,
// the file-group picker, the divide dialog, the text window, the observing journal with the Julian-date
// calculator, and the options dialog. Folders are browsed in a QFileSystemModel tree (it stands for the drive and
// folder lists).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QAbstractTableModel>
#include <QDialog>
#include <QMainWindow>
#include <QWidget>

#include "specbench/shell/divide_dialog.hpp"
#include "specbench/shell/group_picker.hpp"
#include "specbench/shell/journal.hpp"
#include "specbench/shell/open_dialog.hpp"
#include "specbench/shell/options_dialog.hpp"
#include "specbench/shell/text_window.hpp"

class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;
class QTextEdit;
class QTreeView;
class QTreeWidget;

namespace telk::specbench {

// A tree of the folders of the file system, starting at `folder`.
QTreeView* MakeFolderTree(QWidget* parent, QFileSystemModel*& model, const std::filesystem::path& folder);

class OpenDialogWidget : public QDialog {
 public:
  OpenDialogWidget(OpenDialogLogic& logic, QWidget* parent = nullptr);
  void refresh();
  QListWidget* spectrum_list() const { return spectra_; }
  QListWidget* fds_list() const { return fds_; }
  QListWidget* recent_list() const { return recent_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* second_ok_button() const { return ok2_; }
  QLabel* info_label() const { return info_; }

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void after();
  OpenDialogLogic& logic_;
  QFileSystemModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
  QLineEdit* patterns_ = nullptr;
  QListWidget *spectra_ = nullptr, *fds_ = nullptr, *recent_ = nullptr;
  QLabel *info_ = nullptr, *stage_ = nullptr;
  QCheckBox *auto_rv_ = nullptr, *kaiser_ = nullptr;
  QPushButton *ok_ = nullptr, *cancel_ = nullptr, *ok2_ = nullptr;
  bool filling_ = false;
};

class GroupPickerWidget : public QDialog {
 public:
  GroupPickerWidget(GroupPickerLogic& logic, QWidget* parent = nullptr);
  void refresh();
  QListWidget* folder_list() const { return files_; }
  QListWidget* chosen_list() const { return chosen_; }
  QPushButton* add_button() const { return add_; }
  QPushButton* ok_button() const { return ok_; }
  QTextEdit* header_box() const { return header_; }

 private:
  GroupPickerLogic& logic_;
  QFileSystemModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
  QLineEdit* pattern_ = nullptr;
  QListWidget *files_ = nullptr, *chosen_ = nullptr;
  QTextEdit* header_ = nullptr;
  QLineEdit *h_ = nullptr, *x_ = nullptr, *y_ = nullptr;
  QPushButton *add_ = nullptr, *ok_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

class DivideDialogWidget : public QDialog {
 public:
  DivideDialogWidget(DivideDialogLogic& logic, QWidget* parent = nullptr);
  void refresh();
  QPushButton* run_button() const { return run_; }
  QTextEdit* report() const { return report_; }
  QTreeWidget* tree() const { return tree_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DivideDialogLogic& logic_;
  QTreeWidget* tree_ = nullptr;
  QLabel* label_ = nullptr;
  QRadioButton *global_ = nullptr, *each_ = nullptr;
  QLabel* suffix_label_ = nullptr;
  QLineEdit* suffix_ = nullptr;
  QTextEdit* report_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton *run_ = nullptr, *close_ = nullptr;
};

class TextWindowWidget : public QMainWindow {
 public:
  TextWindowWidget(TextWindowLogic& logic, platform::Profile& ini, QWidget* parent = nullptr);
  QTextEdit* editor() const { return edit_; }
  void show_logic();  // after a program part changed the logic's text or caption

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  TextWindowLogic& logic_;
  platform::Profile& ini_;
  QTextEdit* edit_ = nullptr;
  bool filling_ = false;
};

// The grid's model over the journal's rows; edits go to the database at once.
class JournalTableModel : public QAbstractTableModel {
 public:
  explicit JournalTableModel(JournalLogic& logic) : logic_(logic) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  void reload() { beginResetModel(); endResetModel(); }

 private:
  JournalLogic& logic_;
};

class JdCalculatorWidget : public QDialog {
 public:
  JdCalculatorWidget(JdCalculatorLogic& logic, platform::Dialogs& dialogs, QWidget* parent = nullptr);
  void show_boxes();
  void calculate(const std::vector<std::string>& row);
  QTextEdit* log() const { return log_; }

 private:
  void take_boxes();
  JdCalculatorLogic& logic_;
  platform::Dialogs& dialogs_;
  QLineEdit *day_, *month_, *year_, *hour_, *minutes_, *sec_, *jd0_, *period_;
  QTextEdit* log_ = nullptr;
  std::vector<std::string> row_;
};

class JournalWidget : public QWidget {
 public:
  JournalWidget(JournalLogic& logic, platform::Dialogs& dialogs, QWidget* parent = nullptr);
  QTableView* grid() const { return grid_; }
  JournalTableModel* model() const { return model_.get(); }
  JdCalculatorWidget* calculator() const { return calculator_; }
  // The right click on a row: the date and time go to the Julian-date calculator, or the row to the open
  // velocity-correction window.
  void right_click(int row);
  // While a velocity-correction window is open it takes the row (when the row gives one) and this returns true;
  // false when none is open. Set by the program.
  std::function<bool(const std::optional<VelocityHandOver>& row)> hand_to_correction_window;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void update_position();
  JournalLogic& logic_;
  platform::Dialogs& dialogs_;
  std::unique_ptr<JournalTableModel> model_;
  QTableView* grid_ = nullptr;
  QLabel* position_ = nullptr;
  JdCalculatorLogic jd_;
  JdCalculatorWidget* calculator_ = nullptr;
};

class OptionsWidget : public QDialog {
 public:
  OptionsWidget(OptionsLogic& logic, std::function<void()> help, QWidget* parent = nullptr);
  QLineEdit* box(OptionsLogic::Box b) const;
  QCheckBox* fits_box() const { return fits_; }

 private:
  OptionsLogic& logic_;
  std::map<OptionsLogic::Box, QLineEdit*> boxes_;
  QCheckBox *fits_ = nullptr, *tab_ = nullptr;
};

}  // namespace telk::specbench
