// The spectrum window's actions that open a dialog of their own or redraw an overlay (the corrections question of
// B in "CALCRVEXACT" before PeakFit opens, F7's synthetic spectrum drawn again), and the continuum marks tools of
// the Curve menu and the continuum popup, which the continuum services run by their item names.
#include <optional>

#include <tuple>

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>

#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/velocity/widgets/rv_scale_export_dialog.hpp"

namespace telk::specbench {

void SpectrumWindowWidget::join_window_actions() {
  SpectrumActions& actions = logic_->input().actions;
  actions.ask_velocity_correction = [this]() -> std::optional<double> {
    if (!context_.export_state) return std::nullopt;
    OrderExportState& state = *context_.export_state;
    // The question borrows the export dialog; the header the next export offers stays what it was.
    const std::string header = state.ExportHeaderText;
    AddToInRVscaleLogic logic = AddToInRVscaleLogic::corrections(logic_->record(), state);
    AddToInRVscaleDialog dialog(logic, this);
    dialog.setObjectName("FormAddToInRVscaleCorrections");
    dialog.exec();
    state.ExportHeaderText = header;
    return logic.chosen_correction();
  };
  // The record prompt's quality box: while the record holds a quality word, typing is undone; a choice from the
  // list stays.
  connect(quality_, &QComboBox::editTextChanged, this, [this](const QString& text) {
    const std::string& word = logic_->record().QualityWord;
    if (word.empty() || quality_->findText(text, Qt::MatchExactly) >= 0) return;
    const QSignalBlocker quiet(quality_);
    quality_->setEditText(QString::fromStdString(word));
  });
  actions.replot_synthetic = [this] {
    if (ReplotSyntheticSpectrum(overlay_context(), context_.settings ? context_.settings->SynShift : 0.0))
      plot_view()->update();
  };
}

namespace {

// The action of `menu` whose object name or text is `key`; null when there is none.
QAction* find_action(QMenu* menu, const QString& key) {
  for (QAction* a : menu->actions()) {
    if (a->objectName() == key || a->text() == key) return a;
  }
  return nullptr;
}

}  // namespace

QAction* SpectrumWindowWidget::continuum_tool_action(QObject* owner, const char* name, const char* text) {
  auto* a = new QAction(text, owner);
  a->setObjectName(name);
  const WindowServices* s = logic_->context().services;
  if (s && s->curve_item) {
    connect(a, &QAction::triggered, this, [this, s, key = std::string(name)] {
      s->curve_item(logic_->my100(), key);
      sync();
    });
  } else {
    a->setEnabled(false);
  }
  return a;
}

void SpectrumWindowWidget::build_continuum_tools() {
  // Curve: "Contnuum Info..." heads the continuum items; "Continuum from REFSPEC" follows "PolyLine Fit".
  QMenu* curve = menus_.at("Curve");
  QAction* info = continuum_tool_action(curve, "menuCurveContinuumInfo", "Contnuum Info...");
  curve->insertAction(action("mode:MAKECONTINUUM"), info);
  actions_["menuCurveContinuumInfo"] = info;
  auto* refspec = new QMenu("Continuum from REFSPEC", curve);
  refspec->setObjectName("menuCurveContinuumFromREFSPEC");
  for (const auto& [name, text] : {std::pair{"menuCurveContinuumMakeFromREFSPEC", "Current order"},
                                   std::pair{"menuCurveContinuumMakeFromREFSPECALL", "All Orders"}}) {
    QAction* a = continuum_tool_action(refspec, name, text);
    refspec->addAction(a);
    actions_[name] = a;
  }
  QAction* after_conti = nullptr;
  const QList<QAction*> items = curve->actions();
  for (qsizetype k = 0; k + 1 < items.size(); ++k) {
    if (items[k] == action("mode:CONTI")) after_conti = items[k + 1];
  }
  curve->insertMenu(after_conti, refspec);
}

void SpectrumWindowWidget::add_continuum_popup_items(QMenu* popup) {
  // Between the popup's own items, in the order the continuum mode offers them.
  popup->insertAction(find_action(popup, "menuPopupContGetMarks1"),
                      continuum_tool_action(popup, "mnuPopupContCopyContinuum", "Copy Continuum to ClipBoard"));
  popup->insertAction(find_action(popup, "menuPopupReplotCurve1"),
                      continuum_tool_action(popup, "mnuPopupContPutMarks", "Put Marks from Memory"));
  popup->addAction(continuum_tool_action(popup, "mnuPopupContGenerateContLevel", "Generate ContLevel marks"));
  popup->addAction(continuum_tool_action(popup, "mnuPopupContGenerateSynth", "Generate marks (SYNTH -> Memory)"));
}

void SpectrumWindowWidget::add_main_popup_items(QMenu* popup) {
  // The popup's entries of items the menus hold: each triggers the menu's item.
  popup->addSeparator();
  for (const auto& [name, menu_item, text] :
       {std::tuple{"PopupWriteOrder", "WriteOrder", "Write Current Order"},
        std::tuple{"PopupRestoreOrder", "RestoreOrder", "Restore Current Order from disc"},
        std::tuple{"PopupSpectrumInfo", "SpectrumInfo", "Some info about this stuff..."},
        std::tuple{"popupLinesMaskLineWidth", "popupLinesMaskLineWidth", "Set LinesMask Line Width (km/s)"},
        std::tuple{"menuPopupShowEWdatabase", "menuEWdatabase", "EW database"},
        std::tuple{"menuPopupEWclipboardOptions", "menuEWclipboardOptions", "EW clipboard Options"}}) {
    QAction* target = action(menu_item);
    QAction* a = popup->addAction(text);
    a->setObjectName(name);
    a->setEnabled(target && target->isEnabled());
    if (target) {
      connect(a, &QAction::triggered, this, [this, target] {
        target->trigger();
        sync();
      });
    }
  }
}

void SpectrumWindowWidget::build_window_list() {
  // "&Window" lists the main window's open children below its own items, the active one checked; a choice brings
  // that child forward.
  QMenu* window = menus_.at("Window");
  connect(window, &QMenu::aboutToShow, this, [this, window] {
    for (QAction* a : window->actions()) {
      if (a->property("windowListEntry").toBool()) {
        window->removeAction(a);
        a->deleteLater();
      }
    }
    QMdiArea* area = sub_ ? sub_->mdiArea() : nullptr;
    if (!area) return;
    QAction* separator = window->addSeparator();
    separator->setProperty("windowListEntry", true);
    int n = 0;
    for (QMdiSubWindow* child : area->subWindowList()) {
      QAction* a = window->addAction(QString("&%1 %2").arg(++n).arg(child->windowTitle()));
      a->setProperty("windowListEntry", true);
      a->setCheckable(true);
      a->setChecked(child == area->activeSubWindow());
      // A child closed between the showing of the menu and the click is gone: its entry then does nothing.
      connect(a, &QAction::triggered, this, [child = QPointer<QMdiSubWindow>(child)] {
        if (!child) return;
        QMdiArea* its_area = child->mdiArea();
        if (!its_area) return;
        if (child->isMinimized()) child->showNormal();
        its_area->setActiveSubWindow(child);
      });
    }
  });
}

}  // namespace telk::specbench
