// Small fixtures of the back end's tests: one-order records and float FITS spectra written byte by byte.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "specbench/backend/ew_result_files.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench::fixtures {

// The numbers of a peer's output, in order.
inline std::vector<double> Numbers(const std::string& out) {
  std::istringstream in(out);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// values[from..] as one argument for a peer: blank-separated, every digit kept.
inline std::string Join(const std::vector<double>& values, std::size_t from = 0) {
  std::string text;
  char item[40];
  for (std::size_t i = from; i < values.size(); ++i) {
    std::snprintf(item, sizeof item, " %.17g", values[i]);
    text += item;
  }
  return text;
}

// A one-order record of flux.size() pixels at wavelengths lambda0 + step (i - 1) [A].
inline SpectrumRecord OneOrder(const std::vector<double>& flux, double lambda0 = 5000.0, double step = 0.05) {
  SpectrumRecord r;
  r.OrderCount = 1;
  r.PixelCount = static_cast<int32_t>(flux.size());
  r.CurrentOrder = 1;
  r.Flux.resize(flux.size(), 1);
  r.Wavelength.resize(flux.size(), 1);
  for (std::size_t i = 0; i < flux.size(); ++i) {
    r.Flux(i + 1, 1) = static_cast<float>(flux[i]);
    r.Wavelength(i + 1, 1) = static_cast<int32_t>(std::lround((lambda0 + step * static_cast<double>(i)) * 10000.0));
  }
  r.DividedFlags.assign(2, 0);
  r.LinearizedFlags.assign(2, 0);
  r.ContinuumLevel = 1.0;
  return r;
}

inline std::string Card(const std::string& key, const std::string& value) {
  std::string c = key;
  c.resize(8, ' ');
  c += "= " + std::string(20 - std::min<std::size_t>(20, value.size()), ' ') + value;
  c.resize(80, ' ');
  return c;
}

// A FITS file of `orders` rows of n pixels (row r at values[(r - 1) n ..]) stored as big-endian 32-bit floats
// under the given BITPIX, with extra header cards.
inline void WriteFloatFits(const std::filesystem::path& path, int n, int orders, const std::vector<float>& values,
                           int bitpix = -32, const std::string& extra_cards = {}) {
  std::string h = Card("SIMPLE", "T") + Card("BITPIX", std::to_string(bitpix)) + Card("NAXIS", "2") +
                  Card("NAXIS1", std::to_string(n)) + Card("NAXIS2", std::to_string(orders)) + extra_cards;
  std::string end = "END";
  end.resize(80, ' ');
  h += end;
  h.resize((h.size() + 2879) / 2880 * 2880, ' ');
  std::string data(values.size() * 4, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    uint32_t u;
    std::memcpy(&u, &values[i], 4);
    for (int b = 0; b < 4; ++b) data[4 * i + b] = static_cast<char>(u >> (8 * (3 - b)));
  }
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  telk::testing::write_file(path, h + data);
}

// A FITS file of the given axes (NAXIS1 first) and BITPIX holding `data` (already big-endian) after the header.
inline void WriteFitsBytes(const std::filesystem::path& path, int bitpix, const std::vector<int>& axes,
                           const std::string& extra_cards, std::string data) {
  std::string h = Card("SIMPLE", "T") + Card("BITPIX", std::to_string(bitpix)) + Card("NAXIS", std::to_string(axes.size()));
  for (std::size_t i = 0; i < axes.size(); ++i) h += Card("NAXIS" + std::to_string(i + 1), std::to_string(axes[i]));
  h += extra_cards;
  std::string end = "END";
  end.resize(80, ' ');
  h += end;
  h.resize((h.size() + 2879) / 2880 * 2880, ' ');
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  telk::testing::write_file(path, h + data);
}

// Big-endian bytes of 32-bit values (floats or integers).
template <class T>
std::string BigEndian32(const std::vector<T>& values) {
  static_assert(sizeof(T) == 4);
  std::string data(values.size() * 4, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    uint32_t u;
    std::memcpy(&u, &values[i], 4);
    for (int b = 0; b < 4; ++b) data[4 * i + b] = static_cast<char>(u >> (8 * (3 - b)));
  }
  return data;
}

// A FITS spectrum loaded as the workbench loads it, order 1 current; a failed load fails the test.
inline SpectrumRecord LoadedSpectrum(const std::filesystem::path& path) {
  SpectrumSlots records;
  int16_t slot = records.append_slot();
  EXPECT_TRUE(LoadFitsSpectrum(records, slot, path, {})) << path;
  SpectrumRecord r = records.record(slot);
  r.CurrentOrder = 1;
  return r;
}

// IRAF's thorium-argon line list.
inline constexpr const char* kIrafTharList = "/usr/lib/iraf/noao/lib/linelists/thar.dat";

// The bytes of `v` in the little-endian order of the binary list files.
template <typename T>
std::string LittleEndianBytes(T v) {
  std::string b(sizeof(T), '\0');
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

// The flux of order 1 of `r` as doubles, index p for pixel p (index 0 unused).
inline std::vector<double> FirstOrderFlux(const SpectrumRecord& r) {
  std::vector<double> f(static_cast<std::size_t>(r.PixelCount) + 1, 0.0);
  for (int p = 1; p <= r.PixelCount; ++p) f[static_cast<std::size_t>(p)] = r.Flux(p, 1);
  return f;
}

// The EW result of a line at 5000.12 A measured DIRECT, `ew` its equivalent width; with its errors and S/N when
// `with_sn`.
inline EwResultRecord EwRecord(const std::string& ew, bool with_sn) {
  EwResultRecord r;
  r.ew = ew;
  if (with_sn) {
    r.err = "1.25";
    r.err_old = "2.50";
    r.sn = "150.0";
  }
  r.intensity = "0.52300";
  r.grav_w = "5000.1234";
  r.grav_x = "512.25";
  r.cent_l = "5000.1200";
  r.fwhm = "12.345";
  r.method = "DIRECT";
  r.quality = "BEST!";
  return r;
}

}  // namespace telk::specbench::fixtures
