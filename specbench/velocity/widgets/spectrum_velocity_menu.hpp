// The velocity commands of a spectrum window on screen: the "CALCRV" procedure of the mode machine and the
// velocity match of the keys and clicks go to RvCommands; the Calc menu's "Shift WaveScale for RV" and
// "dRV (heliocentric)", the velocity popup (methods and the two cross-correlations), and the AddTo submenu
// "seen Part in Radial Velocity scale" open their windows through RvCommands' hooks: the CCF fit window, the
// template width window, the wavelength corrections window, the heliocentric correction window and the export
// dialog. The correlation and the last CCF velocity are the program's (ProgramState).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QPointer>

#include "platform/profile.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/velocity/helio_window.hpp"
#include "specbench/velocity/rv_commands.hpp"
#include "specbench/window/spectrum_window.hpp"
#include "specbench/window/window_services.hpp"

class QLineEdit;
class QMenu;
class QPoint;
class QWidget;

namespace telk::specbench {

class HelioWindowWidget;

// The CCF fit window, modal over `owner`, on the program's correlation with the opener's value and window; the
// spectrum mode correlates against `reference`. The velocity of its last valid fit goes to `last_ccf_velocity`.
// With a settings file `ini` the window is placed as it keeps it and stores its placement on closing.
void ShowCcfFitWindow(CcfResult& ccf, SpectrumSlots& spectra, const RefspecRecord& reference,
                      platform::Dialogs& dialogs, double& last_ccf_velocity, int32_t dialog_result_value,
                      int16_t opener_window, QWidget* owner, const std::filesystem::path& ini = {});

class SpectrumVelocityMenu {
 public:
  // Before the window's logic is built: `context.services` becomes this object's copy of the services it named
  // (none: every procedure absent) with the "CALCRV" procedure added.
  explicit SpectrumVelocityMenu(SpectrumWindowContext& context);
  ~SpectrumVelocityMenu();
  SpectrumVelocityMenu(const SpectrumVelocityMenu&) = delete;
  SpectrumVelocityMenu& operator=(const SpectrumVelocityMenu&) = delete;

  // After: the window, the widget that owns the windows opened, the Calc menu (its items are appended), the box
  // that shows L0 (Text1), the status panels and a redraw of the window.
  void attach(SpectrumWindow& window, QWidget* owner, QMenu* calc, QLineEdit* l0_box,
              std::function<void(int panel, const std::string&)> set_panel, std::function<void()> refresh);
  // The velocity popup at a screen position (the right button in "CALCRV"); `refspec_enabled` enables the
  // REFSPEC method and both REFSPEC correlations.
  void popup(const QPoint& global, bool refspec_enabled);
  // The AddTo submenu "seen Part in Radial Velocity scale": one item per Common window, then "ClipBoard".
  void fill_rv_scale_menu(QMenu* menu);

  RvCommands& commands();

 private:
  RvHooks hooks();
  // The window's mirrored cut from the profiles CalcRv just prepared.
  void start_cut();
  // The line chooser: the write frame waits with "ok" at the list line nearest `lambda_mid`; `done` gets the
  // answer and the wavelength in Text1.
  void choose_line(double lambda_mid, std::function<void(const std::string&, double)> done);
  void show_ccf_fit(int32_t value);
  void show_template_fwhm();
  void show_wave_shifts();
  void show_helio();
  platform::Profile& settings();
  ProgramState& state();
  const RefspecRecord& reference();  // the program's REFSPEC

  WindowServices services_;
  SpectrumWindow* window_ = nullptr;
  QWidget* owner_ = nullptr;
  QPointer<QLineEdit> l0_box_;
  std::function<void(int, const std::string&)> set_panel_;
  std::function<void()> refresh_;
  std::unique_ptr<RvCommands> commands_;
  std::unique_ptr<platform::Profile> settings_;
  ProgramState own_state_;  // when the window was given no program state (tests)
  std::unique_ptr<HelioWindow> helio_;
  QPointer<HelioWindowWidget> helio_widget_;
};

}  // namespace telk::specbench
