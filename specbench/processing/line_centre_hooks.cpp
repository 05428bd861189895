/*
 * Wraps the line-centre routines in lambdas of the function types that the marking tools call. The
 * two tuners capture lineWidth by value, so the returned functions stay valid after the factory
 * call ends. The order argument is left unnamed because the routines read the record's own current
 * order.
 */
#include "specbench/processing/line_centre_hooks.hpp"

#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/line_centre.hpp"

namespace telk::specbench {

LineCentreFn LineCentreLocator() {
  return [](const SpectrumRecord& r, int16_t, double x1, double x2, double level, bool absorption) {
    auto a = static_cast<float>(x1), b = static_cast<float>(x2);
    if (absorption) return LocateAbsorptionLineCentre(r, a, b, level);
    // The routines write the window and the level back through references, so they get local
    // copies and the caller's values stay as passed.
    double cut = level;
    return LocateEmissionLineCentre(r, a, b, cut);
  };
}

TuneCandidatesFn CandidateMarksTuner(int lineWidth) {
  return [lineWidth](SpectrumRecord& r, const CandidateTuning& t) {
    TuneCandidateMarks(r, t.separation, t.threshold, t.radius, t.emission, t.keepExisting, t.existing,
                       static_cast<CentreMethod>(t.method), lineWidth);
  };
}

TuneMarkFn TransferredMarkTuner(int lineWidth) {
  return [lineWidth](const SpectrumRecord& r, int16_t, int32_t pixel, bool emission) {
    return TuneMarkPosition(r, pixel, emission, CentreMethod::GravityCentre, lineWidth);
  };
}

}  // namespace telk::specbench
