/*
 * Lets the user pick the fields of the equivalent-width clipboard line and carries that choice
 * between the check boxes, the caller's flags, the clipboard and the ini file. Open fills the
 * boxes from the caller's flags and Close writes them back, so Close without a prior Open would
 * store the boxes' initial state, all off. Flags, captions and setting keys share one index.
 */
#include "specbench/lines/ew_clipboard_options_window.hpp"

#include "common/number_text.hpp"
#include "platform/profile.hpp"

namespace telk::specbench {

const std::array<const char*, 11> kEwClipboardCaptions = {
    "Equivalent Width", "Err. Equivalent Width", "FWHM (km/s)", "FWHM (A)", "Gravity Center", "S/N", "StarName",
    "Line ID",          "FileName (at the end)", "HJD",         "Effective Width (km/s)"};
const std::array<const char*, 11> kEwClipboardSettingKeys = {
    "EW", "EWerr", "FWHMkms", "FWHMangstroms", "CenterOfMass", "SNR", "StarName", "LineID", "FileName", "HJD",
    "EffWidth"};

// The output order is not the index order: 6, 9, 7, 0 and so on. Each field but StarName brings
// its own leading blank, so a title without StarName starts with a blank.
std::string EwClipboardTitleLine(const std::array<bool, 11>& on) {
  using text::right_align;
  std::string s;
  if (on[6]) s += right_align("StarName", 10);
  if (on[9]) s += " " + right_align("HJD", 14);
  if (on[7]) s += " " + right_align("LineID", 9);
  if (on[0]) s += " " + right_align("EW(A)", 13);
  if (on[1]) s += " " + right_align("EWerr(A)", 13) + " ";
  if (on[2]) s += " " + right_align("FWHM(km/s)", 13) + " ";
  if (on[3]) s += " " + right_align("FWHM(A)", 13) + " ";
  if (on[10]) s += " " + right_align("EffWidth(km/s)", 13) + " ";
  if (on[4]) s += " " + right_align("Lgravity", 13) + " ";
  if (on[5]) s += " " + right_align("S/N", 6);
  if (on[8]) s += " FileName";
  return s;
}

// References to the caller's flags, clipboard and dialogs are kept, so these must outlive the
// window.
EwClipboardOptionsWindow::EwClipboardOptionsWindow(std::array<uint8_t, 11>& items, int16_t& milli_angstrom,
                                                   std::filesystem::path ini, platform::Clipboard& clipboard,
                                                   platform::Dialogs& dialogs)
    : items_(items), milli_(milli_angstrom), ini_(std::move(ini)), clipboard_(clipboard), dialogs_(dialogs) {}

void EwClipboardOptionsWindow::Open() {
  for (std::size_t k = 0; k < 11; ++k) checks[k] = items_[k] == 1;
  milli_angstrom = milli_ == -1;
}

void EwClipboardOptionsWindow::Close() {
  for (std::size_t k = 0; k < 11; ++k) items_[k] = checks[k] ? 1 : 0;
  milli_ = milli_angstrom ? -1 : 0;
  clipboard_.set_text(EwClipboardTitleLine(checks));
  platform::Profile ini = platform::Profile::load(ini_);
  for (std::size_t k = 0; k < 11; ++k) ini.set("EWclipboard", kEwClipboardSettingKeys[k], checks[k] ? "1" : "0");
  ini.set("EWclipboard", "EWcliboard_milliAngstrom", milli_angstrom ? "1" : "0");
  // A failed save is only reported; the flags and the clipboard have already changed and stay so.
  if (const Result r = ini.save(); !r) dialogs_.message(r.message());
}

}  // namespace telk::specbench
