// Synthetic echelle exposures for tests and the demo: bias, flat, lamp and star frames with known truth.
//
// The instrument: orders run along the rows (NAXIS1, the column x, is the dispersion direction) and are stacked
// along NAXIS2 (the row y), order 1 lowest. Coordinates are 1-based FITS pixel coordinates: pixel (x, y) covers
// x-0.5..x+0.5 and y-0.5..y+0.5. With u = (x - x_mid) / x_half, x_mid = (NAXIS1 + 1)/2, x_half = (NAXIS1 - 1)/2:
//   centre row      y_k(x)     = t0 + t1 u + t2 u^2 + t3 u^3          [px]
//   Gaussian sigma  sigma_k(x) = s0 + s2 u^2                           [px]
//   wavelength      lambda_k(x)= w0 + w1 u + w2 u^2                    [Angstrom, at the pixel centre]
//   blaze           B_k(x)     = sinc^2(0.55 pi (u - u_blaze))
// The signal of order k at column x, S_k(x) [ADU above bias], is spread over the rows by the Gaussian integrated
// over each pixel (difference of error functions), so that sum over all rows of the noiseless model minus bias is
// S_k(x) for an order wholly inside the frame. A pixel of a noisy frame is
//   bias + Poisson(model - bias) + N(0, read noise) + cosmic-ray hits, rounded to whole ADU, clipped to 0..65535
// (gain 1 e-/ADU; Poisson counts above a mean of 30 use the Gaussian approximation).
// Spectra per kind: bias: none; flat: smooth lamp continuum times blaze; lamp: weak continuum plus emission lines,
// unresolved (FWHM 2.5 px); star: continuum times the product of absorption lines (1 - depth * profile), the lines
// Doppler-shifted as lambda_obs = lambda_rest (1 + v/c). Line profiles are Gaussians averaged over each column.
// Everything depends only on the options: the geometry on the size and the order count, the line lists on nothing
// (fixed catalogues in ln lambda), the noise and the cosmic-ray hits on the seed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telk::synth {

enum class FrameKind { Bias, Flat, Lamp, Star };

// "bias", "flat", "lamp", "star".
std::string_view kind_name(FrameKind kind);
// The IMAGETYP value: "zero", "flat", "comp", "object".
std::string_view image_type(FrameKind kind);
std::optional<FrameKind> parse_kind(std::string_view text);

struct FrameOptions {
  FrameKind kind = FrameKind::Star;
  int width_px = 512;             // NAXIS1, dispersion direction
  int height_px = 512;            // NAXIS2, cross-dispersion direction
  int order_count = 10;
  std::uint64_t seed = 20260314;  // noise and cosmic-ray hits
  int bitpix = 16;                // 16 (stored with BZERO 32768, BSCALE 1) or -32
  bool noise = true;              // false: the noiseless model, without cosmic-ray hits
  double velocity_kms = 0.0;      // star only: radial velocity [km/s]
  double exposure_s = -1.0;       // EXPTIME [s]; below 0: the kind's default (0, 20, 60, 900)
  double flux_scale = 1.0;        // star only: brightness relative to the default star
  std::string object;             // OBJECT; empty: the kind's default ("Bias", "Flat", "ThAr", "SynStarA")
  std::string date_obs = "2026-03-14";  // DATE-OBS, YYYY-MM-DD (UT date of the start)
  std::string ut = "19:30:00";          // UT, hh:mm:ss (start of the exposure)
  double bias_adu = 500.0;
  double read_noise_adu = 4.0;
  int cosmic_count = -1;          // hits; below 0: by exposure time and frame area
};

// Why the options cannot make a frame, or empty when they can.
std::string check_options(const FrameOptions& options);

struct OrderGeometry {
  int index = 0;              // 1 = lowest rows
  int echelle_order = 0;      // m; lambda_k(x_mid) = 300000 / m Angstrom
  double trace_px[4] = {};    // t0..t3
  double sigma_px[2] = {};    // s0, s2
  double wave_A[3] = {};      // w0..w2
  double blaze_centre_u = 0;  // u_blaze
};

struct Geometry {
  int width_px = 0;
  int height_px = 0;
  double sigma_ref_px = 0;  // the base width used to turn peak heights into integrated signals
  std::vector<OrderGeometry> orders;

  double u(double x) const;
  double centre_y(int order, double x) const;       // y_k(x) [px]
  double sigma(int order, double x) const;          // sigma_k(x) [px]
  double wavelength(int order, double x) const;     // lambda_k(x) [A]
  double dispersion(int order, double x) const;     // d lambda / d x [A/px]
  double column_of(int order, double lambda_A) const;  // x with lambda_k(x) = lambda_A
  double blaze(int order, double x) const;
};

// The geometry of a frame of this size; throws std::invalid_argument when the orders do not fit.
Geometry make_geometry(int width_px, int height_px, int order_count);

struct SpectralLine {
  int order = 0;
  double centre_px = 0;       // column of the line centre
  double lambda_obs_A = 0;    // observed wavelength
  double lambda_rest_A = 0;   // rest wavelength (the same as observed for lamp lines)
  double strength = 0;        // peak height of the line's Gaussian before the averaging over a column:
                              // lamp: counts [ADU summed over the cross profile] before the blaze;
                              // star: depth below the continuum (0..1)
  double sigma_px = 0;        // Gaussian sigma along x [px]
};

struct CosmicHit {
  int x_px = 0;
  int y_px = 0;
  double adu = 0;  // added on top of the exposure before rounding and clipping
};

struct Frame {
  FrameOptions options;            // with the kind's defaults filled in
  Geometry geometry;
  std::vector<float> pixels;       // the file's physical values (BZERO applied); index (y-1)*width + (x-1)
  std::vector<double> model_adu;   // noiseless model, bias included; same index
  std::vector<double> counts_adu;  // S_k(x); index (k-1)*width + (x-1)
  std::vector<double> continuum_adu;  // S_k(x) without spectral lines
  std::vector<double> wavelength_A;   // lambda_k(x)
  std::vector<SpectralLine> lines;    // lines centred on the frame, by order then column
  std::vector<CosmicHit> cosmics;
  std::vector<std::string> cards;     // header cards (80 characters each), END not included

  float pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y - 1) * options.width_px + (x - 1)]; }
  double model(int x, int y) const { return model_adu[static_cast<std::size_t>(y - 1) * options.width_px + (x - 1)]; }
  double counts(int order, int x) const {
    return counts_adu[static_cast<std::size_t>(order - 1) * options.width_px + (x - 1)];
  }
};

// Builds a frame; throws std::invalid_argument when check_options() finds a fault.
Frame make_frame(const FrameOptions& options);

// The FITS file of a frame, whole.
std::string fits_bytes(const Frame& frame);

// Truth texts (LF line ends, '#' comment lines first that describe the columns).
std::string traces_text(const Frame& frame);
std::string spectra_text(const Frame& frame);
std::string lines_text(const Frame& frame);
std::string cosmics_text(const Frame& frame);

// The dispersion marks an observer keeps from an earlier night with the same lamp: for every lamp line of the
// frame that is bright (a peak of at least 1000 ADU after the blaze), clear of the order's ends by 15 columns and of
// every other lamp line by 8 columns, one line `order,"x","lambda"` (the marks list of the global dispersion fit):
// the order, the line's column then, which lies 0.6 column to the right of tonight's with a scatter of +-0.3
// column (fixed, so every night gets the same file), and the laboratory wavelength [A]. A frame of another kind
// gives "".
std::string dispersion_marks_text(const Frame& lamp);

// Writes <folder>/<stem>.fits and its truth files <stem>.traces.txt, <stem>.spectra.txt, <stem>.lines.txt and
// <stem>.cosmics.txt, each written whole through a temporary file renamed over the target
// (common/atomic_file.hpp). The stem must be a plain file name.
// Returns the paths written (FITS file first); empty, with `error` set, on failure.
std::vector<std::filesystem::path> write_frame(const Frame& frame, const std::filesystem::path& folder,
                                               const std::string& stem, std::string* error);

// A plausible night: 3 bias, 3 flat, a lamp, 3 star exposures (two of one star, one of another, each with its own
// velocity), a second lamp; times from `base.date_obs` / `base.ut` on. Size, order count, BITPIX, noise, bias
// and read noise come from `base`; each frame's seed is derived from `base.seed` and its number.
struct NightFrame {
  std::string stem;
  FrameOptions options;
};
std::vector<NightFrame> night_plan(const FrameOptions& base);

// Modified Julian Date of a UT date "YYYY-MM-DD" and time "hh:mm:ss" (seconds may have decimals); nullopt when
// either text is not of that form or not a valid date.
std::optional<double> mjd_of(std::string_view date, std::string_view time);

}  // namespace telk::synth
