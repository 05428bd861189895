// The EW database window on screen: a QTableWidget over the grid (the titles as its header, column 0 the row
// numbers), the menus, the pop-up menu of a cell and the four status panels. Every command goes to
// EwDatabaseWindow; the table is refilled from the grid after each one (and when the window is shown or activated,
// since the measurements write into the grid meanwhile).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include <QWidget>

#include "specbench/lines/ew_database_window.hpp"

class QAction;
class QLabel;
class QTableWidget;

namespace telk::specbench {

class EwDatabaseWindowWidget : public QWidget {
 public:
  explicit EwDatabaseWindowWidget(EwDatabaseWindow& logic, QWidget* parent = nullptr);
  ~EwDatabaseWindowWidget() override;
  // The table from the grid, the caption and the panels.
  void refresh();
  QTableWidget* table() const { return table_; }
  QAction* action(const std::string& name) const;
  QLabel* panel(int n) const { return panels_[static_cast<std::size_t>(n - 1)]; }
  // The placement and column widths handed to the logic at close.
  EwDatabaseLayout layout() const;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void build_menus();
  void popup(const QPoint& at);
  void cell_changed(int row, int col);
  void fit_columns();
  void run(const std::function<void()>& command);

  EwDatabaseWindow& logic_;
  QTableWidget* table_ = nullptr;
  std::array<QLabel*, 4> panels_{};
  std::map<std::string, QAction*> actions_;
  bool filling_ = false;
  bool closing_by_menu_ = false;
  std::unique_ptr<QWidget> wait_window_;  // frmWait while the database file is written
};

}  // namespace telk::specbench
