// Dispersion marks by hand: the routines behind the keys I, F, D and B of the hand-marking mode (MAKEDISHAND), its
// right-button menu commands, the exact centring of one mark (MAKEDISHANDEXACT) and the fine tuning of all marks.
// The spectrum window dispatches the keys and owns the mirror-profile view; these are its entry points. The marks
// are the record's MarkCount, MarkX(1..), MarkY(1..).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "specbench/backend/mark_placing.hpp"
#include "specbench/processing/marks_transfer.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
}  // namespace telk::platform

namespace telk::specbench {

class SpectrumSlots;

// Line-centre location between pixels x1 and x2 at the cut level (0.7): an absorption line when the order is
// divided by its continuum, an emission line otherwise. Returns the centre [px].
using LineCentreFn =
    std::function<double(const SpectrumRecord& r, int16_t order, double x1, double x2, double level, bool absorption)>;

// The window of LineWidth pixels around x in which F centres a line: x -+ LineWidth / 2, moved inside 1..PixelCount
// (1 .. 1 + LineWidth at the left end, PixelCount - LineWidth .. PixelCount at the right end).
std::pair<double, double> LineCentringWindow(double x, int32_t pixelCount, int lineWidth);

// The mirror-profile window of the exact centring: k1 = x - LineWidth / 2, k2 = k1 + LineWidth, moved inside as
// 1 .. LineWidth or PixelCount - LineWidth .. PixelCount.
std::pair<double, double> ExactCentringWindow(double x, int32_t pixelCount, int lineWidth);

// The mark whose X is nearest to x (the first of equal distances); 0 without marks.
int16_t NearestMark(const SpectrumRecord& r, double x);

// I (centre = false) and F (centre = true): a mark at the cursor through PlaceMarkAtCursor; F adds it unsorted and
// moves it onto the line centre found in LineCentringWindow. Returns the pending state when the mark waits for its
// wavelength in the record-writer frame (FinishHandMark completes it).
std::optional<MarkPending> AddHandMark(SpectrumRecord& r, platform::Canvas* canvas, platform::Dialogs& dialogs,
                                       const MarkPlacing& placing, CrossState& cross, float cursorX, float cursorY,
                                       bool centre, int lineWidth, const LineCentreFn& locate);
void FinishHandMark(SpectrumRecord& r, platform::Canvas* canvas, const MarkPlacing& placing, CrossState& cross,
                    const MarkPending& pending, const std::string& textBox, bool centre, int lineWidth,
                    const LineCentreFn& locate);

// D: the nearest mark is replaced by the last one and the count drops. Returns false without marks.
bool DeleteNearestMark(SpectrumRecord& r, double cursorX);

// Right-button menu commands.
void InitializeHandMarks(SpectrumRecord& r);
// "Set Line Width (for Fine Tune)": above 5, below PixelCount / 5, not above 255; else "Incorrect LienWidth. Try
// again" and the width stays. Returns true when changed.
bool SetFineTuneLineWidth(platform::Dialogs& dialogs, uint8_t& lineWidth, int32_t pixelCount);
// "Copy Wavelength" / "Paste Wavelength" (paste only with at least PixelCount values; the order becomes unsaved).
void CopyWavelength(const SpectrumRecord& r, std::vector<int32_t>& clipboard);
bool PasteWavelength(SpectrumRecord& r, const std::vector<int32_t>& clipboard);

// "AutoLoad from Another *.DCM": asks for the marks file and the template order and starts the transfer. Returns the
// running transfer (its matching window waits) or null when the command ended.
std::unique_ptr<AutoLoadDispersion> StartAutoLoadFromAnotherDcm(SpectrumSlots& records, int16_t slot,
                                                                platform::Dialogs& dialogs,
                                                                const std::string& default100Dir,
                                                                const std::string& dcmPath, TuneMarkFn tune = {});

// "Fine Tune for All Repers": one mark after another in the exact mode; each waits (SubState "WAITING") until the
// window ends it with Escape (kept, X = the mirror centre) or D (rejected). The window draws the steps.
class FineTuneSession {
 public:
  struct Step {
    int16_t index = 0;
    double viewFirst = 0.0, viewLast = 0.0;  // the shown range
    double k1 = 0.0, k2 = 0.0;              // the mirror window
    std::string panel;                      // status panel 7
  };
  // Returns false (nothing happens) without marks; otherwise the first step is current.
  bool start(SpectrumRecord& r, int lineWidth, const std::string& panel7);
  const Step& step() const { return step_; }
  bool running() const { return running_; }
  // The current mark is ended: kept at mirrorCentre, or rejected. After the last mark the rejected marks are
  // removed, SubState is cleared, the shown range and panel text come back (restoredPanel) and Mode is
  // "MAKEDISHAND".
  void endMark(SpectrumRecord& r, double mirrorCentre, bool rejected);
  const std::string& restoredPanel() const { return panel7_; }

 private:
  void show(SpectrumRecord& r);
  bool running_ = false;
  int lineWidth_ = 0;
  Step step_;
  std::vector<int16_t> rejected_;
  std::string panel7_;
  double viewFirst_ = 0.0, viewLast_ = 0.0;
};

}  // namespace telk::specbench
