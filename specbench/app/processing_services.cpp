/*
 * Joins the processing tools to the spectrum and Common windows: menu commands, cleaning tool,
 * telluric removal, mask text windows and polarimetry. One shared ProcessingState holds the tools
 * of each slot, and the installed closures capture it, so it outlives the attaching call. Menu
 * items arrive by name in command, while mode changes reach the tools through the other services.
 * Windows are looked up by slot on each use, because the user may close them between two calls. A
 * command that has to end its own mode does so through close_mode_later, after control has
 * returned to the event loop.
 */
#include "specbench/app/processing_services.hpp"

#include <map>
#include <memory>

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/backend/order_merging.hpp"
#include "specbench/common_window/ascii_datasets.hpp"
#include "specbench/common_window/common_window_settings.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/processing/cleaning_window.hpp"
#include "specbench/processing/order_edit_commands.hpp"
#include "specbench/processing/polarimetry_windows.hpp"
#include "specbench/processing/telluric_commands.hpp"
#include "specbench/processing/widgets/cleaning_window_widget.hpp"
#include "specbench/processing/widgets/polarimetry_window_widgets.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/shell/text_window.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/shell/widgets/tool_windows.hpp"
#include "specbench/window/spectrum_keys.hpp"
#include "specbench/window/spectrum_overlays.hpp"
#include "specbench/app/spectrum_window_widget.hpp"

namespace telk::specbench {
namespace {

// The widget is built on *logic, so the two belong together. The QPointer becomes null when Qt
// deletes the widget, and that is how append_text tells a closed text window from an open one.
struct TextWindow {
  std::unique_ptr<TextWindowLogic> logic;
  QPointer<TextWindowWidget> widget;
};

// The references belong to the caller and must outlive the services. The object is filled by
// position in AttachProcessingServices, so a field added or moved here needs the same change
// there.
struct ProcessingState {
  TelkFitsMainWindow& main;
  SpectrumSlots& spectra;
  ProgramState& state;
  SpectrumSettings& settings;
  platform::Dialogs& dialogs;
  std::filesystem::path ini;
  platform::Profile text_ini;
  std::map<int16_t, QPointer<CleaningWindowWidget>> clean;
  std::map<int16_t, std::unique_ptr<TelluricSession>> telluric;
  std::map<int16_t, TextWindow> text;
  PolarimetryShared polarimetry;

  SpectrumWindowWidget* window(int16_t slot) const { return main.spectrum_window(slot); }
  void repaint(int16_t slot) const {
    if (SpectrumWindowWidget* w = window(slot)) {
      w->repaint_plot();
      w->show_mode_state();
    }
  }
  // Leaves the window's mode once the running command has returned, unless that mode has ended meanwhile.
  void close_mode_later(int16_t slot) {
    // The mode's name is captured now and passed to close_mode later, which lets a mode that has
    // changed meanwhile be recognised. The zero timer fires from the event loop, once the caller
    // has unwound.
    QTimer::singleShot(0, &main, [this, slot, mode = spectra.record(slot).Mode] {
      if (SpectrumWindowWidget* w = window(slot)) {
        w->logic().modes().close_mode(mode);
        w->show_mode_state();
        w->repaint_plot();
      }
    });
  }
  // Null when the slot has no window or its window has no progress display.
  platform::Progress* progress(int16_t slot) const {
    SpectrumWindowWidget* w = window(slot);
    return w ? w->logic().context().progress : nullptr;
  }
  TelluricSession& session(int16_t slot);
  void append_text(int16_t slot, const std::string& text, bool replace = false);
  void join_mask_actions(int16_t slot);
  void command(int16_t slot, const std::string& item);
};

// Creates the slot's session on first use and returns the same one afterwards, so a plan stored by
// a menu command is still there when the mode polls the session.
TelluricSession& ProcessingState::session(int16_t slot) {
  std::unique_ptr<TelluricSession>& s = telluric[slot];
  if (s) return *s;
  s = std::make_unique<TelluricSession>();
  s->dialogs = &dialogs;
  s->choose_divisor = [this, slot] {
    SpectrumRecord& r = spectra.record(slot);
    // The record's mode and the pending slot tell open_spectra what the chosen file is for. The
    // old mode is put back whether or not a path comes back.
    const std::string mode = r.Mode;
    r.Mode = "LOADDIVISOR";
    spectra.PendingSpectrumIndex = slot;
    const std::string path = main.open_spectra("LOADDIVISOR");
    r.Mode = mode;
    return path;
  };
  s->end_mode = [this, slot] { close_mode_later(slot); };
  s->angstroms = [this, slot] {
    SpectrumWindowWidget* w = window(slot);
    // A slot without a window reports false.
    return w && w->logic().units_angstroms;
  };
  s->set_angstroms = [this, slot](bool on) {
    if (SpectrumWindowWidget* w = window(slot)) w->logic().units_angstroms = on;
  };
  return *s;
}

void ProcessingState::append_text(int16_t slot, const std::string& text, bool replace) {
  auto it = this->text.find(slot);
  // Without an open text window the text is dropped silently.
  if (it == this->text.end() || !it->second.widget) return;
  if (replace) {
    it->second.logic->set_text(text);
  } else {
    it->second.logic->append(text);
  }
  // The logic has been changed first; the widget then shows it and is brought back if it was
  // minimised.
  it->second.widget->show_logic();
  it->second.widget->showNormal();
}

// Gives the slot's spectrum window the actions that write into its mask text. Only empty actions
// are filled, so repeated calls add nothing; the closures find window and text by slot at run time
// and therefore also serve a text window opened later.
void ProcessingState::join_mask_actions(int16_t slot) {
  SpectrumWindowWidget* w = window(slot);
  if (!w) return;
  SpectrumActions& a = w->logic().input().actions;
  if (!a.show_chunks_text) {
    a.show_chunks_text = [this, slot](const std::string& t) { append_text(slot, t, true); };
  }
  if (!a.pick_list_lines) {
    a.pick_list_lines = [this, slot](double x1, double x2) {
      SpectrumWindowWidget* win = window(slot);
      if (!win) return;
      SpectrumRecord& r = spectra.record(slot);
      // The pick has two halves: this one marks the range and returns what is pending, and the
      // finishing one runs when the user answers. The pending part is copied into the callback
      // because this frame is gone by then.
      const std::optional<PickRangePending> pending = BeginPickListLinesInRange(r, &win->canvas(), x1, x2);
      if (!pending) return;
      win->logic().modes().wait_question("write", "skip", [this, slot, p = *pending](const std::string& answer) {
        const std::string block = FinishPickListLinesInRange(spectra.record(slot), p, answer);
        if (!block.empty()) append_text(slot, block);
      });
      win->show_mode_state();
    };
  }
  if (!a.simple_mask_record) {
    a.simple_mask_record = [this, slot](double lambda) {
      SpectrumWindowWidget* win = window(slot);
      if (!win) return;
      SpectrumRecord& r = spectra.record(slot);
      // Selects the list line first, since both the proposed value and the finished record are
      // based on the record's current line.
      SelectListLineNearWavelength(r, lambda);
      if (!win->logic().modes().wait_write(
              [this, slot](const std::string& answer) {
                if (answer != "YES") return;
                // Looked up again because the window may have closed during the wait; without a
                // box the list line's own wavelength is used.
                SpectrumWindowWidget* again = window(slot);
                QLineEdit* box = again ? again->write_frame()->findChild<QLineEdit*>() : nullptr;
                SpectrumRecord& rec = spectra.record(slot);
                const std::string value = box ? box->text().toStdString() : text::general_text(rec.CurrentListWavelength);
                append_text(slot, SimpleMaskListRecord(rec, value));
              },
              true)) {
        return;
      }
      win->show_mode_state();
      // The proposed value is the list line's wavelength.
      if (QLineEdit* box = win->write_frame()->findChild<QLineEdit*>()) {
        box->setText(QString::fromStdString(text::general_text(r.CurrentListWavelength, text::FloatWidth::Single)));
      }
    };
  }
}

// Runs one menu item, chosen by its name, for a slot in use. Most branches fall through to the
// repaint at the end; those that return early skip it. A name matching no branch only causes that
// repaint.
void ProcessingState::command(int16_t slot, const std::string& item) {
  if (!spectra.in_use(slot)) return;
  SpectrumRecord& r = spectra.record(slot);
  SpectrumWindowWidget* w = window(slot);
  platform::Progress* p = progress(slot);
  // Handed to the merge from file so that it can restore an order from disk by number.
  const auto reread = [this, slot](int16_t order) { return RestoreOrderFromDisk(spectra, slot, order, false, dialogs); };
  if (item == "menuCurveRemoveTeLinQUICK") {
    const QuickTelluricPlan plan = PlanQuickTelluric(r, dialogs, p);
    if (plan.kind == QuickTelluricPlan::Kind::Nothing || !w) return;
    // The plan goes into the session before the mode is entered, so that the first poll in
    // "RMTELLUR" already finds it.
    session(slot).set_quick_start(plan);
    w->logic().modes().enter("RMTELLUR");
  } else if (item == "menuInitQuickRTL") {
    InitializeQuickTelluric(r, dialogs, p);
  } else if (item == "menuDivideWholeSpectrum") {
    if (!w) return;
    session(slot).normalization = settings.NormalizationMethod;
    session(slot).request_whole_division();
    // As with the quick start, the request must be stored before the mode is entered.
    w->logic().modes().enter("RMTELLUR");
  } else if (item == "menuDivideWholeUsingREFSPEC") {
    state.ModalBusyFlag = true;
    DivideWholeByRefspec(r, state.Refspec, dialogs, p);
    state.ModalBusyFlag = false;
  } else if (item == "menuCurveDivisorInfo") {
    // The divisor table comes from another service; where that is not installed, the user gets a
    // message instead.
    if (main.services().show_divisors) {
      main.services().show_divisors(slot);
    } else {
      dialogs.message(DivisorInfoRefusal(r));
    }
  } else if (item == "menuCurveMergeOrdersActual" || item == "menuCurveMergeOrdersALLActual") {
    MergeOrdersActual(r, dialogs, item == "menuCurveMergeOrdersALLActual", p);
  } else if (item == "menuCurveMergeOrders" || item == "menuCurveMergeOrdersALL") {
    // A failed merge shows its message and still reaches the repaint below.
    if (const Result done = MergeOrdersFromFile(r, dialogs, item == "menuCurveMergeOrdersALL", reread, p); !done) {
      dialogs.message(done.message());
    }
  } else if (item == "menuLinearizeCurrent") {
    LinearizeCurrentOrder(r, dialogs, w && w->seen_part_only());
  } else if (item == "menuLinearizeAllOrders") {
    state.ModalBusyFlag = true;
    LinearizeAllOrders(r, dialogs, p);
    state.ModalBusyFlag = false;
  } else if (item == "MenuCurveCutEdges") {
    if (const std::string said = CutEdgesOfAllOrders(r, p); !said.empty()) dialogs.message(said);
    return;  // no repaint follows
  } else if (item == "MenuCurveMultConstant" || item == "MenuCurveAddConstant") {
    state.ModalBusyFlag = true;
    ApplyConstant(r, dialogs, item == "MenuCurveMultConstant", p);
    state.ModalBusyFlag = false;
  } else if (item == "menuCurveOverAll") {
    FlipAllOrders(spectra, slot, dialogs);
  } else if (item == "menuCurvePolarMeasure") {
    if (const std::string refused = MeasurementWindowRefusal(spectra); !refused.empty()) {
      dialogs.message(refused);
      return;
    }
    // This local hides the member function window() for the rest of the branch; the slot's window
    // was already fetched into w above.
    PolarimetryWindowWidget window(PolarimetryKind::Measure, spectra, polarimetry, dialogs, &main);
    state.ModalBusyFlag = true;
    window.exec();
    state.ModalBusyFlag = false;
  } else if (item == "popupLinesMaskLineWidth") {
    const MaskWidthAnswer a = LineMaskWidthFromView(r);
    // The width is stored only when accepted, while the message is shown either way.
    if (a.accepted) settings.LineMaskWidthKMS = a.width_kms;
    dialogs.message(a.message);
  }
  repaint(slot);
}

}  // namespace

void AttachProcessingServices(TelkFitsMainWindow& main, SpectrumSlots& spectra, ProgramState& state,
                              SpectrumSettings& settings, platform::Dialogs& dialogs, const std::filesystem::path& ini) {
  auto s = std::shared_ptr<ProcessingState>(new ProcessingState{main, spectra, state, settings, dialogs, ini,
                                                                platform::Profile::load(ini), {}, {}, {}, {}});
  // The Common windows' "prepare Project" items: the circular or linear polarimetry project window, modal.
  s->polarimetry.common_windows = [s] { return CommonProjectEntries(s->main.common_windows().records()); };
  main.common_windows().prepare_polarimetry_project = [s](bool linear) {
    PolarimetryWindowWidget window(linear ? PolarimetryKind::Linear : PolarimetryKind::Circular, s->spectra,
                                   s->polarimetry, s->dialogs, &s->main);
    s->state.ModalBusyFlag = true;
    window.exec();
    s->state.ModalBusyFlag = false;
  };
  WindowServices& sv = main.services();
  sv.show_clean_tool = [s](int16_t slot) {
    // A slot has at most one cleaning window: the old one is scheduled for deletion before the new
    // one takes its place.
    if (QPointer<CleaningWindowWidget>& old = s->clean[slot]) old->deleteLater();
    auto logic = std::make_shared<CleaningWindow>(s->spectra, slot, s->ini);
    logic->load();
    auto* widget = new CleaningWindowWidget(
        *logic, [s, slot] { s->repaint(slot); },
        [s, slot] {
          // Ending the tool goes through the window's mode machine, and the plot is repainted
          // after the mode state is shown.
          if (SpectrumWindowWidget* w = s->window(slot)) {
            w->logic().modes().end_tool("CLEAN");
            w->show_mode_state();
            w->repaint_plot();
          }
        },
        [s, slot](int16_t order) { return RestoreOrderFromDisk(s->spectra, slot, order, false, s->dialogs); },
        s->dialogs, &s->main);
    // The logic lives as long as its window.
    QObject::connect(widget, &QObject::destroyed, [logic] {});
    widget->setAttribute(Qt::WA_DeleteOnClose);
    s->clean[slot] = widget;
    widget->show();
  };
  sv.unload_clean_tool = [s](int16_t slot) {
    auto it = s->clean.find(slot);
    if (it == s->clean.end()) return;
    // The pointer is null if the user has already closed the tool; the entry is erased in both
    // cases.
    if (it->second) it->second->deleteLater();
    s->clean.erase(it);
  };
  sv.unload_polar_tool = [](int16_t) {
    // The polarimetry windows are modal: none is left open when a mode ends.
  };
  sv.append_mask_text = [s](int16_t slot, const std::string& text) { s->append_text(slot, text); };
  sv.mask_text_path = [s](int16_t slot) {
    auto it = s->text.find(slot);
    // Empty when the slot has no text window or its logic has not been made.
    return it != s->text.end() && it->second.logic ? it->second.logic->caption : std::string();
  };
  sv.open_mask_text = [s](int16_t slot, const std::string& path) {
    TextWindow& t = s->text[slot];
    if (t.widget) t.widget->deleteLater();
    t.logic = std::make_unique<TextWindowLogic>(s->dialogs, &s->spectra, slot);
    t.logic->caption = path;
    t.logic->edition = s->settings.edition;
    SpectrumRecord& r = s->spectra.record(slot);
    // The comparison is case-sensitive and needs at least one character before the extension:
    // "a.ccfm" has six characters and matches from position 1, while ".ccfm" alone has five and
    // does not.
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".ccfm") == 0) {
      const CcfMaskStart start = LoadCcfMask(r, path, s->dialogs);
      if (!start.proceed) {
        // The mode is closed later, not from inside this call. No widget is created, so the slot's
        // entry keeps only its logic until it is unloaded or replaced.
        s->close_mode_later(slot);
        return;
      }
      if (start.has_text) t.logic->set_text(start.text);
    } else if (platform::file_exists(path)) {
      const auto lines = ReadTextLines(path);
      std::string all;
      // Lines are joined with CR LF, the last one included: "a" and "b" become "a\r\nb\r\n". A
      // file that cannot be read gives an empty text.
      for (const std::string& l : lines.value_or(std::vector<std::string>{})) all += l + "\r\n";
      t.logic->set_text(all);
    }
    // Comes after the text is set, so that freshly loaded text does not count as an unsaved
    // change.
    t.logic->mark_saved(true);
    t.widget = new TextWindowWidget(*t.logic, s->text_ini, &s->main);
    t.widget->show_logic();
    t.widget->show();
    s->join_mask_actions(slot);
    // Showing the text window may take the focus, so the spectrum window is activated again for
    // its keys.
    if (SpectrumWindowWidget* w = s->window(slot)) w->activateWindow();
  };
  sv.unload_text_window = [s](int16_t slot) {
    auto it = s->text.find(slot);
    if (it == s->text.end()) return;
    // A refused close keeps the entry too, so the text window can still be found and appended to
    // by slot.
    if (it->second.widget && !it->second.widget->close()) return;  // the user kept the text
    if (it->second.widget) it->second.widget->deleteLater();
    s->text.erase(it);
  };
  sv.load_mask_list = [s, &sv](SpectrumRecord& r, int16_t slot, int16_t) {
    OverlayContext c;
    c.records = &s->spectra;
    c.slot = slot;
    c.dialogs = &s->dialogs;
    c.state = &s->state;
    c.settings = &s->settings;
    c.ini = s->ini;
    c.repaint = [s, slot] { s->repaint(slot); };
    // Read from the services at the time of the call, so the chooser may be attached after this
    // function has run.
    c.choose_line_list = sv.choose_line_list;  // the kind is the record's ListKindWanted
    LoadIdentificationList(c, false, false);
    // Success means that the record now names a list file, not that this call chose one.
    return !r.LineListFile.empty();
  };
  sv.telluric_removal = [s](SpectrumRecord& r, int16_t slot, const std::string& word) {
    TelluricSession& session = s->session(slot);
    // Progress and normalisation are refreshed at every poll, because the session outlives single
    // commands and the settings may have changed since.
    session.progress = s->progress(slot);
    session.normalization = s->settings.NormalizationMethod;
    session.poll(r, word);
    if (word == "EXIT") s->repaint(slot);
  };
  // The mouse does nothing in "CUTBAD": its keys are the window's own.
  sv.cut_bad_pixels = [](SpectrumRecord&, int16_t, double, double) {};
  sv.processing_command = [s](int16_t slot, const std::string& item) { s->command(slot, item); };
}

}  // namespace telk::specbench
