/*
 * Supplies the spectrum windows with their continuum, smoothing and Approach services. The
 * callbacks that need state share one object, which keeps per-slot data between calls and lives as
 * long as a callback holds it. Commands arrive with a slot number or an item name, work on the
 * slot's record and then refresh its window. Windows are looked up by slot when a callback runs,
 * not kept as pointers, since a callback can run long after it was made. The automatic continuum
 * tool is opened by one service and torn down by another, which the mode logic calls when the tool
 * ends.
 */
#include "specbench/app/continuum_smoothing_services.hpp"

#include <map>
#include <memory>

#include <QMdiArea>
#include <QMdiSubWindow>

#include "platform/gui/dialogs.hpp"
#include "platform/gui/widgets/qt_clipboard.hpp"
#include "specbench/backend/continuum_normalization.hpp"
#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/backend/telluric_division.hpp"
#include "specbench/files/cut_edges.hpp"
#include "specbench/window/approach_command.hpp"
#include "specbench/processing/continuum_commands.hpp"
#include "specbench/processing/continuum_marks_tools.hpp"
#include "specbench/processing/dispersion_curve.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "specbench/processing/smoothing_commands.hpp"
#include "specbench/processing/widgets/auto_continuum_window.hpp"
#include "specbench/processing/widgets/dispersion_tool_windows.hpp"
#include "specbench/processing/widgets/dispersion_graph_window.hpp"
#include "specbench/processing/widgets/savgol_window.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/app/spectrum_window_widget.hpp"

namespace telk::specbench {

namespace {

// Clears the saved flag of the current order. The list may be shorter than the order number, so it
// grows first: with 3 flags and order 5 it is resized to 6, the new entries being 0. CurrentOrder
// must not be negative.
void mark_changed(SpectrumRecord& r) {
  if (r.SavedFlags.size() <= static_cast<std::size_t>(r.CurrentOrder)) r.SavedFlags.resize(r.CurrentOrder + 1, 0);
  r.SavedFlags[static_cast<std::size_t>(r.CurrentOrder)] = 0;
}

// What the commands keep between calls: the marks memory of all windows, and per window its Approach, its
// PolyLine window, its smoothing macro and the knot count its spline approach asked last.
struct Joined {
  TelkFitsMainWindow& main;
  SpectrumSlots& records;
  ProgramState& state;
  SpectrumSettings& settings;
  platform::Dialogs& dialogs;
  std::filesystem::path ini;
  MarksMemory memory;
  // Held by pointer so that a host keeps its address while other slots are added. Its callbacks
  // may be used after the service call that started the Approach has returned.
  std::map<int16_t, std::unique_ptr<ApproachHost>> approach;
  struct Conti {
    std::unique_ptr<AutoContinuumWindow> logic;
    std::unique_ptr<AutoContinuumWidget> widget;
  };
  std::map<int16_t, Conti> conti;
  std::map<int16_t, SmoothingMacroRun> macros;
  std::map<int16_t, int32_t> knots;

  // Gives null when the slot has no window; callers that use the result directly test for it.
  SpectrumWindowWidget* window(int16_t slot) const { return main.spectrum_window(slot); }

  void repaint(int16_t slot) const {
    if (SpectrumWindowWidget* w = window(slot)) {
      w->repaint_plot();
      w->show_mode_state();
    }
  }

  // Creates the slot's host once but fills in its fields again on each call. Several of them point
  // into the window's logic, and a slot can get another window later; keeping the old pointers
  // would leave them dangling.
  ApproachHost& approach_host(int16_t slot, SpectrumWindowWidget& w) {
    auto& h = approach[slot];
    if (!h) h = std::make_unique<ApproachHost>();
    SpectrumWindow& logic = w.logic();
    h->records = &records;
    h->slot = slot;
    h->dialogs = &dialogs;
    h->work = &logic.modes().work();
    h->continuum_curve = &logic.continuum_curve;
    h->memory = &memory;
    h->dcm_file = logic.side_files().dcm;
    // Returns false when the window is gone, so the procedure learns that nothing was asked.
    h->ask = [this, slot](const std::string& left, const std::string& right,
                          std::function<void(const std::string&)> resume) {
      SpectrumWindowWidget* win = window(slot);
      if (!win) return false;
      // SilentMode answers the save and dispersion questions; "divide" and "apply" are always asked.
      const bool always = left == "divide" || left == "apply";
      const bool silent = settings.SilentMode;
      // The setting is lowered only around wait_question and then put back from the copy. With
      // SilentMode on, "divide" is asked with the setting false, and it is true again before this
      // callback returns.
      if (always) settings.SilentMode = false;
      const bool asked = win->logic().modes().wait_question(left, right, std::move(resume));
      settings.SilentMode = silent;
      win->show_mode_state();
      return asked;
    };
    h->close_mode = [this, slot] {
      if (SpectrumWindowWidget* win = window(slot)) {
        win->logic().modes().finish_procedure();
        win->show_mode_state();
      }
    };
    h->replot = h->show_curve = [this, slot] { repaint(slot); };
    h->automatic_y_scale = [this, slot] {
      if (SpectrumWindowWidget* win = window(slot)) win->logic().fixed_y_range = false;
    };
    // The degree is passed on by reference, so a change made during the fit reaches the caller.
    // The graph host gets a callback that raises and lowers the program's busy flag, and fit
    // messages go to the common dialogs.
    h->fit_dispersion = [this, slot](int16_t order, int32_t n, std::span<const float> x, std::span<const float> y,
                                     int16_t& degree) {
      const fits::MessageSink show = [this](std::string_view t) { dialogs.message(std::string(t)); };
      DispersionGraphHost graph = DispersionGraphWindowHost(window(slot), [this](bool busy) {
        state.ModalBusyFlag = busy;
      });
      graph.line_width = settings.LineWidth;
      return FitOrderDispersionCurve(records, slot, order, n, x, y, degree, false, settings.LSQsigmas, show, graph);
    };
    h->measure_by_hand = [this, slot](int32_t first, int32_t last) {
      // The spline profile becomes the window's hand profile, measured and bisected by the lines commands.
      SpectrumWindowWidget* win = window(slot);
      if (!win) return;
      SpectrumActions& a = win->logic().input().actions;
      // The action may not be set, and calling an empty one would fail, so it is tested first.
      if (a.apply_hand_profile) a.apply_hand_profile(win->logic().continuum_curve, first, last);
    };
    return *h;
  }

  // Runs one Curve menu item by its name. The slot needs both a window and a record in use,
  // otherwise nothing happens. The marks tools are tried inside the chain: marks_tool does its
  // work as part of the condition, and true ends the search, which is why that branch has an empty
  // body. An unknown name falls through without effect.
  void curve_item(int16_t slot, const std::string& item) {
    SpectrumWindowWidget* w = window(slot);
    if (!w || !records.in_use(slot)) return;
    SpectrumWindow& logic = w->logic();
    SpectrumRecord& r = records.record(slot);
    if (item == "UseContinuum" || item == "UseContinuumAll") {
      ContinuumUse use{&dialogs, logic.context().progress, settings.SilentMode,
                       [this, slot](const std::vector<float>&) { repaint(slot); }};
      std::vector<float>& curve = logic.continuum_curve;
      UseContinuum(r, item == "UseContinuumAll", use, curve);
      repaint(slot);
    } else if (item == "UseContinuumAllWindows") {
      std::vector<int16_t> divided;
      UseContinuumAllWindows(records, dialogs, settings.SilentMode, divided);
      // The curve shrinks to a single zero before the loop, so this window's repaint no longer
      // finds the old one. Slots count from 1 up to and including slot_count().
      logic.continuum_curve.assign(1, 0.0f);
      for (int16_t s = 1; s <= records.slot_count(); ++s) {
        if (records.in_use(s)) repaint(s);
      }
    } else if (item == "SetDivided" || item == "SetDividedAll") {
      SetDivided(r, item == "SetDividedAll", logic.context().progress);
      repaint(slot);
    } else if (marks_tool(w, slot, r, item)) {
    } else if (item == "ContInitialize") {
      // Setting the count to zero is enough to drop the marks; the coordinate lists keep their old
      // contents.
      logic.modes().work().cont_count = 0;
      repaint(slot);
    } else if (item == "ConvGauss") {
      // Repaints only when the command reports that it was carried out, so a refused one leaves
      // the plot as it is.
      if (ConvolveWithGaussCommand(r, dialogs, settings.SilentMode, w->seen_part_only())) repaint(slot);
    } else if (item == "Smooth3" || item == "Smooth7") {
      SmoothByPointsCommand(r, dialogs, item == "Smooth3" ? 3 : 7);
      repaint(slot);
    } else if (item == "SmoothFourier") {
      std::vector<double> drawn;
      if (FourierSmoothingCommand(r, dialogs, ini, drawn)) repaint(slot);
    } else if (item == "SmoothMedian" || item == "SmoothSpline") {
      std::vector<double> curve;
      // knots[slot] creates a zero entry on the slot's first spline approach; later calls find the
      // count kept from the one before.
      const bool done = item == "SmoothMedian" ? MedianSmoothingCommand(r, dialogs, ini, curve)
                                               : SplineApproachCommand(r, dialogs, curve, knots[slot]);
      // Element 0 of the curve is not a pixel, so it is skipped: 4001 elements give a copy of
      // 4000, with pixel 1 at index 0. The size test also protects begin() + 1 on an empty curve
      // and keeps the former copy when there is nothing to draw.
      if (done && curve.size() > 1) {
        // The window's smoothed curve, which F9 draws again (pixel p at p - 1).
        logic.input().state().pre_spike_copy.assign(curve.begin() + 1, curve.end());
      }
      if (done) repaint(slot);
    } else if (item == "SmoothSavGol") {
      // exec() goes on handling events while the dialog is open; the flag tells the rest of the
      // program that a modal window is up. It must be cleared on the way out, before the repaint.
      state.ModalBusyFlag = true;
      SavGolWindow savgol(records, slot, dialogs, ini);
      SavGolWidget dialog(savgol, w);
      dialog.exec();
      state.ModalBusyFlag = false;
      repaint(slot);
    } else if (item == "menuCurveBadPixelsAutoCut") {
      // telk20t's "Bad pixels > Auto": the smoothing window as the cut of noisy edges. Its cuts are order-edge
      // cuts like F4/F5, so "Write Cutted edges info" records them too, and "Cut edges..." can replay them.
      state.ModalBusyFlag = true;
      // The logic object is declared before the dialog that refers to it and is needed after
      // exec() as well, because the cuts are read from it below.
      SavGolWindow savgol(records, slot, dialogs, ini);
      SavGolWidget dialog(savgol, w, true);
      dialog.exec();
      state.ModalBusyFlag = false;
      // Recording needs both the Classic edition and the setting. A failed write only shows its
      // message: the cuts stay in the spectrum, and the repaint and focus steps still follow.
      if (settings.edition == Edition::Classic && settings.SaveCuttedEdges) {
        if (Result written = RecordCutEdges(savgol.last_cuts(), r.FilePath); !written) dialogs.message(written.message());
      }
      repaint(slot);
      if (QWidget* v = w->plot_view()) v->setFocus();
    }
  }

  // The continuum marks tools of the Curve menu and the continuum popup; false for another item.
  bool marks_tool(SpectrumWindowWidget* w, int16_t slot, SpectrumRecord& r, const std::string& item) {
    SpectrumWindow& logic = w->logic();
    ModeWorkState& work = logic.modes().work();
    // Hands out a copy of the window's marks. The tools below edit that copy, and take_marks
    // writes it back with a repaint, so a command that returns false leaves the window's marks
    // untouched.
    auto window_marks = [&work] {
      MarksList marks;
      marks.count = work.cont_count;
      marks.x = work.cont_x;
      marks.y = work.cont_y;
      return marks;
    };
    auto take_marks = [&work, this, slot](const MarksList& marks) {
      work.cont_count = marks.count;
      work.cont_x = marks.x;
      work.cont_y = marks.y;
      repaint(slot);
    };
    if (item == "menuCurveContinuumMakeFromREFSPEC" || item == "menuCurveContinuumMakeFromREFSPECALL") {
      const bool all = item == "menuCurveContinuumMakeFromREFSPECALL";
      if (all) state.ModalBusyFlag = true;
      ContinuumFromRefspec(records, slot, dialogs, state.Refspec, all, logic.context().progress);
      state.ModalBusyFlag = false;
    } else if (item == "menuCurveContinuumInfo") {
      // Returns true although nothing was shown: the item was recognised, and false would send
      // curve_item on to look for another match.
      if (!ContinuumMarksAvailable(r, dialogs)) return true;
      const ContInfo info = MakeContInfo(r, false);
      // Starts at the current order and is passed to the picker, which can replace it. The status
      // panel and the plot change only if GoToChosenOrder returns a text.
      int32_t chosen = r.CurrentOrder;
      ContInfoWidget picker(info, chosen, &main);
      picker.setObjectName("frmContInfo");
      state.ModalBusyFlag = true;
      picker.exec();
      state.ModalBusyFlag = false;
      if (const std::optional<std::string> panel = GoToChosenOrder(r, chosen)) {
        main.set_panel_text(3, *panel);
        repaint(slot);
      }
    } else if (item == "mnuPopupContGenerateContLevel") {
      MarksList marks = window_marks();
      if (GenerateContLevelMarks(r, dialogs, settings.GenerateContmarks, marks)) take_marks(marks);
    } else if (item == "mnuPopupContGenerateSynth") {
      MarksList marks = window_marks();
      GenerateSynthMarksToMemory(r, dialogs, memory, marks);
      take_marks(marks);
    } else if (item == "mnuPopupContPutMarks") {
      MarksList marks = window_marks();
      // The memory is one object for all windows, so marks stored while working in one slot can be
      // put into another.
      PutMarksFromMemory(r, dialogs, memory, marks);
      take_marks(marks);
    } else if (item == "mnuPopupContCopyContinuum") {
      platform::QtClipboard clipboard;
      CopyContinuumToClipboard(r, logic.continuum_curve, settings.ExtendedClipboard, clipboard, dialogs);
    } else {
      return false;
    }
    return true;
  }

  // Advances a macro by one word per call. The run is kept in the map between calls and created by
  // the first word for its slot. An error is shown but does not by itself stop the run; running()
  // decides that.
  void smoothing_macro(SpectrumRecord& r, int16_t slot, const std::string& word) {
    SmoothingMacroRun& run = macros[slot];
    const Result done = run.poll(r, word, dialogs);
    if (!done) dialogs.message(done.message());
    if (!run.running()) {
      // Erasing destroys the object that run refers to, so the function must return at once. The
      // next word for this slot then starts a fresh run.
      macros.erase(slot);
      return;
    }
    SpectrumWindowWidget* w = window(slot);
    if (!w) return;
    const SmoothingMacro& m = run.macro();
    // The casts drop the fraction of the view limits: 10.7 becomes pixel 10. The panels are drawn
    // on the window's canvas first, and update() then asks Qt to show them.
    int32_t x1 = static_cast<int32_t>(r.ViewFirstPixel), x2 = static_cast<int32_t>(r.ViewLastPixel);
    PlotDivisionPanels(r, &w->canvas(), r.PixelCount, x1, x2, m.spectrum(), m.quotient(), m.curve());
    if (QWidget* v = w->plot_view()) v->update();
  }

  void show_conti(int16_t slot) {
    SpectrumWindowWidget* w = window(slot);
    if (!w) return;
    Conti& c = conti[slot];
    c.logic = std::make_unique<AutoContinuumWindow>(records, slot, dialogs, ini);
    // Finds the window again by slot instead of keeping w. end_tool removes this tool's map entry,
    // so the lines after it use only win. The delayed deletion of the widget keeps this callback
    // and its captures alive until they are done.
    auto end = [this, slot] {
      if (SpectrumWindowWidget* win = window(slot)) {
        win->logic().modes().end_tool("CONTI");  // unloads this window through unload_conti_tool
        win->repaint_plot();
        win->show_mode_state();
      }
    };
    // A slot can be in use without having a window, so both are tested.
    auto repaint_all = [this] {
      for (int16_t s = 1; s <= records.slot_count(); ++s) {
        if (records.in_use(s) && window(s)) window(s)->repaint_plot();
      }
    };
    c.widget = std::make_unique<AutoContinuumWidget>(*c.logic, [this, slot] { repaint(slot); }, end, repaint_all, &main);
    c.widget->show();
  }

  // A slot without an entry is ignored, so a repeated call does no harm. release() takes the
  // widget away from the map entry; otherwise erasing the entry would delete it immediately.
  void unload_conti(int16_t slot) {
    auto it = conti.find(slot);
    if (it == conti.end()) return;
    // The widget may be the sender of the click that ends it: delete it once the event is done.
    if (it->second.widget) it->second.widget.release()->deleteLater();
    conti.erase(it);
  }
};

}  // namespace

void AttachContinuumSmoothingServices(TelkFitsMainWindow& main, SpectrumSlots& records, ProgramState& state,
                                      SpectrumSettings& settings, platform::Dialogs& dialogs,
                                      std::filesystem::path ini) {
  // The values follow the order of the members of Joined, and the five empty braces start the
  // memory and the four maps. Only the ini path is owned; main, records, state, settings and
  // dialogs are references and must outlive the services.
  auto j = std::make_shared<Joined>(Joined{main, records, state, settings, dialogs, std::move(ini), {}, {}, {}, {}, {}});
  WindowServices& s = main.services();
  // The saved flag is cleared only if the smoothing reports success, so a refused range does not
  // make the order count as changed.
  s.smooth_three = [](SpectrumRecord& r, int32_t from, int32_t to) {
    if (SmoothOrderThreePoints(r, from, to)) mark_changed(r);
  };
  s.smooth_seven = [](SpectrumRecord& r, int32_t from, int32_t to) {
    if (SmoothOrderSevenPoints(r, from, to)) mark_changed(r);
  };
  s.read_continuum_marks = [j](SpectrumRecord& r, int16_t slot) {
    SpectrumWindowWidget* w = j->window(slot);
    // The marks path is derived from the spectrum's path only while it is empty, so a path already
    // set is kept. The count is returned even if the slot has no window to take the marks.
    if (r.CcmPath.empty()) r.CcmPath = ContinuumMarksPath(r.FilePath);
    const MarksList m = ReadOrderMarks(r.CcmPath, r.OrderCount, r.CurrentOrder);
    if (w) {
      ModeWorkState& work = w->logic().modes().work();
      work.cont_count = m.count;
      work.cont_x = m.x;
      work.cont_y = m.y;
    }
    return static_cast<int>(m.count);
  };
  s.approach = [j](int16_t slot) {
    SpectrumWindowWidget* w = j->window(slot);
    // While a question is open, a second call is ignored; it would otherwise refill the host that
    // the waiting procedure is using.
    if (!w || w->logic().modes().waiting()) return;
    RunApproach(j->approach_host(slot, *w));
    w->show_mode_state();
  };
  s.curve_item = [j](int16_t slot, const std::string& item) { j->curve_item(slot, item); };
  s.smoothing_macro = [j](SpectrumRecord& r, int16_t slot, const std::string& word) { j->smoothing_macro(r, slot, word); };
  s.show_conti_tool = [j](int16_t slot) { j->show_conti(slot); };
  s.unload_conti_tool = [j](int16_t slot) { j->unload_conti(slot); };
}

}  // namespace telk::specbench
