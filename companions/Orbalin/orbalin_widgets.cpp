/*
 * Shows the selection and conversion windows in Qt and passes clicks and typed text to the logic
 * objects, which hold the real state. A handler hands its input to the logic, then sync() reads
 * the logic back into the widgets, so the lists and reports on screen are only copies. An accepted
 * selection makes OrbalinApp build the conversion logic and its window. A conversion stage runs
 * inside the click handler itself: the logic calls back into progress(), which lets Qt handle
 * events and answers whether to go on. Closing during a run is therefore only noted, and carried
 * out once the run has returned.
 */
#include "companions/Orbalin/orbalin_widgets.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "platform/files.hpp"
#include "platform/gui/widgets/qt_dialogs.hpp"

namespace telk::orbalin {
namespace {

// Goes through the local 8-bit encoding, as s() does the other way, so file names and report text
// must be in that encoding to show correctly.
QString q(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<int>(s.size())); }
// Characters that the local encoding lacks are lost here, so such a name does not come back
// unchanged.
std::string s(const QString& t) { return t.toLocal8Bit().toStdString(); }

// A label that acts as a button through a plain std::function, so it needs no signal of its own.
// An empty function makes a click do nothing, and a disabled label ignores it; go() relies on the
// latter to freeze the output name once a run has started.
class ClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> clicked;

 protected:
  void mousePressEvent(QMouseEvent*) override {
    if (clicked && isEnabled()) clicked();
  }
};

// Rebuilds the list, which deletes the old items and drops the selection. Item pointers from
// before the call are dead, and the caller has to select the row again. Row k shows items[k], so a
// row number can serve as an index into the logic's vector.
void fill(QListWidget* list, const std::vector<std::string>& items) {
  list->clear();
  for (const std::string& item : items) list->addItem(q(item));
}

void fixed_window(QWidget* w) {
  // Replaces the whole set of flags: Qt::Window makes the widget a window of its own even with a
  // parent, and only the title bar and the close button are asked for.
  w->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Selection window

SelectionWidget::SelectionWidget(ValdFileSelection& logic, const std::filesystem::path& folder, QWidget* parent)
    : QWidget(parent), logic_(logic) {
  // The widgets are made without a parent; adding them to layouts installed under this window
  // hands them over to it, and it deletes them. The handlers are connected last, when each widget
  // they use exists.
  fixed_window(this);
  auto* grid = new QGridLayout(this);
  folder_label_ = new QLabel;
  dir1_ = new QListWidget;
  text1_ = new QLineEdit("*.*");
  file1_ = new QListWidget;
  file1_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list1_ = new QListWidget;
  text2_ = new QPlainTextEdit;
  text2_->setReadOnly(true);
  text3_ = new QLineEdit(q(logic_.signature));

  auto* browse = new QVBoxLayout;
  browse->addWidget(folder_label_);
  browse->addWidget(dir1_);
  browse->addWidget(text1_);
  browse->addWidget(file1_);
  grid->addLayout(browse, 0, 0, 2, 1);

  auto* buttons = new QVBoxLayout;
  auto* check = new QPushButton("<- Check File ->");
  auto* add = new QPushButton("=>");
  add->setToolTip("Add Selected");
  auto* remove = new QPushButton("<-");
  remove->setToolTip("Remove one file");
  auto* remove_all = new QPushButton("<=");
  remove_all->setToolTip("Remove all");
  for (QPushButton* b : {check, add, remove, remove_all}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(new QLabel("VALD Signature"));
  buttons->addWidget(text3_);
  grid->addLayout(buttons, 0, 1);
  grid->addWidget(list1_, 0, 2);
  grid->addWidget(text2_, 1, 1, 1, 2);
  auto* ok = new QPushButton("OK");
  auto* cancel = new QPushButton("Cancel");
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  grid->addLayout(bottom, 2, 0, 1, 3);

  // The signature box is not bound to the logic, so its text is copied just before the calls that
  // follow it. A handler that skips this works with the signature copied last.
  auto take_signature = [this] { logic_.signature = s(text3_->text()); };
  connect(dir1_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // The new path is computed in full before the call, because set_folder() changes folder_ and
    // clears the list that owns `item`.
    set_folder(item->text() == ".." ? folder_.parent_path() : folder_ / s(item->text()));
  });
  connect(text1_, &QLineEdit::editingFinished, this, [this] { fill_files(); });
  connect(file1_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    logic_.click_file(path_of(item->text()));
    sync();
  });
  connect(file1_, &QListWidget::itemDoubleClicked, this, [this, take_signature](QListWidgetItem* item) {
    take_signature();
    logic_.double_click_file(path_of(item->text()));
    sync();
  });
  connect(check, &QPushButton::clicked, this, [this, take_signature] {
    take_signature();
    logic_.check_current();
    sync();
  });
  connect(add, &QPushButton::clicked, this, [this, take_signature] {
    take_signature();
    std::vector<std::string> paths;
    // Walking the rows from the top passes the files in the order they are listed, not in the
    // order they were selected.
    for (int k = 0; k < file1_->count(); ++k)
      if (file1_->item(k)->isSelected()) paths.push_back(path_of(file1_->item(k)->text()));
    logic_.add_selected(paths);
    sync();
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    logic_.remove_selected();
    sync();
  });
  connect(remove_all, &QPushButton::clicked, this, [this] {
    logic_.remove_all();
    sync();
  });
  connect(list1_, &QListWidget::itemClicked, this, [this, take_signature](QListWidgetItem* item) {
    take_signature();
    logic_.click_chosen(list1_->row(item));
    sync();
  });
  connect(list1_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // Makes the double-clicked row the logic's selected one first, since remove_selected() takes
    // no row.
    logic_.click_chosen(list1_->row(item));
    logic_.remove_selected();
    sync();
  });
  connect(ok, &QPushButton::clicked, this, [this, take_signature] {
    take_signature();
    // A refused selection leaves this window open for another try.
    if (logic_.accept() && on_accepted) on_accepted();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    logic_.remove_all();
    close();
  });
  // Has to come after the widgets are made, because it fills the label and both lists and reads
  // the pattern box.
  set_folder(folder);
  sync();
  resize(820, 460);
}

// Finds a button by its exact caption among all descendants and gives null when none matches, so a
// changed caption breaks its callers.
QPushButton* SelectionWidget::button(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

std::string SelectionWidget::path_of(const QString& name) const { return (folder_ / s(name)).string(); }

// Makes `folder` the current one and refills both lists. A folder that cannot be read gives an
// empty folder list apart from "..", so the user can still go back up.
void SelectionWidget::set_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  folder_ = std::filesystem::absolute(folder, ec).lexically_normal();
  // Drops a trailing separator: "/a/b/" has no file name and becomes "/a/b". Without this the
  // parent path for ".." would be "/a/b" again, and the first step up would go nowhere. The root
  // also has no file name and is kept as it is.
  if (folder_.has_filename() == false && folder_ != folder_.root_path()) folder_ = folder_.parent_path();
  folder_label_->setText(q(folder_.string()));
  std::vector<std::string> subs;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so an entry whose type cannot be read is just left out; setting `ec`
    // would end the whole loop.
    std::error_code type_ec;
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.' && it->is_directory(type_ec)) subs.push_back(name);
  }
  // Ignores the case of ASCII letters, so "beta" comes after "Alpha" and before "Gamma".
  std::sort(subs.begin(), subs.end(), [](const std::string& a, const std::string& b) {
    return text::upper_ascii(a) < text::upper_ascii(b);
  });
  dir1_->clear();
  if (folder_ != folder_.root_path()) dir1_->addItem("..");
  for (const std::string& sub : subs) dir1_->addItem(q(sub));
  fill_files();
}

void SelectionWidget::fill_files() {
  // A pattern the list cannot take (empty, or naming another folder) becomes "*.*".
  std::string pattern = s(text1_->text().trimmed());
  if (pattern.empty() || pattern.find('/') != std::string::npos) {
    pattern = "*.*";
    text1_->setText("*.*");
  }
  file1_->clear();
  for (const std::string& name : platform::find_files(folder_, pattern)) file1_->addItem(q(name));
}

// Copies the logic's state to the window after each action. The list is refilled first, since that
// drops the selection, and the row is set afterwards. Selecting a row from code emits no
// itemClicked, so this does not run the click handler again.
void SelectionWidget::sync() {
  setWindowTitle(q(logic_.caption()));
  fill(list1_, logic_.chosen());
  if (logic_.selected() >= 0) list1_->setCurrentRow(logic_.selected());
  text2_->setPlainText(q(logic_.report()));
  // With no selected entry, a highlighted row would suggest that "<-" has something to remove.
  if (logic_.chosen().empty() || logic_.selected() < 0) list1_->clearSelection();
}

// ---------------------------------------------------------------------------------------------------------
// Conversion window

ConversionWidget::ConversionWidget(LinConversion& logic, QWidget* parent)
    : QWidget(parent), logic_(logic), progress_(std::make_unique<platform::QtProgress>(this)) {
  // Builds the controls for all phases at once; go() and sync() later only show, hide and fill
  // them. The boxes start from the defaults in the logic's settings.
  fixed_window(this);
  setWindowTitle("Make LIN (\"WIDTH\"-type) file from VALD data");
  auto* grid = new QGridLayout(this);
  list1_ = new QListWidget;
  fill(list1_, logic_.files());
  text1_ = new QPlainTextEdit;
  text1_->setReadOnly(true);
  grid->addWidget(list1_, 0, 0);
  grid->addWidget(text1_, 1, 0, 3, 1);

  settings_ = new QWidget;
  auto* form = new QFormLayout(settings_);
  const ConversionSettings& d = logic_.settings;
  const std::pair<const char*, std::string> boxes[] = {
      {"Element - Column Number", d.element_column},
      {"Wavelength - Column Number", d.wavelength_column},
      {"Coefficient for Wavelength (to convert it in PicoMeters)", d.coefficient},
      {"Exitation - Column number", d.excitation_column},
      {"Log Gf - Column Number", d.log_gf_column},
      {"Depth - Column Number", d.depth_column},
      {"Critical Length of Row - Criterion of List End", d.critical_length},
  };
  for (const auto& [label, value] : boxes) {
    auto* box = new QLineEdit(q(value));
    // The label doubles as the object name by which setting() finds the box. go() repeats these
    // strings and uses the result without a null check, so a label must be changed in both places,
    // letter for letter.
    box->setObjectName(label);
    form->addRow(label, box);
  }
  grid->addWidget(settings_, 0, 1);

  frame1_ = new QGroupBox;
  // Both radio buttons end up with frame1_ as their parent, which is what makes them exclude each
  // other.
  auto* options = new QHBoxLayout(frame1_);
  option1_ = new QRadioButton("new WIDTH");
  option2_ = new QRadioButton("old WIDTH");
  option1_->setChecked(true);
  options->addWidget(option1_);
  options->addWidget(option2_);
  grid->addWidget(frame1_, 1, 1);

  auto* label6 = new ClickLabel(q(logic_.output_caption()));
  label6->clicked = [this] { choose_output(); };
  label6_ = label6;
  label6_->setWordWrap(true);
  grid->addWidget(label6_, 2, 1);

  auto* depth = new QFormLayout;
  label9_ = new QLabel("Minimal Depth");
  label10_ = new QLabel("Maximal Depth");
  text9_ = new QLineEdit;
  text10_ = new QLineEdit;
  depth->addRow(label9_, text9_);
  depth->addRow(label10_, text10_);
  label11_ = new QLabel("WAIT");
  label11_->setStyleSheet("color: red; font-size: 24pt; font-weight: bold");
  auto* lower = new QVBoxLayout;
  lower->addLayout(depth);
  lower->addWidget(label11_);
  auto* buttons = new QHBoxLayout;
  command1_ = new QPushButton("GO");
  command3_ = new QPushButton("Continue");
  command2_ = new QPushButton("Cancel");
  // Stays disabled until choose_output() succeeds, so a run started here has an output name.
  command1_->setEnabled(false);
  buttons->addWidget(command1_);
  buttons->addWidget(command3_);
  buttons->addWidget(command2_);
  lower->addLayout(buttons);
  grid->addLayout(lower, 3, 1);
  for (QWidget* hidden : std::initializer_list<QWidget*>{command3_, label9_, label10_, text9_, text10_, label11_})
    hidden->hide();

  connect(list1_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // Reads the whole file on each click; if that fails, the error message takes the place of the
    // text.
    ResultOf<std::string> bytes = read_file_bytes(s(item->text()));
    text1_->setPlainText(bytes ? q(*bytes) : q(bytes.message()));
  });
  connect(command1_, &QPushButton::clicked, this, [this] { go(); });
  connect(command3_, &QPushButton::clicked, this, [this] { continue_depth(); });
  connect(command2_, &QPushButton::clicked, this, [this] { close(); });
  // The hook holds a bare `this`, which is why the destructor takes it out again.
  logic_.set_progress([this](const std::string& stage, long done, long scale) { return progress(stage, done, scale); });
  resize(900, 520);
}

// The logic is only referenced and may outlive the window, so the hook must not stay behind. The
// logic itself still has to exist at this point.
ConversionWidget::~ConversionWidget() { logic_.set_progress({}); }

QLineEdit* ConversionWidget::setting(const QString& label) const { return findChild<QLineEdit*>(label); }

void ConversionWidget::choose_output() {
  if (logic_.choose_output()) {
    command1_->setEnabled(true);
    label6_->setText(q(logic_.output_caption()));
  }
}

// Called by the logic for each unit of a stage. A new caption opens the progress display, and
// reaching `scale` closes it. The result false tells the logic to stop.
bool ConversionWidget::progress(const std::string& stage, long done, long scale) {
  if (stage != stage_) {
    stage_ = stage;
    progress_->begin(stage);
  }
  // 50 units of 200 show as 25 percent. An empty stage with scale 0 counts as 100, which avoids
  // the division, and it ends at once because 0 >= 0.
  progress_->report(static_cast<int>(text::round_half_even(scale > 0 ? done * 100.0 / scale : 100.0)));
  if (done >= scale) {
    progress_->end();  // the window closes after each stage
    // Forgetting the caption lets a later stage with the same one open the display again.
    stage_.clear();
  }
  // The run blocks the event loop, so this is where a click on the close button gets through. It
  // reaches closeEvent(), which sets close_pending_, and the next line reads it; the order of the
  // two lines matters.
  QApplication::processEvents();
  return !close_pending_;
}

// Copies the boxes and the layout choice into the logic and runs the first stages, returning only
// when they end. After a failed check the settings and "GO" stay usable, but the layout choice is
// already hidden and keeps its value.
void ConversionWidget::go() {
  ConversionSettings& st = logic_.settings;
  st.element_column = s(setting("Element - Column Number")->text());
  st.wavelength_column = s(setting("Wavelength - Column Number")->text());
  st.coefficient = s(setting("Coefficient for Wavelength (to convert it in PicoMeters)")->text());
  st.excitation_column = s(setting("Exitation - Column number")->text());
  st.log_gf_column = s(setting("Log Gf - Column Number")->text());
  st.depth_column = s(setting("Depth - Column Number")->text());
  st.critical_length = s(setting("Critical Length of Row - Criterion of List End")->text());
  logic_.layout = option1_->isChecked() ? Layout::NewWidth : Layout::OldWidth;
  frame1_->hide();
  // Covers just the call into the logic; while it is set, closeEvent() puts a close off.
  running_ = true;
  const bool started = logic_.go();
  running_ = false;
  // Also true for a run that was stopped; finish_call() then closes the window.
  if (started) {
    list1_->setEnabled(false);
    label6_->setEnabled(false);
    command1_->hide();
    command2_->setText("close");
    settings_->hide();
  }
  sync();
  finish_call();
}

void ConversionWidget::continue_depth() {
  running_ = true;
  // The result is not needed, as sync() goes by the state: a refused range leaves it at
  // AwaitingDepth and the boxes get their presets back, while a finished run brings up the report.
  logic_.continue_depth(s(text9_->text()), s(text10_->text()));
  running_ = false;
  sync();
  finish_call();
}

// Derives what is visible from the logic's state alone. The depth boxes and "Continue" belong to
// AwaitingDepth, the status label and report to Done; in the other states both groups are hidden.
void ConversionWidget::sync() {
  const bool asking = logic_.state() == LinConversion::State::AwaitingDepth;
  for (QWidget* w : std::initializer_list<QWidget*>{label9_, label10_, text9_, text10_, command3_}) w->setVisible(asking);
  if (asking) {
    label9_->setText(q(logic_.min_label()));
    label10_->setText(q(logic_.max_label()));
    text9_->setText(q(logic_.depth_low_text()));
    text10_->setText(q(logic_.depth_high_text()));
  }
  const bool done = logic_.state() == LinConversion::State::Done;
  label11_->setVisible(done);
  if (done) {
    label11_->setText(q(logic_.status_caption()));
    label6_->setText(q(logic_.output_caption()));
    text1_->setPlainText(q(logic_.report()));
    // Scrolls to the end of the report, as setting the text leaves the view at its top.
    text1_->moveCursor(QTextCursor::End);
  }
}

// Carries out a close that was put off. It must come after running_ is reset, or closeEvent()
// would refuse once more and the window would stay open.
void ConversionWidget::finish_call() {
  if (close_pending_) close();
}

void ConversionWidget::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The run stops at its next unit and writes nothing; the window closes when it has returned.
    close_pending_ = true;
    event->ignore();
    return;
  }
  // A stopped run may have left its stage unfinished, with the progress display still open.
  progress_->end();
  event->accept();
}

// ---------------------------------------------------------------------------------------------------------

OrbalinApp::OrbalinApp(platform::Dialogs& dialogs, const std::filesystem::path& folder)
    : dialogs_(dialogs), selection_(dialogs) {
  selection_widget_ = std::make_unique<SelectionWidget>(selection_, folder);
  // Runs when "OK" is accepted, long after construction, so it picks up the settings_file that
  // main() sets after creating this object.
  selection_widget_->on_accepted = [this] {
    conversion_ = std::make_unique<LinConversion>(dialogs_, selection_.chosen(), selection_.signature);
    conversion_->settings_file = settings_file;
    // The widget keeps a reference to *conversion_, so the logic has to be created first.
    conversion_widget_ = std::make_unique<ConversionWidget>(*conversion_);
    // Shown before the selection window closes: by default Qt ends the application when its last
    // visible window closes, so the reverse order could end the program here.
    conversion_widget_->show();
    selection_widget_->close();
  };
}

void OrbalinApp::show() { selection_widget_->show(); }

}  // namespace telk::orbalin
