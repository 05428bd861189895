// Levenberg-Marquardt fitting of line-profile components: model routines, the step machinery and CURVEFIT.

#include "numlib/include/profile_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "numlib/gaussian_area.hpp"
#include "numlib/include/profile_functions.h"
#include "numlib/include/telk95.h"
#include "numlib/vector_clones.hpp"

namespace telk95 {

namespace {

constexpr double kSqrtLn2 = 0.8325546111576977;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kPi = 3.14159265358979;
constexpr double kSmallPivot = 1e-16;
constexpr int32_t kStepLimit = 99;
constexpr double kSmallChange = 0.1;

// Solves m x = b in place (Gauss-Jordan, full pivoting) for an nn x nn system stored with leading dimension np,
// first index fastest; leaves the inverse in m. False for a singular system (pivot below 1e-16, negative, or not
// a number), in which case m and b hold the partial elimination.
// N > 0: the routine for nn = N, its loops of fixed length (the cut fits solve 1, 3 and 6 unknowns).
template <int32_t N>
bool gaussj_n(double* m, int32_t size, int32_t np, double* b, std::vector<int32_t>& scratch) {
  const int32_t nn = N > 0 ? N : size;
  auto M = [&](int32_t r, int32_t c) -> double& { return m[static_cast<size_t>(c) * np + r]; };
  int32_t fixed[3 * (N > 0 ? N : 1)] = {};
  if (N == 0) scratch.assign(static_cast<size_t>(3 * nn), 0);
  int32_t* used = N > 0 ? fixed : scratch.data();
  int32_t* indxr = used + nn;
  int32_t* indxc = indxr + nn;
  for (int32_t i = 0; i < nn; ++i) {
    double big = 0;
    int32_t irow = -1, icol = -1;
    for (int32_t j = 0; j < nn; ++j) {
      if (used[j]) continue;
      for (int32_t k = 0; k < nn; ++k) {
        if (used[k]) continue;
        const double v = std::fabs(M(j, k));
        if (v >= big) {
          big = v;
          irow = j;
          icol = k;
        }
      }
    }
    if (irow < 0) return false;  // every candidate was not a number
    used[icol] = 1;
    if (irow != icol) {
      for (int32_t l = 0; l < nn; ++l) std::swap(M(irow, l), M(icol, l));
      std::swap(b[irow], b[icol]);
    }
    indxr[i] = irow;
    indxc[i] = icol;
    if (!(M(icol, icol) >= kSmallPivot)) return false;
    const double pivinv = 1.0 / M(icol, icol);
    M(icol, icol) = 1.0;
    for (int32_t l = 0; l < nn; ++l) M(icol, l) *= pivinv;
    b[icol] *= pivinv;
    for (int32_t ll = 0; ll < nn; ++ll) {
      if (ll == icol) continue;
      const double dum = M(ll, icol);
      M(ll, icol) = 0;
      for (int32_t l = 0; l < nn; ++l) M(ll, l) -= M(icol, l) * dum;
      b[ll] -= b[icol] * dum;
    }
  }
  for (int32_t l = nn - 1; l >= 0; --l)
    if (indxr[l] != indxc[l])
      for (int32_t k = 0; k < nn; ++k) std::swap(M(k, indxr[l]), M(k, indxc[l]));
  return true;
}

bool gaussj(double* m, int32_t nn, int32_t np, double* b, std::vector<int32_t>& scratch) {
  switch (nn) {
    case 1:
      return gaussj_n<1>(m, nn, np, b, scratch);
    case 3:
      return gaussj_n<3>(m, nn, np, b, scratch);
    case 6:
      return gaussj_n<6>(m, nn, np, b, scratch);
    default:
      return gaussj_n<0>(m, nn, np, b, scratch);
  }
}

// Spreads the leading mfit x mfit block over the full ma x ma order of the parameters; held ones get zeros.
void covsrt(double* covar, int32_t ma, const int32_t* ia, int32_t mfit) {
  auto C = [&](int32_t r, int32_t c) -> double& { return covar[static_cast<size_t>(c) * ma + r]; };
  for (int32_t i = mfit; i < ma; ++i)
    for (int32_t j = 0; j <= i; ++j) C(i, j) = C(j, i) = 0;
  int32_t k = mfit - 1;
  for (int32_t j = ma - 1; j >= 0; --j) {
    if (ia[j] == 0) continue;
    for (int32_t i = 0; i < ma; ++i) std::swap(C(i, k), C(i, j));
    for (int32_t i = 0; i < ma; ++i) std::swap(C(k, i), C(j, i));
    --k;
  }
}

// u = (x - c) sqrt(ln 2) / w at points 0..n-1 (a loop of its own, so that it runs in vectors; exp(-u^2) follows).
TELK_VECTOR_CLONES void gaussian_abscissae(size_t n, const double* __restrict x, double c, double w,
                                           double* __restrict u) {
  for (size_t i = 0; i < n; ++i) u[i] = (x[i] - c) * kSqrtLn2 / w;
}

// One peak with its three parameters free: the model y and the derivatives at points 0..n-1 from u and
// g = exp(-u^2), the derivative of parameter j at point i in d[j * n + i]; the arithmetic of the points loop of
// gaussian_points, in vectors.
TELK_VECTOR_CLONES void one_peak_points(size_t n, double amp, double w, const double* __restrict u,
                                        const double* __restrict g, double* __restrict y, double* __restrict d) {
  for (size_t i = 0; i < n; ++i) {
    y[i] = 0.0 + amp * g[i];
    d[i] = g[i];
    d[n + i] = 2.0 * amp * g[i] * u[i] * kSqrtLn2 / w;
    d[2 * n + i] = 2.0 * amp * g[i] * u[i] * u[i] / w;
  }
}

// Work vectors of the step machinery, kept per thread so that the many small fits of a cut extraction do not
// allocate (they only grow).
struct StepScratch {
  std::vector<double> beta, da, atry, dyda, packed, deriv, smooth;
  std::vector<int32_t> free, pivots;
  // Gaussian peaks: u and exp(-u^2) at every point per peak, with the centre and width they were formed from.
  std::vector<double> gauss_u, gauss_g, gauss_centre, gauss_width, gauss_packed;
  std::vector<char> gauss_known;
};
StepScratch& step_scratch() {
  thread_local StepScratch scratch;
  return scratch;
}

// One fit's step machinery: the values the step routine carries from one call to the next.
class StepMachine {
 public:
  StepMachine(int32_t n, int32_t ma, const double* x, const double* y, const double* sig, const int32_t* ia,
              ProfileModel model, double* work1, double* work2, double fwhm)
      : n_(n), ma_(ma), x_(x), y_(y), sig_(sig), ia_(ia), model_(model), work1_(work1), work2_(work2),
        fwhm_(fwhm), scratch_(step_scratch()), beta_(scratch_.beta), da_(scratch_.da), atry_(scratch_.atry),
        dyda_(scratch_.dyda), packed_(scratch_.packed), deriv_(scratch_.deriv), smooth_(scratch_.smooth),
        free_(scratch_.free), pivots_(scratch_.pivots) {
    const size_t m = static_cast<size_t>(ma);
    for (std::vector<double>* v : {&beta_, &da_, &atry_, &dyda_, &packed_}) v->resize(m);
    free_.resize(m);
    gaussian_ = model == fgauss && fwhm <= 0 && n > 0;
    if (gaussian_) {
      const size_t peaks = static_cast<size_t>((ma + 1) / 3);
      scratch_.gauss_u.resize(peaks * static_cast<size_t>(n));
      scratch_.gauss_g.resize(peaks * static_cast<size_t>(n));
      scratch_.gauss_centre.resize(peaks);
      scratch_.gauss_width.resize(peaks);
      scratch_.gauss_known.assign(peaks, 0);  // the abscissae are this fit's own
    }
  }

  // One Levenberg-Marquardt step (lambda < 0 starts a fit, lambda = 0 asks for the covariance).
  // False when the system was singular.
  bool step(double* a, double* covar, double* alpha, double& chisq, double& lambda) {
    if (model_ == nullptr) return true;  // no model routine: nothing is fitted
    if (lambda < 0) {
      mfit_ = 0;
      for (int32_t j = 0; j < ma_; ++j)
        if (ia_[j] != 0) free_[mfit_++] = j;
      lambda = 0.001;
      evaluate(a, alpha, beta_.data(), chisq);
      ochisq_ = chisq;
      for (int32_t j = 0; j < ma_; ++j) atry_[j] = a[j];
    }
    auto C = [&](double* mtx, int32_t r, int32_t c) -> double& { return mtx[static_cast<size_t>(c) * ma_ + r]; };
    for (int32_t j = 0; j < mfit_; ++j) {
      for (int32_t k = 0; k < mfit_; ++k) C(covar, j, k) = C(alpha, j, k);
      C(covar, j, j) = C(alpha, j, j) * (1.0 + lambda);
      da_[j] = beta_[j];
    }
    // No free parameter leaves nothing to solve: the system counts as singular.
    if (mfit_ == 0 || !gaussj(covar, mfit_, ma_, da_.data(), pivots_)) return false;
    if (lambda == 0) {
      covsrt(covar, ma_, ia_, mfit_);
      covsrt(alpha, ma_, ia_, mfit_);
      return true;
    }
    for (int32_t j = 0; j < mfit_; ++j) atry_[free_[j]] = a[free_[j]] + da_[j];
    evaluate(atry_.data(), covar, da_.data(), chisq);
    if (chisq < ochisq_) {
      lambda *= 0.1;
      ochisq_ = chisq;
      for (int32_t j = 0; j < mfit_; ++j) {
        for (int32_t k = 0; k < mfit_; ++k) C(alpha, j, k) = C(covar, j, k);
        beta_[j] = da_[j];
      }
      for (int32_t j = 0; j < mfit_; ++j) a[free_[j]] = atry_[free_[j]];
    } else {
      lambda *= 10.0;
      chisq = ochisq_;
    }
    return true;
  }

  // Model of parameters a at every point into work1 (and its convolution into work2 when fwhm > 0).
  void model_curve(const double* a) {
    if (gaussian_) {
      gaussian_points(a, nullptr, nullptr, nullptr);
      return;
    }
    for (int32_t i = 0; i < n_; ++i) model_(x_[i], a, work1_[i], dyda_.data(), ma_);
    if (fwhm_ > 0) gauss_conv_pixspace(work1_, n_, work2_, fwhm_);
  }

 private:
  // Curvature matrix, gradient and chi-square at the parameters a (leading mfit block of alpha).
  void evaluate(const double* a, double* alpha, double* beta, double& chisq) {
    auto A = [&](int32_t r, int32_t c) -> double& { return alpha[static_cast<size_t>(c) * ma_ + r]; };
    for (int32_t j = 0; j < mfit_; ++j) {
      for (int32_t k = 0; k <= j; ++k) A(j, k) = 0;
      beta[j] = 0;
    }
    chisq = 0;
    if (fwhm_ > 0) {
      // The data are compared with the convolved model, so its derivatives are the convolved derivatives
      // (convolution is linear); with the bare ones the fit would settle away from the chi-square minimum.
      const size_t n = static_cast<size_t>(n_);
      deriv_.resize(n * static_cast<size_t>(mfit_));
      smooth_.resize(n);
      for (int32_t i = 0; i < n_; ++i) {
        model_(x_[i], a, work1_[i], dyda_.data(), ma_);
        for (int32_t j = 0; j < mfit_; ++j) deriv_[static_cast<size_t>(j) * n + static_cast<size_t>(i)] = dyda_[free_[j]];
      }
      gauss_conv_pixspace(work1_, n_, work2_, fwhm_);
      for (int32_t j = 0; j < mfit_; ++j) {
        double* column = deriv_.data() + static_cast<size_t>(j) * n;
        gauss_conv_pixspace(column, n_, smooth_.data(), fwhm_);
        std::copy(smooth_.begin(), smooth_.end(), column);
      }
      for (int32_t i = 0; i < n_; ++i) {
        for (int32_t j = 0; j < mfit_; ++j) dyda_[j] = deriv_[static_cast<size_t>(j) * n + static_cast<size_t>(i)];
        accumulate(i, work2_[i], dyda_.data(), alpha, beta, chisq);
      }
    } else if (gaussian_) {
      gaussian_points(a, alpha, beta, &chisq);
    } else {
      for (int32_t i = 0; i < n_; ++i) {
        // One evaluation gives both the value and the derivatives.
        model_(x_[i], a, work1_[i], dyda_.data(), ma_);
        for (int32_t j = 0; j < mfit_; ++j) packed_[j] = dyda_[free_[j]];
        accumulate(i, work1_[i], packed_.data(), alpha, beta, chisq);
      }
    }
    for (int32_t j = 1; j < mfit_; ++j)
      for (int32_t k = 0; k < j; ++k) A(k, j) = A(j, k);
  }

  // fgauss at every point, its values into work1 and, given alpha, the sums of the free derivatives accumulated
  // as evaluate() does: the same arithmetic in the same order, so the same bits. What it saves: the call through
  // the model pointer; u and exp(-u^2) of a peak whose centre and width are those of the previous call (the
  // amplitude-only fits keep them throughout; every fit evaluates its accepted parameters again at the start of
  // its second pass and for the final curve); and the derivatives of the parameters held fixed, which nothing reads.
  void gaussian_points(const double* a, double* alpha, double* beta, double* chisq) {
    const int32_t peaks = (ma_ + 1) / 3;
    const size_t n = static_cast<size_t>(n_);
    double* us = scratch_.gauss_u.data();
    double* gs = scratch_.gauss_g.data();
    for (int32_t k = 0; k < peaks; ++k) {
      const double c = a[3 * k + 1], w = a[3 * k + 2];
      const size_t kk = static_cast<size_t>(k);
      if (scratch_.gauss_known[kk] && same_bits(c, scratch_.gauss_centre[kk]) &&
          same_bits(w, scratch_.gauss_width[kk]))
        continue;
      double* u = us + kk * n;
      double* g = gs + kk * n;
      gaussian_abscissae(n, x_, c, w, u);
      for (size_t i = 0; i < n; ++i) g[i] = std::exp(-u[i] * u[i]);
      scratch_.gauss_centre[kk] = c;
      scratch_.gauss_width[kk] = w;
      scratch_.gauss_known[kk] = 1;
    }
    double* d = dyda_.data();
    // The free derivatives of every point first, then their sums over the points.
    const size_t m = static_cast<size_t>(mfit_);
    if (alpha != nullptr) scratch_.gauss_packed.resize(n * m);
    double* packed = scratch_.gauss_packed.data();
    if (alpha != nullptr && peaks == 1 && mfit_ == 3) {
      // The free fits of the cut fits: derivative j of point i at j * n + i.
      one_peak_points(n, a[0], a[2], us, gs, work1_, packed);
      accumulate_points(work1_, packed, 1, n, alpha, beta, *chisq);
      return;
    }
    if (alpha != nullptr && peaks == 1 && mfit_ == 1 && free_[0] == 0) {
      // The amplitude-only fits: the one derivative is g itself.
      for (size_t i = 0; i < n; ++i) work1_[i] = 0.0 + a[0] * gs[i];
      accumulate_points(work1_, gs, 1, n, alpha, beta, *chisq);
      return;
    }
    // Otherwise point i's at i * mfit.
    for (size_t i = 0; i < n; ++i) {
      double yv = 0;
      for (int32_t k = 0; k < peaks; ++k) {
        const int32_t j = 3 * k;
        const double amp = a[j], w = a[j + 2];
        const double u = us[static_cast<size_t>(k) * n + i], g = gs[static_cast<size_t>(k) * n + i];
        yv += amp * g;
        if (alpha == nullptr) continue;
        d[j] = g;
        if (ia_[j + 1] != 0) d[j + 1] = 2.0 * amp * g * u * kSqrtLn2 / w;
        if (ia_[j + 2] != 0) d[j + 2] = 2.0 * amp * g * u * u / w;
      }
      work1_[i] = yv;
      if (alpha == nullptr) continue;
      for (size_t j = 0; j < m; ++j) packed[i * m + j] = d[free_[j]];
    }
    if (alpha != nullptr) accumulate_points(work1_, packed, m, 1, alpha, beta, *chisq);
  }

  static bool same_bits(double p, double q) { return std::memcmp(&p, &q, sizeof p) == 0; }

  // Adds point i with model value ymod and the derivatives d[mfit] of the free parameters.
  void accumulate(int32_t i, double ymod, const double* d, double* alpha, double* beta, double& chisq) {
    // The cut fits free 1, 3 or 6 parameters: loops of those fixed lengths unroll (the same sums in the same order).
    switch (mfit_) {
      case 1:
        return accumulate_n<1>(i, ymod, d, alpha, beta, chisq);
      case 3:
        return accumulate_n<3>(i, ymod, d, alpha, beta, chisq);
      case 6:
        return accumulate_n<6>(i, ymod, d, alpha, beta, chisq);
      default:
        return accumulate_n<0>(i, ymod, d, alpha, beta, chisq);
    }
  }

  // accumulate() of points 0 .. n-1 in turn, point i with model value ymod[i] and the derivative of free
  // parameter j at d[i * point_step + j * step]: the same sums in the same order, held in registers for the cut
  // fits' 1, 3 and 6 free parameters rather than in alpha between the points.
  void accumulate_points(const double* ymod, const double* d, size_t point_step, size_t step, double* alpha,
                         double* beta, double& chisq) {
    switch (mfit_) {
      case 1:
        return accumulate_points_n<1>(ymod, d, point_step, step, alpha, beta, chisq);
      case 3:
        return accumulate_points_n<3>(ymod, d, point_step, step, alpha, beta, chisq);
      case 6:
        return accumulate_points_n<6>(ymod, d, point_step, step, alpha, beta, chisq);
      default:
        for (int32_t i = 0; i < n_; ++i) {
          for (int32_t j = 0; j < mfit_; ++j)
            packed_[j] = d[static_cast<size_t>(i) * point_step + static_cast<size_t>(j) * step];
          accumulate_n<0>(i, ymod[i], packed_.data(), alpha, beta, chisq);
        }
        return;
    }
  }

  template <int32_t M>
  void accumulate_points_n(const double* ymod, const double* d, size_t point_step, size_t step, double* alpha,
                           double* beta, double& chisq) {
    double al[M][M], be[M];
    for (int32_t j = 0; j < M; ++j) {
      for (int32_t k = 0; k <= j; ++k) al[j][k] = alpha[static_cast<size_t>(k) * ma_ + j];
      be[j] = beta[j];
    }
    double chi = chisq;
    for (int32_t i = 0; i < n_; ++i) {
      double di[M];
#pragma GCC unroll 6
      for (int32_t j = 0; j < M; ++j) di[j] = d[static_cast<size_t>(i) * point_step + static_cast<size_t>(j) * step];
      const double sig2i = 1.0 / (sig_[i] * sig_[i]);
      const double dy = y_[i] - ymod[i];
#pragma GCC unroll 6
      for (int32_t j = 0; j < M; ++j) {
        const double wt = di[j] * sig2i;
#pragma GCC unroll 6
        for (int32_t k = 0; k <= j; ++k) al[j][k] += wt * di[k];
        be[j] += dy * wt;
      }
      chi += dy * dy * sig2i;
    }
    for (int32_t j = 0; j < M; ++j) {
      for (int32_t k = 0; k <= j; ++k) alpha[static_cast<size_t>(k) * ma_ + j] = al[j][k];
      beta[j] = be[j];
    }
    chisq = chi;
  }

  // accumulate() for mfit_ = M (M = 0: any mfit_).
  template <int32_t M>
  void accumulate_n(int32_t i, double ymod, const double* d, double* alpha, double* beta, double& chisq) {
    const int32_t mfit = M > 0 ? M : mfit_;
    const double sig2i = 1.0 / (sig_[i] * sig_[i]);
    const double dy = y_[i] - ymod;
    for (int32_t j = 0; j < mfit; ++j) {
      const double wt = d[j] * sig2i;
      double* column = alpha + j;  // row j, columns k <= j: alpha(j, k) at k * ma + j
      for (int32_t k = 0; k <= j; ++k) column[static_cast<size_t>(k) * ma_] += wt * d[k];
      beta[j] += dy * wt;
    }
    chisq += dy * dy * sig2i;
  }

  int32_t n_, ma_;
  const double *x_, *y_, *sig_;
  const int32_t* ia_;
  ProfileModel model_;
  double *work1_, *work2_;
  double fwhm_;
  int32_t mfit_ = 0;
  double ochisq_ = 0;
  bool gaussian_ = false;
  StepScratch& scratch_;
  std::vector<double>&beta_, &da_, &atry_, &dyda_, &packed_, &deriv_, &smooth_;
  std::vector<int32_t>&free_, &pivots_;
};

int32_t component_count(int16_t code, int32_t ma) {
  switch (code) {
    case 1: case 2: case 4: case 6: case 7: return (ma + 2) / 3;
    case 3: case 8: return (ma + 3) / 4;
    case 5: return (ma - 1) / 3;
    default: return 0;
  }
}

// The parameter layout of a code: without it a model routine would read past the parameter vector.
bool layout_fits(int16_t code, int32_t ma) {
  switch (code) {
    case 1: case 2: case 4: case 6: case 7: return ma % 3 == 0;
    case 3: case 8: return ma % 4 == 0;
    case 5: return ma >= 3 && ma % 3 == 0;
    default: return true;
  }
}

// Adds `comps` Gaussian components at xi to yv, their parameters (amplitude, centre, half width at half maximum)
// from a[first] on, three a component, and sets their derivatives in dyda at the same places.
void add_gaussians(double xi, const double* a, int32_t first, int32_t comps, double& yv, double* dyda) {
  for (int32_t k = 0; k < comps; ++k) {
    const int32_t i = first + 3 * k;
    const double amp = a[i], w = a[i + 2];
    const double u = (xi - a[i + 1]) * kSqrtLn2 / w;
    const double g = std::exp(-u * u);
    yv += amp * g;
    dyda[i] = g;
    dyda[i + 1] = 2.0 * amp * g * u * kSqrtLn2 / w;
    dyda[i + 2] = 2.0 * amp * g * u * u / w;
  }
}

}  // namespace

const char* fit_status_text(FitStatus status) {
  switch (status) {
    case FitStatus::ok: return "fit converged";
    case FitStatus::singular: return "singular system, fit stopped";
    case FitStatus::no_convergence: return "no convergence within the step limit";
    case FitStatus::unknown_model: return "unknown model code, nothing fitted";
    case FitStatus::bad_arguments: return "arguments do not describe a fit";
    case FitStatus::nothing_kept: return "no value left after clipping";
  }
  return "unknown status";
}

void fgauss(double xi, const double* a, double& yv, double* dyda, int32_t na) {
  yv = 0;
  add_gaussians(xi, a, 0, (na + 1) / 3, yv, dyda);
}

void fgauparabol(double xi, const double* a, double& yv, double* dyda, int32_t na) {
  yv = a[0] + a[1] * xi + a[2] * xi * xi;
  dyda[0] = 1;
  dyda[1] = xi;
  dyda[2] = xi * xi;
  add_gaussians(xi, a, 3, (na - 2) / 3, yv, dyda);
}

void florentz(double xi, const double* a, double& yv, double* dyda, int32_t na) {
  yv = 0;
  const int32_t comps = (na + 1) / 3;
  for (int32_t k = 0; k < comps; ++k) {
    const int32_t i = 3 * k;
    const double amp = a[i], w = a[i + 2];
    const double d = xi - a[i + 1];
    const double w2 = w * w;
    const double den = w2 + d * d;
    yv += amp * w2 / den;
    dyda[i] = w2 / den;
    dyda[i + 1] = 2.0 * d * amp * w2 / (den * den);
    dyda[i + 2] = 2.0 * amp * w / den - 2.0 * amp * w2 * w / (den * den);
  }
}

void fvoigt(double xi, const double* a, double& yv, double* dyda, int32_t na) {
  yv = 0;
  const int32_t comps = (na + 2) / 4;
  for (int32_t k = 0; k < comps; ++k) {
    const int32_t i = 4 * k;
    const double amp = a[i], w = a[i + 2], f = a[i + 3];
    const double u = (xi - a[i + 1]) / w;
    const double g = std::exp(-kLn2 * u * u);
    const double lor = 1.0 / (1.0 + u * u);
    yv += amp * ((1.0 - f) * g + f * lor);
    dyda[i] = (1.0 - f) * g + f * lor;
    dyda[i + 1] = amp * (2.0 * kLn2 * (1.0 - f) * u * g + 2.0 * f * u * lor * lor) / w;
    dyda[i + 2] = u * dyda[i + 1];
    dyda[i + 3] = amp * (lor - g);
  }
}

void fcoldens(double xi, const double* a, double& yv, double* dyda, int32_t na) {
  const int32_t comps = (na + 1) / 3;
  // The model is a product, so each component's derivatives carry the other components' factors. Forward: dyda
  // of a component's amplitude holds the product of the factors before it; backward those after it join.
  double before = 1;
  for (int32_t k = 0; k < comps; ++k) {
    const int32_t i = 3 * k;
    const double u = (xi - a[i + 1]) / a[i + 2];
    dyda[i] = before;
    before *= std::exp(-a[i] * std::exp(-u * u));
  }
  yv = before;
  double after = 1;
  for (int32_t k = comps - 1; k >= 0; --k) {
    const int32_t i = 3 * k;
    const double amp = a[i], w = a[i + 2];
    const double u = (xi - a[i + 1]) / w;
    const double g = std::exp(-u * u);
    const double t = std::exp(-amp * g);
    const double others = dyda[i] * after;
    dyda[i] = -g * t * others;
    dyda[i + 1] = 2.0 * amp * u * dyda[i] / w;
    dyda[i + 2] = u * dyda[i + 1];
    after *= t;
  }
}

ProfileModel profile_model(int16_t code) {
  switch (code) {
    case 1: case 6: return fgauss;
    case 2: case 7: return florentz;
    case 3: case 8: return fvoigt;
    case 4: return fcoldens;
    case 5: return fgauparabol;
    default: return nullptr;
  }
}

FitStatus levenberg_marquardt_fit(int32_t n, int32_t ma, const double* x, const double* yw, const double* sig,
                                  double* a, const int32_t* ia, double* covar, double* alpha, ProfileModel model,
                                  double* work1, double* work2, double fwhm, int32_t& iter, double& chisq) {
  StepMachine machine(n, ma, x, yw, sig, ia, model, work1, work2, fwhm);
  iter = 1;
  bool converged = true;
  for (int pass = 0; pass < 2; ++pass) {
    double lambda = -1;
    if (!machine.step(a, covar, alpha, chisq, lambda)) return FitStatus::singular;
    ++iter;
    int32_t small_changes = 0;
    do {
      const double previous = chisq;
      if (!machine.step(a, covar, alpha, chisq, lambda)) return FitStatus::singular;
      ++iter;
      // A rejected step restores the chi-square and so counts as a small change too.
      if (std::fabs(chisq - previous) < kSmallChange) ++small_changes;
    } while (small_changes < 4 && iter < kStepLimit);
    if (small_changes < 4) converged = false;
    lambda = 0;
    if (!machine.step(a, covar, alpha, chisq, lambda)) return FitStatus::singular;
    ++iter;
  }
  // A result that is not a number is no fit, whatever the steps said.
  if (model != nullptr) {
    if (!std::isfinite(chisq)) return FitStatus::singular;
    for (int32_t j = 0; j < ma; ++j)
      if (!std::isfinite(a[j])) return FitStatus::singular;
    // Leave the work arrays holding the model of the parameters returned, not of the last (maybe rejected) trial.
    machine.model_curve(a);
  }
  return converged ? FitStatus::ok : FitStatus::no_convergence;
}

FitStatus curve_fit(int32_t n, int32_t ma, const double* x, const double* y, const double* sig, const double* a0,
                    const int32_t* ia, double* a, double* covar, double* yfit, int16_t model, int32_t& iter,
                    double& chisq, double* area, double* work1, double* work2, double fwhm) {
  for (int32_t j = 0; j < ma; ++j) a[j] = a0[j];
  for (int32_t i = 0; i < n; ++i) yfit[i] = y[i];
  const ProfileModel routine = profile_model(model);
  if (ma < 1 || ma > kMaxFitParameters || n < 1 || (routine != nullptr && !layout_fits(model, ma))) {
    iter = 0;
    return FitStatus::bad_arguments;
  }
  std::vector<double> alpha(static_cast<size_t>(ma) * ma, 0.0);
  // Without a model nothing is evaluated: the steps compare a chi-square that never changes (0 here, whatever the
  // caller's variable holds), so an unknown code always counts its 13 steps.
  double fitted_chisq = 0;
  const FitStatus status = levenberg_marquardt_fit(n, ma, x, yfit, sig, a, ia, covar, alpha.data(), routine, work1,
                                                   work2, fwhm, iter, fitted_chisq);
  if (routine == nullptr) return FitStatus::unknown_model;
  chisq = fitted_chisq;
  const int32_t comps = component_count(model, ma);
  if (status == FitStatus::singular) {
    // yfit keeps the copy of the data; nothing of an earlier fit may pass for this one's result.
    for (size_t k = 0; k < static_cast<size_t>(ma) * ma; ++k) covar[k] = kMissing;
    if (model != 4) {
      const int32_t areas = model == 5 ? comps + 1 : comps;
      for (int32_t k = 0; k < areas; ++k) area[k] = kMissing;
    }
    return status;
  }
  const bool absorption = model >= 1 && model <= 3;
  const double scale = absorption ? 1000.0 : 1.0;
  for (int32_t i = 0; i < n; ++i) yfit[i] = absorption ? 1.0 - work1[i] : work1[i];
  // Every profile depends on its width only through w^2, so the fit may end with a negative width; the area
  // of the component is that of |w|.
  switch (model) {
    case 1: case 6:
      for (int32_t k = 0; k < comps; ++k) area[k] = scale * a[3 * k] * std::fabs(a[3 * k + 2]) * kSqrtPiOverLn2;
      break;
    case 2: case 7:
      for (int32_t k = 0; k < comps; ++k) area[k] = scale * kPi * a[3 * k] * std::fabs(a[3 * k + 2]);
      break;
    case 3: case 8:
      for (int32_t k = 0; k < comps; ++k) {
        const double f = a[4 * k + 3];
        area[k] = scale * a[4 * k] * std::fabs(a[4 * k + 2]) * ((1.0 - f) * kSqrtPiOverLn2 + f * kPi);
      }
      break;
    case 5:
      area[0] = 0;
      for (int32_t k = 0; k < comps; ++k)
        area[k + 1] = a[3 + 3 * k] * std::fabs(a[3 + 3 * k + 2]) * kSqrtPiOverLn2;
      break;
    default:
      break;  // code 4: optical depths have no area here
  }
  return status;
}

}  // namespace telk95

extern "C" {

void CURVEFIT(const int32_t* n, int32_t* ma, const double* x, const double* y, const double* sig, const double* a0,
              const int32_t* ia, double* a, double* covar, double* yfit, const int16_t* model, int32_t* iter,
              double* chisq, double* area, const int16_t* /*npeak*/, double* work1, double* work2,
              const double* fwhm) {
  const telk95::FitStatus status =
      telk95::curve_fit(*n, *ma, x, y, sig, a0, ia, a, covar, yfit, *model, *iter, *chisq, area, work1, work2, *fwhm);
  if (status != telk95::FitStatus::ok)
    telk95::fail(std::string("CURVEFIT: ") + telk95::fit_status_text(status));
}

}  // extern "C"
