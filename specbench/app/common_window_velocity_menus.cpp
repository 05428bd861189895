/*
 * Connects two menu actions of a Common window to their radial velocity tools. Each handler first
 * asks the command's own check whether it may start, then opens its window and redraws the plot
 * when that window ends. The template builder stays open beside the plot and owns its logic, while
 * the CCF dialog blocks and works on objects local to the handler.
 */
#include "specbench/app/common_window_velocity_menus.hpp"

#include <memory>

#include <QAction>
#include <QPushButton>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/help_file.hpp"
#include "specbench/velocity/classic_ccf.hpp"
#include "specbench/velocity/rv_template_builder.hpp"
#include "specbench/velocity/widgets/classic_ccf_window.hpp"
#include "specbench/velocity/widgets/velocity_tool_widgets.hpp"

namespace telk::specbench {

namespace {

// The builder and its window live together until the window closes.
class TemplateBuilderWindow : public RvTemplateWidget {
 public:
  // The base is built before the member, so it takes its reference while the parameter still owns
  // the builder. Moving the pointer afterwards does not move the object, and the reference stays
  // good.
  TemplateBuilderWindow(std::unique_ptr<RvTemplateBuilder> logic, QWidget* parent)
      : RvTemplateWidget(*logic, parent), logic_(std::move(logic)) {}
  RvTemplateBuilder& builder() { return *logic_; }

 private:
  std::unique_ptr<RvTemplateBuilder> logic_;
};

}  // namespace

void ConnectRvTemplateMenu(CommonWindowWidget& widget, CommonWindowHost& host) {
  QAction* item = widget.action("menuMakeRVtemplate");
  if (!item) return;
  CommonWindowWidget* self = &widget;
  QObject::connect(item, &QAction::triggered, self, [self, &host] {
    if (!self->logic().menu_make_rv_template()) return;
    host.records().CurrentWindowNumber = self->slot();
    auto logic = std::make_unique<RvTemplateBuilder>(self->logic().record(), host.settings(), host.ini,
                                                     host.dialogs(), platform::program_dir(), platform::start_program);
    logic->load();
    auto* window = new TemplateBuilderWindow(std::move(logic), self);
    window->setObjectName("frmRVtemplate");
    window->setAttribute(Qt::WA_DeleteOnClose);
    // A created template is drawn at once.
    if (QPushButton* create = window->button("Create"))
      QObject::connect(create, &QPushButton::clicked, self, [self] { self->replot(); });
    // QDialog emits finished before the delete-on-close takes effect, so the window and its
    // builder can still be used here. With self as context, the connection ends if the Common
    // window goes first.
    QObject::connect(window, &QDialog::finished, self, [self, window] {
      window->builder().close();  // the close box ends the mode as "Close" does
      self->logic().end_rv_template();
      self->replot();
    });
    window->show_state();
    window->show();
    self->replot();
  });
}

void ConnectClassicCcfMenu(CommonWindowWidget& widget, CommonWindowHost& host) {
  QAction* item = widget.action("menuProcessingCalculateCCF");
  if (!item) return;
  item->setVisible(host.edition == Edition::Classic);
  CommonWindowWidget* self = &widget;
  QObject::connect(item, &QAction::triggered, self, [self, &host] {
    CommonWindowRecord& w = self->logic().record();
    if (!CalculateCcfCommand(w, host.dialogs())) return;
    // Logic and dialog can be locals because exec() returns only after the dialog has closed.
    ClassicCcfWindow logic(w, host.ini, host.dialogs(), host.last_ccf_shift);
    auto help = [&host] {
      OpenHelp(HelpFilePath(platform::program_dir(), host.edition), kCcfHelpContext, host.dialogs(),
               platform::start_program);
    };
    ClassicCcfDialog dialog(logic, help, [self] { self->replot(); }, self->window());
    // The busy pointer is optional, hence the null test before each write.
    if (host.modal_busy) *host.modal_busy = true;
    dialog.exec();
    if (host.modal_busy) *host.modal_busy = false;
    self->replot();
    self->setFocus();
  });
}

void AttachClassicCcfServices(CommonWindowHost& commons, ProgramState& state) {
  // The address is stored, not the value, so the program state must outlive the host. The CCF
  // handler reads this pointer when the item is triggered.
  commons.last_ccf_shift = &state.LastCcfVelocity;
}

}  // namespace telk::specbench
