// The header editor's window: see header_edit_widget.hpp.
#include "platform/gui/widgets/header_edit_widget.hpp"

#include <QAction>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

namespace telk::platform {

namespace {

// The row's text as the model's bytes: characters up to U+00FF as their Latin-1 byte, any other as DEL, so that
// the model refuses the card with a message instead of writing "?" in the character's place.
std::string card_bytes(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  // Each QChar gives exactly one byte: U+00E9 becomes 0xE9, while U+20AC becomes DEL. A character
  // stored as a surrogate pair becomes two DELs. show_model reads the bytes back as Latin-1, which
  // reverses the mapping for everything up to U+00FF.
  for (QChar c : text) bytes.push_back(c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '\x7f');
  return bytes;
}

}  // namespace

// The model and the prompts are kept by reference and used by the button and menu handlers, so
// both must outlive the window.
HeaderEditWidget::HeaderEditWidget(HeaderEditModel& model, HeaderEditPrompts& prompts, QWidget* parent)
    : QDialog(parent), model_(model), prompts_(prompts) {
  setWindowTitle(QString::fromStdString(model.options().loading_caption.empty() ? model.caption()
                                                                               : model.options().loading_caption));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* menus = new QMenuBar(this);
  font_action_ = menus->addAction("Font");
  cancel_action_ = menus->addAction("Cancel");
  // The doubled ampersand shows as one "&"; a single one would mark a shortcut letter instead.
  apply_action_ = menus->addAction("Apply&&Exit");
  layout->setMenuBar(menus);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  panel_ = new QWidget;
  panel_layout_ = new QVBoxLayout(panel_);
  panel_layout_->setContentsMargins(0, 0, 0, 0);
  panel_layout_->setSpacing(1);  // rows one box height plus one pixel apart
  scroll_->setWidget(panel_);
  // The scroll area then sizes the panel to its layout, so rows added later by an insertion get
  // their room.
  scroll_->setWidgetResizable(true);
  layout->addWidget(scroll_, 1);
  status_ = new QStatusBar(this);
  layout->addWidget(status_);

  row_font_ = QFont("Courier");
  row_font_.setStyleHint(QFont::TypeWriter);
  // The width is measured once, in the window's own font, and stays fixed for every row whatever
  // font the rows get later.
  box_width_ = fontMetrics().horizontalAdvance(QString(120, '0'));
  for (int k = 1; k <= model_.row_count(); ++k) add_row();
  panel_layout_->addStretch(1);
  show_model();
  // This needs a model with at least one row, since row_box throws on a missing one. Read-only
  // stops typing, not changes made through the row's buttons.
  row_box(1)->setReadOnly(true);
  setWindowTitle(QString::fromStdString(model.caption()));
  resize(qMin(box_width_ + 260, 1100), 520);

  connect(font_action_, &QAction::triggered, this, [this] { choose_font(); });
  connect(cancel_action_, &QAction::triggered, this, [this] {
    // Closing through accept() bypasses reject(), so the model is not asked a second time by
    // query_close. A false result leaves the window open.
    if (model_.cancel(prompts_)) accept();
  });
  connect(apply_action_, &QAction::triggered, this, [this] {
    if (model_.apply(prompts_)) accept();
  });
}

void HeaderEditWidget::add_row() {
  const int k = static_cast<int>(rows_.size()) + 1;
  auto* line = new QWidget(panel_);
  auto* h = new QHBoxLayout(line);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  Row row;
  row.box = new QLineEdit(line);
  row.box->setFont(row_font_);
  row.box->setFixedWidth(box_width_);
  row.clear = new QPushButton("clear", line);
  row.clear->setToolTip("Clear this Rows Row");
  row.insert = new QPushButton("insert", line);
  row.insert->setToolTip("Insert a Row BEFORE this Row");
  h->addWidget(row.box);
  h->addWidget(row.clear);
  h->addWidget(row.insert);
  if (auto label = model_.row_label(k)) {
    row.label = new QLabel(QString::number(*label), line);
    h->addWidget(row.label);
  }
  h->addStretch(1);
  // The row's number is looked up at the time of the click: insertions move texts, not rows.
  connect(row.box, &QLineEdit::textEdited, this,
          [this, k](const QString& text) { model_.set_row(k, card_bytes(text)); });
  // The text is shown again from the model whatever its answer to the click, so the window needs
  // no knowledge of what the model changed or refused.
  connect(row.clear, &QPushButton::clicked, this, [this, k] {
    model_.clear(k, prompts_);
    show_model();
  });
  connect(row.insert, &QPushButton::clicked, this, [this, k] {
    model_.insert(k, prompts_);
    show_model();
  });
  // Inserting at k - 1 keeps a late row above the stretch that ends the layout; appending would
  // put it below.
  panel_layout_->insertWidget(k - 1, line);
  rows_.push_back(row);
}

void HeaderEditWidget::show_model() {
  while (static_cast<int>(rows_.size()) < model_.row_count()) add_row();
  for (int k = 1; k <= model_.row_count(); ++k) {
    const QString text = QString::fromLatin1(model_.row(k).data(), static_cast<qsizetype>(model_.row(k).size()));
    // Skipping equal texts leaves the cursor and undo history of unchanged rows alone.
    if (row_box(k)->text() == text) continue;
    // setText does not emit textEdited, so refreshing a box never writes back to the model.
    row_box(k)->setText(text);
    row_box(k)->setCursorPosition(0);  // a card's keyword, not its trailing blanks, in view
  }
  status_->showMessage(QString::number(model_.row_count()) + " rows");
}

void HeaderEditWidget::apply_font(const QFont& font) {
  // Kept for rows that add_row creates later and as the starting font of the next font dialog.
  row_font_ = font;
  for (const Row& row : rows_) row.box->setFont(font);  // the layout is not recomputed
}

void HeaderEditWidget::choose_font() {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, row_font_, this, "Font");
  // A cancelled dialog still returns a font, so only the flag tells whether one was chosen.
  if (ok) apply_font(font);
}

void HeaderEditWidget::reject() {
  // The qualified call reaches the base class; a plain reject() would call this method again
  // without end.
  if (model_.query_close(prompts_)) QDialog::reject();
}

}  // namespace telk::platform
