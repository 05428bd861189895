/* peak_fits - Gaussian peak fits to an aperture cut and column-by-column fluxes of an echelle order
 *
 * TELKFIT fits one or more Gaussian peaks A exp(-((x - c) sqrt(ln 2) / w)^2) (w the half width at half maximum)
 * to a short sampled curve with the Levenberg-Marquardt machinery of profile_fit.h (model code 6, no instrumental
 * convolution) and returns the parameters, the fitted curve and the area A w sqrt(pi/ln 2) of every peak.
 * The cut fits EXTONEPEAK, EXTTWOPEAKS and EXTONEPKSMOO fit the cut across an order in every column of an image
 * strip and return flux = area x scale per column. EXTONEPKSMOO fits each column freely first, smooths the
 * centres and widths along the order with a clipped cubic (array_sigma_clean) and refits only the amplitudes.
 *
 * Image strip: doubles, ncol columns by rows r1 .. r2, column fastest: element (column i, row j) at
 * (j - r1) ncol + (i - 1). The cut of column i is rows lo(i) .. hi(i): m points at abscissae k = 1 .. m, each
 * with standard deviation 1; centres and valleys are in these k units.
 *
 * Fluxes of a column (all cut fits):
 *   area x scale      for a good fit;
 *   0                 when the area is negative, |A| > 100000 or (free fits only) |w| > 10, and in EXTTWOPEAKS for
 *                     both beams when either side of the valley sums to a negative value;
 *   -1e30             when the column has no fit: singular system, no convergence within the step limit, a cut
 *                     outside 1 .. maxpt points (fewer than 6 for EXTTWOPEAKS) or outside r1 .. r2, or in
 *                     EXTONEPKSMOO nothing left to smooth after clipping. The extern "C" entries then record a
 *                     failure naming the number of such columns and the first of them (telk95_failed()); the
 *                     typed forms give a status per column.
 */
#ifndef TELK_NUMLIB_PEAK_FITS_H
#define TELK_NUMLIB_PEAK_FITS_H

#include <cstdint>
#include <span>

#include "numlib/include/profile_fit.h"

extern "C" {

/* TELKFIT - fit Gaussian peaks to a sampled curve
 * Given:    n      int32        number of points
 *           ma     int32        3 x number of peaks, at most 400; unchanged at return
 *           x, y   double[n]    abscissae and data (y not changed)
 *           sig    double[n]    standard deviation of every point
 *           a0     double[ma]   start: A, c, w per peak
 *           ia     int32[ma]    0 holds a parameter, any other value frees it
 *           npeak  int16        not read
 * Returned: a      double[ma]   fitted parameters (the last accepted ones when the fit stopped)
 *           yfit   double[n]    sum of the fitted peaks at every x; the copy of y when the fit stopped
 *           iter   int32        steps over both passes (see profile_fit.h)
 *           area   double[ma/3] A |w| sqrt(pi/ln 2) per peak (the fit may return w < 0; the peak depends on
 *                                w^2 only); -1e30 when the fit stopped (singular system)
 *           work1  double[n]    work: the model of the returned parameters
 *           work2  double[n]    not written
 * Note:     A stopped fit, or one cut off by the step limit, records a failure (telk95_failed()). An ma that
 *           is not a positive multiple of 3 up to 400, or n < 1, fits nothing: a = a0, yfit = y, iter = 0, area
 *           not written, failure recorded. */
void TELKFIT(const int32_t* n, int32_t* ma, const double* x, const double* y, const double* sig, const double* a0,
             const int32_t* ia, double* a, double* yfit, int32_t* iter, double* area, const int16_t* npeak,
             double* work1, double* work2);

/* EXTONEPEAK - one free Gaussian per column
 * Given:    ncol   int16               columns of the strip
 *           maxpt  int16               size of the cut work arrays (longest cut)
 *           lo, hi int16[ncol]         rows of every column's cut
 *           img    double[ncol,r1:r2]  the strip
 *           r1, r2 int16               first and last row of the strip
 *           scale  double              factor from area to flux (ADU)
 * Returned: flux   double[ncol]        see the summary
 *           work1, work2 double[maxpt] work */
void EXTONEPEAK(const int16_t* ncol, const int16_t* maxpt, const int16_t* lo, const int16_t* hi, const double* img,
                const int16_t* r1, const int16_t* r2, double* flux, const double* scale, double* work1,
                double* work2);

/* EXTTWOPEAKS - two Gaussians per column, one on each side of the valley in the middle of the cut
 * Given:    as EXTONEPEAK
 * Returned: flux1, flux2 double[ncol]  first and second beam (see the summary)
 *           split  int16[ncol]         valley position k (1 .. m) of each cut: the lowest of the points
 *                                      m/2 - 2 .. m/2 + 2 (first on ties); 0 for a cut shorter than 6 points */
void EXTTWOPEAKS(const int16_t* ncol, const int16_t* maxpt, const int16_t* lo, const int16_t* hi, const double* img,
                 const int16_t* r1, const int16_t* r2, double* flux1, double* flux2, int16_t* split,
                 const double* scale, double* work1, double* work2);

/* EXTONEPKSMOO - one Gaussian per column with centre and width smoothed along the order
 * Given:    as EXTONEPEAK, and
 *           kappa  float     clipping factor of the smoothing (the extraction passes 3)
 * Returned: flux   double[ncol]
 * Note 1:   Centres are smoothed as image rows (cut position plus the cut's first row, relative to the first
 *           usable column), since the cut window steps by whole rows along a tilted order; the second pass takes
 *           the smooth centre back into each column's cut units.
 * Note 2:   Columns whose free fit failed do not enter the smoothing; they still get the smoothed centre and
 *           width and so a flux from the amplitude-only fit. */
void EXTONEPKSMOO(const int16_t* ncol, const int16_t* maxpt, const int16_t* lo, const int16_t* hi,
                  const double* img, const int16_t* r1, const int16_t* r2, double* flux, const double* scale,
                  const float* kappa, double* work1, double* work2);

}  /* extern "C" */

namespace telk95 {

/* Typed TELKFIT; returns the outcome instead of recording it. */
FitStatus telkfit(int32_t n, int32_t ma, const double* x, const double* y, const double* sig, const double* a0,
                  const int32_t* ia, double* a, double* yfit, int32_t& iter, double* area, double* work1,
                  double* work2);

/* GAUFIT - TELKFIT that stops after the fit: parameters and step count only; yw receives the copy of y. */
FitStatus gaufit(int32_t n, int32_t ma, const double* x, const double* y, const double* sig, const double* a0,
                 const int32_t* ia, double* a, double* yw, int32_t& iter, double* work1, double* work2);

/* array_sigma_clean - replace values along an order by a cubic in the index fitted after one-sided clipping
 * Given:    nv      int32       number of values
 *           v       float[nv]   values along the order
 *           kappa   float       clipping factor
 *           usable  bool[nv]    values that may enter the fit (nullptr: all)
 * Returned: v                   c1 + c2 i + c3 i^2 + c4 i^3 at i = 1 .. nv (32-bit arithmetic); unchanged
 *                               unless the status is ok
 * Returns:  ok; nothing_kept when no value passes the clipping (all usable values equal is no failure: v then
 *           takes that value everywhere); singular when the polynomial is not defined
 * Note 1:   Clipping: t = kappa x rms about the mean; repeatedly the mean of the values with v - mean < t is
 *           formed, the values below mean + t are kept and t recomputed from them, while their count grows.
 *           Values far below the mean always stay.
 * Note 2:   An iteration that would keep no value ends the clipping with the previous set; with fewer than four
 *           kept values the polynomial's degree is the number kept minus one. */
FitStatus array_sigma_clean(int32_t nv, float* v, float kappa, const bool* usable = nullptr);

/* Where the cut fits find column i's cut (rows lo[i] .. hi[i], i = 0 .. ncol - 1) in img:
 *   band:    img holds rows r1 .. r2 of every column, row r of column i at img[(r - r1) * ncol + i]; a cut that
 *            leaves r1 .. r2 has no fit;
 *   windows: img holds maxpt rows per column from its own window's first row, row lo[i] + k of column i at
 *            img[k * ncol + i] (k < maxpt), so an order takes maxpt x ncol values however far it bends; r1 and
 *            r2 are not used.
 * Both give each column the same cut, hence the same fit. */
enum class CutLayout { band, windows };

/* Cut fits with a status per column (nullptr: not wanted); flux arrays as the extern "C" forms. */
void ext_one_peak(int32_t ncol, int32_t maxpt, const int16_t* lo, const int16_t* hi, const double* img, int32_t r1,
                  int32_t r2, double* flux, double scale, FitStatus* column_status);
void ext_two_peaks(int32_t ncol, int32_t maxpt, const int16_t* lo, const int16_t* hi, const double* img, int32_t r1,
                   int32_t r2, double* flux1, double* flux2, int16_t* split, double scale, FitStatus* column_status,
                   CutLayout layout = CutLayout::band);
void ext_one_peak_smooth(int32_t ncol, int32_t maxpt, const int16_t* lo, const int16_t* hi, const double* img,
                         int32_t r1, int32_t r2, double* flux, double scale, float kappa, FitStatus* column_status,
                         CutLayout layout = CutLayout::band);

/* One order of a many-orders cut fit: its strip and cuts as the per-order forms take them, and where its
 * results go (flux2 and split for ext_two_peaks_orders only; column_status may be nullptr). */
struct CutFitOrder {
  int32_t ncol = 0;
  int32_t maxpt = 0;
  const int16_t* lo = nullptr;
  const int16_t* hi = nullptr;
  const double* img = nullptr;
  int32_t r1 = 0;
  int32_t r2 = 0;
  double* flux = nullptr;   /* EXTONEPKSMOO's flux; EXTTWOPEAKS's first beam */
  double* flux2 = nullptr;  /* EXTTWOPEAKS's second beam */
  int16_t* split = nullptr; /* EXTTWOPEAKS's valleys */
  FitStatus* column_status = nullptr;
};

/* ext_one_peak_smooth and ext_two_peaks over many orders of a frame: the orders are shared out among the
 * machine's cores (no more threads than orders), each fitted by one thread exactly as the per-order call fits it,
 * so every order's results are those of the per-order call. */
void ext_one_peak_smooth_orders(std::span<const CutFitOrder> orders, double scale, float kappa);
void ext_two_peaks_orders(std::span<const CutFitOrder> orders, double scale);

}  // namespace telk95

#endif
