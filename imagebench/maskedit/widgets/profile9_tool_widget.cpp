/*
 * Keeps the nine-line profile controls in a small fixed-size window and passes their clicks to a
 * Profile9Tool, which the window owns from open to unload. The logic holds the aperture text and
 * the marks label; refresh copies both into the widgets after each click. The widgets outlive the
 * logic, so the slots and refresh do nothing while logic_ is null.
 */
#include "imagebench/maskedit/widgets/profile9_tool_widget.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/gui/canvas.hpp"

namespace telk::maskedit {

Profile9ToolWidget::Profile9ToolWidget(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("MaskProfile9Tool");
  setFixedSize(1335 / platform::kTwipsPerPixel, 1590 / platform::kTwipsPerPixel);
  auto* g = new QGridLayout(this);
  g->setContentsMargins(2, 2, 2, 2);
  app_ = new QPushButton("App");
  app_->setToolTip("Approach");
  clear_ = new QPushButton("C");
  clear_->setToolTip("Clear Marks");
  text1_ = new QLineEdit("99");
  text1_->setToolTip("Aperture (Pixs)");
  label2_ = new QLabel;
  g->addWidget(app_, 0, 0);
  g->addWidget(clear_, 0, 1);
  g->addWidget(text1_, 1, 0);
  g->addWidget(new QLabel("aperture"), 1, 1);
  g->addWidget(label2_, 2, 0, 1, 2);
  connect(app_, &QPushButton::clicked, this, [this] {
    if (!logic_) return;
    // The typed aperture reaches the logic here; refresh then replaces it with the value the logic
    // settled on.
    logic_->aperture_text() = text1_->text().toStdString();
    logic_->click_app();
    refresh();
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    if (!logic_) return;
    logic_->click_clear();
    refresh();
  });
}

Profile9ToolWidget::~Profile9ToolWidget() = default;

void Profile9ToolWidget::open(std::unique_ptr<Profile9Tool> logic, int status_bar_height) {
  logic_ = std::move(logic);
  logic_->load();
  setWindowTitle("profile9");
  if (QWidget* o = parentWidget()) {
    const QRect m = o->frameGeometry();
    // Raised by the status bar height so that the owner's status bar stays uncovered.
    move(m.x() + m.width() - width(), m.y() + m.height() - height() - status_bar_height);
  }
  refresh();
  show();
}

void Profile9ToolWidget::unload() {
  logic_.reset();
  hide();
}

void Profile9ToolWidget::set_marks_label(const std::string& text) {
  // The logic must hold the text too, or the next refresh would bring back the old label.
  if (logic_) logic_->set_marks_label(text);
  label2_->setText(QString::fromStdString(text));
}

void Profile9ToolWidget::refresh() {
  if (!logic_) return;
  text1_->setText(QString::fromStdString(logic_->aperture_text()));
  label2_->setText(QString::fromStdString(logic_->marks_label()));
}

}  // namespace telk::maskedit
