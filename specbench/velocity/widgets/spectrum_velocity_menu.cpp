/*
 * Ties the radial-velocity commands to one spectrum window: it fills menus, starts the commands
 * and opens the tool windows they ask for. The constructor puts its own copy of the services into
 * the context, and attach() must follow before the menus are used, since the other methods reach
 * the window through window_. Requests go to an RvCommands object made at first need, which calls
 * back through the RvHooks built here for dialogs, the line chooser and the readout. The
 * correlation result, the reference and the heliocentric state are shared through the ProgramState
 * that state() returns.
 */
#include "specbench/velocity/widgets/spectrum_velocity_menu.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include "common/number_text.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/common_window/common_window_target.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/files/edition.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/velocity/ccf_fwhm_window.hpp"
#include "specbench/velocity/wave_shifts_window.hpp"
#include "specbench/velocity/widgets/helio_window_widget.hpp"
#include "specbench/velocity/widgets/qt_url_fetcher.hpp"
#include "specbench/velocity/widgets/velocity_tool_widgets.hpp"
#include "specbench/velocity/widgets/rv_scale_export_dialog.hpp"

namespace telk::specbench {

namespace {

// A Common window as the velocity-scale export sees it: its record takes the datasets, and it is drawn again
// when the export shows it whole (the export may end after the line chooser answered).
class RedrawingCommonTarget : public CommonWindowRecordTarget {
 public:
  RedrawingCommonTarget(CommonWindowRecord& window, CommonMenus* menus, std::function<void()> redraw)
      : CommonWindowRecordTarget(window, menus), redraw_(std::move(redraw)) {}
  void ShowFull() override {
    // The record is changed first, so that the redraw shows its new range.
    CommonWindowRecordTarget::ShowFull();
    if (redraw_) redraw_();
  }

 private:
  std::function<void()> redraw_;
};

// Clamping gives a valid method for any stored number: 0 becomes 1, the mirror profile, and 7
// becomes 3, the Gaussian.
RvMethod MethodOf(int16_t checked) { return static_cast<RvMethod>(std::clamp<int16_t>(checked, 1, 3)); }

}  // namespace

// The services are copied so that radial_velocity can be replaced for this window alone. The
// context then points into this object, which must therefore outlive every use of
// context.services. Until attach() has set window_, the replaced service does nothing.
SpectrumVelocityMenu::SpectrumVelocityMenu(SpectrumWindowContext& context) {
  if (context.services) services_ = *context.services;
  services_.radial_velocity = [this](SpectrumRecord&, int16_t, double x1, double x2) {
    if (!window_) return;
    commands().choose_method(MethodOf(window_->modes().work().rv_method));
    auto k1 = static_cast<float>(x1), k2 = static_cast<float>(x2);
    commands().CalcRv(k1, k2, reference(), owner_ ? owner_->width() : 0);
  };
  context.services = &services_;
}

SpectrumVelocityMenu::~SpectrumVelocityMenu() {
  // The correction window refers to its logic: it goes first, closed as by its close box so that the program no
  // longer counts it open.
  if (helio_widget_) {
    // With WA_DeleteOnClose, close() only schedules the deletion, while the logic is freed with
    // the members right after this body. The widget's destructor still writes to the logic, so it
    // is deleted at once.
    helio_widget_->close();
    delete helio_widget_.data();
  }
}

// The box, the callbacks and the Calc menu may each be missing; without the menu only the key and
// click action is set up.
void SpectrumVelocityMenu::attach(SpectrumWindow& window, QWidget* owner, QMenu* calc, QLineEdit* l0_box,
                                  std::function<void(int, const std::string&)> set_panel,
                                  std::function<void()> refresh) {
  window_ = &window;
  owner_ = owner;
  l0_box_ = l0_box;
  set_panel_ = std::move(set_panel);
  refresh_ = std::move(refresh);
  // The keys' and clicks' velocity match ("CALCRVEXACT") prepares its profiles the same way.
  window.input().actions.calc_rv = [this](double first, double second) {
    // start_cut() has to come second, because it copies the profiles, pixel range and scale that
    // CalcRv has just left in the commands.
    services_.radial_velocity(window_->record(), window_->my100(), first, second);
    start_cut();
  };
  if (!calc) return;
  QAction* shift = calc->addAction("Shift WaveScale for RV");
  shift->setObjectName("menuCalcShiftForRV");
  QObject::connect(shift, &QAction::triggered, owner, [this] {
    commands().ShiftWaveScaleForRv();
    if (refresh_) refresh_();
  });
  QAction* helio = calc->addAction("dRV (heliocentric)");
  helio->setObjectName("menuCalcHelio");
  QObject::connect(helio, &QAction::triggered, owner, [this] {
    // Missing settings count as not silent.
    const SpectrumSettings* s = window_->context().settings;
    commands().HeliocentricCorrection(s && s->SilentMode);
  });
}

// Always gives a usable record: without a shared program state, or before attach(), the one owned
// by this object serves.
ProgramState& SpectrumVelocityMenu::state() {
  ProgramState* s = window_ ? window_->context().state : nullptr;
  return s ? *s : own_state_;
}

platform::Profile& SpectrumVelocityMenu::settings() {
  // Read again for every window opened, so that it sees what other windows stored.
  settings_ = std::make_unique<platform::Profile>(platform::Profile::load(window_->context().ini));
  return *settings_;
}

const RefspecRecord& SpectrumVelocityMenu::reference() { return state().Refspec; }

// Made at first use because it needs the attached window. It is then kept, so the chosen method,
// the line and the profiles last from one command to the next, as start_cut() and the readout hook
// require.
RvCommands& SpectrumVelocityMenu::commands() {
  if (!commands_) {
    const SpectrumWindowContext& c = window_->context();
    commands_ = std::make_unique<RvCommands>(*c.spectra, window_->my100(), *c.dialogs, hooks());
  }
  return *commands_;
}

// The hooks capture this object and look up state() and window_ when called, not when built.
RvHooks SpectrumVelocityMenu::hooks() {
  RvHooks h;
  h.chooser = [this](double lambda_mid, std::function<void(const std::string&, double)> done) {
    choose_line(lambda_mid, std::move(done));
  };
  h.show_ccf_fit = [this](int32_t value) { show_ccf_fit(value); };
  h.show_template_fwhm = [this] { show_template_fwhm(); };
  h.show_add_to_rv_dialog = [this](AddToInRVscaleLogic& logic) {
    AddToInRVscaleDialog dialog(logic, owner_);
    dialog.exec();
  };
  h.show_wave_shifts = [this] { show_wave_shifts(); };
  h.show_helio = [this] { show_helio(); };
  h.helio_window_open = [this] { return state().Helio.HelioCorrectionWindowOpen; };
  h.set_clipboard = [](const std::string& text) { QApplication::clipboard()->setText(QString::fromStdString(text)); };
  h.set_busy = [this](bool busy) { state().ModalBusyFlag = busy; };
  h.show_l0 = [this](const std::string& text) {
    if (l0_box_) l0_box_->setText(QString::fromStdString(text));
  };
  h.show_readout = [this](const std::optional<RvReadout>& readout) {
    // The laboratory wavelength may come after the cut began (the line chooser answers later).
    CutState& cut = window_->input().state().cut;
    cut.lab_wavelength = commands().l0();
    cut.reference_offset = commands().l0_pixel();
    // An empty readout clears both the result label and the status panel.
    window_->modes().work().result_label = readout ? readout->label1 : std::string();
    if (set_panel_) set_panel_(7, readout ? readout->status : std::string());
    if (refresh_) refresh_();
  };
  return h;
}

void SpectrumVelocityMenu::start_cut() {
  // The window's mirrored cut starts from the profiles CalcRv prepared (theirs are 1-based).
  const RvCommands& c = commands();
  const RvProfiles& p = c.profiles();
  std::vector<float> profile, comparison;
  // Element 0 is skipped, so 101 entries give a profile of 100. When there is nothing beyond
  // element 0, or the two lengths differ, both vectors stay empty and the cut begins without
  // profiles.
  if (p.observed.size() > 1 && p.comparison.size() == p.observed.size()) {
    profile.assign(p.observed.begin() + 1, p.observed.end());
    comparison.assign(p.comparison.begin() + 1, p.comparison.end());
  }
  window_->input().begin_cut(c.first_pixel(), c.last_pixel(), std::move(profile), std::move(comparison),
                             c.screen_scale(), c.l0(), c.l0_pixel());
}

// Asks for the laboratory line without blocking: the method normally returns before the user has
// answered, and `done` runs later from the window's wait. Only when the wait is refused does
// `done` run before the return.
void SpectrumVelocityMenu::choose_line(double lambda_mid, std::function<void(const std::string&, double)> done) {
  SpectrumRecord& r = window_->record();
  // The list line nearest the middle of the range becomes current; its wavelength is offered in Text1.
  double lambda = lambda_mid;
  SelectListLineNearWavelength(r, lambda);
  // The controls are found by object name among the owner's children, and each may be missing.
  auto* prev = owner_ ? owner_->findChild<QPushButton*>("cmdPrev") : nullptr;
  auto* next = owner_ ? owner_->findChild<QPushButton*>("cmdNext") : nullptr;
  auto* label2 = owner_ ? owner_->findChild<QPushButton*>("Label2") : nullptr;
  auto* quality = owner_ ? owner_->findChild<QComboBox*>("Combo1") : nullptr;
  if (l0_box_) l0_box_->setText(QString::fromStdString(text::general_text(lambda)));
  // "<" and ">" step through the list; the chosen line's wavelength follows in Text1.
  QMetaObject::Connection stepped[2];
  // The connections are kept so that finish() can undo them; otherwise every choice would leave
  // another pair of slots on the buttons.
  for (int k = 0; k < 2; ++k) {
    QPushButton* b = k == 0 ? prev : next;
    if (!b) continue;
    b->show();
    stepped[k] = QObject::connect(b, &QPushButton::clicked, owner_, [this] {
      SpectrumRecord& rec = window_->record();
      int32_t line = rec.CurrentListLine;
      const ListLineShown shown = SelectListLineByIndex(rec, line, true);
      if (shown.wavelength_box && l0_box_) l0_box_->setText(QString::fromStdString(*shown.wavelength_box));
    });
  }
  if (label2) label2->setText(QString());
  if (quality) quality->hide();
  // Runs on both ways out, to drop the step connections and bring the quality box back. The
  // wavelength is read from the text box at that moment, so one typed by hand counts as well as
  // one from the list; without a box it is 0.
  auto finish = [this, quality, stepped] {
    // For a missing button the connection is empty, and disconnect() then merely returns false.
    for (const auto& c : stepped) QObject::disconnect(c);
    if (quality) quality->show();
    return l0_box_ ? text::leading_number(l0_box_->text().toStdString()) : 0.0;
  };
  const bool waiting = window_->modes().wait_write(
      [finish, done](const std::string& answer) {
        const double l0 = finish();
        done(answer, l0);
      },
      true);
  if (!waiting) {
    // Another wait holds the window: no choice can be made, the line found is taken as it is.
    finish();
    done("NO", lambda);
    return;
  }
  if (refresh_) refresh_();  // shows the frame with its "ok" button
}

void SpectrumVelocityMenu::show_ccf_fit(int32_t value) {
  const SpectrumWindowContext& c = window_->context();
  ProgramState& s = state();
  // LastCcfVelocity goes by reference, so a velocity the fit window writes there is what
  // show_wave_shifts() reads later.
  ShowCcfFitWindow(s.Ccf, *c.spectra, reference(), *c.dialogs, s.LastCcfVelocity, value, window_->my100(), owner_,
                   c.ini);
}

void SpectrumVelocityMenu::show_template_fwhm() {
  const SpectrumWindowContext& c = window_->context();
  ProgramState& s = state();
  // The first callback correlates the spectrum with a Gaussian template into the shared Ccf
  // record, and the second takes the plot arrays from that record. A run here therefore replaces
  // the correlation result that the other commands left.
  CcfFwhmWindow logic(
      *c.spectra, window_->my100(), *c.dialogs, settings(),
      [&s](SpectrumSlots& spectra, int16_t slot) {
        CorrelateWithGaussianTemplate(spectra.record(slot), s.Refspec.Description, s.Ccf);
      },
      [&s] {
        CcfPlotArrays a;
        a.x = s.Ccf.GridWavelength;
        a.y1 = s.Ccf.Flux1;
        a.y2 = s.Ccf.Flux2;
        a.emission = s.Ccf.IsEmission != 0;
        return a;
      });
  logic.load();
  CcfFwhmWidget widget(logic, owner_);
  widget.exec();
}

void SpectrumVelocityMenu::show_wave_shifts() {
  const SpectrumWindowContext& c = window_->context();
  ProgramState& s = state();
  // The velocity is given as a callback, so it is read when the window asks for it and not frozen
  // at opening.
  WaveShiftsWindow logic(*c.spectra, window_->my100(), *c.dialogs, [&s] { return s.LastCcfVelocity; });
  logic.load();
  WaveShiftsWidget widget(logic, owner_);
  widget.exec();
}

void SpectrumVelocityMenu::show_helio() {
  // Modeless: the window and its logic live until the next opening or this window's end.
  if (helio_widget_) return;
  // The old logic may go only now: the check above has shown that no widget refers to it any more.
  helio_.reset();
  const SpectrumWindowContext& c = window_->context();
  ProgramState& s = state();
  // Cleared before the window opens, so that the answer of an earlier run is not taken for this
  // one's.
  s.Helio.DialogResultValue = kDialogResultNotSet;
  HelioServices services;
  services.fetcher = ProgramUrlFetcher();  // the object look-up's queries
  // The classic program writes its own card set (no VHELIO, TELK-TIME-OBS for the mid-exposure time).
  const HelioCardSet cards =
      c.settings && c.settings->edition == Edition::Classic ? HelioCardSet::Classic : HelioCardSet::Standard;
  helio_ = std::make_unique<HelioWindow>(*c.spectra, window_->my100(), settings(), *c.dialogs, s.Helio, cards,
                                         services);
  // Must come before the widget is made, whose constructor shows the logic's boxes at once.
  helio_->load();
  auto* widget = new HelioWindowWidget(*helio_, owner_);
  widget->setAttribute(Qt::WA_DeleteOnClose);
  helio_widget_ = widget;
  widget->show();
}

// The menu is built anew for each call, so its ticks and enabled entries match the present state,
// and it deletes itself on closing. menu->popup() returns at once; the choice arrives later
// through the slots.
void SpectrumVelocityMenu::popup(const QPoint& global, bool refspec_enabled) {
  auto* menu = new QMenu(owner_);
  menu->setObjectName("mnuPopupRV");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto* methods = new QActionGroup(menu);
  const int16_t checked = window_->modes().work().rv_method;
  const struct {
    const char* name;
    const char* caption;
    int16_t method;
  } kMethods[] = {{"mnuPopupRVmirror", "Mirror profile", 1},
                  {"menuPopupFromClipboard", "From REFSPEC (manual)", 2},
                  {"mnuPopupRVgauss", "Gaussian", 3}};
  for (const auto& m : kMethods) {
    QAction* a = menu->addAction(m.caption);
    a->setObjectName(m.name);
    a->setCheckable(true);
    a->setChecked(checked == m.method);
    a->setActionGroup(methods);
    if (m.method == 2) a->setEnabled(refspec_enabled);
    // Copied by value, because the slot runs after this method and its local table are gone.
    const int16_t method = m.method;
    QObject::connect(a, &QAction::triggered, owner_, [this, method] {
      // The method is kept in two places: the window's mode record, which sets the tick of the
      // next popup and is read again by radial_velocity, and the commands, which use it directly.
      window_->modes().work().rv_method = method;
      commands().choose_method(MethodOf(method));
    });
  }
  menu->addSeparator();
  // k is both the number in the object name and the line kind handed to the command: 1 for
  // absorption, 2 for emission.
  for (int k = 1; k <= 2; ++k) {
    QAction* a = menu->addAction(k == 1 ? "CCF with REFSPEC (Absorption lines)" : "CCF with REFSPEC (Emission lines)");
    a->setObjectName(QString("mnuPopupRVccfREFSPEC%1").arg(k));
    a->setEnabled(refspec_enabled);
    QObject::connect(a, &QAction::triggered, owner_, [this, k] {
      commands().CcfWithRefspec(k, reference(), state().Ccf);
      if (refresh_) refresh_();
    });
  }
  // Unlike the REFSPEC entries, this one stays enabled without a reference spectrum.
  QAction* gauss = menu->addAction("CCF with gaussian");
  gauss->setObjectName("mnuPopupRVccGauss");
  QObject::connect(gauss, &QAction::triggered, owner_, [this] {
    commands().CcfWithGaussian(reference(), state().Ccf);
    if (refresh_) refresh_();
  });
  menu->popup(global);
}

// Rebuilds the menu with one entry for each export caption and the clipboard at the end. Entries
// are greyed when the context lacks what the export needs.
void SpectrumVelocityMenu::fill_rv_scale_menu(QMenu* menu) {
  menu->clear();
  const SpectrumWindowContext& c = window_->context();
  for (const std::string& caption : window_->export_items) {
    QAction* a = menu->addAction(QString::fromStdString(caption));
    a->setEnabled(c.common_windows && c.export_state);
    QObject::connect(a, &QAction::triggered, owner_, [this, caption] {
      const SpectrumWindowContext& ctx = window_->context();
      if (!ctx.common_windows || !ctx.export_state) return;
      // The window is looked up by its caption at the click, not when the menu is filled, since it
      // may have closed in between; slot 0 means that none was found.
      const int16_t slot = ctx.common_windows->find_by_caption(caption);
      if (slot == 0) return;
      CommonMenus* menus = ctx.common_menus ? ctx.common_menus(slot) : nullptr;
      // Copies the callback and the slot, so that a redraw after this slot has returned does not
      // depend on its local variables.
      auto redraw = [changed = ctx.common_changed, slot] {
        if (changed) changed(slot);
      };
      // Shared ownership keeps the target alive while the export waits for the line chooser, which
      // may answer long after this slot has returned.
      auto target =
          std::make_shared<RedrawingCommonTarget>(ctx.common_windows->record(slot), menus, std::move(redraw));
      commands().AddInRvScale(target, *ctx.export_state, ctx.settings && ctx.settings->SilentMode);
    });
  }
  QAction* clip = menu->addAction("ClipBoard");
  clip->setObjectName("mnuCopyToClipBoard3");
  clip->setEnabled(c.export_state != nullptr);
  QObject::connect(clip, &QAction::triggered, owner_, [this] {
    const SpectrumWindowContext& ctx = window_->context();
    // Tested again, as the context may have changed since the entry was enabled.
    if (!ctx.export_state) return;
    commands().CopyInRvScale(*ctx.export_state, ctx.settings && ctx.settings->ExtendedClipboard);
  });
}

}  // namespace telk::specbench
