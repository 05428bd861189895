#include "specbench/shell/main_window.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::specbench {

namespace {
std::string version() {
  return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision);
}
}  // namespace

std::string ProgramTitle(Edition edition) {
  return std::string(NamesOf(edition).title_word) + " spectra processing V." + version();
}
std::string MainWindowCaption(Edition edition) { return std::string(NamesOf(edition).title_word) + " " + version(); }

bool ToolbarButtonAvailable(const std::string& key) {
  return key == "EndProgram" || key == "LoadFits" || key == "CCFchunks" || key == "NewCommon";
}

std::optional<double> AskSpectrumZoom(platform::Dialogs& dialogs, int window, double firstShown, double lastShown,
                                      int32_t pixelCount, double zoomPercent) {
  double current = pixelCount > 0 ? std::round(1000.0 * (lastShown - firstShown + 1.0) / pixelCount) / 10.0 : 100.0;
  if (current > 50.0) current = std::fabs(zoomPercent);
  const auto g = [](double v) { return text::general_text(v, text::FloatWidth::Double); };
  const platform::InputAnswer answer =
      dialogs.input(" Enter zoom size (1-50%) ",
                    "100 Window #" + std::to_string(window) + " Current Zoom=" + g(zoomPercent), g(current));
  const double value = text::parse_leading_number(answer.text).value;
  if (text::round_half_even(value) == 0) return std::nullopt;
  if (value > 0.0 && value <= 50.0) return value;
  dialogs.message("ZoomSize must be in the 1-50% range");
  return std::nullopt;
}

bool ConfirmEndProgram(platform::Dialogs& dialogs) {
  return dialogs.message("Are you sure?", "Exit Telk30 ?", platform::MessageButtons::YesNo,
                         platform::MessageIcon::Question, 2) == platform::Answer::Yes;
}

}  // namespace telk::specbench
