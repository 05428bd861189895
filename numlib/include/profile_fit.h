/* profile_fit - non-linear least-squares fit of line-profile components (CURVEFIT)
 *
 * CURVEFIT fits a sum of Gaussian, Lorentzian or pseudo-Voigt components, a product of Gaussian optical-depth
 * transmissions, or Gaussians on a parabola to a sampled curve by Levenberg-Marquardt steps, optionally comparing
 * the data with the model convolved by a Gaussian instrumental profile (GAUSSCONV_PIXSPACE of
 * profile_functions.h). It returns the parameters, their covariance matrix, the chi-square, the fitted curve and
 * the area of every component. The same machinery drives TELKFIT (peak_fits.h).
 *
 * Components: amplitude A (for absorption codes the depth below the continuum), centre c, half width at half
 * maximum w [x units]; pseudo-Voigt adds its Lorentz fraction f; the optical-depth component is optical depth,
 * centre and 1/e half width. Code 5 starts with the parabola p0 + p1 x + p2 x^2. Profiles depend on w only
 * through w^2; a fitted width may come out negative, and areas use |w|.
 *
 *   code  model                         yfit at return   area at return
 *   1     Gaussians                     1 - y(x)         1000 A w sqrt(pi/ln 2)   (equivalent width, milli-units)
 *   2     Lorentzians                   1 - y(x)         1000 pi A w
 *   3     pseudo-Voigt (4 per comp.)    1 - y(x)         1000 A w ((1-f) sqrt(pi/ln 2) + f pi)
 *   4     optical-depth transmissions   y(x)             not written
 *   5     parabola + Gaussians          y(x)             area(1) = 0, area(k+1) = A w sqrt(pi/ln 2)
 *   6/7/8 as 1/2/3                      y(x)             as 1/2/3 without the factor 1000
 *
 * Iteration: two passes from the parameters the previous one left; each pass is a start step, steps until four
 * steps (not necessarily in a row, rejected steps included) changed the chi-square by less than 0.1 or the step
 * count reaches 99, then the covariance step. A converged fit returns iter >= 13.
 *
 * Failure (visible to the caller, never a stale or non-finite result):
 *   - singular system (a free parameter without influence, no free parameter at all, non-finite values): the fit
 *     stops; a holds the last accepted parameters, chisq the last accepted chi-square, yfit the copy of y,
 *     area(k) = -1e30 for every component (code 4: area not written), covar = -1e30 everywhere;
 *   - no convergence (a pass cut off by the step limit; iter >= 100): results are those of the last accepted
 *     step, written as for a converged fit;
 *   - unknown model code: nothing is fitted (a = a0, yfit = y, iter = 13; chisq, covar and area not written);
 *   - ma outside 1 .. 400 or n < 1: nothing is done but a = a0, yfit = y, iter = 0.
 * The extern "C" entry records each of these (telk95_failed(), text names the cause); the typed form returns it.
 */
#ifndef TELK_NUMLIB_PROFILE_FIT_H
#define TELK_NUMLIB_PROFILE_FIT_H

#include <cstdint>

extern "C" {

/* CURVEFIT - fit line-profile components by Levenberg-Marquardt
 * Given:    n       int32           number of data points
 *           ma      int32           number of parameters (layout by model code); unchanged at return
 *           x       double[n]       abscissae [x units]
 *           y       double[n]       data (absorption codes: 1 - normalised flux); not changed
 *           sig     double[n]       standard deviation of every point; weight 1/sig^2
 *           a0      double[ma]      starting parameters
 *           ia      int32[ma]       0 holds a parameter at its start value, any other value frees it
 *           model   int16           model code 1 .. 8 (table above)
 *           npeak   int16           not read
 *           fwhm    double          FWHM of the instrumental Gaussian [samples]; 0 or less: no convolution
 * Returned: a       double[ma]      fitted parameters
 *           covar   double[ma,ma]   covariance of the parameters (first index fastest); 0 in rows and columns of
 *                                   held parameters; -1e30 after a singular stop
 *           yfit    double[n]       the fitted (unconvolved) model in the form of the table; the copy of y when
 *                                   the fit stopped
 *           iter    int32           steps taken over both passes
 *           chisq   double          chi-square of the returned parameters (against the convolved model when
 *                                   fwhm > 0)
 *           area    double[]        one per component (one more for code 5); -1e30 after a singular stop
 *           work1   double[n]       the model of the returned parameters
 *           work2   double[n]       work1 convolved with the instrumental profile (written only when fwhm > 0)
 * Note:     covar is the inverse of the curvature matrix sum(dy/da_j dy/da_k / sig^2) of the free parameters;
 *           with fwhm > 0 the derivatives are convolved like the model, and the derivatives of an optical-depth
 *           component include the other components' factors, so the fit ends at the chi-square minimum. */
void CURVEFIT(const int32_t* n, int32_t* ma, const double* x, const double* y, const double* sig, const double* a0,
              const int32_t* ia, double* a, double* covar, double* yfit, const int16_t* model, int32_t* iter,
              double* chisq, double* area, const int16_t* npeak, double* work1, double* work2, const double* fwhm);

}  /* extern "C" */

namespace telk95 {

/* Outcome of a profile fit; fit_status_text() gives the text recorded by the extern "C" entries. */
enum class FitStatus : int32_t {
  ok = 0,
  singular = 1,        // singular system: the fit stopped
  no_convergence = 2,  // step limit reached before four small changes in a pass
  unknown_model = 3,   // model code without a model routine
  bad_arguments = 4,   // ma outside 1 .. 400, n < 1, or a cut outside the work arrays or the strip
  nothing_kept = 5,    // clipping left no value to fit
};
const char* fit_status_text(FitStatus status);

/* Sentinel for a missing value in fitted and extracted arrays. */
inline constexpr double kMissing = -1e30;

/* Largest parameter count of a fit. */
inline constexpr int32_t kMaxFitParameters = 400;

/* A model routine: value yv and derivatives dyda[na] at abscissa xi for parameters a[na]. */
using ProfileModel = void (*)(double xi, const double* a, double& yv, double* dyda, int32_t na);

/* The model routine of a code (1..8), or nullptr for an unknown code. */
ProfileModel profile_model(int16_t code);

void fgauss(double xi, const double* a, double& yv, double* dyda, int32_t na);
void florentz(double xi, const double* a, double& yv, double* dyda, int32_t na);
void fvoigt(double xi, const double* a, double& yv, double* dyda, int32_t na);
void fcoldens(double xi, const double* a, double& yv, double* dyda, int32_t na);
void fgauparabol(double xi, const double* a, double& yv, double* dyda, int32_t na);

/* The two-pass Levenberg-Marquardt fit shared by CURVEFIT, TELKFIT and GAUFIT.
 * Given:    n, x, sig, ia, ma, model (nullptr: steps do nothing), fwhm (<= 0: no convolution)
 *           yw     double[n]      the data fitted
 *           a      double[ma]     starting parameters
 * Returned: a                     last accepted parameters
 *           covar  double[ma,ma]  covariance (when the fit was not stopped)
 *           alpha  double[ma,ma]  work: curvature matrix
 *           work1, work2          model and convolved model of the last evaluation
 *           iter, chisq           steps over both passes, last accepted chi-square
 * Returns:  ok, singular (stopped), no_convergence; ma is never changed. */
FitStatus levenberg_marquardt_fit(int32_t n, int32_t ma, const double* x, const double* yw, const double* sig,
                                  double* a, const int32_t* ia, double* covar, double* alpha, ProfileModel model,
                                  double* work1, double* work2, double fwhm, int32_t& iter, double& chisq);

/* Typed CURVEFIT: same arguments by value where they are inputs; returns the outcome instead of recording it. */
FitStatus curve_fit(int32_t n, int32_t ma, const double* x, const double* y, const double* sig, const double* a0,
                    const int32_t* ia, double* a, double* covar, double* yfit, int16_t model, int32_t& iter,
                    double& chisq, double* area, double* work1, double* work2, double fwhm);

}  // namespace telk95

#endif
