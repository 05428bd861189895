/*
 * Builds three small windows from Qt widgets: a message box with buttons chosen by the caller, a
 * borderless wait window and an about box. The message box measures its texts in its own font,
 * passes those measures to LayOutMsgBox, and places label, buttons and check box at the rectangles
 * it gets back. Measures go out multiplied by kTwipsPerPixel and rectangles come back through px,
 * so both must use the same factor. A click stores the button's number and the check box state
 * before the dialog closes, ready to be read afterwards.
 */
#include "platform/gui/widgets/msg_box_widget.hpp"

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace telk::platform {

namespace {

// The size is passed along, so a zero byte inside the text does not end it. CR LF must become LF
// because the measuring functions split at LF, and a CR left behind would be measured with its
// line.
QString qtext(const std::string& t) {
  QString s = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

// Rounds to the nearest pixel; the division is done in double because an integer one would cut the
// fraction off. With 15 twips to a pixel, 22 gives 1 and 23 gives 2.
int px(int twips) { return static_cast<int>(std::lround(twips / static_cast<double>(kTwipsPerPixel))); }

QStyle::StandardPixmap pixmap_of(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Critical: return QStyle::SP_MessageBoxCritical;
    case MessageIcon::Question: return QStyle::SP_MessageBoxQuestion;
    case MessageIcon::Exclamation: return QStyle::SP_MessageBoxWarning;
    default: return QStyle::SP_MessageBoxInformation;
  }
}

}  // namespace

MsgBoxWidget::MsgBoxWidget(const ChoiceRequest& request, QWidget* parent) : QDialog(parent), icon_(request.icon) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(request.caption.empty() ? QApplication::applicationName() : qtext(request.caption));
  const QFontMetrics fm(font());
  MsgBoxMetrics m;
  // The widest line decides, since a text may hold several lines.
  m.text_width = [&](const std::string& t) {
    int w = 0;
    for (const QString& line : qtext(t).split('\n')) w = std::max(w, fm.horizontalAdvance(line));
    return w * kTwipsPerPixel;
  };
  m.text_height = [&](const std::string& t) {
    return static_cast<int>(qtext(t).split('\n').size()) * fm.height() * kTwipsPerPixel;
  };
  // Only the width limits the wrapping; the height of 100000 pixels is just more than a text is
  // expected to need.
  m.wrapped_height = [&](const std::string& t, int width) {
    return fm.boundingRect(QRect(0, 0, px(width), 100000), Qt::TextWordWrap, qtext(t)).height() * kTwipsPerPixel;
  };
  const QScreen* screen = QApplication::primaryScreen();
  m.screen_width = (screen ? screen->availableGeometry().width() : 1280) * kTwipsPerPixel;
  // The layout is told only whether there is an icon, not which one.
  const int icon_code = request.icon == MessageIcon::None ? 0 : 1;
  layout_ = LayOutMsgBox(request.text, request.buttons, icon_code, request.default_button, request.offer_dont_ask, m);

  label_ = new QLabel(qtext(request.text), this);
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(layout_.wrap);
  // Two pixels beyond the layout's size leave slack for the rounding in px.
  label_->setGeometry(px(layout_.label.left), px(layout_.label.top), px(layout_.label.width) + 2,
                      px(layout_.label.height) + 2);
  std::vector<std::string> captions = request.buttons;
  // The layout was computed from the request's own list, so for an empty one it must still supply
  // a rectangle for this single button.
  if (captions.empty()) captions = {"Ok"};
  for (size_t i = 0; i < captions.size(); ++i) {
    auto* b = new QPushButton(qtext(captions[i]), this);
    const TwipRect& r = layout_.buttons[i];
    b->setGeometry(px(r.left), px(r.top), px(r.width), px(r.height));
    // Push buttons in a dialog are auto-default and would take over Enter on gaining focus;
    // switched off, Enter stays with the default button set below.
    b->setAutoDefault(false);
    // The index is captured by value, so each button keeps its own number. check_ is read at the
    // click, because the check box is created only after this loop.
    connect(b, &QPushButton::clicked, this, [this, i] {
      clicked_ = static_cast<int>(i) + 1;
      dont_ask_ = check_ != nullptr && check_->isChecked();
      accept();
    });
    buttons_.push_back(b);
  }
  if (layout_.show_dont_ask) {
    check_ = new QCheckBox(QStringLiteral("Don't ask me again"), this);
    check_->setGeometry(px(layout_.dont_ask.left), px(layout_.dont_ask.top), px(layout_.dont_ask.width),
                        std::max(px(layout_.dont_ask.height), check_->sizeHint().height()));
  }
  // The default button first in the tab order and focused.
  QPushButton* def = buttons_[static_cast<size_t>(layout_.default_button - 1)];
  def->setDefault(true);
  def->setFocus();
  // The size set here excludes the window frame and is 480 twips lower than the layout's height
  // (630 off, 150 back on).
  setFixedSize(px(layout_.window_width), px(layout_.window_height - 630 + 150));
  if (request.icon == MessageIcon::Exclamation || request.icon == MessageIcon::Information ||
      request.icon == MessageIcon::Critical)
    QApplication::beep();
}

void MsgBoxWidget::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  if (icon_ == MessageIcon::None) return;
  QPainter p(this);
  // Painted straight onto the dialog at a fixed place in pixels, not at one taken from the layout.
  const QIcon icon = style()->standardIcon(pixmap_of(icon_), nullptr, this);
  p.drawPixmap(9, 10, icon.pixmap(32, 32));
}

WaitWindow::WaitWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setFixedSize(px(2415), px(1545));
  if (owner) {
    const QRect g = owner->frameGeometry();
    // Needs the fixed size set above: for a window of 161 by 103 pixels, rect().center() is (80,
    // 51), which is taken off the owner's centre.
    move(g.center() - rect().center());
  }
}

void WaitWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(192, 192, 192));
  p.setPen(QColor(0, 0, 128));
  // A one pixel pen draws the right and bottom edges one pixel outside the rectangle, so it is
  // shrunk to keep them visible.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  QFont f = font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.5);
  p.setFont(f);
  p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Please wait..."));
}

AboutBox::AboutBox(const std::string& caption, const std::string& title, const std::string& version,
                   const std::string& description, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(qtext(caption));
  auto* row = new QHBoxLayout(this);
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
  picture->setAlignment(Qt::AlignTop);
  row->addWidget(picture);
  auto* column = new QVBoxLayout();
  title_ = new QLabel(qtext(title), this);
  QFont big = title_->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.4);
  title_->setFont(big);
  version_ = new QLabel(QStringLiteral("Version ") + qtext(version), this);
  description_ = new QLabel(qtext(description), this);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  column->addWidget(title_);
  column->addWidget(version_);
  column->addWidget(description_);
  column->addStretch(1);
  column->addWidget(ok_, 0, Qt::AlignRight);
  row->addLayout(column);
  // Closing only hides the box, so its labels stay readable and whoever created it still has to
  // delete it.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

}  // namespace telk::platform
