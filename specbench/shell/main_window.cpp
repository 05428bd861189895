/*
 * Builds the program's captions and asks the questions around zooming and ending the program. The
 * dialogs come in as a parameter and no state is kept here, so each answer goes straight back to
 * the caller. At the end of the program the list of unsaved orders decides which question is put.
 */
#include "specbench/shell/main_window.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/spectrum_record.hpp"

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
  // With pixels 1 to 256 of 2048 shown, 1000 x 256 / 2048 = 125, so the box offers 12.5. No pixels
  // count as 100, which the next line replaces by the stored zoom.
  double current = pixelCount > 0 ? std::round(1000.0 * (lastShown - firstShown + 1.0) / pixelCount) / 10.0 : 100.0;
  if (current > 50.0) current = std::fabs(zoomPercent);
  const auto g = [](double v) { return text::general_text(v, text::FloatWidth::Double); };
  const platform::InputAnswer answer =
      dialogs.input(" Enter zoom size (1-50%) ",
                    "100 Window #" + std::to_string(window) + " Current Zoom=" + g(zoomPercent), g(current));
  const double value = text::parse_leading_number(answer.text).value;
  // Rounding is half to even, so 0.5 counts as 0 and ends without a message, while 0.6 rounds to 1
  // and is returned as 0.6. A value such as -3 gets the range message.
  if (text::round_half_even(value) == 0) return std::nullopt;
  if (value > 0.0 && value <= 50.0) return value;
  dialogs.message("ZoomSize must be in the 1-50% range");
  return std::nullopt;
}

bool ConfirmEndProgram(platform::Dialogs& dialogs) {
  return dialogs.message("Are you sure?", "Exit Telk30 ?", platform::MessageButtons::YesNo,
                         platform::MessageIcon::Question, 2) == platform::Answer::Yes;
}

std::string UnsavedSpectraText(const SpectrumSlots& spectra) {
  std::string text;
  for (int16_t slot = 1; slot <= spectra.slot_count(); ++slot) {
    if (!spectra.in_use(slot)) continue;
    const SpectrumRecord& r = spectra.record(slot);
    std::string orders;
    int count = 0;
    // Orders count from 1, so element 0 of SavedFlags is not looked at, and orders beyond the end
    // of the flags are left out. -1 marks a saved order: flags -1, 0, 0 for orders 1 to 3 give ":
    // orders 2, 3".
    for (int16_t o = 1; o <= r.OrderCount && static_cast<size_t>(o) < r.SavedFlags.size(); ++o) {
      if (r.SavedFlags[static_cast<size_t>(o)] == -1) continue;
      orders += (count++ == 0 ? "" : ", ") + std::to_string(o);
    }
    if (count > 0) text += r.FilePath + (count == 1 ? ": order " : ": orders ") + orders + "\r\n";
  }
  return text;
}

bool ConfirmDropUnsavedWork(platform::Dialogs& dialogs, const std::string& unsaved) {
  return dialogs.message("Not saved:\r\n" + unsaved + "\r\nEnd the program and lose these changes?", "Exit Telk30 ?",
                         platform::MessageButtons::YesNo, platform::MessageIcon::Exclamation, 2) == platform::Answer::Yes;
}

bool ConfirmEndWithUnsavedWork(platform::Dialogs& dialogs, const SpectrumSlots* spectra, bool ew_database_asks) {
  const std::string unsaved = spectra ? UnsavedSpectraText(*spectra) : std::string();
  // At most one question is asked here: a yes to losing the unsaved orders is not followed by "Are
  // you sure?". A null spectra counts as nothing unsaved.
  if (!unsaved.empty()) return ConfirmDropUnsavedWork(dialogs, unsaved);
  return ew_database_asks || ConfirmEndProgram(dialogs);
}

}  // namespace telk::specbench
