// telk20t's own items of the spectrum window, and the items it lacks (hidden): "Create *.TXT from current *.DIS" and "Edit *.TXT file" of the
// dispersion workshop, "Cut edges..." replaying a cut-edges file, "Auto" of "Bad pixels" cutting noisy order
// edges, and "&Save as BMP" of the Window menu. Each calls
// one headless command.
#include <memory>

#include <QAction>
#include <QMenu>

#include "specbench/app/spectrum_window_widget.hpp"

#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/common_window/plot_utilities.hpp"
#include "specbench/processing/classic_window_commands.hpp"
#include "specbench/window/window_services.hpp"

namespace telk::specbench {

void SpectrumWindowWidget::build_classic_items(QMenu* dispersion, QMenu* window) {
  // telk20t has no polyline tool and no simple or CCF-chunk masks.
  for (const char* name : {"mode:CONTI", "mode:MAKESIMPLEMASK", "mode:MAKECCFMASK"}) {
    if (QAction* a = action(name)) a->setVisible(false);
  }
  auto add = [this](QMenu* m, const char* name, const char* text, std::function<void()> run) {
    QAction* a = m->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
      if (!loaded_ || !context_.dialogs) return;
      run();
      sync();
    });
    actions_[name] = a;
  };
  add(dispersion, "mnuMakeTXTfromDIS", "Create *.TXT from current *.DIS",
      [this] { CreateKnotsTextCommand(logic_->record(), logic_->side_files().dcm, *context_.dialogs); });
  add(dispersion, "mnuEditTXTfile", "Edit *.TXT file", [this] {
    EditKnotsTextCommand(logic_->record().FilePath, *context_.dialogs, [this](const std::string& path) {
      if (context_.services && context_.services->open_mask_text) context_.services->open_mask_text(logic_->my100(), path);
    });
  });
  // "Cut edges..." replays a cut-edges file here; the dialog starts in the program folder, then where the last
  // file was chosen in this window.
  if (QAction* cut = action("MenuCurveCutEdges")) {
    disconnect(cut, &QAction::triggered, nullptr, nullptr);
    cut->setEnabled(true);
    auto folder = std::make_shared<std::filesystem::path>(platform::program_dir());
    connect(cut, &QAction::triggered, this, [this, folder] {
      if (!loaded_ || !context_.dialogs) return;
      ApplyCutEdgesCommand(logic_->record(), *context_.dialogs, *folder);
      repaint_plot();
    });
  }
  // "Bad pixels > Auto": the cut of noisy order edges, run by the services' curve items beside the smoothing
  // window it opens.
  if (QAction* cut = action("MenuCurveCutEdges")) {
    const WindowServices* s = logic_->context().services;
    for (QObject* o : cut->associatedObjects()) {
      auto* bad = qobject_cast<QMenu*>(o);
      if (!bad || !s || !s->curve_item) continue;
      add(bad, "menuCurveBadPixelsAutoCut", "Auto",
          [this, s] { s->curve_item(logic_->my100(), "menuCurveBadPixelsAutoCut"); });
      break;
    }
  }
  add(window, "menuCurveSaveAsBMP", "&Save as BMP", [this] {
    repaint_plot();
    if (Result r = SavePictureAsBmp(canvas_, *context_.dialogs, "Enter BMP file name to save"); !r)
      context_.dialogs->message(r.message());
  });
}

}  // namespace telk::specbench
