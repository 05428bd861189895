// Natural cubic splines: SPLN, SPLINES, SPLINE2, SPLINE4, SPLINE_NEWX, SPLINE_NEWX_R8.
//
// One kernel serves all six. Arr is the element type of the caller's arrays and Sc the type in which every
// scalar intermediate is formed: float/float keeps each step rounded to 32 bits, float/double is SPLINE2's
// 64-bit arithmetic on 32-bit arrays, double/double the 64-bit members.

#include "numlib/include/natural_splines.h"

#include "numlib/natural_spline_pair.hpp"

#include "numlib/include/telk95.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "numlib/vector_clones.hpp"

namespace {

template <class Arr, class Sc>
struct Spline {
  int32_t n;
  const Arr* x;  // x(i) is x[i - 1]
  const Arr* y;
  const Arr* m;  // second derivatives (the caller's B)
  bool increasing;

  Sc X(int32_t i) const { return static_cast<Sc>(x[i - 1]); }
  Sc Y(int32_t i) const { return static_cast<Sc>(y[i - 1]); }
  Sc M(int32_t i) const { return static_cast<Sc>(m[i - 1]); }

  Sc operator()(Sc t) const {
    if (t > X(n)) {
      const Sc h = X(n) - X(n - 1);
      const Sc slope = (Y(n) - Y(n - 1)) / h + h * M(n - 1) / Sc(6);
      return Y(n) + (t - X(n)) * slope;
    }
    if (t <= X(1)) {
      const Sc h = X(2) - X(1);
      const Sc slope = (Y(2) - Y(1)) / h - h * M(2) / Sc(6);
      return Y(1) + (t - X(1)) * slope;
    }
    // j: the smallest index with x(j) >= t. For increasing abscissae a binary search finds the same j as a
    // scan from the first point, without its cost of n per output point.
    int32_t j;
    if (increasing) {
      const Arr* found = std::lower_bound(x + 1, x + n, t, [](Arr v, Sc key) { return static_cast<Sc>(v) < key; });
      j = static_cast<int32_t>(found - x) + 1;
    } else {
      j = 2;
      while (j <= n && !(X(j) >= t)) ++j;
    }
    if (j > n) return std::numeric_limits<Sc>::quiet_NaN();  // t is not a number
    return Within(t, j);
  }

  // The value at t inside the interval (x(j - 1), x(j)], 2 <= j <= n.
  Sc Within(Sc t, int32_t j) const {
    const int32_t i = j - 1;
    const Sc h = X(j) - X(i);
    const Sc a = t - X(i);
    const Sc b = X(j) - t;
    return (a * a * a * M(j) + b * b * b * M(i)) / (Sc(6) * h) +
           (a * (Y(j) - h * h * M(j) / Sc(6)) + b * (Y(i) - h * h * M(i) / Sc(6))) / h;
  }
};

// The terms of the elimination for 64-bit points, as fit() forms them: the slope of interval i (x(i), x(i + 1)]
// into B(i), i = 1..n - 1 (B is written again with the second derivatives), then A(i) = h / (hp + h), C(i) =
// 1 - A(i) and D(i) = 6 (s - sp) / (hp + h) for i = 2..n - 1 (h, s the interval above i, hp, sp the one below).
// Returns whether every interval is wider than 0 (else fit() looks at them one by one).
TELK_VECTOR_CLONES
bool elimination_terms(int32_t n, const double* __restrict x, const double* __restrict y, double* __restrict a,
                       double* __restrict b, double* __restrict c, double* __restrict d) {
  int32_t not_wider = 0;  // a count, which the vector units sum
  for (int32_t k = 0; k + 1 < n; ++k) {
    const double h = x[k + 1] - x[k];
    not_wider += !(h > 0);
    b[k] = (y[k + 1] - y[k]) / h;
  }
  for (int32_t k = 1; k + 1 < n; ++k) {
    const double hp = x[k] - x[k - 1], h = x[k + 1] - x[k];
    a[k] = h / (hp + h);
    c[k] = 1.0 - a[k];
    d[k] = 6.0 * (b[k] - b[k - 1]) / (hp + h);
  }
  return not_wider == 0;
}

// Second derivatives of the natural spline into B (see the header). Returns the spline, or records the failure
// and returns nothing usable (n = 0) when there are fewer than two points.
template <class Arr, class Sc>
Spline<Arr, Sc> fit(const char* routine, int32_t n, const Arr* x, const Arr* y, Arr* a_, Arr* b_, Arr* c_,
                    Arr* d_) {
  if (n < 2) {
    telk95::fail(std::string(routine) + ": fewer than 2 points");
    return {0, x, y, b_, false};
  }
  auto A = [&](int32_t i) -> Arr& { return a_[i - 1]; };
  auto B = [&](int32_t i) -> Arr& { return b_[i - 1]; };
  auto C = [&](int32_t i) -> Arr& { return c_[i - 1]; };
  auto D = [&](int32_t i) -> Arr& { return d_[i - 1]; };
  auto X = [&](int32_t i) { return static_cast<Sc>(x[i - 1]); };
  auto Y = [&](int32_t i) { return static_cast<Sc>(y[i - 1]); };
  auto S = [](Arr v) { return static_cast<Sc>(v); };

  // The elimination starts from A(1) = D(1) = 0 (the natural condition at x(1)), which the caller provides.
  bool increasing = true;  // strictly: then a binary search may find the intervals
  bool zero_width = false;  // two equal abscissae (or one that is not a number): a division by zero
  bool backwards = false;   // an abscissa below the one before: every value between is taken from the wrong end
  auto check = [&](Sc width) {
    if (!(width > 0)) increasing = false;
    if (width == 0 || std::isnan(width)) zero_width = true;
    if (width < 0) backwards = true;
  };
  if constexpr (std::is_same_v<Arr, double> && std::is_same_v<Sc, double>) {
    // The same sums in loops without a carried value, which the vector units run.
    if (!elimination_terms(n, x, y, a_, b_, c_, d_))
      for (int32_t i = 1; i <= n - 1; ++i) check(X(i + 1) - X(i));
  } else {
    Sc h = X(2) - X(1);
    Sc s = (Y(2) - Y(1)) / h;
    check(h);
    for (int32_t i = 2; i <= n - 1; ++i) {
      const Sc hp = h, sp = s;
      h = X(i + 1) - X(i);
      s = (Y(i + 1) - Y(i)) / h;
      check(h);
      A(i) = static_cast<Arr>(h / (hp + h));
      C(i) = static_cast<Arr>(Sc(1) - S(A(i)));
      D(i) = static_cast<Arr>(Sc(6) * (s - sp) / (hp + h));
    }
  }
  for (int32_t i = 2; i <= n - 1; ++i) {
    const Sc p = Sc(1) / (S(C(i)) * S(A(i - 1)) + Sc(2));
    A(i) = static_cast<Arr>(-p * S(A(i)));
    D(i) = static_cast<Arr>((S(D(i)) - S(C(i)) * S(D(i - 1))) * p);
  }
  B(n) = 0;
  A(n - 1) = D(n - 1);
  B(n - 1) = A(n - 1);
  for (int32_t i = n - 2; i >= 1; --i) {
    A(i) = static_cast<Arr>(S(A(i)) * S(A(i + 1)) + S(D(i)));
    B(i) = A(i);
  }
  // Both are reported; the values are computed all the same. Decreasing abscissae (an order stored from red to
  // blue, say) send every point between the first and the last to the straight continuation beyond x(n), so
  // the values are not those of any spline through the points.
  if (zero_width)
    telk95::fail(std::string(routine) + ": two equal abscissae");
  else if (backwards)
    telk95::fail(std::string(routine) + ": abscissae do not increase");
  return {n, x, y, b_, increasing};
}

// Values for grid indices first .. last; abscissa(k) gives the output abscissa, store(slot, value) writes.
// For increasing knots the interval of the last point is tried first, then the next few: on an ordered grid
// that finds the same interval as the search, without its cost; any other abscissa goes to the search.
template <class Arr, class Sc, class Abscissa, class Store>
void evaluate(const Spline<Arr, Sc>& spline, int32_t first, int32_t last, Abscissa abscissa, Store store) {
  if (spline.n < 2) return;
  const int32_t n = spline.n;
  int32_t j = 2;
  for (int64_t k = first; k <= last; ++k) {
    const Sc t = abscissa(k);
    if (spline.increasing && t > spline.X(1) && t <= spline.X(n)) {
      // Here x(1) < t <= x(n): the interval (x(j - 1), x(j)] holding t exists and is found by moving j up or down.
      int32_t steps = 0;
      while (j < n && t > spline.X(j) && steps < 8) ++j, ++steps;
      if (t > spline.X(j - 1) && t <= spline.X(j)) {
        store(k - first, spline.Within(t, j));
        continue;
      }
      // Farther away: the search of operator(), and the next point resumes from its interval.
      const Arr* found = std::lower_bound(spline.x + 1, spline.x + n, t,
                                          [](Arr a, Sc key) { return static_cast<Sc>(a) < key; });
      j = static_cast<int32_t>(found - spline.x) + 1;
      store(k - first, spline.Within(t, j));
      continue;
    }
    store(k - first, spline(t));
  }
}

// The terms of Within() that belong to interval (x(j - 1), x(j)] alone, j = 2..n: Y(j - 1) - h h M(j - 1) / 6 into
// C(j) and Y(j) - h h M(j) / 6 into D(j).
TELK_VECTOR_CLONES
void interval_terms(int32_t n, const double* __restrict x, const double* __restrict y, const double* __restrict m,
                    double* __restrict c, double* __restrict d) {
  for (int32_t k = 1; k < n; ++k) {
    const double h = x[k] - x[k - 1];
    c[k] = y[k - 1] - h * h * m[k - 1] / 6.0;
    d[k] = y[k] - h * h * m[k] / 6.0;
  }
}

// evaluate() of a 64-bit spline with increasing knots on the rising grid t0 + (k - 1) dt, k = first..last (dt > 0,
// both finite), into result[k - first]: the same values, bit for bit. The grid's abscissae never fall, so the
// interval of each is found by moving up from the one before. The terms of Within() that belong to an interval
// alone are formed once per interval rather than once per point: Y(j - 1) - h h M(j - 1) / 6 into C(j) and
// Y(j) - h h M(j) / 6 into D(j), j = 2..n (element 1 of both stays as it was).
void evaluate_rising_grid(const Spline<double, double>& spline, int32_t first, int32_t last, double t0, double dt,
                          double* c, double* d, double* result) {
  const int32_t n = spline.n;
  const double* x = spline.x;
  const double* y = spline.y;
  const double* m = spline.m;
  interval_terms(n, x, y, m, c, d);
  const double x1 = x[0], xn = x[n - 1];
  auto at = [&](int64_t k) { return t0 + static_cast<double>(k - 1) * dt; };
  int64_t k = first;
  // The grid rises: the points up to x(1) come first, then those inside, then those beyond x(n).
  for (; k <= last && !(at(k) > x1); ++k) result[k - first] = spline(at(k));
  int32_t j = 1;  // 0-based: the interval (x[j - 1], x[j]]
  for (; k <= last; ++k) {
    const double t = at(k);
    if (!(t <= xn)) break;
    while (t > x[j]) ++j;
    const double h = x[j] - x[j - 1];
    const double a = t - x[j - 1];
    const double b = x[j] - t;
    result[k - first] = (a * a * a * m[j] + b * b * b * m[j - 1]) / (6.0 * h) + (a * d[j] + b * c[j]) / h;
  }
  for (; k <= last; ++k) result[k - first] = spline(at(k));
}

// The forward elimination of fit() (0-based: a[i] is A(i + 1)) for one spline, rows i = from..n - 2.
inline void forward_rows(int32_t from, int32_t n, double* a, const double* c, double* d) {
  for (int32_t i = from; i <= n - 2; ++i) {
    const double p = 1.0 / (c[i] * a[i - 1] + 2.0);
    a[i] = -p * a[i];
    d[i] = (d[i] - c[i] * d[i - 1]) * p;
  }
}

// The back substitution of fit() for one spline, rows i = from down to to (0-based, from <= n - 3).
inline void back_rows(int32_t from, int32_t to, double* a, double* b, const double* d) {
  for (int32_t i = from; i >= to; --i) {
    a[i] = a[i] * a[i + 1] + d[i];
    b[i] = a[i];
  }
}

// fit() of two 64-bit splines with rising abscissae (elimination_terms already run for both): the rows the two
// have in common are eliminated in one loop, so that the divisions of one overlap those of the other.
void eliminate_pair(const telk95::SplineOnGrid& s, const telk95::SplineOnGrid& t) {
  const int32_t common = std::min(s.n, t.n);
  for (int32_t i = 1; i <= common - 2; ++i) {
    const double ps = 1.0 / (s.c[i] * s.a[i - 1] + 2.0);
    const double pt = 1.0 / (t.c[i] * t.a[i - 1] + 2.0);
    s.a[i] = -ps * s.a[i];
    t.a[i] = -pt * t.a[i];
    s.d[i] = (s.d[i] - s.c[i] * s.d[i - 1]) * ps;
    t.d[i] = (t.d[i] - t.c[i] * t.d[i - 1]) * pt;
  }
  forward_rows(std::max(common - 1, 1), s.n, s.a, s.c, s.d);
  forward_rows(std::max(common - 1, 1), t.n, t.a, t.c, t.d);
  for (const telk95::SplineOnGrid* u : {&s, &t}) {
    u->b[u->n - 1] = 0;
    u->a[u->n - 2] = u->d[u->n - 2];
    u->b[u->n - 2] = u->a[u->n - 2];
  }
  // The longer one's upper rows alone, then the common ones together.
  back_rows(s.n - 3, common - 2, s.a, s.b, s.d);
  back_rows(t.n - 3, common - 2, t.a, t.b, t.d);
  for (int32_t i = common - 3; i >= 0; --i) {
    s.a[i] = s.a[i] * s.a[i + 1] + s.d[i];
    t.a[i] = t.a[i] * t.a[i + 1] + t.d[i];
    s.b[i] = s.a[i];
    t.b[i] = t.a[i];
  }
}

}  // namespace

extern "C" {

void SPLN(int16_t* n, float* x, float* y, float* result, int16_t* count, float* a, float* b, float* c, float* d) {
  if (*n >= 1) a[0] = b[0] = c[0] = d[0] = 0;
  const auto spline = fit<float, float>("SPLN", *n, x, y, a, b, c, d);
  evaluate(spline, 1, *count, [](int64_t k) { return static_cast<float>(k); },
           [&](int64_t slot, float v) { result[slot] = v; });
}

void SPLINES(int32_t* n, float* x, float* y, float* result, int32_t* first, int32_t* last, float* a, float* b,
             float* c, float* d) {
  const auto spline = fit<float, float>("SPLINES", *n, x, y, a, b, c, d);
  evaluate(spline, *first, *last, [](int64_t k) { return static_cast<float>(k); },
           [&](int64_t slot, float v) { result[slot] = v; });
}

void SPLINE2(int32_t* n, float* x, float* y, float* result, int32_t* first, int32_t* last, float* a, float* b,
             float* c, float* d, double* start, double* step) {
  const auto spline = fit<float, double>("SPLINE2", *n, x, y, a, b, c, d);
  const double t0 = *start, dt = *step;
  evaluate(spline, *first, *last, [&](int64_t k) { return t0 + static_cast<double>(k - 1) * dt; },
           [&](int64_t slot, double v) {
             if (std::isnan(v))
               v = 1;
             else if (v < -1e20)
               v = -1e20;
             else if (v > 1e20)
               v = 1e20;
             result[slot] = static_cast<float>(v);
           });
}

void SPLINE4(int32_t* n, double* x, double* y, double* result, int32_t* first, int32_t* last, double* a,
             double* b, double* c, double* d, double* start, double* step) {
  const auto spline = fit<double, double>("SPLINE4", *n, x, y, a, b, c, d);
  const double t0 = *start, dt = *step;
  if (spline.n >= 2 && spline.increasing && std::isfinite(t0) && std::isfinite(dt) && dt > 0) {
    evaluate_rising_grid(spline, *first, *last, t0, dt, c, d, result);
    return;
  }
  evaluate(spline, *first, *last, [&](int64_t k) { return t0 + static_cast<double>(k - 1) * dt; },
           [&](int64_t slot, double v) { result[slot] = v; });
}

void SPLINE_NEWX(int32_t* n, float* x, float* y, float* newx, float* result, int32_t* first, int32_t* last,
                 float* a, float* b, float* c, float* d) {
  const auto spline = fit<float, float>("SPLINE_NEWX", *n, x, y, a, b, c, d);
  const int32_t f = *first;
  evaluate(spline, f, *last, [&](int64_t k) { return newx[k - f]; },
           [&](int64_t slot, float v) { result[slot] = v; });
}

void SPLINE_NEWX_R8(int32_t* n, double* x, double* y, double* newx, double* result, int32_t* first,
                    int32_t* last, double* a, double* b, double* c, double* d) {
  const auto spline = fit<double, double>("SPLINE_NEWX_R8", *n, x, y, a, b, c, d);
  const int32_t f = *first;
  evaluate(spline, f, *last, [&](int64_t k) { return newx[k - f]; },
           [&](int64_t slot, double v) { result[slot] = v; });
}

}  // extern "C"

void telk95::SplinePairOnGrid(const SplineOnGrid& s, const SplineOnGrid& t, int32_t first, int32_t last,
                              double start, double step) {
  int32_t first_k = first, last_k = last;
  double t0 = start, dt = step;
  // Both rising, on a rising grid: the fast path; anything else is what the two calls do.
  const bool fast = s.n >= 2 && t.n >= 2 && std::isfinite(t0) && std::isfinite(dt) && dt > 0 &&
                    elimination_terms(s.n, s.x, s.y, s.a, s.b, s.c, s.d) &&
                    elimination_terms(t.n, t.x, t.y, t.a, t.b, t.c, t.d);
  if (!fast) {
    for (const SplineOnGrid* u : {&s, &t}) {
      int32_t n = u->n;
      SPLINE4(&n, const_cast<double*>(u->x), const_cast<double*>(u->y), u->result, &first_k, &last_k, u->a, u->b,
              u->c, u->d, &t0, &dt);
    }
    return;
  }
  eliminate_pair(s, t);
  for (const SplineOnGrid* u : {&s, &t})
    evaluate_rising_grid(Spline<double, double>{u->n, u->x, u->y, u->b, true}, first, last, t0, dt, u->c, u->d,
                         u->result);
}
