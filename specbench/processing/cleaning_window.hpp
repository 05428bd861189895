// The cleaning window ("Clean the spectrum") without widgets: one-pixel spikes and noisy order edges removed from
// the shown part of the current order or from every order, once or repeated until the spike count settles
// ("Turbo"); its settings live in section [FormClean] of the settings file. While it is open its spectrum window
// is in the mode "CLEAN" (entered and left by the window's mode machine).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace telk::platform {
class Profile;
}

namespace telk::specbench {

struct SpectrumRecord;
class SpectrumSlots;

struct CleanSettings {
  int16_t sigma_factor = 4;      // koeSigma
  int16_t block_width = 21;      // BlockWidth
  float edge_fraction = 0.35f;   // EdgeBadPixelsPercentage
  bool emissions = true, absorptions = true, all_orders = false, cut_edges = false, turbo = false,
       comparison = false;
  int32_t left = 0, top = 0;     // twips
};
CleanSettings ReadCleanSettings(const platform::Profile& profile);
// Box values as 0 or 1.
void WriteCleanSettings(platform::Profile& profile, const CleanSettings& s);

// One pass over pixels first..last of an order; returns the spikes removed.
using CleaningPass = std::function<int32_t(int16_t order, int32_t first, int32_t last)>;
// Turbo: passes until one removes as many spikes as the pass before (the first compared with 0), at most 21;
// without turbo one pass. Returns the number of passes made.
int32_t RepeatCleaningPasses(bool turbo, int16_t order, int32_t first, int32_t last, const CleaningPass& pass);

class CleaningWindow {
 public:
  // The slot's window; `ini` is the settings file.
  CleaningWindow(SpectrumSlots& spectra, int16_t slot, std::filesystem::path ini);

  // Load: WorkFlux becomes a copy of the flux, the settings fill the controls, and the comparison box is enabled
  // only with exactly two spectrum spectra.
  void load();

  // The controls (texts as typed, the slider in percent).
  std::string block_text, sigma_text;
  int slider_percent = 35;
  bool emissions = true, absorptions = true, all_orders = false, cut_edges = false, turbo = false,
       comparison = false;
  bool comparison_enabled = false;
  int32_t left = 0, top = 0;
  std::string label;  // the criterion label

  void slider_moved(int percent);
  // The comparison box clicked: on only with two spectra of equal order and pixel counts.
  void comparison_clicked(bool checked);

  // "Run": false when nothing ran (all three of emissions, absorptions and edges off). Messages of the
  // cleaning (orders too long to cut) are collected in `messages`.
  bool run();
  // "Restore Default Parameters".
  void restore_defaults();
  // "Restore Sp.": every order after a run on all orders, else the current one, reread by `restore_order`.
  void restore_spectrum(const std::function<bool(int16_t order)>& restore_order);

  // The pass Run uses; by default RemoveSpikesFromOrder with this window's parameters.
  CleaningPass pass;
  std::vector<std::string> messages;
  // The passes of the last order cleaned (for the record of a run).
  int32_t last_passes = 0;
  int16_t slot() const { return slot_; }

 private:
  SpectrumRecord& record();
  int32_t block_ = 21, sigma_ = 4;
  bool last_run_all_ = false;
  SpectrumSlots& spectra_;
  int16_t slot_;
  std::filesystem::path ini_;
};

}  // namespace telk::specbench
