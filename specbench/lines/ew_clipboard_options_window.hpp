// The window "Clipboard Options": which fields the equivalent-width clipboard line holds and whether widths are
// given in mA. Opening shows the program's choice; closing (its only way out) takes the check boxes back, puts the
// matching title line on the clipboard and stores the choice in [EWclipboard] of telk-fits.ini.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/gui/clipboard.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::specbench {

// Captions of the check boxes and keys in [EWclipboard], in the index order of the flags (the order of
// EwClipboardItem).
extern const std::array<const char*, 11> kEwClipboardCaptions;
extern const std::array<const char*, 11> kEwClipboardSettingKeys;

// EwClipboardTitleLine - the title line of the chosen fields: StarName (10), HJD (14), LineID (9), EW(A) (13),
// EWerr(A), FWHM(km/s), FWHM(A), EffWidth(km/s), Lgravity (13 each, each followed by a blank), S/N (6),
// FileName; right-aligned, a longer title written whole. "EW(A)" and "EWerr(A)" also when the unit is mA.
std::string EwClipboardTitleLine(const std::array<bool, 11>& items);

class EwClipboardOptionsWindow {
 public:
  // `items` and `milli_angstrom` are the program's choice (1 wanted; -1 mA), read by every measurement.
  EwClipboardOptionsWindow(std::array<uint8_t, 11>& items, int16_t& milli_angstrom, std::filesystem::path ini,
                           platform::Clipboard& clipboard, platform::Dialogs& dialogs);

  // The check boxes and the "mA" option button.
  std::array<bool, 11> checks{};
  bool milli_angstrom = false;

  void Open();
  // "OK": the choice taken, the title line on the clipboard, the twelve keys written.
  void Close();

 private:
  std::array<uint8_t, 11>& items_;
  int16_t& milli_;
  std::filesystem::path ini_;
  platform::Clipboard& clipboard_;
  platform::Dialogs& dialogs_;
};

}  // namespace telk::specbench
