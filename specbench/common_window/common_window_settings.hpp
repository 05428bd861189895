// What a Common window keeps in the settings file: its placement ([Windowing] "MainTop", "MainHeight", "MainLeft",
// "MainWidth", in twips), the Y shift of the synthetic overlay ([Misc] "SynShift") and the X title of window 1
// ([Misc] "cw(1).xtitle"). The first window's load reads them; every window's close writes them, saves the
// project "noname.p20" while spectrum windows are open, and writes the settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "common/result.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/shell/project_files.hpp"

namespace telk::platform {
class Profile;
}

namespace telk::specbench {

struct SpectrumSettings;

// The project saved by a Common window's close while spectrum windows are open.
inline constexpr const char* kNonameProjectName = "noname.p20";

// The placement keys found in [Windowing] (twips); a missing key leaves its side as the window has it.
struct CommonPlacementKeys {
  std::optional<int32_t> top, height, left, width;
};
CommonPlacementKeys ReadCommonPlacement(const platform::Profile& p);

// [Misc] "SynShift": 0 when absent or empty, else its leading number limited to -1000000..1000000.
float ReadSynShift(const platform::Profile& p);

// The first Common window's load, after the program read the settings (ReadSettings, just before the window is
// made): its placement and SynShift from the file.
CommonPlacementKeys LoadFirstCommonWindowSettings(SpectrumSettings& s, const std::filesystem::path& ini);

// Placement bookkeeping of a window moved or resized: WinState := `state` (0 normal, 1 minimised, 2 maximised);
// a normal window keeps its frame (pixels) as twips in WinLeft, WinTop, WinWidth, WinHeight.
void NoteCommonWindowPlacement(CommonWindowRecord& w, int16_t state, int left_px, int top_px, int width_px,
                               int height_px);

// The Common windows as the project file keeps them (open windows in slot order).
std::vector<CommonWindowEntry> CommonProjectEntries(const CommonWindowRecords& windows);

// The settings part of a Common window's close, after its slot was freed. A window in normal state (`closed`
// with WinState 0) writes its placement (twips) to [Windowing] "MainTop", "MainHeight", "MainLeft", "MainWidth",
// `s.SynShift` to [Misc] "SynShift" and gives window 1's X title to the settings; then, while
// `open_spectrum_windows` is above 0, `save_project` runs with "noname.p20" beside the settings file; last the
// settings are written. The first failure is returned (the later steps still run).
Result CloseCommonWindowSettings(SpectrumSettings& s, const std::filesystem::path& ini, const CommonWindowRecords& windows,
                                 const CommonWindowRecord& closed, int16_t open_spectrum_windows,
                                 const std::function<Result(const std::filesystem::path&)>& save_project);

}  // namespace telk::specbench
