/* spline_lsq - weighted least-squares cubic splines on given knots, and their evaluation in Hermite form
 *
 * VB05BD fits a cubic spline with knots U(1..N) to weighted data by least squares; VB06AD does the same with an
 * optional penalty on the jumps of the third derivative at the inner knots; TG01BD evaluates a spline given in
 * Hermite form. A fitted spline is returned as its knots U, values S and first derivatives D at the knots; on
 * [U(j), U(j+1)], with h = U(j+1) - U(j), t = (x - U(j)) / h and Delta = S(j+1) - S(j), it is
 *   ((c3 t + c2) t + h D(j)) t + S(j),  c2 = 3 Delta - 2 h D(j) - h D(j+1),  c3 = h D(j) + h D(j+1) - 2 Delta.
 * The sum minimised is sum (W(i) (Y(i) - s(X(i))))^2: W is the factor on the residual, not its square.
 * Data are expected in non-decreasing order of X; all reals are doubles; arguments by reference.
 *
 * Diagnostics (telk95::diagnostic(), one line each; the fit goes on with what it could keep):
 *   "VB05BD THERE ARE ONLY <K> INDEPENDENT DATA, SO A POLYNOMIAL OF DEGREE LESS THAN THREE WILL BE FITTED"
 *   "VB05BD THERE ARE TOO MANY KNOTS SO THE ONE AT X = <x> HAS BEEN DELETED"
 *   "SOME KNOTS HAVE BEEN DELETED BY VB06AD"
 *   "THE EXECUTION OF VB06AD HAS BEEN STOPPED BECAUSE THERE ARE TOO FEW KNOTS"
 *   "SOME DATA POINTS HAVE BEEN DELETED BY VB06AD"
 *   "THE RESULTS FROM VB06AD ARE UNRELIABLE BECAUSE THERE IS INSUFFICIENT DATA TO DEFINE THE SPLINE UNIQUELY"
 *   "VB05BD THE DATA DO NOT DEFINE THE SPLINE UNIQUELY"
 * After either of the last two lines the spline returned is the smoothest one that fits the data (the least
 * squares solved again with a tiny penalty on the jumps of the third derivative at the knots).
 * and, with print flag > 0, the tables headed "SPLINE APPROXIMATION OBTAINED BY VB05BD" (or VB06AD).
 * Numbers in these lines are written in the C locale, shortest form that reads back exactly.
 */
#ifndef TELK_NUMLIB_SPLINE_LSQ_H
#define TELK_NUMLIB_SPLINE_LSQ_H

#include <cstdint>

extern "C" {

/* VB05BD - weighted least-squares cubic spline with given knots
 * Given:    M      int32      number of points
 *           N      int32      number of knots, >= 2
 *           X,Y,W  double[M]  abscissae (non-decreasing), ordinates, weights (0: the point is left out)
 *           U      double[N]  knots, increasing (a knot not above the one before is not used)
 *           iprint int32      > 0: write the tables
 *           work   double[6M+2N+13]  work (not used beyond its size)
 * Returned: S, D   double[N]  values and first derivatives at all N knots
 *           R      double[M]  Y(i) - s(X(i)) for every point, zero weights included
 * Note 1:   Points of equal abscissa are merged into one of weight sqrt(sum W^2) at their weighted mean.
 * Note 2:   With fewer than 4 distinct weighted abscissae the polynomial through them is returned (degree
 *           K - 1; K = 0: S = D = 0). Knots the data cannot carry are deleted; S and D at a deleted knot lie on
 *           the fitted spline, so S and D describe one spline at all N knots.
 * Note 3:   Beyond the end knots the residuals use the end cubics extended. */
void VB05BD(const int32_t* M, const int32_t* N, const double* X, const double* Y, const double* W, double* R,
            const double* U, double* S, double* D, const int32_t* iprint, double* work);

/* VB06AD - weighted least-squares cubic spline with a penalty on third-derivative jumps
 * Given:    M, N, X, Y, W, U as VB05BD
 *           THETA  double[N]  penalty factors of the inner knots (all 0: plain least squares)
 *           iprint int32      > 0: write the tables
 * Returned: M, N              the numbers of points and knots kept
 *           X, Y, W, U, THETA compacted in place; X clamped into [U(1), U(N)]
 *           S, D   double[N]  values and first derivatives at the kept knots
 *           T      double[N]  T(1) third derivative of the first piece, T(k) its jump at inner knot k, T(N) the
 *                             third derivative of the last piece
 *           R      double[M]  residuals of the kept points
 *           work   double[]   not used
 * Note:     Minimises sum W(i)^2 (Y(i) - s(X(i)))^2 + sum over inner knots THETA(k)^2 jump(k)^2 directly
 *           (orthogonal factorisation of the banded system). A point left of the previous kept one is deleted.
 *           With fewer than 2 knots the routine stops: S, D, T = 0 and R = Y for the points given. */
void VB06AD(int32_t* M, int32_t* N, double* X, double* Y, double* W, double* R, double* U, double* S, double* D,
            double* T, double* THETA, const int32_t* iprint, double* work);

/* TG01BD - value at X of the cubic spline in Hermite form (U, S, D)
 * Given:    F      int32      < 0: search the interval afresh; >= 0: X is not below the previous call's X
 *           N      int32      number of knots
 *           U,S,D  double[N]
 *           X      double
 * Returns:  the spline at X; the end cubics extended by up to tol = 4 eps max(|U(1)|,|U(N)|) beyond the end
 *           knots (eps = 2.2204460492504e-16); exactly 0 further out
 * Note:     Keeps, between calls, the flag that an interval was found; an abscissa beyond the knots clears it.
 *           Not reentrant. */
double TG01BD(const int32_t* F, const int32_t* N, const double* U, const double* S, const double* D, const double* X);

}  /* extern "C" */

namespace telk95 {

/* FD05AD - stored machine constants: 1 or less relative precision 2.2204460492504e-16; 2 1.1102230246253e-16;
 * 3 smallest subnormal; 4 smallest normal 2.2250738585073e-308; 5 or more largest 1.7976931348622e+308. */
double fd05ad(int32_t index);

}  // namespace telk95

#endif
