// Elementary functions for the synthetic frame generator, built from IEEE additions, multiplications, divisions and
// square roots only, so that a frame has the same bits on every machine, C library and compiler. The C library's
// exp, log, sin and erf may differ in the last bit between versions; these do not.
//
// Accuracy: within 1e-15 (relative for exp and log) over the ranges the generator uses, as checked against the C
// library in tools/echelle_synth/tests/synth_math_test.cpp. Not meant for general use.
#pragma once

namespace telk::synth {

// e^x; 0 below -745, +inf above 709.8.
double det_exp(double x);

// Natural logarithm of x > 0; -inf for 0, NaN for negative x.
double det_log(double x);

// sin x and cos x for |x| < 1e6 (the argument is reduced with a two-part pi/2).
double det_sin(double x);
double det_cos(double x);

// Error function erf x = 2/sqrt(pi) * integral_0^x exp(-t^2) dt.
double det_erf(double x);

// Mean of exp(-(t - centre)^2 / (2 sigma^2)) over t in [a, b] (a < b): the pixel-averaged Gaussian of unit height.
double mean_gaussian(double a, double b, double centre, double sigma);

// Fraction of a unit-area Gaussian N(centre, sigma) that falls in [a, b].
double gaussian_fraction(double a, double b, double centre, double sigma);

inline constexpr double kPi = 3.14159265358979323846;

}  // namespace telk::synth
