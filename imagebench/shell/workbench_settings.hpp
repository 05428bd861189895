// WorkbenchSettings: the settings of telk95 kept in "telk.ini" beside the program, and the extraction settings
// read from its [Extraction] section.
//
// Reading (LoadWorkbenchSettings): key by key; a missing key and an empty value both take the default; numbers are
// the leading number of the text with "." as decimal point (whatever the user's locale); integers are rounded
// halves to even and held at the ends of their type; booleans are "True"/"False" in any case or a number (0 is
// False); any other text reads False. Each check of a key applies after reading.
// Writing (SaveWorkbenchSettings): the keys this program owns, in a fixed order, into the file as it is on disk, so
// sections and keys of the tool windows stay as they were. Booleans "True"/"False"; numbers plain, without a
// leading blank, [Misc] numbers without the 0 before the point (.5).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "imagebench/extraction/extraction_settings.hpp"

namespace telk::platform {
class Profile;
}

namespace telk::imagebench {

inline constexpr const char* kSettingsFileName = "telk.ini";

// Screen size in twips (1/1440 inch), from which the default window places are computed.
struct ScreenTwips {
  std::int32_t width = 1920 * 15;
  std::int32_t height = 1080 * 15;
};

// A window's place in twips.
struct WindowPlace {
  std::int32_t top = 0;
  std::int32_t left = 0;
  std::int32_t height = 0;
  std::int32_t width = 0;
};

using ExtractionSettings = extraction::ExtractionSettings;

struct WorkbenchSettings {
  std::filesystem::path ini_path;  // "telk.ini" beside the program

  WindowPlace main_window;      // [Windowing]
  WindowPlace mask_edit_window; // [MaskEditWindow] Top, Left, Height, Width
  double mask_edit_zoom = 5;    // [MaskEditWindow] Zoom
  std::int16_t Ycut_pm = 5;
  std::int16_t Xcut_pm = 5;
  double TiltMapmaxLimit = 40000;
  double TiltMapminLimit = 1000;
  std::int16_t vshiftDn = 5;
  std::int16_t vshiftUp = 5;
  std::int16_t TiltMapstp = 100;

  std::int16_t palette = 3;  // [Misc] Palette(1-BW;2-IBW;3-LOG): 1 grey, 2 inverse grey, 3 Log2
  bool SwapByte = true;  // standard (big-endian) FITS unless the user asks for little-endian
  bool CreateMaskByGravCent = false;
  bool TranImage = false;
  double step_x = 1;        // Step-ByX
  double step_y = 1;        // Step-ByY
  std::int16_t shift_dz = -1;  // Shift-DZ: Log2 zero level
  double zoom_grw = 20;     // Zoom-grw [pixels]; its sign is the graph window's zoom state
  std::string DefaultPath = "/";  // the data folder, always ending in "/"

  // The extraction settings, the [Misc] ones (MaskCentering, SwapWavelengthScale, OnlySaved, LeftClip,
  // RightClip, DefaultTiltMaskPath) among them.
  ExtractionSettings extraction;
};

// The default window place: from a tenth of the screen to its right and bottom edges.
WindowPlace default_window_place(const ScreenTwips& screen);

// Reads every key into `settings` (the INI path is kept). `naxis1` is NAXIS1 of the image in memory (0 without
// one), the default of [Extraction] VertX2.
void LoadWorkbenchSettings(WorkbenchSettings& settings, const platform::Profile& ini, const ScreenTwips& screen,
                           std::int32_t naxis1);
// The same, reading the file at settings.ini_path (a missing file gives every default).
void LoadWorkbenchSettings(WorkbenchSettings& settings, const ScreenTwips& screen, std::int32_t naxis1);

// Writes the keys this program owns into `ini` in memory (order: [Misc], [MaskEditWindow], then [Windowing] only
// when `window_normal` - a minimized or maximized window keeps the stored place).
void StoreWorkbenchSettings(const WorkbenchSettings& settings, platform::Profile& ini, bool window_normal);
// The same on the file at settings.ini_path (read afresh, written whole through a temporary file).
Result SaveWorkbenchSettings(const WorkbenchSettings& settings, bool window_normal);

// The value texts of the file.
std::string settings_bool_text(bool value);
std::string misc_number_text(double value);   // no 0 before the point: .5
std::string plain_number_text(double value);  // 0.5

}  // namespace telk::imagebench
