// The general settings of telk-fits kept in "telk-fits.ini" beside the program: folders, ASCII table layout, the
// [Misc] options, print margins, degrees of the global dispersion fit and the zoom width.
//
// Reading: a missing key and an empty value take the key's default; integers are the leading number of the text
// (halves to even) and a text without a number takes the value a first start would set; 8-bit values stop at 255;
// flags are "True"/"False" in any case or a number (0 is False). Without a settings file the first-start values are
// set and the file is written at once. Writing keeps every other section and key of the file as it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "specbench/files/edition.hpp"

namespace telk::specbench {

inline constexpr const char* kSettingsFileName = "telk-fits.ini";

struct SpectrumSettings {
  // [Path]
  std::string DefaultDir, DefaultINFDir, Default100Dir, Default100PrgDir, DefaultBlendDir, DefaultLINDir,
      DefaultVALDDir, DefaultSYNDir, DefaultLineMaskDir, DefaultFluxDir;
  // [ASCII Files]
  int16_t HeaderRows = 0, Column_X_No = 0, Column_Y_No = 0;
  double MulKoe = 0.0;
  // [Misc] flags
  bool AutoRVshift = false, AutoCommaToDot = false, SilentMode = false, ExtendedClipboard = false, ShowRV = false,
       CommonLargeCross = false, Plot_Line_Connect_100 = false, BlackLargeCross = false, AutoFDSload = false,
       HMline = false, SaveCuttedEdges = false, StarNameInCaption = false;
  std::string NormalizationMethod;
  int16_t REFSPECcontmarks = 0, GenerateContmarks = 0;
  int32_t LineMaskWidthKMS = 0;  // 2..10000 km/s
  uint8_t LineWidth = 0;
  float LSQsigmas = 0.0f;
  std::string CommonXTitle;  // key "cw(1).xtitle"
  std::string ATRV_UseCorrection;
  float SynShift = 0.0f;     // Y shift of the synthetic overlay; read and written by the Common windows
  // [Print]
  int16_t PrintLeft = 0, PrintTop = 0, PrintHeight = 0, PrintWidth = 0;
  // [Global LSQ]
  int16_t ByOrder = 0, ByX = 0;
  // [Windowing]
  double ZoomPercent = 0.0;  // key "Zoom_Size"; its sign marks the zoomed state, the file keeps its absolute value
  bool ContinuumAlwaysShown = false;
  // Not stored: the velocity-scale export applies the whole velocity shift.
  bool ApplyWholeRvShift = false;
  // telk20t (set before reading): its file has no DefaultLineMaskDir, ExtendedClipboard, LineMaskWidthKMS or
  // LSQsigmas, and keeps [Misc] ContLevel (the integer standing for continuum 1.0, 10..1000000, default 10000) and
  // the flag ZoomInPercent (zoom width in per cent of an order, else in Angstroms); SilentMode is on by default.
  Edition edition = Edition::Telk30;
  int32_t ContLevel = 10000;
  bool ZoomInPercent = true;
};

// ReadSettings - fills `s` from the file (first start: the first-start values, and the file is written).
// Returns the outcome of that first write (ok when the file existed).
Result ReadSettings(SpectrumSettings& s, const std::filesystem::path& ini);

// WriteSettings - writes every key ReadSettings reads except DefaultLineMaskDir.
Result WriteSettings(const SpectrumSettings& s, const std::filesystem::path& ini);

}  // namespace telk::specbench
