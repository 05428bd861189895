/*
 * Builds the dialog from the texts and flags of an AddToInRVscaleLogic and writes each change back
 * at once, so ok() has nothing to collect from the screen. The two correction ticks go through the
 * logic's own checks, after which show_checks() displays what the logic made of them.
 */
#include "specbench/velocity/widgets/rv_scale_export_dialog.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "specbench/shell/widgets/fixed_tool_window.hpp"

namespace telk::specbench {

AddToInRVscaleDialog::AddToInRVscaleDialog(AddToInRVscaleLogic& logic, QWidget* owner)
    : QDialog(owner), logic_(logic) {
  setObjectName("FormAddToInRVscale");
  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox(this);
  auto* f = new QHBoxLayout(frame);
  whole_shift_ = new QLabel(QString::fromStdString(logic_.whole_shift_label), frame);
  apply_it_ = new QCheckBox("Apply It", frame);
  f->addWidget(whole_shift_);
  f->addWidget(apply_it_);
  layout->addWidget(frame);
  auto* corrections = new QGridLayout;
  helio_ = new QLabel(QString::fromStdString(logic_.helio_label), this);
  lsr_ = new QLabel(QString::fromStdString(logic_.lsr_label), this);
  apply_helio_ = new QCheckBox("Apply Heliocorr", this);
  apply_lsr_ = new QCheckBox("Apply LSRcorr", this);
  corrections->addWidget(helio_, 0, 0);
  corrections->addWidget(apply_helio_, 0, 1);
  corrections->addWidget(lsr_, 1, 0);
  corrections->addWidget(apply_lsr_, 1, 1);
  layout->addLayout(corrections);
  header_ = new QLineEdit(QString::fromStdString(logic_.header), this);
  header_->setVisible(logic_.header_visible);
  layout->addWidget(header_);
  all_windows_ = new QCheckBox("All Windows", this);
  all_windows_->setChecked(logic_.all_windows);
  all_windows_->setVisible(logic_.all_windows_visible);
  layout->addWidget(all_windows_);
  auto* buttons = new QHBoxLayout;
  ok_ = new QPushButton(QString::fromStdString(logic_.ok_text), this);
  cancel_ = new QPushButton(QString::fromStdString(logic_.cancel_text), this);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  // The clipboard variant asks no header: OK alone stands where Cancel was.
  cancel_->setVisible(logic_.cancel_visible);
  layout->addLayout(buttons);
  MakeFixedToolWindow(*this, logic_.caption.c_str());
  show_checks();

  // Connected to clicked, which setChecked() does not emit, so show_checks() cannot start this
  // slot again. The refresh also shows any change the logic made to the other ticks.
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
  // Whether OK is allowed is asked again after every change of the text.
  connect(header_, &QLineEdit::textChanged, this, [this](const QString& t) {
    logic_.header = t.toStdString();
    ok_->setEnabled(logic_.ok_enabled());
  });
  connect(ok_, &QPushButton::clicked, this, [this] {
    logic_.ok();
    // Ends through accept() and not reject(), so the logic gets just one answer.
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &AddToInRVscaleDialog::reject);
}

// A close request from the window system also ends here, since QDialog turns it into reject(). The
// dialog's result is Rejected even when ok() ran, so a caller must take the outcome from the logic
// and not from exec().
void AddToInRVscaleDialog::reject() {
  if (logic_.cancel_visible) {
    logic_.cancel();
  } else {
    logic_.ok();
  }
  QDialog::reject();
}

// Brings ticks and OK button in line with the logic; the blockers keep the toggled signals of the
// three boxes silent meanwhile.
void AddToInRVscaleDialog::show_checks() {
  const QSignalBlocker a(apply_it_), h(apply_helio_), l(apply_lsr_);
  apply_it_->setChecked(logic_.apply_it);
  apply_helio_->setChecked(logic_.apply_helio);
  apply_lsr_->setChecked(logic_.apply_lsr);
  ok_->setEnabled(logic_.ok_enabled());
}

}  // namespace telk::specbench
