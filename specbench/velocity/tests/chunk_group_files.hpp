// Test helper: extracted spectra of a chunk cross-correlation group written through the spectrum file layer
// (header first, then the flux and the wavelength scale by the loader and the wavelength writer).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "specbench/files/group_files.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/backend/ccf_engine.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench::chunk_test {

namespace tt = telk::testing;

// The flux and wavelength of every order and column.
struct SpectraTruth {
  int orders = 0, columns = 0;
  std::vector<double> wavelength, counts, continuum;  // index (k - 1) * columns + (x - 1)
};

// Writes an extracted spectrum: header, then flux and wavelength scale through the spectrum file layer.
inline void write_spectrum(const std::filesystem::path& path, const SpectraTruth& truth, bool divide_by_continuum,
                    double drift_kms, const std::string& object, double hjd, double helio_kms) {
  std::vector<std::string> cards = {tt::value_card("SIMPLE", "T"), tt::value_card("BITPIX", "-32"),
                                    tt::value_card("NAXIS", "2"),
                                    tt::value_card("NAXIS1", std::to_string(truth.columns)),
                                    tt::value_card("NAXIS2", std::to_string(truth.orders)),
                                    tt::value_card("CTYPE1", "'PIXEL'"), "OBJECT  = '" + object + "'",
                                    tt::value_card("EXPTIME", "900."),
                                    "TELK-HJD-OBS= " + text::general_text(hjd),
                                    "TELK-HELIOCORRECTION= " + text::general_text(helio_kms)};
  std::string bytes = tt::header(cards);
  bytes.resize(bytes.size() + static_cast<size_t>(truth.orders) * truth.columns * 4, '\0');
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  tt::write_file(path, bytes);
  std::vector<std::string> messages;
  fits::MessageSink sink = [&](std::string_view m) { messages.emplace_back(m); };
  SpectrumSlots records;
  int16_t slot = -1;
  records.append_slot();
  SpectrumLoadContext context;
  context.show = sink;
  ASSERT_TRUE(LoadFitsSpectrum(records, slot, path, context));
  SpectrumRecord& r = records.record(slot);
  const double stretch = 1.0 + drift_kms / kCcfSpeedOfLightKms;
  for (int k = 1; k <= truth.orders; ++k)
    for (int x = 1; x <= truth.columns; ++x) {
      const size_t i = static_cast<size_t>(k - 1) * truth.columns + (x - 1);
      r.Flux(static_cast<size_t>(x), static_cast<size_t>(k)) =
          static_cast<float>(divide_by_continuum ? truth.counts[i] / truth.continuum[i] : truth.counts[i]);
      r.Wavelength(static_cast<size_t>(x), static_cast<size_t>(k)) =
          static_cast<int32_t>(std::lround(truth.wavelength[i] * stretch * 10000.0));
    }
  ASSERT_TRUE(WriteSpectrumFlux(telk::PairRewrite(path), path, records, slot, truth.orders, truth.columns, sink));
  ASSERT_TRUE(SaveWavelengthScale(telk::PairRewrite(records.record(slot).FilePath), records, slot, sink));
  EXPECT_TRUE(messages.empty()) << messages.front();
}

inline GroupFileRow group_row(const std::filesystem::path& path) {
  GroupFileRow row;
  row.path = path.string();
  ReadGroupHeaderSummary(row.summary, path);
  return row;
}

// Orders of `columns` pixels (order k from 4900 + order_step_A k A at 0.05 A a pixel) with `lines` lines each:
// a star's absorption lines (every 1.23 A, shifted by `velocity_kms`, continuum 1000) or a lamp's emission lines
// (every 1.31 A, continuum 50).
inline SpectraTruth LineOrders(int orders, int columns, double order_step_A, int lines, bool star, double velocity_kms) {
  SpectraTruth t;
  t.orders = orders;
  t.columns = columns;
  for (int k = 1; k <= orders; ++k) {
    const double start = 4900.0 + order_step_A * k;
    for (int x = 1; x <= columns; ++x) {
      const double w = start + 0.05 * (x - 1);
      double f = star ? 1.0 : 50.0;
      for (int i = 0; i < lines; ++i) {
        const double centre =
            star ? (start + 0.7 + 1.23 * i) * (1.0 + velocity_kms / kCcfSpeedOfLightKms) : start + 0.4 + 1.31 * i;
        const double depth = star ? 0.25 + 0.05 * (i % 7) : 2000.0 + 300.0 * (i % 5);
        const double g = std::exp(-0.5 * std::pow((w - centre) / 0.07, 2));
        f += star ? -depth * g : depth * g;
      }
      t.wavelength.push_back(w);
      t.counts.push_back(star ? 1000.0 * f : f);
      t.continuum.push_back(star ? 1000.0 : 50.0);
    }
  }
  return t;
}

// A small group for window tests: s1 (the reference), s2 with their ThAr exposures, two orders of 400 pixels
// (order k from 4900 + 100 k A at 0.05 A a pixel); star lines shifted by `velocity_kms[p]`, lamp lines by nothing,
// both files of a pair drifted by `drift_kms[p]`; the mask "group.ccfm" has two chunks inside each order.
inline void WriteSmallChunkGroup(const std::filesystem::path& dir, const double velocity_kms[2],
                                 const double drift_kms[2]) {
  const int columns = 400, orders = 2;
  auto truth = [&](bool star, double v) { return LineOrders(orders, columns, 100.0, 16, star, v); };
  for (int p = 0; p < 2; ++p) {
    const std::string stem = "s" + std::to_string(p + 1);
    write_spectrum(dir / (stem + ".fits"), truth(true, velocity_kms[p]), true, drift_kms[p], "Star", 2461000.4 + p,
                   5.0);
    write_spectrum(dir / (stem + "_ThAr.fits"), truth(false, 0.0), false, drift_kms[p], "ThAr", 2461000.4 + p, 0.0);
  }
  tt::write_file(dir / "group.ccfm", "TELK CCF CHUNKS\r\n5002 5009\r\n5011 5018\r\n5102 5109\r\n5111 5118\r\n");
}

}  // namespace telk::specbench::chunk_test
