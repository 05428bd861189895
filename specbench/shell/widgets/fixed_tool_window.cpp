/*
 * Sets the window flags, caption, modality and size constraint of a dialog that the caller still
 * creates, fills and shows.
 */
#include "specbench/shell/widgets/fixed_tool_window.hpp"

#include <QDialog>
#include <QLayout>

namespace telk::specbench {

void MakeFixedToolWindow(QDialog& dialog, const char* caption) {
  dialog.setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  dialog.setWindowTitle(caption);
  dialog.setModal(true);
  dialog.layout()->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace telk::specbench
