/*
 * Connects the workshop's tools and the hand-marking keys to the processing code. A key press
 * places a mark through AddHandMark; when that mark still needs a wavelength, wait_in_frame parks
 * it in the record-writer frame and FinishHandMark completes it from the callback. The fine tune
 * alternates between tune_step, which opens the exact mode on one mark, and tune_ended, which
 * stores the result and starts the next step. State that must last between key presses and waits
 * (cross, tune run, clipboard, button connections) is held in shared pointers captured by the
 * closures.
 */
#include "specbench/app/dispersion_joins.hpp"

#include <memory>
#include <vector>

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "platform/gui/dialogs.hpp"

#include "specbench/files/spectrum_record.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/processing/continuum_marks_tools.hpp"
#include "specbench/processing/global_fit.hpp"
#include "specbench/processing/hand_marks.hpp"
#include "specbench/processing/line_centre_hooks.hpp"
#include "specbench/processing/line_list_marks.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "specbench/processing/widgets/dispersion_tool_windows.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/spectrum_input.hpp"
#include "specbench/window/spectrum_window.hpp"
#include "specbench/window/window_services.hpp"

namespace telk::specbench {

void JoinDispersionWorkshopTools(DispersionWorkshop& ws, SpectrumSlots& records, SpectrumSettings& settings,
                                 std::filesystem::path dcmFile, QWidget* parent) {
  ws.convert_old_marks = [&records, dcmFile](int16_t slot) {
    std::string path = dcmFile.string();
    // Only a return of exactly 1 counts as converted.
    return ConvertOldMarksFile(path, records.record(slot).OrderCount) == 1;
  };
  ws.pick_order_by_marks = [&records, parent](int16_t slot) {
    const SpectrumRecord& r = records.record(slot);
    const ContInfo info = MakeContInfo(r, true);
    // Starts as the record's current order, which is what comes back unless the picker changes it.
    int32_t chosen = r.CurrentOrder;
    ContInfoWidget picker(info, chosen, parent);
    picker.setObjectName("frmContInfo");
    picker.exec();
    return static_cast<int16_t>(chosen);
  };
  // The pointer is copied now, so ws.dialogs must be set before this function runs; otherwise the
  // global fit entry returns without opening anything.
  platform::Dialogs* dialogs = ws.dialogs;
  ws.open_global_fit = [&records, &settings, dialogs, parent](int16_t slot, bool canFit,
                                                              const std::filesystem::path&) {
    if (!dialogs) return;
    GlobalFitWindow logic(records, slot, *dialogs, settings.ByX, settings.ByOrder);
    logic.load();
    GlobalFitWidget window(logic, records.record(slot).OrderCount, parent);
    window.setObjectName("Form1lsq");
    // Without canFit the window still opens, but can neither fit nor write.
    window.fit_button()->setEnabled(canFit);
    window.write_button()->setEnabled(canFit);
    window.exec();
  };
}

namespace {

// The frame's list controls for a waiting mark: "<", ">" and Label2 shown, the combo box hidden; restored after.
// While the mark waits, each step through the list puts the line's wavelength into Text1.
void show_list_controls(QFrame* frame, SpectrumRecord* r, const MarkPending* pending,
                        std::vector<QMetaObject::Connection>& steps) {
  if (!frame) return;
  const bool waiting = r != nullptr;
  auto* box = frame->findChild<QLineEdit*>("Text1");
  // Connections of the previous wait are dropped first; otherwise one click would run several
  // handlers, each filling the box.
  for (const QMetaObject::Connection& c : steps) QObject::disconnect(c);
  steps.clear();
  for (const char* name : {"cmdPrev", "cmdNext"}) {
    auto* b = frame->findChild<QPushButton*>(name);
    if (!b) continue;
    // The step buttons need a loaded list: with an empty LineListFile they stay hidden even while
    // the mark waits.
    b->setVisible(waiting && !r->LineListFile.empty());
    if (waiting && box) {
      // CurrentListLine is read at each click, not when the wait starts. The box is the context
      // object, so Qt drops the connection if the box is destroyed.
      steps.push_back(QObject::connect(b, &QPushButton::clicked, box, [r, box] {
        int32_t line = r->CurrentListLine;
        const ListLineShown shown = SelectListLineByIndex(*r, line, true);
        if (shown.wavelength_box) box->setText(QString::fromStdString(*shown.wavelength_box));
      }));
    }
  }
  if (auto* label = frame->findChild<QPushButton*>("Label2"); label && pending) {
    label->setText(QString::fromStdString(pending->label2));
  }
  if (auto* combo = frame->findChild<QComboBox*>("Combo1")) combo->setVisible(!waiting);
  if (box && pending) box->setText(QString::fromStdString(pending->text1));
}

// The mark waits for its wavelength in the record-writer frame; false when the window cannot wait now.
bool wait_in_frame(const DispersionKeysTarget& t, const MarkPending& pending, const MarkPlacing& placing,
                   const std::shared_ptr<CrossState>& cross, bool centre) {
  if (!t.window) return false;
  // The callback runs after this function has returned, so it works on its own copy of the target
  // instead of the caller's local one.
  const DispersionKeysTarget held = t;
  // Shared because the connections are made further down, once the wait has begun, while the
  // callback is what has to disconnect them.
  auto steps = std::make_shared<std::vector<QMetaObject::Connection>>();
  const bool waiting = t.window->modes().wait_write(
      [held, pending, placing, cross, centre, steps](const std::string&) {
        SpectrumRecord& r = held.records->record(held.slot);
        std::string text;
        // Without a frame or its Text1 box the mark is finished with an empty text.
        if (held.write_frame) {
          if (auto* box = held.write_frame->findChild<QLineEdit*>("Text1")) text = box->text().toStdString();
        }
        // A null record means that no mark waits: the step buttons are hidden and the combo box
        // comes back.
        show_list_controls(held.write_frame, nullptr, nullptr, *steps);
        const int lineWidth = held.settings->LineWidth;
        FinishHandMark(r, held.canvas, placing, *cross, pending, text, centre, lineWidth, LineCentreLocator());
        if (held.show_state) held.show_state();
        if (held.repaint) held.repaint();
      },
      true);
  // Nothing has been changed in the frame yet, so the caller is free to withdraw the mark.
  if (!waiting) return false;
  if (t.show_state) t.show_state();
  show_list_controls(t.write_frame, &t.records->record(t.slot), &pending, *steps);
  return true;
}

// The fine tune of all marks, one mark per wait of the window's (hidden) write frame.
struct FineTuneRun {
  FineTuneSession session;
  // Set by delete_tuned_mark while a mark waits, then read and cleared by tune_ended.
  bool rejected = false;
  std::string panel7;  // the main window gives no panel's text back: panel 7 is emptied at the end
  // The record's view before the tune, put back when a step cannot open the exact mode.
  double viewFirst = 0.0, viewLast = 0.0;
};

// Declared ahead because the two functions lead to each other: a step's wait ends in tune_ended,
// which starts the next step.
void tune_step(const std::shared_ptr<FineTuneRun>& run, const DispersionKeysTarget& t);

void tune_ended(const std::shared_ptr<FineTuneRun>& run, const DispersionKeysTarget& t) {
  SpectrumRecord& r = t.records->record(t.slot);
  const int16_t i = run->session.step().index;
  const CutState& cut = t.window->input().state().cut;
  // Taken before the exact mode is closed below. Without an active cut the mark's own position is
  // used, so ending the wait does not move it.
  const double centre = cut.active ? cut.e.Centre : r.MarkX[static_cast<std::size_t>(i)];
  // The exact mode ends as Esc ends it, the mark taking the centre; the session then goes on or finishes.
  if (r.Mode == "MAKEDISHANDEXACT") t.window->modes().menuClose_Click();
  // The flag is cleared for the next mark before the session moves on; left set, one rejection
  // would carry over to the following marks.
  const bool rejected = run->rejected;
  run->rejected = false;
  run->session.endMark(r, centre, rejected);
  // The next step opens from within the end of the previous one, so the closing calls below are
  // reached once, after the last mark.
  if (run->session.running()) {
    tune_step(run, t);
    return;
  }
  if (t.set_panel) t.set_panel(7, run->panel7);
  if (t.repaint) t.repaint();
  if (t.show_state) t.show_state();
}

void tune_step(const std::shared_ptr<FineTuneRun>& run, const DispersionKeysTarget& t) {
  SpectrumRecord& r = t.records->record(t.slot);
  const FineTuneSession::Step& step = run->session.step();
  // The session shows the mark's range; the window enters the exact mode itself, from its parent mode.
  r.Mode = "MAKEDISHAND";
  r.SubState.clear();
  if (t.repaint) t.repaint();
  SpectrumInput& in = t.window->input();
  // The cursor is set on the mark before the exact mode is entered, as if the user had pointed at
  // it.
  in.state().cursor_x = r.MarkX[static_cast<std::size_t>(step.index)];
  in.exact_dispersion_mode();
  // The wait is requested only if the mode really changed. Either failure leads to the same
  // clean-up, but an exact mode that did open has to be closed first.
  if (r.Mode != "MAKEDISHANDEXACT" ||
      !t.window->modes().wait_write([run, t](const std::string&) { tune_ended(run, t); }, false, false)) {
    // The mirror view did not open (the window has no velocity cut to show): the marks stay as they are.
    if (r.Mode == "MAKEDISHANDEXACT") t.window->modes().menuClose_Click();
    r.Mode = "MAKEDISHAND";
    r.SubState.clear();
    r.ViewFirstPixel = run->viewFirst;
    r.ViewLastPixel = run->viewLast;
    if (t.repaint) t.repaint();
    // A fresh session drops the remaining marks, so the end of this run is not mistaken for a tune
    // still in progress.
    run->session = FineTuneSession();
    return;
  }
  if (t.set_panel) t.set_panel(7, step.panel);
  if (t.show_state) t.show_state();
}

}  // namespace

std::function<void(QMenu*)> JoinDispersionKeys(SpectrumActions& actions, std::function<DispersionKeysTarget()> target) {
  // One cross state serves both placing keys and the callbacks of waiting marks, so it carries
  // over from one mark to the next.
  auto cross = std::make_shared<CrossState>();
  auto place = [target, cross](double x, double y, bool centre) {
    const DispersionKeysTarget t = target();
    // Slots count from 1; a target without a spectrum, dialogs or settings makes the key do
    // nothing.
    if (!t.records || !t.dialogs || !t.settings || t.slot < 1) return;
    SpectrumRecord& r = t.records->record(t.slot);
    MarkPlacing placing;
    placing.mode = r.Mode;
    placing.large_cross = t.large_cross;
    const int lineWidth = t.settings->LineWidth;
    const auto pending = AddHandMark(r, t.canvas, *t.dialogs, placing, *cross, static_cast<float>(x),
                                     static_cast<float>(y), centre, lineWidth, LineCentreLocator());
    if (pending && !wait_in_frame(t, *pending, placing, cross, centre)) {
      // No frame to wait in: the mark is withdrawn.
      if (pending->index == r.MarkCount) --r.MarkCount;
      r.SubState.clear();
    }
    if (t.repaint) t.repaint();
  };
  actions.place_dispersion_mark = [place](double x, double y) { place(x, y, false); };
  // The two integer arguments are ignored; the weighted key differs from the plain one only by the
  // centre flag.
  actions.place_weighted_dispersion_mark = [place](double x, double y, int32_t, int32_t) { place(x, y, true); };
  actions.load_line_marks = [target] {
    const DispersionKeysTarget t = target();
    if (!t.records || !t.dialogs || !t.settings || t.slot < 1) return;
    const int lineWidth = t.settings->LineWidth;
    LoadLinMarksWindow logic(*t.records, t.slot, t.ini, t.dcm.string(), *t.dialogs, lineWidth,
                             CandidateMarksTuner(lineWidth), LineCentreLocator());
    LoadLinMarksWidget window(logic, t.parent);
    window.setObjectName("FormLoadLinMarks");
    window.exec();
  };
  auto tune = std::make_shared<FineTuneRun>();
  actions.delete_tuned_mark = [tune] {
    // Nothing is removed here. The rejection is noted and handed to the session when the mark's
    // wait ends; outside a run the key has no effect.
    if (tune->session.running()) tune->rejected = true;
  };
  // Created once per join rather than per menu, so wavelengths copied from one opening of the menu
  // can be pasted from a later one.
  auto clipboard = std::make_shared<std::vector<int32_t>>();
  return [target, tune, clipboard](QMenu* menu) {
    const DispersionKeysTarget t = target();
    if (!t.records || !t.dialogs || !t.settings || !t.window || t.slot < 1) return;
    auto item = [menu](const char* name, const char* text, std::function<void()> run) {
      QAction* a = menu->addAction(text);
      a->setObjectName(name);
      // An entry without a function is still added, but disabled: a window with no approach
      // service shows Approach greyed out.
      a->setEnabled(bool(run));
      if (run) QObject::connect(a, &QAction::triggered, menu, std::move(run));
    };
    SpectrumRecord* r = &t.records->record(t.slot);
    item("menuPopupDisInit", "Initialize", [t, r] {
      InitializeHandMarks(*r);
      if (t.repaint) t.repaint();
    });
    const WindowServices* services = t.window->context().services;
    std::function<void()> approach;
    if (services && services->approach) approach = [t, services] {
      services->approach(t.slot);
      if (t.show_state) t.show_state();
    };
    item("menuPopupDisApproach", "Approach", approach);
    item("menuPopupDisFineTune", "Fine Tune for All Repers", [t, r, tune] {
      // A second run, or a run started while another mark waits in the frame, would compete for
      // the same wait of the window.
      if (tune->session.running() || t.window->modes().waiting()) return;
      tune->rejected = false;
      // Saved before the session starts, because the session narrows the view to the range of each
      // mark.
      tune->viewFirst = r->ViewFirstPixel;
      tune->viewLast = r->ViewLastPixel;
      if (!tune->session.start(*r, t.settings->LineWidth, tune->panel7)) return;
      tune_step(tune, t);
    });
    item("menuPopupDisFineTuneLineWidth", "Set Line Width (for Fine Tune)",
         [t, r] { SetFineTuneLineWidth(*t.dialogs, t.settings->LineWidth, r->PixelCount); });
    std::function<void()> autoLoad;
    if (services && services->auto_load_dispersion_marks)
      autoLoad = [t, services] { services->auto_load_dispersion_marks(t.slot); };
    item("menuPopUpDisAutoLoad", "AutoLoad from Another *.DCM", autoLoad);
    item("menuPopupCopyWavelength", "Copy Wavelength", [r, clipboard] { CopyWavelength(*r, *clipboard); });
    item("menuPopupPasteWavelength", "Paste Wavelength", [r, clipboard] { PasteWavelength(*r, *clipboard); });
  };
}

}  // namespace telk::specbench
