/*
 * Builds a modal dialog with two columns of radio buttons and runs it to ask for a step in X and a
 * step in Y. AskImageStep seeds a logic object with the current steps, the constructor checks the
 * buttons that object reports, and each click goes straight back into it. OK and Cancel only end
 * the modal loop; the chosen steps are then read from the logic object, not from the buttons.
 */
#include "imagebench/shell/widgets/set_image_step_widget.hpp"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace telk::imagebench {

SetImageStepWidget::SetImageStepWidget(SetImageStepDialog& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setObjectName("SetImageStep");
  setWindowTitle("Set Image Step");
  // A fixed dialog border without minimise, maximise or control box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);

  auto* frames = new QHBoxLayout;
  const auto build = [&](const char* caption, const char* name, std::array<QRadioButton*, kMaxDisplayStep>& buttons,
                         std::optional<int> checked, bool is_x) {
    auto* box = new QGroupBox(caption, this);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (int i = 1; i <= kMaxDisplayStep; ++i) {
      auto* b = new QRadioButton(QString::number(i), box);
      b->setObjectName(QString("%1_%2").arg(is_x ? "Option1" : "Option2").arg(i));
      // An empty optional leaves the whole column unchecked. setChecked does not emit clicked, so
      // the preset never calls back into the logic.
      b->setChecked(checked && *checked == i);
      group->addButton(b, i);
      column->addWidget(b);
      buttons[static_cast<std::size_t>(i - 1)] = b;
      // i and is_x are captured by value because the slot runs after the loop and build have
      // ended.
      connect(b, &QRadioButton::clicked, this, [this, i, is_x] {
        if (is_x) logic_.check_x(i);
        else logic_.check_y(i);
      });
    }
    frames->addWidget(box);
  };
  build("X", "Frame1", x_, logic_.checked_x(), true);
  build("Y", "Frame2", y_, logic_.checked_y(), false);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("Command1");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("Command2");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch();
  frames->addLayout(buttons);
  setLayout(frames);
}

std::optional<std::array<double, 2>> AskImageStep(QWidget* parent, double step_x, double step_y) {
  SetImageStepDialog logic(step_x, step_y);
  // The widget keeps a reference to logic, so logic is declared first and destroyed last.
  SetImageStepWidget w(logic, parent);
  if (w.exec() != QDialog::Accepted) return std::nullopt;
  return logic.ok(step_x, step_y);
}

}  // namespace telk::imagebench
