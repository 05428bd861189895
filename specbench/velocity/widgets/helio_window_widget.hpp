// The velocity-correction window on screen: the boxes of HelioWindow as line edits, the observatory list, the
// report and the header cards; every button and click goes to the logic, which the boxes are read into first
// and shown from afterwards. While it is open the observing journal hands its rows to it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <QDialog>

#include "specbench/velocity/helio_window.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace telk::specbench {

class HelioWindowWidget : public QDialog {
 public:
  // The logic must be loaded already; the widget neither owns it nor outlives it.
  HelioWindowWidget(HelioWindow& logic, QWidget* parent = nullptr);
  ~HelioWindowWidget() override;

  // The journal's right click.
  void take_journal(const VelocityHandOver& row);
  // Shows what the logic holds.
  void show_boxes();
  const HelioWindow& logic() const { return logic_; }
  QLineEdit* box(const std::string& name) const;
  QPushButton* button(const std::string& caption) const;
  QListWidget* observatories() const { return list_; }
  QPlainTextEdit* report() const { return result_; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void take_boxes();
  void act(const std::function<void()>& action);
  HelioWindow& logic_;
  std::map<std::string, QLineEdit*> boxes_;
  std::map<std::string, QPushButton*> buttons_;
  QLabel* object_ = nullptr;
  QCheckBox* negative_ = nullptr;
  QListWidget* list_ = nullptr;
  QPlainTextEdit* result_ = nullptr;
  QPlainTextEdit* header_ = nullptr;
  bool closing_by_button_ = false;
};

// The correction window that is open now, or null (the journal's right click asks).
HelioWindowWidget* OpenHelioWindowWidget();

}  // namespace telk::specbench
