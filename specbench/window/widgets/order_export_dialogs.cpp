#include "specbench/window/widgets/order_export_dialogs.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace telk::specbench {

namespace {

// A fixed tool window with a title and no close box, centred on its owner when shown.
void make_fixed_tool(QDialog* d, const char* caption) {
  d->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  d->setWindowTitle(caption);
  d->setModal(true);
  d->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

AddToAllordersDialog::AddToAllordersDialog(AddToAllordersLogic& logic, QWidget* owner)
    : QDialog(owner), logic_(logic) {
  setObjectName("FormAddToAllorders");
  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox("Header base name", this);
  auto* f = new QVBoxLayout(frame);
  object_name_ = new QRadioButton("Object Name", frame);
  file_name_ = new QRadioButton("File Name", frame);
  base_name_ = new QLineEdit(q(logic_.base_name), frame);
  object_name_->setChecked(logic_.object_name_chosen);
  file_name_->setChecked(!logic_.object_name_chosen);
  f->addWidget(object_name_);
  f->addWidget(file_name_);
  f->addWidget(base_name_);
  layout->addWidget(frame);
  auto* orders = new QGridLayout;
  first_order_ = new QLineEdit(q(logic_.first_order), this);
  last_order_ = new QLineEdit(q(logic_.last_order), this);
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
  make_fixed_tool(this, " Add Dataset(s) To Common Window");
  ok_->setEnabled(logic_.ok_enabled());

  connect(object_name_, &QRadioButton::clicked, this, [this] {
    logic_.choose_object_name();
    base_name_->setText(q(logic_.base_name));
  });
  connect(file_name_, &QRadioButton::clicked, this, [this] {
    logic_.choose_file_name();
    base_name_->setText(q(logic_.base_name));
  });
  connect(base_name_, &QLineEdit::textChanged, this, [this](const QString& t) {
    logic_.base_name = t.toStdString();
    ok_->setEnabled(logic_.ok_enabled());
  });
  connect(ok_, &QPushButton::clicked, this, [this] {
    logic_.first_order = first_order_->text().toStdString();
    logic_.last_order = last_order_->text().toStdString();
    logic_.in_pixels = in_pixels_->isChecked();
    logic_.ok();
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &AddToAllordersDialog::reject);
}

void AddToAllordersDialog::reject() {
  logic_.cancel();
  QDialog::reject();
}

AddToInRVscaleDialog::AddToInRVscaleDialog(AddToInRVscaleLogic& logic, QWidget* owner)
    : QDialog(owner), logic_(logic) {
  setObjectName("FormAddToInRVscale");
  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox(this);
  auto* f = new QHBoxLayout(frame);
  whole_shift_ = new QLabel(q(logic_.whole_shift_label), frame);
  apply_it_ = new QCheckBox("Apply It", frame);
  f->addWidget(whole_shift_);
  f->addWidget(apply_it_);
  layout->addWidget(frame);
  auto* corrections = new QGridLayout;
  helio_ = new QLabel(q(logic_.helio_label), this);
  lsr_ = new QLabel(q(logic_.lsr_label), this);
  apply_helio_ = new QCheckBox("Apply Heliocorr", this);
  apply_lsr_ = new QCheckBox("Apply LSRcorr", this);
  corrections->addWidget(helio_, 0, 0);
  corrections->addWidget(apply_helio_, 0, 1);
  corrections->addWidget(lsr_, 1, 0);
  corrections->addWidget(apply_lsr_, 1, 1);
  layout->addLayout(corrections);
  header_ = new QLineEdit(q(logic_.header), this);
  header_->setVisible(logic_.header_visible);
  layout->addWidget(header_);
  all_windows_ = new QCheckBox("All Windows", this);
  all_windows_->setChecked(logic_.all_windows);
  all_windows_->setVisible(logic_.all_windows_visible);
  layout->addWidget(all_windows_);
  auto* buttons = new QHBoxLayout;
  ok_ = new QPushButton(q(logic_.ok_text), this);
  cancel_ = new QPushButton(q(logic_.cancel_text), this);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  // The clipboard variant asks no header: OK alone stands where Cancel was.
  cancel_->setVisible(logic_.cancel_visible);
  layout->addLayout(buttons);
  make_fixed_tool(this, logic_.caption.c_str());
  show_checks();

  connect(apply_helio_, &QCheckBox::clicked, this, [this](bool checked) {
    logic_.check_helio(checked);
    show_checks();
  });
  connect(apply_lsr_, &QCheckBox::clicked, this, [this](bool checked) {
    logic_.check_lsr(checked);
    show_checks();
  });
  connect(apply_it_, &QCheckBox::clicked, this, [this](bool checked) { logic_.apply_it = checked; });
  connect(all_windows_, &QCheckBox::clicked, this, [this](bool checked) { logic_.all_windows = checked; });
  connect(header_, &QLineEdit::textChanged, this, [this](const QString& t) {
    logic_.header = t.toStdString();
    ok_->setEnabled(logic_.ok_enabled());
  });
  connect(ok_, &QPushButton::clicked, this, [this] {
    logic_.ok();
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &AddToInRVscaleDialog::reject);
}

void AddToInRVscaleDialog::reject() {
  if (logic_.cancel_visible) {
    logic_.cancel();
  } else {
    logic_.ok();
  }
  QDialog::reject();
}

void AddToInRVscaleDialog::show_checks() {
  const QSignalBlocker a(apply_it_), h(apply_helio_), l(apply_lsr_);
  apply_it_->setChecked(logic_.apply_it);
  apply_helio_->setChecked(logic_.apply_helio);
  apply_lsr_->setChecked(logic_.apply_lsr);
  ok_->setEnabled(logic_.ok_enabled());
}

}  // namespace telk::specbench
