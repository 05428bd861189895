// Radial-velocity support of the spectrum window: the velocity readout at a cursor position, the ".rv" list of
// measurements, Gaussian templates and line models, and the (weighted) mean of velocities. The group file table,
// the Julian date and the shift of an order's scale are in files/group_files.hpp, julian_date.hpp and
// order_wavelengths.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/backend/ccf_engine.hpp"

namespace telk::specbench {

inline constexpr double kSpeedOfLightKms = 299792.458;

// What the readout shows.
struct RvReadout {
  std::string label1;               // the window's velocity label
  std::string status;               // panel 7 of the main window's status bar
  std::string wavelength_text;      // the wavelength in general form, offered later as "ImportLambda"
};

// A velocity needs wavelengths. An order read without a wavelength scale holds its pixel numbers in their place
// (pixel j at j x 10000), and a reference spectrum taken from such an order is marked PixelNumbers. Neither may
// be turned into km/s: the commands refuse them with NoWavelengthScaleMessage.
// OrderHasWavelengthScale - false when every pixel of the order holds its own pixel number (or the order is
//           outside the record).
bool OrderHasWavelengthScale(const SpectrumRecord& record, int16_t order);
// "<name> has no wavelength scale: its wavelengths are pixel numbers, and no velocity is measured on them"
std::string NoWavelengthScaleMessage(const std::string& name);
// The name of an order in that message: "<path> (order <k>)".
std::string OrderNameForMessage(const SpectrumRecord& record, int16_t order);

// ShowRadialVelocityReadout - the velocity at fractional pixel x of the current order against lab_wavelength
// [A] (returned rounded to 0.001); sign -1 when measuring against the reference spectrum by hand. Sets RvPixel,
// RvHelio, RvInstrumental and RvWavelength.
// Returns:  nothing (labels to be cleared) for lab_wavelength 0, or when x lies outside 1..PixelCount (the last
//           pixel itself is read without its missing neighbour).
std::optional<RvReadout> ShowRadialVelocityReadout(SpectrumRecord& record, double& lab_wavelength, double x,
                                                   double sign);

// The ".rv" file of a spectrum: its path with "rv" after the last "." of the file name (".rv" appended when the
// name has no point).
std::filesystem::path RvListPath(const std::string& spectrum_path);

// AppendRvMeasurement - appends the last readout as one line (CR LF) to the spectrum's ".rv" file, first writing
// the title line and a rule of 157 "-" when the file is new or empty.
// Returns:  failure naming the file when it cannot be written.
Result AppendRvMeasurement(const SpectrumRecord& record, double lab_wavelength, float intensity);

// The line AppendRvMeasurement writes, without its line end.
std::string RvMeasurementLine(const SpectrumRecord& record, double lab_wavelength, float intensity);

// BuildGaussianTemplate - x(i) = start + (i - 1)(end - start)/(count - 1), y(i) = 1 -+ depth exp(-((x - centre) /
// (fwhm / (2 sqrt(ln 2))))^2) (plus for emission), i = 1..count (1-based arrays, resized).
// Returns:  false, nothing changed, for count below 2.
bool BuildGaussianTemplate(double start, double end, int32_t count, std::vector<double>& x, std::vector<double>& y,
                           float depth, double fwhm, double centre, bool emission);

// BuildGaussianLineModel - the Gaussian model of a marked line: centre x2, one side x1, value y at the centre,
// continuum ContinuumLevel; `count` points every half pixel from x2 - (Q - R) \ 2 on (R, Q the ends of the range
// symmetric about x2), curve[i - 1] for point i.
// Returns:  false, curve untouched, for a line narrower than 0.1 px (0.607 |x2 - x1|), x1 = x2, y at the
//           continuum, a range beyond the order or of no width, or count below 1.
bool BuildGaussianLineModel(const SpectrumRecord& record, double x1, double x2, double y, std::vector<float>& curve,
                            int32_t count);

// The shown pixels of the current order: round(ViewFirstPixel)..round(ViewLastPixel), limited to the order.
struct ShownPixels {
  int32_t first = 0, last = 0;
};
ShownPixels ShownPixelRange(const SpectrumRecord& record);

// CorrelateWithGaussianTemplate - correlates the shown pixels of the current order against the Gaussian template
// rebuilt from the record's TemplateDepth, TemplateFwhm [A] and TemplateCentre [A] on 5 points per shown pixel
// over the shown wavelengths; mode 2 (emission) when the flux at TemplatePixel exceeds the continuum level (order
// divided by its continuum) or the flux at the first shown pixel (otherwise), else mode 1. Spectrum 1 is named
// by the record's file path, spectrum 2 by `refspec_name`. Then FitFirst = round(N / 3), FitLast = round(2N / 3).
// Returns:  false, result unchanged, when fewer than 2 pixels are shown, the template pixel lies outside the
//           order, or the correlation refuses the data.
bool CorrelateWithGaussianTemplate(const SpectrumRecord& record, const std::string& refspec_name,
                                   CcfResult& result);

// ComputeWeightedMean - mean and error of values(1..count) (1-based); with `weighted` (cleared when an error is 0)
// the mean weighted by (emin / e)^2 and its error (0 for fewer than three values). Results rounded to 6
// decimals, halves to even.
// Returns:  false, nothing changed, for count below 1 or arrays shorter than count.
bool ComputeWeightedMean(const std::vector<double>& values, const std::vector<double>& errors, int32_t count,
                         double& mean, double& error, bool& weighted);

}  // namespace telk::specbench
