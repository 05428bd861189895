// The table window on screen ("Dispersion Curve info...", "Windows info...", "Datasets info...", "Div. info:")
// and the "Arithmetics..." dialog. Their logic is dataset_table.hpp and dataset_arithmetic.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "specbench/common_window/dataset_arithmetic.hpp"
#include "specbench/common_window/dataset_table.hpp"

class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class QListWidget;
class QRadioButton;
class QCheckBox;

namespace telk::specbench {

// What the table reaches outside itself.
struct DatasetTableContext {
  platform::Dialogs* dialogs = nullptr;
  CommonWindowRecords* windows = nullptr;
  const SpectrumSlots* spectra = nullptr;
  int16_t source = 0;                    // DataInfo: the Common window listed
  std::filesystem::path chain_file;      // DataInfo: the chain node file
  const SpectrumRecord* spectrum = nullptr;  // ShowWave
  // WindowsInfo: shows the window of a row (a spectrum window when `spectrum_window`).
  std::function<void(bool spectrum_window, int16_t number)> activate;
  // DataInfo: Common windows whose datasets changed are drawn again.
  std::function<void()> changed;
  // The settings file that keeps the table's placement ([Windowing] diTop, diHeight, diLeft, diWidth); empty:
  // none is read or written.
  std::filesystem::path ini;
};

class DatasetTableWindow : public QDialog {
 public:
  DatasetTableWindow(TableMode mode, TableContent content, DatasetTableContext context, QWidget* parent = nullptr);
  QTableWidget* grid() const { return grid_; }
  QComboBox* targets() const { return combo1_; }
  QComboBox* operations() const { return combo2_; }
  // The marked dataset numbers, in row order.
  std::vector<int16_t> marked() const;
  void add_to();
  void move_to();
  void cell_clicked(int row, int column);
  void title_clicked(int column);
  // Closing (Close, Escape, the window's close box): the placement is stored when the window is in its normal
  // state.
  void done(int result) override;

 private:
  void fill();
  void refill_data();
  void operation_chosen();
  TableMode mode_;
  TableContent content_;
  DatasetTableContext ctx_;
  QTableWidget* grid_ = nullptr;
  QComboBox* combo1_ = nullptr;
  QComboBox* combo2_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QLineEdit* text2_ = nullptr;
  QLineEdit* text3_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QLabel* label3_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* move_ = nullptr;
};

// ShowWindowsTable - the "WindowsInfo" table, modal.
void ShowWindowsTable(DatasetTableContext context, QWidget* parent);

class ArithDialog : public QDialog {
 public:
  ArithDialog(CommonWindowRecord& w, AsciiColumns columns, platform::Dialogs& dialogs, QWidget* parent = nullptr);
  ArithDialogState& state() { return state_; }
  QListWidget* operations() const { return list2_; }
  QListWidget* operands() const { return list3_; }
  QLineEdit* constant() const { return text1_; }
  QCheckBox* process_all() const { return check1_; }
  QRadioButton* active_first() const { return option1_; }
  void do_it();

 private:
  void sync_enabled();
  CommonWindowRecord& w_;
  AsciiColumns columns_;
  platform::Dialogs& dialogs_;
  ArithDialogState state_;
  QListWidget* list2_ = nullptr;
  QListWidget* list3_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QRadioButton* option1_ = nullptr;  // Active (+-/*) "Dataset"
  QRadioButton* option2_ = nullptr;  // "Dataset" (+-/*) Active
  QRadioButton* option3_ = nullptr;  // X
  QRadioButton* option4_ = nullptr;  // Y
  QCheckBox* check1_ = nullptr;
};

}  // namespace telk::specbench
