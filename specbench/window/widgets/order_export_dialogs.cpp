/*
 * Builds the order export dialog from the values held in its logic object and passes the user's
 * input back to it. The base name is written back on every text change, because it decides whether
 * OK is enabled, while the order range and the pixel flag are copied only when OK is pressed. The
 * dialog keeps a reference to the logic, which must therefore outlive it.
 */
#include "specbench/window/widgets/order_export_dialogs.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "specbench/shell/widgets/fixed_tool_window.hpp"
#include "specbench/shell/widgets/qt_text.hpp"

namespace telk::specbench {

AddToAllordersDialog::AddToAllordersDialog(AddToAllordersLogic& logic, QWidget* owner)
    : QDialog(owner), logic_(logic) {
  setObjectName("FormAddToAllorders");
  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox("Header base name", this);
  auto* f = new QVBoxLayout(frame);
  object_name_ = new QRadioButton("Object Name", frame);
  file_name_ = new QRadioButton("File Name", frame);
  base_name_ = new QLineEdit(qt_text(logic_.base_name), frame);
  object_name_->setChecked(logic_.object_name_chosen);
  file_name_->setChecked(!logic_.object_name_chosen);
  f->addWidget(object_name_);
  f->addWidget(file_name_);
  f->addWidget(base_name_);
  layout->addWidget(frame);
  auto* orders = new QGridLayout;
  first_order_ = new QLineEdit(qt_text(logic_.first_order), this);
  last_order_ = new QLineEdit(qt_text(logic_.last_order), this);
  orders->addWidget(new QLabel("First order", this), 0, 0);
  orders->addWidget(first_order_, 0, 1);
  orders->addWidget(new QLabel("Last order", this), 1, 0);
  orders->addWidget(last_order_, 1, 1);
  layout->addLayout(orders);
  in_pixels_ = new QCheckBox("In Pixels", this);
  in_pixels_->setChecked(logic_.in_pixels);
  layout->addWidget(in_pixels_);
  auto* buttons = new QHBoxLayout;
  ok_ = new QPushButton("OK", this);
  cancel_ = new QPushButton("Cancel", this);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  MakeFixedToolWindow(*this, " Add Dataset(s) To Common Window");
  // Set by hand because textChanged is connected only further down, so filling the base name above
  // did not update the button.
  ok_->setEnabled(logic_.ok_enabled());

  // Uses clicked, which setChecked does not emit, so only the user's choice runs this. Setting the
  // new text then fires the textChanged handler below, which refreshes OK.
  connect(object_name_, &QRadioButton::clicked, this, [this] {
    logic_.choose_object_name();
    base_name_->setText(qt_text(logic_.base_name));
  });
  connect(file_name_, &QRadioButton::clicked, this, [this] {
    logic_.choose_file_name();
    base_name_->setText(qt_text(logic_.base_name));
  });
  connect(base_name_, &QLineEdit::textChanged, this, [this](const QString& t) {
    logic_.base_name = t.toStdString();
    ok_->setEnabled(logic_.ok_enabled());
  });
  // The fields must be copied before ok() runs, as it works from the logic's members. The orders
  // go over as typed text, with no check here, and the dialog closes whatever ok() did.
  connect(ok_, &QPushButton::clicked, this, [this] {
    logic_.first_order = first_order_->text().toStdString();
    logic_.last_order = last_order_->text().toStdString();
    logic_.in_pixels = in_pixels_->isChecked();
    logic_.ok();
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &AddToAllordersDialog::reject);
}

// Overriding reject() lets the Cancel button and Esc share one path, so the logic hears of the
// cancel before the dialog closes. A base name edited earlier stays changed in the logic unless
// cancel() resets it.
void AddToAllordersDialog::reject() {
  logic_.cancel();
  QDialog::reject();
}

}  // namespace telk::specbench
