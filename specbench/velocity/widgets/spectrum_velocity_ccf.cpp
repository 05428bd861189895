// The CCF fit window as the spectrum window's velocity commands open it (kept apart from
// spectrum_velocity_menu.cpp: the fit window's plot helpers and the Common window's share names).
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>

#include "specbench/velocity/rv_commands.hpp"
#include "specbench/velocity/widgets/ccf_fit_window_widget.hpp"

class QWidget;

namespace telk::specbench {

void ShowCcfFitWindow(CcfResult& ccf, SpectrumSlots& spectra, const RefspecRecord& reference,
                      platform::Dialogs& dialogs, double& last_ccf_velocity, int32_t dialog_result_value,
                      int16_t opener_window, QWidget* owner) {
  const QFontMetrics metrics(QApplication::font());
  CcfFitWindow logic(ccf, spectra, reference, dialogs, last_ccf_velocity, [metrics](std::string_view text) {
    return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  });
  CcfFitWindowWidget widget(
      logic, [](const std::string& text) { QApplication::clipboard()->setText(QString::fromStdString(text)); },
      owner);
  widget.setModal(true);
  widget.show();
  widget.load(dialog_result_value, opener_window);
  widget.exec();
}

}  // namespace telk::specbench
