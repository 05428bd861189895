/*
 * One dialog class serves three polarimetry windows, chosen by kind: measurement, and the
 * arranging of linear or circular projects. The constructor makes one combo box per beam and adds
 * the mask, results and calculation controls for the measuring kind. Before a calculation or a
 * project save, take_combos() copies the combo selections into choices_, from which the slots are
 * derived. The mask path and project folder are kept in the shared state, so they outlast the
 * dialog.
 */
#include "specbench/processing/widgets/polarimetry_window_widgets.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/widgets/qt_text.hpp"

namespace telk::specbench {
namespace {

// localtime_r fills the caller's own struct, where localtime would return a pointer to static
// storage.
std::tm local_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

// Spectra, shared state and dialogs are kept by reference and must outlive this window.
PolarimetryWindowWidget::PolarimetryWindowWidget(PolarimetryKind kind, const SpectrumSlots& spectra,
                                                 PolarimetryShared& shared, platform::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), kind_(kind), spectra_(spectra), shared_(shared), dialogs_(dialogs) {
  setModal(true);
  const bool linear = kind == PolarimetryKind::Linear;
  setObjectName(kind == PolarimetryKind::Measure ? "FormMeasurePol" : linear ? "FormLinearPol" : "FormCircularPol");
  setWindowTitle(kind == PolarimetryKind::Measure ? "  Measurements"
                 : linear ? "Arrange a Project files for Measurements of Linear Polarization"
                          : "Arrange a Project files for Measurements of Circular Polarization");
  // Linear work asks for eight beams, the other kinds for four, matching the lengths of the two
  // label tables below. A longer selected list would index past them.
  choices_ = LoadBeamChoices(spectra, linear ? 8 : 4);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  static const char* const kCircular[] = {"-45 a", "-45 b", "+45 a", "+45 b"};
  static const char* const kLinear[] = {"0 a", "0 b", "45 a", "45 b", "90 a", "90 b", "135 a", "135 b"};
  for (size_t j = 0; j < choices_.selected.size(); ++j) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QString("Combo1_%1").arg(j));
    for (const std::string& f : choices_.files) combo->addItem(to_qtext(f));
    // Every combo lists the same files in the same order, so a selection is simply an index into
    // choices_.files.
    combo->setCurrentIndex(choices_.selected[j]);
    grid->addWidget(new QLabel(linear ? kLinear[j] : kCircular[j], this), static_cast<int>(j), 0);
    grid->addWidget(combo, static_cast<int>(j), 1);
    combos_.push_back(combo);
  }
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  // The mask button and the results box are created for this kind alone. The handlers that use
  // them are connected only to buttons made in this block, so the other kinds never reach them.
  if (kind == PolarimetryKind::Measure) {
    mask_ = new QPushButton(this);
    mask_->setObjectName("Label2");
    mask_->setFlat(true);
    // The button's text doubles as the storage of the mask path that calculate() reads. A
    // remembered path whose file is gone is replaced by the no-mask caption.
    mask_->setText(!shared_.mask_path.empty() && platform::file_exists(shared_.mask_path) ? to_qtext(shared_.mask_path)
                                                                                           : kNoMaskCaption);
    connect(mask_, &QPushButton::clicked, this, [this] { choose_mask(); });
    layout->addWidget(mask_);
    results_ = new QTextEdit(this);
    results_->setObjectName("RichTextBox1");
    results_->setLineWrapMode(QTextEdit::NoWrap);
    layout->addWidget(results_);
    auto* calc = new QPushButton("Calculate", this);
    calc->setObjectName("Command3");
    auto* save = new QPushButton("Save Results", this);
    save->setObjectName("Command4");
    connect(calc, &QPushButton::clicked, this, [this] { calculate(); });
    connect(save, &QPushButton::clicked, this, [this] { save_results(); });
    buttons->addWidget(calc);
    buttons->addWidget(save);
  }
  auto* project = new QPushButton("Save Project", this);
  project->setObjectName("Command1");
  auto* close = new QPushButton("Close", this);
  close->setObjectName("Command2");
  connect(project, &QPushButton::clicked, this, [this] { save_project(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(project);
  buttons->addWidget(close);
  layout->addLayout(buttons);
}

// Has to run before choices_ is used, as the combos do not report changes themselves. An empty
// combo gives -1.
void PolarimetryWindowWidget::take_combos() {
  for (size_t j = 0; j < combos_.size(); ++j) choices_.selected[j] = combos_[j]->currentIndex();
}

// Changes just the caption; the shared mask path is updated later, by calculate(), from the path
// in its report. Cancelling keeps the former mask.
void PolarimetryWindowWidget::choose_mask() {
  platform::FileRequest request;
  request.title = "Set the Mask file for calculations";
  request.filter = "All Files (*.*)|*.*|Polarimetric mask (*.pol)|*.pol";
  request.filter_index = 2;
  request.must_exist = true;
  const platform::FileAnswer a = dialogs_.open_file(request);
  if (a.cancelled()) return;
  mask_->setText(to_qtext(a.path.string()));
}

void PolarimetryWindowWidget::calculate() {
  take_combos();
  // Beams start as null and stay so for a missing choice or a slot not in use. With three chosen
  // slots, beams[3] is null; choices past the fourth are ignored.
  std::array<const SpectrumRecord*, 4> beams{};
  const std::vector<int16_t> chosen = choices_.chosen_slots();
  for (size_t j = 0; j < 4 && j < chosen.size(); ++j) {
    if (spectra_.in_use(chosen[j])) beams[j] = &spectra_.record(chosen[j]);
  }
  // The caption is passed as it stands, so with no mask set the calculation receives the no-mask
  // wording.
  const FieldReport report = CalculateLongitudinalField(beams, mask_->text().toStdString());
  // Remembered for the next window and for the measuring kind's project file; an empty path leaves
  // the earlier one in place.
  if (!report.mask_path.empty()) shared_.mask_path = report.mask_path;
  // Message and result are tested separately, so a report can show a message and still add its
  // text.
  if (!report.message.empty()) dialogs_.message(report.message);
  if (!report.measured) return;
  // Appends to what is there, so successive calculations, and anything typed into the box, stay
  // together for saving.
  results_->setPlainText(results_->toPlainText() + to_qtext(report.text));
  results_->moveCursor(QTextCursor::End);
}

void PolarimetryWindowWidget::save_results() {
  platform::FileRequest request;
  request.title = "Save Results of Calculations";
  request.filter = "All Files (*.*)|*.*|txt files (*.txt)|*.txt";
  request.confirm_overwrite = true;
  const platform::FileAnswer a = dialogs_.save_file(request);
  if (a.cancelled()) return;
  // The name is the user's: over an existing spectrum the results go through the pair's write path, and an FDS
  // file that spectrum named beside it is kept aside.
  const std::string text = results_->toPlainText().toStdString();
  // The result converts to true on success, so the body handles failure alone.
  if (const Result r = write_output(PairRewrite(a.path), a.path, text, ReplacedFds::kept_aside); !r) {
    dialogs_.message(r.message());
  }
}

void PolarimetryWindowWidget::save_project() {
  take_combos();
  platform::FileRequest request;
  request.title = "Save FITS project";
  request.filter = "All Files (*.*)|*.*|p20 Files(*.p20)|*.p20";
  request.filter_index = 2;
  request.confirm_overwrite = true;
  // The folder is shared between windows, while the suggested name belongs to this window.
  request.folder = shared_.project_folder;
  request.default_name = last_project_;
  const platform::FileAnswer a = dialogs_.save_file(request);
  if (a.cancelled()) return;
  const std::filesystem::path path = a.path;
  // Both are remembered before the save is tried, so a failed attempt still offers the same place
  // and name next time.
  shared_.project_folder = path.parent_path();
  last_project_ = path.filename().string();
  // Without a callback the project is written with an empty list of common windows.
  const std::vector<CommonWindowEntry> common =
      shared_.common_windows ? shared_.common_windows() : std::vector<CommonWindowEntry>{};
  Result saved = Result::success();
  // The linear writer takes the whole choices_, the circular one just the chosen slots, and the
  // measuring one no beam choice but the shared mask path.
  if (kind_ == PolarimetryKind::Linear) {
    saved = MakeProjectLinearPol(path, spectra_, choices_, common, local_now());
  } else if (kind_ == PolarimetryKind::Circular) {
    const std::vector<int16_t> chosen = choices_.chosen_slots();
    saved = SavePolarimetryProject(path, spectra_, chosen, common, local_now());
  } else {
    saved = SaveProject(path, spectra_, common, shared_.mask_path, local_now());
  }
  // All three writers report through the same result, so one message covers a failure of any;
  // success is silent.
  if (!saved) dialogs_.message(saved.message());
}

}  // namespace telk::specbench
