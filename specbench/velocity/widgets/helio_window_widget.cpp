/*
 * Puts a HelioWindow on screen as a Qt dialog and keeps the texts of its line edits in step with
 * the HelioBoxes of the logic. Most buttons and clicks pass through act(), which reads the boxes
 * into the logic, runs one of its methods and shows the boxes again. A reply that comes later is
 * wrapped the same way by the before_reply and after_reply hooks, which the constructor sets and
 * the destructor clears. The file's g_open names the open window from the end of construction
 * until it closes or is destroyed.
 */
#include "specbench/velocity/widgets/helio_window_widget.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "specbench/shell/journal.hpp"

namespace telk::specbench {

namespace {

HelioWindowWidget* g_open = nullptr;  // the one correction window, as the spectrum windows allow only one

// The box texts of the logic by the names of the window's boxes.
std::vector<std::pair<const char*, std::string HelioBoxes::*>> box_fields() {
  // This one table drives the making, reading and showing of the line edits, so a box added here
  // takes part in all three. The names must match those used in the constructor's frames, because
  // boxes_[name] with an unknown name would yield a null pointer.
  return {{"txtDay", &HelioBoxes::day},           {"txtMonth", &HelioBoxes::month},
          {"txtYear", &HelioBoxes::year},         {"txtHour", &HelioBoxes::hour},
          {"txtMinutes", &HelioBoxes::minutes},   {"txtSec", &HelioBoxes::sec},
          {"txtRaHour", &HelioBoxes::ra_hour},    {"txtRAmin", &HelioBoxes::ra_min},
          {"txtRAsec", &HelioBoxes::ra_sec},      {"txtDECdeg", &HelioBoxes::dec_deg},
          {"txtDECmin", &HelioBoxes::dec_min},    {"txtDECsec", &HelioBoxes::dec_sec},
          {"txtEpoch", &HelioBoxes::epoch},       {"txtObservatory", &HelioBoxes::observatory},
          {"txtLongitude", &HelioBoxes::longitude}, {"txtLatitude", &HelioBoxes::latitude},
          {"txtAltitude", &HelioBoxes::altitude}, {"txtJD0", &HelioBoxes::jd0},
          {"txtPeriod", &HelioBoxes::period},     {"txtPhase", &HelioBoxes::phase},
          {"txtVa", &HelioBoxes::va}};
}

}  // namespace

// Becomes null as soon as closeEvent() has run, even if the widget itself is deleted later.
HelioWindowWidget* OpenHelioWindowWidget() { return g_open; }

// The line edits are made before the frames that look them up by name, and show_boxes() comes last
// because it writes to nearly every child widget.
HelioWindowWidget::HelioWindowWidget(HelioWindow& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setWindowTitle(" Calculate Heliocentric and LSR Corrections");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  for (const auto& [name, field] : box_fields()) boxes_[name] = new QLineEdit(this);
  auto* top = new QVBoxLayout(this);

  auto* name_row = new QHBoxLayout;
  object_ = new QLabel(this);
  object_->setStyleSheet("color: red; text-decoration: underline;");
  object_->setToolTip("Click to fill RA and DEC");
  // A QLabel has no clicked signal, so eventFilter() catches the mouse release on it.
  object_->installEventFilter(this);
  name_row->addWidget(object_, 1);
  // The caption is also the key in buttons_, so a caption changed here must be changed in the
  // connects below too.
  const auto add_button = [&](QBoxLayout* layout, const char* caption, const char* tip) {
    auto* b = new QPushButton(caption, this);
    if (tip) b->setToolTip(tip);
    layout->addWidget(b);
    buttons_[caption] = b;
    return b;
  };
  add_button(name_row, "Edit StarName", "Change OBJECT key-word");
  add_button(name_row, "open Simbad", "go to Simbad");
  add_button(name_row, "Simbad -> RA DEC EPOCH", "Fill RA  DEC Epoch using SIMBAD");
  top->addLayout(name_row);

  // Either half of an item may be empty: {"UT:", ""} adds only a label and {"", "txtObservatory"}
  // only a box. The row is returned so that the caller can append more widgets to it.
  const auto frame = [&](const char* title, std::vector<std::pair<const char*, const char*>> items) {
    auto* g = new QGroupBox(title, this);
    auto* l = new QHBoxLayout(g);
    for (const auto& [label, name] : items) {
      if (*label) l->addWidget(new QLabel(label, g));
      if (*name) l->addWidget(boxes_[name]);
    }
    top->addWidget(g);
    return l;
  };
  frame("Middle of Exp.", {{"Day", "txtDay"}, {"Month", "txtMonth"}, {"Year", "txtYear"}, {"UT:", ""},
                           {"H", "txtHour"}, {"M", "txtMinutes"}, {"S", "txtSec"}});
  QHBoxLayout* star = frame("Star Coordinate", {{"RA", ""}, {"H", "txtRaHour"}, {"M", "txtRAmin"}, {"S", "txtRAsec"}});
  negative_ = new QCheckBox("negative", this);
  star->addWidget(negative_);
  for (const auto& [label, name] : std::vector<std::pair<const char*, const char*>>{
           {"Dec", ""}, {"d", "txtDECdeg"}, {"m", "txtDECmin"}, {"s", "txtDECsec"}, {"Epoch", "txtEpoch"}}) {
    star->addWidget(new QLabel(label, this));
    if (*name) star->addWidget(boxes_[name]);
  }
  boxes_["txtRaHour"]->installEventFilter(this);
  QHBoxLayout* site = frame("Observatory coordinate", {{"", "txtObservatory"}, {"longitude", "txtLongitude"},
                                                       {"latitude", "txtLatitude"}, {"altitude (km)", "txtAltitude"}});
  add_button(site, "c", nullptr);
  list_ = new QListWidget(this);
  // choose_row() receives the row number, so the list must keep the order of
  // ObservatoryListNames() and must not be sorted.
  for (const std::string& n : ObservatoryListNames()) list_->addItem(QString::fromStdString(n));
  top->addWidget(list_);
  QHBoxLayout* vareq = frame("Var. Equation", {{"JD0", "txtJD0"}, {"Period", "txtPeriod"}, {"Phase", "txtPhase"}});
  add_button(vareq, "Do!", nullptr);
  result_ = new QPlainTextEdit(this);
  top->addWidget(result_);
  auto* va_row = new QHBoxLayout;
  va_row->addWidget(new QLabel("Va=", this));
  va_row->addWidget(boxes_["txtVa"]);
  va_row->addWidget(new QLabel("km/s", this));
  add_button(va_row, "Calc", nullptr);
  add_button(va_row, "OK", nullptr);
  add_button(va_row, "Cancel", nullptr);
  add_button(va_row, "toggle FHD", "Show/hide selected FITS-header's keywords");
  top->addLayout(va_row);
  header_ = new QPlainTextEdit(this);
  header_->setReadOnly(true);
  header_->hide();
  top->addWidget(header_);

  connect(buttons_["Calc"], &QPushButton::clicked, this, [this] { act([this] { logic_.calc(); }); });
  // Does not use act(), because the boxes are shown again only when ok() refuses and the window
  // stays open.
  connect(buttons_["OK"], &QPushButton::clicked, this, [this] {
    take_boxes();
    if (logic_.ok()) {
      // Must be set before close(), as closeEvent() runs inside that call and would otherwise call
      // query_unload() as well.
      closing_by_button_ = true;
      close();
    } else {
      show_boxes();
    }
  });
  // The boxes are not read here, so text typed since the last action never reaches the logic.
  connect(buttons_["Cancel"], &QPushButton::clicked, this, [this] {
    logic_.cancel();
    closing_by_button_ = true;
    close();
  });
  connect(buttons_["Do!"], &QPushButton::clicked, this, [this] { act([this] { logic_.do_phase(); }); });
  connect(buttons_["Edit StarName"], &QPushButton::clicked, this, [this] { act([this] { logic_.edit_star_name(); }); });
  connect(buttons_["c"], &QPushButton::clicked, this, [this] { act([this] { logic_.clear_observatory(); }); });
  connect(buttons_["open Simbad"], &QPushButton::clicked, this, [this] { act([this] { logic_.open_simbad_page(); }); });
  connect(buttons_["Simbad -> RA DEC EPOCH"], &QPushButton::clicked, this,
          [this] { act([this] { logic_.start_coordinate_query(); }); });
  connect(buttons_["toggle FHD"], &QPushButton::clicked, this, [this] { header_->setVisible(!header_->isVisible()); });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    act([this, item] { logic_.choose_row(list_->row(item)); });
  });
  // Qt reports the first click of a double click by itemClicked, so choose_row() has already run
  // for this row.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { act([this] { logic_.start_coordinate_query(); }); });
  // Text typed while a reply was awaited is taken first, or show_boxes() would overwrite it with
  // the older values.
  logic_.before_reply = [this] { take_boxes(); };
  logic_.after_reply = [this] { show_boxes(); };
  g_open = this;
  show_boxes();
}

// The hooks capture this widget and must not outlast it; clearing them needs the logic to be still
// alive.
HelioWindowWidget::~HelioWindowWidget() {
  logic_.before_reply = nullptr;
  logic_.after_reply = nullptr;
  if (g_open == this) g_open = nullptr;
}

void HelioWindowWidget::act(const std::function<void()>& action) {
  take_boxes();
  action();
  show_boxes();
}

// Only the line edits and the sign travel to the logic. The object name, report and header go the
// other way, so anything typed into the report is lost at the next show_boxes().
void HelioWindowWidget::take_boxes() {
  HelioBoxes& b = logic_.boxes();
  for (const auto& [name, field] : box_fields()) b.*field = boxes_[name]->text().toStdString();
  b.negative = negative_->isChecked();
}

void HelioWindowWidget::show_boxes() {
  const HelioBoxes& b = logic_.boxes();
  for (const auto& [name, field] : box_fields()) boxes_[name]->setText(QString::fromStdString(b.*field));
  negative_->setChecked(b.negative);
  object_->setText(QString::fromStdString(b.object));
  result_->setPlainText(QString::fromStdString(b.result));
  result_->moveCursor(QTextCursor::End);
  header_->setPlainText(QString::fromStdString(logic_.header_listing()));
  // Setting the current row does not emit itemClicked, so showing the selection does not call
  // choose_row() again.
  const std::optional<int> row = logic_.selected_row();
  if (row)
    list_->setCurrentRow(*row);
  else
    list_->clearSelection();
}

void HelioWindowWidget::take_journal(const VelocityHandOver& row) {
  take_boxes();
  logic_.take_journal(row);
  show_boxes();
}

// Uses find() because operator[] would add a null entry for an unknown name.
QLineEdit* HelioWindowWidget::box(const std::string& name) const {
  const auto it = boxes_.find(name);
  return it == boxes_.end() ? nullptr : it->second;
}

QPushButton* HelioWindowWidget::button(const std::string& caption) const {
  const auto it = buttons_.find(caption);
  return it == buttons_.end() ? nullptr : it->second;
}

// Only the event type is tested, so any mouse button counts. The event is still passed on, which
// lets the RA hour box take its cursor click as usual.
bool HelioWindowWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == object_) act([this] { logic_.start_coordinate_query(); });
    if (watched == boxes_["txtRaHour"]) act([this] { logic_.paste_coordinates(); });
  }
  return QDialog::eventFilter(watched, event);
}

void HelioWindowWidget::closeEvent(QCloseEvent* e) {
  // A close that came from neither OK nor Cancel is reported to the logic here; the close is
  // accepted in every case.
  if (!closing_by_button_) logic_.query_unload(true);
  if (g_open == this) g_open = nullptr;
  e->accept();
}

}  // namespace telk::specbench
