// Fixtures of the PeakFit tests: normalised one-order spectra of blended lines with seeded noise, and the window
// over a slot table with scripted dialogs and a memory clipboard.
#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/gui/clipboard.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/lines/peak_fit_window.hpp"

namespace telk::specbench::peak_fit_fixtures {

struct PeakLine {
  double depth, centre, hwhm, eta;
};

inline double Depth(const std::string& word, const PeakLine& l, double x) {
  const double u = (x - l.centre) / l.hwhm;
  if (word == "LORENTZ") return l.depth / (1 + u * u);
  if (word == "VOIGT") return l.depth * (l.eta / (1 + u * u) + (1 - l.eta) * std::exp(-u * u * std::log(2.0)));
  return l.depth * std::exp(-u * u * std::log(2.0));
}

// A normalised one-order spectrum of 0.05 A pixels from 5000 A with the lines and seeded noise of sigma 1/sn.
inline SpectrumRecord Blend(const std::string& word, const std::vector<PeakLine>& lines, double sn, unsigned seed, int pixels = 120) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 1.0 / sn);
  std::vector<double> flux(static_cast<std::size_t>(pixels));
  for (int i = 0; i < pixels; ++i) {
    const double x = 5000.0 + 0.05 * i;
    double d = 0;
    for (const PeakLine& l : lines) d += Depth(word, l, x);
    flux[static_cast<std::size_t>(i)] = 1.0 - d + noise(gen);
  }
  SpectrumRecord r = fixtures::OneOrder(flux, 5000.0, 0.05);
  r.DividedFlags[1] = -1;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = pixels;
  r.PlotYMax = 1.2;
  r.SignalToNoise = static_cast<float>(sn);
  return r;
}

struct Bench {
  SpectrumSlots spectra;
  PeakFitShared shared;
  platform::ScriptedDialogs dialogs;
  platform::MemoryClipboard clipboard;
  std::unique_ptr<PeakFitWindow> window;

  Bench(SpectrumRecord r, int16_t virtual_pixels = 0, const std::string& mode = "") {
    const int16_t s = spectra.append_slot();
    spectra.record(s) = std::move(r);
    PeakFitHandover& h = shared.handover;
    h.slot = s;
    h.first_pixel = 1;
    h.last_pixel = spectra.record(s).PixelCount;
    h.caller_mode = mode;
    h.signal_to_noise = spectra.record(s).SignalToNoise;
    h.virtual_pixels = virtual_pixels;
    PeakFitServices services;
    services.dialogs = &dialogs;
    services.clipboard = &clipboard;
    services.records = &spectra;
    window = std::make_unique<PeakFitWindow>(shared, services);
  }
  // A peak dragged from its centre to a point half a width out at the wanted depth.
  void drag(double centre, double depth, double hwhm) {
    window->mouse_move(1, centre, 1.0 - depth);
    window->mouse_move(1, centre + hwhm / 2, 1.0 - depth);
    window->mouse_move(1, centre + hwhm, 1.0 - depth);
    window->mouse_up(centre + hwhm, 1.0 - depth);
  }
};

}  // namespace telk::specbench::peak_fit_fixtures
