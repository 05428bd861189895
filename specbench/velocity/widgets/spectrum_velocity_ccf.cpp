// The CCF fit window as the spectrum window's velocity commands open it (kept apart from
// spectrum_velocity_menu.cpp: the fit window's plot helpers and the Common window's share names).
#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QScreen>

#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"

#include "specbench/velocity/rv_commands.hpp"
#include "specbench/velocity/widgets/ccf_fit_window_widget.hpp"

class QWidget;

namespace telk::specbench {

// Runs the fit window modally and returns once it is closed. The ini file holds the placement in
// twips while Qt works in pixels, so values are divided by kTwips when applied and multiplied when
// stored. An empty ini path skips both.
void ShowCcfFitWindow(CcfResult& ccf, SpectrumSlots& spectra, const RefspecRecord& reference,
                      platform::Dialogs& dialogs, double& last_ccf_velocity, int32_t dialog_result_value,
                      int16_t opener_window, QWidget* owner, const std::filesystem::path& ini) {
  const QFontMetrics metrics(QApplication::font());
  CcfFitWindow logic(ccf, spectra, reference, dialogs, last_ccf_velocity, [metrics](std::string_view text) {
    return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  });
  CcfFitWindowWidget widget(
      logic, [](const std::string& text) { QApplication::clipboard()->setText(QString::fromStdString(text)); },
      owner);
  widget.setModal(true);
  constexpr double kTwips = platform::kTwipsPerPixel;
  if (!ini.empty()) {
    const QScreen* screen = QApplication::primaryScreen();
    // Without a screen a huge width is passed on in place of a real one.
    const double screen_width = screen != nullptr ? screen->availableGeometry().width() * kTwips : 1e9;
    const StoredPlacement p = ReadCcfFitPlacement(platform::Profile::load(ini), widget.height() * kTwips,
                                                  widget.width() * kTwips, screen_width);
    if (p.width || p.height) {
      // A size missing from the file keeps the widget's own; the lower bound of 1 catches a stored
      // value that truncates to 0 pixels.
      widget.resize(p.width ? std::max(1, static_cast<int>(*p.width / kTwips)) : widget.width(),
                    p.height ? std::max(1, static_cast<int>(*p.height / kTwips)) : widget.height());
    }
    if (p.left || p.top) {
      widget.move(p.left ? static_cast<int>(*p.left / kTwips) : widget.x(),
                  p.top ? static_cast<int>(*p.top / kTwips) : widget.y());
    }
  }
  // load() runs with the window already visible, and exec() then blocks, which keeps the logic and
  // widget on this stack frame alive.
  widget.show();
  widget.load(dialog_result_value, opener_window);
  widget.exec();
  // A minimized or maximized window stores nothing, so the last normal placement stays in the
  // file.
  if (!ini.empty() && !(widget.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
    // Loaded afresh, so that settings written while the window was open are not overwritten by an
    // older copy.
    platform::Profile settings = platform::Profile::load(ini);
    StoreCcfFitPlacement(settings, widget.y() * kTwips, widget.height() * kTwips, widget.x() * kTwips,
                         widget.width() * kTwips);
    if (Result r = settings.save(); !r) dialogs.message(r.message());
  }
}

}  // namespace telk::specbench
