// Dispersion marks from a loaded identification list: the window "Load Disp.curve  marks" (candidate marks from the
// list lines of one order or all, tuned onto their lines and stored; Adjust re-centres existing marks), and the
// small picker of the identification list itself (" Load *.LIN (the lines identification list)").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "specbench/processing/hand_marks.hpp"

namespace telk::platform {
class Progress;
}

namespace telk::specbench {

class SpectrumSlots;

// The boxes of the window, as texts, and its check boxes; kept in section "DispersMarksLoad" of the settings file.
struct LoadLinMarksSettings {
  std::string separation = "2";      // "peak_Min_Separation", pixels, at least 2
  std::string radius = "3";          // "peak_Finding_Rad", pixels, at least 1
  std::string minEmission = "100";   // "peak_Min_Intesity", at least 1
  std::string minAbsorption = "0.01";  // "peak_Min_IntesityAbs", at least 0.01
  std::string adjustDepth = "0.7";   // "AdjustDepth", kept within 0.5 .. 0.9
  int fitMethod = 2;                 // 1 no tune, 2 gravity centre, 3 peak position
  bool emission = true, keepExisting = true, allOrders = false, skipOrders = false;
};
LoadLinMarksSettings ReadLoadLinMarksSettings(const std::filesystem::path& ini);
// The number of a box raised to its lower limit (an empty or non-numeric box counts as 0).
double AtLeast(const std::string& box, double limit);
// "AdjustDepth" kept within 0.5 .. 0.9 (empty or non-numeric: 0.5).
double ClampAdjustDepth(const std::string& box);

// AdjustedMarkX - where Adjust moves a mark at x of the current order: the line centre (absorption in an order
// divided by its continuum, else emission) cut at `level` over the window round(x) +- lineWidth/2, kept inside
// the order [pixels].
double AdjustedMarkX(const SpectrumRecord& r, double x, int lineWidth, double level, const LineCentreFn& locate);

// What the candidate tuning of the line-centre tools needs: marks existing+1 .. MarkCount of the current order are
// candidates; they are moved onto the nearest feature within `radius`, and weak (below `threshold`) or crowded
// (closer than `separation`) ones dropped.
struct CandidateTuning {
  double separation = 2, threshold = 100, radius = 3;
  bool emission = true, keepExisting = true;
  int16_t existing = 0;
  int method = 2;
};
using TuneCandidatesFn = std::function<void(SpectrumRecord& r, const CandidateTuning& t)>;

// Logic of FormLoadLinMarks.
class LoadLinMarksWindow {
 public:
  LoadLinMarksWindow(SpectrumSlots& records, int16_t slot, std::filesystem::path ini, std::string dcmPath,
                     platform::Dialogs& dialogs, int lineWidth, TuneCandidatesFn tune, LineCentreFn locate);
  void load();
  void loadButton(platform::Progress* progress = nullptr);
  void adjustButton(platform::Progress* progress = nullptr);
  void cancelButton(int32_t& handOverValue);

  LoadLinMarksSettings Boxes;
  std::string AdjustLog;  // the hidden text box of the all-orders Adjust
  bool Closed = false;

 private:
  void save(bool adjust);
  void store(SpectrumRecord& r, int16_t order);  // the marks sorted by X into the order's place of the marks file
  void recentre(SpectrumRecord& r, double level);

  SpectrumSlots& records_;
  int16_t slot_;
  std::filesystem::path ini_;
  std::string dcmPath_;
  platform::Dialogs& dialogs_;
  int lineWidth_;
  TuneCandidatesFn tune_;
  LineCentreFn locate_;
};

// Logic of frmLoadLin: the folder and pattern by the list kind, the recent-files list ("LastLIN", Item1..Item10,
// oldest first), the choice.
class LoadLinPicker {
 public:
  LoadLinPicker(SpectrumRecord& record, std::filesystem::path ini);
  void load();
  void refresh();                            // the file list of Folder matching Pattern
  void clickFile(const std::string& name);   // folder + name becomes the choice
  void clickRecent(const std::string& path);
  bool ok();                                 // false without a choice

  std::string Folder, Pattern, Caption;
  std::vector<std::string> Files, Recent;
  std::string Chosen;
  bool Closed = false;

 private:
  SpectrumRecord& record_;
  std::filesystem::path ini_;
};

}  // namespace telk::specbench
