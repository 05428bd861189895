// Column density of an absorbing species from the equivalent width of an interstellar line, for an optically thin
// medium: N = m_e c^2 / (pi e^2) x W / (lambda^2 f), W and lambda in A.
#pragma once

#include <string>

#include "specbench/files/edition.hpp"

namespace telk::specbench {

// m_e c^2 / (pi e^2) in CGS (m_e 9.10938188e-28 g, c 2.99792458e10 cm/s, pi 3.1415926536, e 4.803242e-10 esu),
// divided by 1e-8 so that W and lambda are taken in A [cm^-2 A].
inline constexpr double kColumnDensityFactor = 1.129565724676184e20;

// ColumnDensityFromEw - N [cm^-2] from W [A], lambda [A] and the oscillator strength f; 0 when lambda x f is 0.
double ColumnDensityFromEw(double ew_A, double wavelength_A, double oscillator_strength);

// The window "Column Density Calculatior": its three input texts (read by their leading number) give the result
// text: "error" for N = 0, else N as "0.0000E+000" with blanks trimmed. The classic build computes the factor from
// the constants at each click and answers "error" only when lambda^2 x f is 0 (an EW of 0 shows 0.0000E+000).
std::string ColumnDensityText(const std::string& ew, const std::string& wavelength, const std::string& f,
                              Edition edition = Edition::Telk30);

}  // namespace telk::specbench
