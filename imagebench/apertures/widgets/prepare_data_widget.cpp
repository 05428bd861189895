// The "Prepare Data" dialog: see prepare_data_widget.hpp.
#include "imagebench/apertures/widgets/prepare_data_widget.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/dialogs.hpp"

namespace telk::apertures {

namespace {

// The dialog's own progress bar and path label as the preparation's progress.
class DialogProgress : public platform::Progress {
 public:
  DialogProgress(QProgressBar* bar, QLabel* label) : bar_(bar), label_(label) {}
  void begin(const std::string&) override {
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->show();
  }
  // The preparation runs on the GUI thread, so the bar and label repaint only because events are
  // processed here. The same call can deliver clicks, Esc or a close in the middle of the work,
  // which is why run() disables the controls and reject() tests running_.
  void report(int percent, const std::string& text) override {
    bar_->setValue(std::clamp(percent, 0, 100));
    label_->setText(QString::fromStdString(text));
    QApplication::processEvents();
  }
  void set_caption(const std::string&) override {}
  void end() override { bar_->hide(); }

 private:
  QProgressBar* bar_;
  QLabel* label_;
};

}  // namespace

PrepareDataDialog::PrepareDataDialog(imagebench::ChosenFiles& chosen, WorkshopGroup& group, bool native_fits,
                                     bool rotate, platform::Dialogs* dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      chosen_(chosen),
      group_(group),
      dialogs_(dialogs) {
  setModal(true);
  setWindowTitle(QString::fromStdString(PrepareCaption(chosen.count())));
  auto* layout = new QVBoxLayout(this);
  native_fits_ = new QCheckBox("Native FITS", this);
  native_fits_->setChecked(native_fits);
  rotate_ = new QCheckBox("Rotate", this);
  rotate_->setChecked(rotate);
  layout->addWidget(native_fits_);
  layout->addWidget(rotate_);
  auto* row = new QHBoxLayout;
  cross_cut_ = new QLineEdit("CENTER", this);
  cross_cut_label_ = new QLabel("Crosscut position", this);
  row->addWidget(cross_cut_);
  row->addWidget(cross_cut_label_);
  row->addStretch();
  layout->addLayout(row);
  progress_ = new QProgressBar(this);
  progress_->hide();
  layout->addWidget(progress_);
  path_ = new QLabel(this);
  layout->addWidget(path_);
  auto* buttons = new QHBoxLayout;
  ok_ = new QPushButton("OK", this);
  cancel_ = new QPushButton("Cancel", this);
  // Enter in the cross-cut field therefore starts run().
  ok_->setDefault(true);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, [this] { run(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  // Fixed only after the layout is filled, so a large font can widen the dialog, but it never gets
  // smaller than 290 by 162.
  setFixedSize(sizeHint().expandedTo(QSize(290, 162)));
}

// The list is emptied before the base class ends the dialog, so a caller waiting in exec() already
// finds it empty. During a run the early return leaves the dialog visible, and QDialog then
// ignores the close event as well.
void PrepareDataDialog::reject() {
  if (running_) return;
  chosen_.files.clear();
  QDialog::reject();
}

void PrepareDataDialog::run() {
  // A column outside the images is refused before anything is read; the dialog stays open for another.
  const std::string refusal =
      CrossCutRefusal(cross_cut_->text().toStdString(), PreparedColumns(chosen_, rotate_->isChecked()));
  if (!refusal.empty()) {
    if (dialogs_ != nullptr)
      dialogs_->message(refusal, "Prepare Data", platform::MessageButtons::OK, platform::MessageIcon::Exclamation);
    cross_cut_->setFocus();
    cross_cut_->selectAll();
    return;
  }
  // Nothing enables these again, because from here on the dialog ends in accept().
  for (QWidget* w : std::initializer_list<QWidget*>{native_fits_, rotate_, cross_cut_, cross_cut_label_, ok_, cancel_})
    w->setEnabled(false);
  PrepareChoices choices;
  choices.native_fits = native_fits_->isChecked();
  choices.rotate = rotate_->isChecked();
  choices.cross_cut_text = cross_cut_->text().toStdString();
  DialogProgress progress(progress_, path_);
  // Raised only around the call that processes events; accept() below does not depend on it.
  running_ = true;
  outcome_ = PrepareWorkshop(chosen_, choices, group_, &progress);
  running_ = false;
  setWindowTitle(QString::fromStdString(outcome_.stage2_caption));
  // Messages do not stop the acceptance: the files that failed are named in one box, one per line,
  // and the dialog still ends as accepted. The caller can read the details from outcome().
  if (dialogs_ != nullptr && !outcome_.messages.empty()) {
    std::string text;
    for (const auto& m : outcome_.messages) text += m + "\n";
    dialogs_->message(text, "Prepare Data", platform::MessageButtons::OK, platform::MessageIcon::Exclamation);
  }
  accept();
}

}  // namespace telk::apertures
