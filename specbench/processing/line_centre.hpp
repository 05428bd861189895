// Centres of reference lines in the current order of a spectrum record, for dispersion marks: the centre of
// gravity of an emission or absorption core cut at a relative level and resampled by a natural cubic spline, the
// vertex of a parabola through three pixels, the choice between them, and the filter that turns marks taken from a
// line list into marks sitting on their lines.
//
// Positions are pixel numbers of the current order, 1-based and fractional. Degenerate profiles (flat windows, a
// zero core width, equal values on both sides of a crossing, a zero sum of weights) give the middle of the window.
#pragma once

#include <cstdint>

namespace telk::specbench {

struct SpectrumRecord;

// LocateEmissionLineCentre - gravity centre of the emission core above the level r of the peak height
// Given:    x1, x2  the window [pixels]; x1 = 1 becomes 2 and x2 = PixelCount becomes PixelCount - 1 (returned)
//           r       relative level (0 becomes 0.5, returned); the base line is the record's PlotYMin
// Returns:  the centre [pixels], or the window middle x1 + (x2 - x1) / 2 for a degenerate profile.
double LocateEmissionLineCentre(const SpectrumRecord& record, float& x1, float& x2, double& r);

// LocateAbsorptionLineCentre - gravity centre of the absorption core deeper than r of the line depth below the
// record's ContinuumLevel
// Given:    x1, x2  the window searched for the deepest pixel [pixels]
// Returned: x1, x2  the pixel limits of the core found (the core may reach beyond the window)
// Returns:  the centre [pixels], or the middle of the (returned) limits for a degenerate profile or a core that
//           spans the whole order. A core that reaches the order's first or last pixel takes that pixel as its
//           crossing on that side.
double LocateAbsorptionLineCentre(const SpectrumRecord& record, float& x1, float& x2, double r);

// Methods of TuneMarkPosition.
enum class CentreMethod : int16_t { None = 1, GravityCentre = 2, PeakPosition = 3 };

// TuneMarkPosition - the centre of the line near x by the chosen method
// Given:    x         position [pixels]
//           emission  true for an emission-line spectrum
//           lineWidth the window width of the gravity centre [pixels] (the LineWidth setting)
// Returns:  None: x. GravityCentre: the emission or absorption centre over the window of lineWidth around x
//           (kept inside the order), level 0.7. PeakPosition: the extreme of the least-squares parabola through
//           the pixels x - 1, x, x + 1, sampled from x - 1 to x + 1 in steps of 0.05 (emission, maximum) or 0.1
//           (absorption, minimum).
double TuneMarkPosition(const SpectrumRecord& record, double x, bool emission, CentreMethod method, int lineWidth);

// FitQuadraticLsq - least-squares parabola y = a0 + a1 x + a2 x^2 through n >= 3 points. The sums are formed about
// the mean abscissa (so pixel numbers in the thousands keep their digits); the coefficients are those of x itself.
void FitQuadraticLsq(int n, const double* x, const double* y, double& a0, double& a1, double& a2);

// TuneCandidateMarks - moves the record's marks MarkX(first..MarkCount) onto their lines and drops the weak ones
// Given:    minSeparation  marks closer than this to the mark before them (sorted by X) are dropped [pixels]
//           minIntensity   the peak flux (emission) or the depth below the range's highest flux (absorption; 1
//                          for a continuum-divided order) a mark must exceed
//           findRadius     half width of the search for the extreme [pixels]
//           keepExisting   marks 1..existingCount stay as they are
// Marks whose extreme lies on the first or last pixel are dropped; the others are centred by TuneMarkPosition and
// keep their wavelengths. Afterwards the marks are sorted by X and the arrays (index 0 unused) hold room for
// MarkCount rounded up to a multiple of 30.
void TuneCandidateMarks(SpectrumRecord& record, double minSeparation, double minIntensity, double findRadius,
                        bool emission, bool keepExisting, int32_t existingCount, CentreMethod method, int lineWidth);

}  // namespace telk::specbench
