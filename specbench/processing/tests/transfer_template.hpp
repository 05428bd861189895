// The template spectrum of a marks transfer test: a FITS float image and its marks file in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/marks_transfer.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {

// "tmpl.fits" in `dir`: `orders` rows of n pixels, value(k, order); "tmpl.dcm": the marks (x, y) in every order.
inline AutoLoadTemplate WriteTransferTemplate(const std::filesystem::path& dir, int n, int orders,
                                              const std::function<float(int, int)>& value,
                                              const std::vector<float>& x, const std::vector<float>& y) {
  AutoLoadTemplate t;
  t.headerBytes = 2880;
  t.fitsPath = (dir / "tmpl.fits").string();
  telk::testing::write_file(t.fitsPath, telk::testing::float_image(n, orders, value));
  t.marksPath = (dir / "tmpl.dcm").string();
  t.contPath = (dir / "tmpl.ccm").string();
  t.orders = static_cast<int16_t>(orders);
  t.pixels = n;
  SpectrumSlots other;
  const int16_t os = other.append_slot();
  other.record(os).OrderCount = static_cast<int16_t>(orders);
  for (int16_t o = 1; o <= orders; ++o)
    EXPECT_TRUE(WriteOrderMarksFile(t.marksPath, other, os, o, static_cast<float>(x.size()), x, y));
  return t;
}

}  // namespace telk::specbench
