// The converters' shared steps: the degree search always ends, FDS names stay short and new, axis cards go
// after NAXIS, and the BINTABLE wavelength solution passes over empty pixels and the last pixel.
#include "imagebench/fitsheader/converters/converter_support.hpp"

#include <gtest/gtest.h>

#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/multispec_wcs.hpp"
#include "imagebench/fitsheader/converters/bintable_converter.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench::converters {
namespace {

using telk::testing::ScratchDir;

TEST(SearchOrderDegree, EndsWithFewPointsAndKeepsTheLastLog) {
  ScratchDir dir;
  const std::vector<float> x = {1, 2, 3}, y = {5000, 5001, 5003};
  int attempts = 0;
  auto never = [&](std::span<const float>) {
    ++attempts;
    return std::vector<std::string>{" 1  5000  4999 "};
  };
  auto fit = SearchOrderDegree(x, y, 3, 1, 10, 1, dir / "a.log", never, {});
  EXPECT_FALSE(fit.has_value());
  EXPECT_EQ(attempts, 10);  // the degree stops growing at 2, the attempts do not
  EXPECT_EQ(telk::testing::read_file(dir / "a.log"), " 1  5000  4999 \r\n");
  // A fit that fails (one point) is a bad attempt with its message shown, never an accepted one.
  std::vector<std::string> shown;
  auto accepted = [](std::span<const float>) { return std::vector<std::string>{}; };
  EXPECT_FALSE(SearchOrderDegree(std::vector<float>{1}, std::vector<float>{5}, 3, 1, 2, 1, dir / "b.log", accepted,
                                 [&](const std::string& t) { shown.push_back(t); })
                   .has_value());
  EXPECT_EQ(shown.size(), 2u);
  auto good = SearchOrderDegree(x, y, 3, 1, 10, 1, dir / "c.log", accepted, {});
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->degree, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "c.log"));
}

TEST(ChooseFdsName, LongNamesTakeAFreeNumber) {
  ScratchDir dir;
  const std::string stem(66, 'n');
  const auto spectrum = dir / (stem + ".fits");
  const FdsName first = ChooseFdsName(spectrum);
  EXPECT_EQ(first.name.substr(0, 51), stem.substr(0, 50) + "_");
  EXPECT_LE(first.name.size(), 60u);
  EXPECT_EQ(first.path, dir / first.name);
  // Every number but 1234 taken: that one is chosen.
  for (int r = 0; r <= 10000; ++r)
    if (r != 1234) telk::testing::write_file(dir / (stem.substr(0, 50) + "_" + std::to_string(r) + ".fds"), "");
  EXPECT_EQ(ChooseFdsName(spectrum).name, stem.substr(0, 50) + "_1234.fds");
  EXPECT_EQ(ChooseFdsName(dir / "short.fits").name, "short.fds");
}

TEST(InsertMissingAxisCards, AfterNaxisInOrder) {
  using telk::testing::value_card;
  std::string h = telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "8"), value_card("NAXIS", "0"),
                                         value_card("EXTEND", "T")});
  auto out = InsertMissingAxisCards(h, 2);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->substr(240, 80), fits::pad_card("NAXIS1  =                    0"));
  EXPECT_EQ(out->substr(320, 80), fits::pad_card("NAXIS2  =                    0"));
  EXPECT_EQ(out->substr(400, 80), h.substr(240, 80));
  EXPECT_EQ(out->size(), 2880u);
  EXPECT_FALSE(InsertMissingAxisCards(std::string(2880, ' '), 2).ok());
}

// Wavelength 0 marks empty pixels (not fitted, not tested); a wrong last pixel is never tested.
TEST(AttachWavelengthSolution, EmptyPixelsAndTheLastPixel) {
  ScratchDir dir;
  using telk::testing::value_card;
  const int pixels = 60, rows = 2;
  std::string file = telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                            value_card("NAXIS", "2"), value_card("NAXIS1", std::to_string(pixels)),
                                            value_card("NAXIS2", std::to_string(rows))});
  file += EncodeFloatDataUnit(std::vector<float>(pixels * rows, 1.0f));
  telk::testing::write_file(dir / "s.fits", file);
  Matrix<double> w(pixels, rows);
  for (int i = 1; i <= rows; ++i)
    for (int p = 1; p <= pixels; ++p) w(p, i) = 5000.0 + 100 * i + 0.1 * p + 1e-4 * p * p;
  w(1, 1) = 0.0;
  w(2, 1) = 0.3;           // rounds to 0: no wavelength
  w(pixels, 2) += 0.03;   // 6e-6 off, in the last pixel, which is never tested
  std::vector<std::string> shown;
  FitsModule module([&](std::string_view t) { shown.emplace_back(t); });
  int32_t length = 2880;
  {
    const WavelengthSolution solution = FitWavelengthSolution(module, w, dir / "s.fits");
    ASSERT_TRUE(solution.fitted());
    WorkFile work(dir / "s.fits");
    ASSERT_TRUE(work.create(file));
    ASSERT_TRUE(AttachWavelengthSolution(module, solution, work, length));
    ASSERT_TRUE(work.commit());
  }
  fits::HeaderCards h = fits::read_header(dir / "s.fits");
  EXPECT_EQ(h.find("TELK-FDS-FILE"), 0);
  const std::string wat = fits::JoinWat2Cards(dir / "s.fits", length, 2, 0);
  EXPECT_NE(wat.find(" spec1 = "), std::string::npos);
  EXPECT_NE(wat.find(" spec2 = "), std::string::npos) << wat;
  EXPECT_FALSE(std::filesystem::exists(dir / "s.fits.log"));
  EXPECT_TRUE(shown.empty());
  // The same error one pixel earlier is tested, and no degree fits it: the FDS file takes the wavelengths.
  w(pixels, 2) -= 0.03;
  w(pixels - 1, 2) += 0.03;
  telk::testing::write_file(dir / "t.fits", file);
  length = 2880;
  {
    const WavelengthSolution solution = FitWavelengthSolution(module, w, dir / "t.fits");
    ASSERT_FALSE(solution.fitted());
    EXPECT_EQ(solution.fds.path, dir / "t.fds");
    std::string header = file.substr(0, 2880);
    ASSERT_TRUE(SetConvertedCards(header, {{"TELK-FDS-FILE", solution.fds.name, true}}, CardRule::update));
    WorkFile work(dir / "t.fits", solution.fds.path, solution.fds_bytes);
    ASSERT_TRUE(work.create(header + file.substr(2880)));
    ASSERT_TRUE(AttachWavelengthSolution(module, solution, work, length));
    ASSERT_TRUE(work.commit());
  }
  EXPECT_EQ(fits::read_header(dir / "t.fits").quoted("TELK-FDS-FILE"), std::string("t.fds"));
  // The FDS file came with the spectrum: every pixel's wavelength x 10000, order 1 first.
  const std::string fds = telk::testing::read_file(dir / "t.fds");
  ASSERT_EQ(fds.size(), 4u * pixels * rows);
  const size_t at = 4 * (pixels + pixels - 2);  // order 2, pixel 59
  uint32_t u = 0;
  for (int b = 3; b >= 0; --b) u = (u << 8) | static_cast<unsigned char>(fds[at + static_cast<size_t>(b)]);
  EXPECT_EQ(static_cast<int32_t>(u), 52062781);
}

}  // namespace
}  // namespace telk::imagebench::converters
