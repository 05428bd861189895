/*
 * Shows a report as fixed-width text and lets the user swap it for a drawn help picture. The
 * constructor lays the text box and the picture on the same rectangle with the picture hidden;
 * toggle_help then keeps one of the two shown and the button's caption in step. ShowStatDataWindow
 * blocks in exec until the dialog ends.
 */
#include "imagebench/shell/widgets/stat_data_widget.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>

#include "imagebench/image/statistics_help.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::imagebench {

namespace {

// Adding half a pixel before the integer division rounds a non-negative length to the nearest
// pixel instead of down.
constexpr int px(int twips) { return (twips + platform::kTwipsPerPixel / 2) / platform::kTwipsPerPixel; }

// The help picture is drawn once per run of the program.
const QPixmap& help_pixmap() {
  // Built on the first call, not at program start, because a QPixmap needs the GUI application
  // object to exist.
  static const QPixmap pixmap = [] {
    platform::Canvas c;
    DrawStatisticsHelp(c);
    return QPixmap::fromImage(c.image());
  }();
  return pixmap;
}

}  // namespace

StatDataWidget::StatDataWidget(const std::string& report, QWidget* parent) : QDialog(parent) {
  setObjectName("frmStatData");
  setWindowTitle("Statistical data");
  // No control box: the window closes only through "ok".
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  setFixedSize(px(7380), px(3765));

  text_ = new QTextEdit(this);
  text_->setObjectName("Text1");
  text_->setGeometry(px(60), px(60), px(7245), px(3225));
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setLineWrapMode(QTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The report's lines end in CR LF; the text box breaks lines at LF alone.
  text_->setPlainText(QString::fromStdString(report).replace("\r\n", "\n"));

  picture_ = new QLabel(this);
  picture_->setObjectName("Picture1");
  picture_->setGeometry(px(60), px(60), px(7245), px(3225));
  picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  picture_->setPixmap(help_pixmap());
  picture_->hide();

  const int buttons_top = px(60) + px(3225) + 2;
  // height() is the value fixed above, so setFixedSize has to come before this line.
  const int button_height = height() - buttons_top - 2;
  ok_ = new QPushButton("ok", this);
  ok_->setObjectName("Command1");
  ok_->setGeometry(px(60), buttons_top, px(7245) / 2 - 2, button_height);
  help_ = new QPushButton("show help", this);
  help_->setObjectName("Command2");
  // The left button ends 2 pixels before the middle and this one starts 2 pixels after it, which
  // leaves a gap of 4.
  help_->setGeometry(px(60) + px(7245) / 2 + 2, buttons_top, px(7245) / 2 - 2, button_height);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(help_, &QPushButton::clicked, this, [this] { toggle_help(); });
}

void StatDataWidget::toggle_help() {
  // isHidden tests the explicit hide flag, so the choice is right even while the window itself is
  // not on screen.
  if (picture_->isHidden()) {
    picture_->show();
    text_->hide();
    help_->setText("hide help");
  } else {
    picture_->hide();
    text_->show();
    help_->setText("show help");
  }
}

void StatDataWidget::keyPressEvent(QKeyEvent* event) {
  // Escape would close the window without "ok"; it has no other way out.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void ShowStatDataWindow(QWidget* parent, const std::string& report) {
  StatDataWidget w(report, parent);
  w.exec();
}

}  // namespace telk::imagebench
