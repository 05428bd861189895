/*
 * Puts UTF-8 text on the system clipboard through Qt, and does nothing when Qt offers no
 * clipboard.
 */
#include "platform/gui/widgets/qt_clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace telk::platform {

void QtClipboard::set_text(const std::string& text) {
  QClipboard* c = QGuiApplication::clipboard();
  if (c == nullptr) return;
  c->clear();
  c->setText(QString::fromStdString(text));
}

}  // namespace telk::platform
