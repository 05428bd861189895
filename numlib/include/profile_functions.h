/* profile_functions - line-profile values, Gaussian smoothing in sample space and a uniform random generator
 *
 * Four small routines of libtelk95.so used by the spectrum workbench: a unit-area Gaussian, a Lorentzian of given
 * peak height, the convolution of a sampled curve with a Gaussian whose full width at half maximum is given in
 * samples (also used inside the profile fit of profile_fit.h), and the subtractive random generator RAN3.
 * All arguments by reference; reals are IEEE doubles unless marked float.
 *
 * Constants: 2 sqrt(ln 2) = 1.6651092223153954 (FWHM over 1/e half width of a Gaussian), sqrt(pi).
 */
#ifndef TELK_NUMLIB_PROFILE_FUNCTIONS_H
#define TELK_NUMLIB_PROFILE_FUNCTIONS_H

#include <cstdint>

extern "C" {

/* GAUSS_C - value of a Gaussian of unit area
 * Given:    gx      double   distance from the centre [x units]
 *           gw, gp  double   their product is the 1/e half width [x units]
 * Returns:  exp(-(gx/(gw gp))^2) / (gw gp sqrt(pi))
 * Note:     gw gp = 0 divides by zero; callers pass a positive width. */
double GAUSS_C(const double* gx, const double* gw, const double* gp);

/* LORENTZ_C - value of a Lorentzian of given peak height
 * Given:    la  double   height at lx = 0
 *           lx  double   distance from the centre [x units]
 *           lw  double   half width at half maximum [x units]
 * Returns:  la lw^2 / (lw^2 + lx^2) */
double LORENTZ_C(const double* la, const double* lx, const double* lw);

/* GAUSSCONV_PIXSPACE - convolve a sampled curve with a Gaussian of given FWHM in samples
 * Given:    cin   double[cn]  the curve
 *           cn    int32       its length
 *           fwhm  double      full width at half maximum of the Gaussian [samples]
 * Returned: cout  double[cn]  the convolved curve (a different array from cin)
 * Note 1:   Only samples k with |k - j| <= fwhm/2 enter output j, weighted by GAUSS_C(|k - j|, fwhm/1.6651..., 1)
 *           and renormalised by the sum of the weights used, so the ends simply lose their missing neighbours and a
 *           constant curve stays constant. fwhm below 2 therefore copies the curve.
 * Note 2:   fwhm of 0 or less (or not a number) has no Gaussian; the curve is copied unchanged. */
void GAUSSCONV_PIXSPACE(const double* cin, const int32_t* cn, double* cout, const double* fwhm);

/* RAN3 - uniform random number in [0, 1] (subtractive generator after Knuth)
 * Given:    idum  int32   negative: start a new sequence from the seed |idum|; otherwise continue
 * Returned: idum  int32   set to 1 whenever the generator starts afresh
 * Returns:  float         mj x 1e-9 (float) for mj in 0 .. 999999999; 1.0 only for mj = 999999999
 * Note 1:   The table (55 integers) and its two indices live for the life of the loaded library: the first call
 *           after loading starts afresh whatever idum is, later calls continue the sequence. Seeds with the same
 *           |idum| give the same sequence in every process.
 * Note 2:   Seeds with |idum| above 161803398 are reduced into 0 .. 999999999 before use, so that every value of
 *           the sequence lies in [0, 1]. */
float RAN3(int32_t* idum);

}  /* extern "C" */

namespace telk95 {

/* Typed forms of the routines above, same arithmetic. */
double gauss_c(double gx, double gw, double gp);
double lorentz_c(double la, double lx, double lw);
void gauss_conv_pixspace(const double* cin, int32_t cn, double* cout, double fwhm);

}  // namespace telk95

#endif
