/*
 * Carries a Common window's placement and overlay shift between the settings file and the
 * program's records. Reading goes through a loaded profile, with each number limited before it is
 * narrowed. While a window lives, its frame is noted in twips in its record, and that record is
 * what the close writes back and what the project entries are built from. The close runs its saves
 * in a fixed order and remembers the first failure without stopping.
 */
#include "specbench/common_window/common_window_settings.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/profile.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {

namespace {

// Clamping to the 32-bit range comes before the rounding, so lround and the cast cannot overflow.
// Halves round away from zero: "120.5" gives 121.
std::optional<int32_t> twips_key(const platform::Profile& p, const char* key) {
  auto v = p.find("Windowing", key);
  if (!v) return std::nullopt;
  const double t = std::clamp(text::leading_number(*v), -2147483648.0, 2147483647.0);
  return static_cast<int32_t>(std::lround(t));
}

}  // namespace

CommonPlacementKeys ReadCommonPlacement(const platform::Profile& p) {
  CommonPlacementKeys k;
  k.top = twips_key(p, "MainTop");
  k.height = twips_key(p, "MainHeight");
  k.left = twips_key(p, "MainLeft");
  k.width = twips_key(p, "MainWidth");
  return k;
}

float ReadSynShift(const platform::Profile& p) {
  auto v = p.find("Misc", "SynShift");
  if (!v) return 0.0f;
  return static_cast<float>(std::clamp(text::leading_number(*v), -1000000.0, 1000000.0));
}

CommonPlacementKeys LoadFirstCommonWindowSettings(SpectrumSettings& s, const std::filesystem::path& ini) {
  const platform::Profile p = platform::Profile::load(ini);
  s.SynShift = ReadSynShift(p);
  return ReadCommonPlacement(p);
}

void NoteCommonWindowPlacement(CommonWindowRecord& w, int16_t state, int left_px, int top_px, int width_px,
                               int height_px) {
  w.WinState = state;
  // A minimised or maximised window keeps the frame of its last normal state, so that frame is
  // still there to restore.
  if (state != 0) return;
  w.WinLeft = left_px * platform::kTwipsPerPixel;
  w.WinTop = top_px * platform::kTwipsPerPixel;
  w.WinWidth = width_px * platform::kTwipsPerPixel;
  w.WinHeight = height_px * platform::kTwipsPerPixel;
}

std::vector<CommonWindowEntry> CommonProjectEntries(const CommonWindowRecords& windows) {
  std::vector<CommonWindowEntry> out;
  for (int16_t n = 1; n <= windows.slot_count(); ++n) {
    // Free slots are skipped, so an entry's index is not its slot: with slots 1 and 3 in use, slot
    // 3 becomes the second entry.
    if (!windows.in_use(n)) continue;
    const CommonWindowRecord& w = windows.record(n);
    CommonWindowEntry e;
    e.Caption = w.Caption;
    e.InfFile = w.InfFile;
    e.LinFile = w.LabelFile;
    e.placement = WindowPlacement{w.WinState, w.WinLeft, w.WinTop, w.WinWidth, w.WinHeight};
    out.push_back(std::move(e));
  }
  return out;
}

Result CloseCommonWindowSettings(SpectrumSettings& s, const std::filesystem::path& ini, const CommonWindowRecords& windows,
                                 const CommonWindowRecord& closed, int16_t open_spectrum_windows,
                                 const std::function<Result(const std::filesystem::path&)>& save_project) {
  Result first;
  auto keep = [&first](Result r) {
    if (first && !r) first = std::move(r);
  };
  if (closed.WinState == 0) {
    platform::Profile p = platform::Profile::load(ini);
    p.set("Windowing", "MainTop", std::to_string(closed.WinTop));
    p.set("Windowing", "MainHeight", std::to_string(closed.WinHeight));
    p.set("Windowing", "MainLeft", std::to_string(closed.WinLeft));
    p.set("Windowing", "MainWidth", std::to_string(closed.WinWidth));
    p.set("Misc", "SynShift", text::general_text(s.SynShift, text::FloatWidth::Single));
    keep(p.save());
    // This must precede WriteSettings, which is handed `s`. The count is checked because record 1
    // need not exist.
    if (windows.slot_count() >= 1) s.CommonXTitle = windows.record(1).XTitle;
  }
  if (open_spectrum_windows > 0 && save_project) keep(save_project(ini.parent_path() / kNonameProjectName));
  keep(WriteSettings(s, ini));
  return first;
}

}  // namespace telk::specbench
