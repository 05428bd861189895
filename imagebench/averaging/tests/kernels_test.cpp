#include <gtest/gtest.h>

#include <cmath>

#include "imagebench/averaging/averaging_kernels.hpp"
#include "imagebench/averaging/tests/averaging_fixtures.hpp"
#include "imagebench/fitsheader/fits_module.hpp"

namespace telk::imagebench::averaging {
namespace {

using telk::testing::card;
using telk::testing::value_card;
using testing::card_of;
using testing::fits_rows;
using testing::fits_spectrum;
using Rows = std::vector<std::vector<float>>;

TEST(RunningMedians, IntegerAndDoubleForms) {
  std::vector<std::int32_t> in = {5, 1, 4, 2, 3, 9, 7, 8, 6, 0}, out(10, -1);
  int w = 4;
  Median(in, out, w);
  EXPECT_EQ(w, 5);
  // Medians of positions 3..8: {5,1,4,2,3}->3, {1,4,2,3,9}->3, {4,2,3,9,7}->4, {2,3,9,7,8}->7, {3,9,7,8,6}->7,
  // {9,7,8,6,0}->7; the ends repeat them.
  EXPECT_EQ(out, (std::vector<std::int32_t>{3, 3, 3, 3, 4, 7, 7, 7, 7, 7}));
  std::vector<std::int32_t> s = {5, 1, 4, 2, 3};
  Sort(s);
  EXPECT_EQ(s, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  std::vector<double> r = {1, 9, 2, 8, 3}, m(5);
  int ss = 3;
  MedianR(r, m, ss);
  EXPECT_EQ(m, (std::vector<double>{2, 2, 8, 3, 3}));
  ss = 4;
  MedianR(r, m, ss);
  EXPECT_EQ(ss, 5);
  ss = 1;
  MedianR(r, m, ss);
  EXPECT_EQ(m, r);
  std::vector<double> q = {3, 1, 2, 1, 3};
  Qsort1D(q);
  EXPECT_EQ(q, (std::vector<double>{1, 1, 2, 3, 3}));
  for (auto [ssd, window] : std::vector<std::pair<double, int>>{{0, 3}, {2.5, 3}, {4, 5}, {20, 21}, {1, 3}}) {
    EXPECT_EQ(PairKernelWindow(ssd), window) << ssd;
  }
}

class KernelTest : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  std::vector<std::string> shown;
  FitsModule fits{[this](std::string_view t) { shown.emplace_back(t); }};
  testing::RecordingHost host;

  std::string file(const std::string& name, const std::string& bytes) {
    telk::testing::write_file(dir / name, bytes);
    return (dir / name).string();
  }
  std::string path(const std::string& name) { return (dir / name).string(); }
};

TEST_F(KernelTest, IntegerPairRepairsTheSpikeAndRoundsTheMean) {
  std::vector<std::int32_t> flat(30, 100), spiked = flat;
  spiked[14] = 5100;
  std::string a = file("a.200", testing::int200_spectrum({spiked}));
  std::string b = file("b.200", testing::int200_spectrum({flat}));
  KernelOptions o;
  ASSERT_EQ(AddRmvv(host, fits, o, a, b, path("c.200"), path("d.200"), 21, 3).status, KernelStatus::Done);
  std::vector<std::int32_t> row(30);
  ASSERT_TRUE(FileIO4(path("c.200"), 2880, 'R', row, 1));
  EXPECT_EQ(row, flat);  // Q = 51 against the level 3: repaired to 100 * 10000 / 10000
  ASSERT_TRUE(FileIO4(path("d.200"), 2880, 'R', row, 1));
  EXPECT_EQ(row, flat);
  struct Mean {
    std::int32_t x, y, expected;
  };
  for (Mean m : {Mean{3, 4, 4}, Mean{1, 4, 2}}) {
    std::string x = file("x.200", testing::int200_spectrum({std::vector<std::int32_t>(10, m.x)}));
    std::string y = file("y.200", testing::int200_spectrum({std::vector<std::int32_t>(10, m.y)}));
    o.ave_coe = 2;
    ASSERT_EQ(AddRmvv(host, fits, o, x, y, path("m.200"), "NONE", 5, 3).status, KernelStatus::Done);
    std::vector<std::int32_t> mean(10);
    ASSERT_TRUE(FileIO4(path("m.200"), 2880, 'R', mean, 1));
    EXPECT_EQ(mean, std::vector<std::int32_t>(10, m.expected)) << m.x << " " << m.y;
  }
  // Different sizes: one log line, no output.
  std::string c = file("e.200", testing::int200_spectrum({flat, flat}));
  host.log.clear();
  EXPECT_EQ(AddRmvv(host, fits, o, a, c, path("f.200"), "NONE", 5, 3).status, KernelStatus::Skipped);
  EXPECT_EQ(host.log, " ERROR: Sizes of files not equal. Skipped\r\n");
  EXPECT_FALSE(std::filesystem::exists(path("f.200")));
}

// The add mode sums in 64 bits and clamps to the 32-bit range; the mean of the same pair needs no clamp.
TEST_F(KernelTest, IntegerPairSumIsClampedToThirtyTwoBits) {
  const std::int32_t big = 2000000000;
  std::string x = file("x.200", testing::int200_spectrum({std::vector<std::int32_t>(10, big)}));
  std::string y = file("y.200", testing::int200_spectrum({std::vector<std::int32_t>(10, big)}));
  for (auto [coe, expected] : std::vector<std::pair<int, std::int32_t>>{{1, 2147483647}, {2, big}}) {
    KernelOptions o;
    o.ave_coe = coe;
    ASSERT_EQ(AddRmvv(host, fits, o, x, y, path("s.200"), "NONE", 5, 3).status, KernelStatus::Done);
    std::vector<std::int32_t> sum(10);
    ASSERT_TRUE(FileIO4(path("s.200"), 2880, 'R', sum, 1));
    EXPECT_EQ(sum, std::vector<std::int32_t>(10, expected)) << coe;
  }
}

TEST_F(KernelTest, FitsPairOfIdenticalSpectraKeepsThemAndSumsTheTimes) {
  Rows rows = {{10, 20, 30, -5, 50, 60, 70}, {1, 2, 3, 4, 5, 6, 7}};
  std::string a = file("a.fits", fits_spectrum(rows, {value_card("EXPTIME", "600."), value_card("MJD-OBS", "53000.1")}));
  KernelOptions o;
  o.ave_coe = 2;
  std::string a1 = a, a2 = a;
  ASSERT_EQ(AddRmvv_R4(host, fits, o, a1, a2, path("avg.fits"), "NONE", 5, 3).status, KernelStatus::Done);
  Rows expected = rows;
  expected[0][3] = 1;  // not above 0: taken as 1
  EXPECT_EQ(fits_rows(path("avg.fits"), 7, 2), expected);
  EXPECT_EQ(card_of(path("avg.fits"), "EXPTIME"), card(value_card("EXPTIME", "1200")));
  EXPECT_EQ(card_of(path("avg.fits"), "TELK-MJD-OBS-MID"), card("TELK-MJD-OBS-MID= 53000.1034722222"));
  EXPECT_EQ(card_of(path("avg.fits"), "TELK-DATE-OBS-MID"), card("TELK-DATE-OBS-MID= 20031227"));
  EXPECT_EQ(card_of(path("avg.fits"), "TELK-TIME-OBS-MID"), card("TELK-TIME-OBS-MID= '02:29:00.00'"));
  // The copied start of the second input is moved to the pair's mid-exposure.
  EXPECT_EQ(card_of(path("avg.fits"), "MJD-OBS"),
            card("MJD-OBS = 53000.1034722222 / mid-exposure of the combined exposures"));
  o.ave_coe = 1;
  ASSERT_EQ(AddRmvv_R4(host, fits, o, a1, a2, path("sum.fits"), "NONE", 5, 3).status, KernelStatus::Done);
  EXPECT_EQ(fits_rows(path("sum.fits"), 7, 2)[1], (std::vector<float>{2, 4, 6, 8, 10, 12, 14}));
  // The output may never be one of the inputs.
  host.log.clear();
  EXPECT_EQ(AddRmvv_R4(host, fits, o, a1, a2, a, "NONE", 5, 3).status, KernelStatus::Failed);
  EXPECT_EQ(host.log, " ERROR: " + a + " would replace an input. Skipped\r\n");
  EXPECT_EQ(fits_rows(a, 7, 2), rows);
  // Scaled or integer FITS inputs are refused.
  std::string s = file("s.fits", fits_spectrum(rows, {value_card("BZERO", "32768.")}));
  std::string s2 = s;
  host.log.clear();
  EXPECT_EQ(AddRmvv_R4(host, fits, o, s, s2, path("t.fits"), "NONE", 5, 3).status, KernelStatus::Failed);
  EXPECT_EQ(host.log, " ERROR: " + s + " is not a BITPIX -32 spectrum with BSCALE 1 and BZERO 0. Skipped\r\n");
}

TEST_F(KernelTest, FitsPairRepairsTheHighPixelOfTheFirstSpectrum) {
  std::vector<float> base;
  for (int i = 0; i < 40; ++i) base.push_back(1000 + 10 * std::sin(i * 0.7f));
  std::vector<float> spiked = base;
  spiked[20] = 90000;
  std::string a = file("a.fits", fits_spectrum({spiked}, {}));
  std::string b = file("b.fits", fits_spectrum({base}, {}));
  KernelOptions o;
  ASSERT_EQ(AddRmvv_R4(host, fits, o, a, b, path("c.fits"), path("d.fits"), 5, 3).status, KernelStatus::Done);
  std::vector<float> c = fits_rows(path("c.fits"), 40, 1)[0];
  for (std::size_t i = 0; i < base.size(); ++i) EXPECT_FLOAT_EQ(c[i], base[i]) << i;  // local median ratio 1
  EXPECT_EQ(fits_rows(path("d.fits"), 40, 1)[0], base);
}

TEST_F(KernelTest, OddEvenPairResamplesTheFirstOntoTheSecondsWavelengths) {
  // a1: 20 pixels from 4000 A in steps of 0.5; a2: 30 pixels from 4000.25 A in steps of 0.3. Both spectra are
  // straight lines in wavelength, so the spline resamples a1 exactly: a1(w) = w - 3000, a2(w) = 2 (w - 3000); their
  // ratio is the same everywhere and nothing is repaired.
  auto rows_of = [](int n, double w0, double dw, double factor, int orders) {
    Rows rows(static_cast<std::size_t>(orders));
    for (auto& r : rows) {
      for (int i = 0; i < n; ++i) r.push_back(static_cast<float>(factor * (w0 + dw * i - 3000)));
    }
    return rows;
  };
  std::string a = file("s_odd1.fits", fits_spectrum(rows_of(20, 4000, 0.5, 1, 3),
                                                    {value_card("W0", "4000."), value_card("WPC", "0.5")}));
  std::string b = file("s_even2.fits", fits_spectrum(rows_of(30, 4000.25, 0.3, 2, 4),
                                                     {value_card("W0", "4000.25"), value_card("WPC", "0.3")}));
  KernelOptions o;
  o.odd_even_mode = true;
  o.ave_coe = 2;
  std::string a1 = b, a2 = a;  // the file with more orders first: the kernel exchanges them
  PairOutcome out = AddRmvv_R4(host, fits, o, a1, a2, path("m.fits"), "NONE", 5, 3);
  ASSERT_EQ(out.status, KernelStatus::Done) << host.log;
  EXPECT_TRUE(out.exchanged);
  EXPECT_EQ(a1, a);
  EXPECT_EQ(host.log, " WARNING: In ODDplusEVEN mode the Normalization is not supported!\r\n"
                      " WARNING: order 4 of " + b + " not in " + a + " - not written\r\n");
  // Every row and the header carry the second input's 30 pixels; only the three orders both inputs hold are
  // written (one header block and 3 x 30 floats in one padded data block).
  EXPECT_EQ(card_of(path("m.fits"), "NAXIS1"), card(value_card("NAXIS1", "30")));
  EXPECT_EQ(card_of(path("m.fits"), "NAXIS2"), card(value_card("NAXIS2", "3")));
  EXPECT_EQ(std::filesystem::file_size(path("m.fits")), 2u * 2880u);
  Rows m = fits_rows(path("m.fits"), 30, 3);
  for (int i = 0; i < 30; ++i) {
    const double w = 4000.25 + 0.3 * i;
    EXPECT_NEAR(m[0][static_cast<std::size_t>(i)], 1.5 * (w - 3000), 1e-3) << i;
  }
  // Offsets 2 and 3: orders 1 and 2 come from the second input alone; order 3 pairs row 1 with row 3.
  o.odd_offset = 2;
  o.even_offset = 3;
  ASSERT_EQ(AddRmvv_R4(host, fits, o, a1, a2, path("n.fits"), "NONE", 5, 3).status, KernelStatus::Done);
  EXPECT_EQ(card_of(path("n.fits"), "NAXIS2"), card(value_card("NAXIS2", "3")));
  Rows n = fits_rows(path("n.fits"), 30, 3);
  EXPECT_NEAR(n[0][0], 2 * 1000.25, 1e-3);
  EXPECT_NEAR(n[1][0], 2 * 1000.25, 1e-3);
  EXPECT_NEAR(n[2][0], 1.5 * 1000.25, 1e-3);
}

TEST_F(KernelTest, NewerPairReplaceScalesByTheExposureRatio) {
  // a1 600 s, a2 1200 s: the second spectrum holds twice the counts. Noise keeps the scatter above 0.
  std::vector<float> s1, s2;
  for (int i = 0; i < 60; ++i) {
    s2.push_back(2000 + 8 * i);
    s1.push_back(1000 + 4 * i + 3 * std::sin(i * 1.3f));
  }
  s1[30] = 9000;
  std::string a = file("a.fits", fits_spectrum({s1}, {value_card("EXPTIME", "600.")}));
  std::string b = file("b.fits", fits_spectrum({s2}, {value_card("EXPTIME", "1200.")}));
  KernelOptions o;
  o.variant = AveragingVariant::Window2022;
  ASSERT_EQ(AddRmvv_R4(host, fits, o, a, b, path("c.fits"), path("d.fits"), 21, 3).status, KernelStatus::Done);
  std::vector<float> c = fits_rows(path("c.fits"), 60, 1)[0];
  // The run 29..31 takes the second spectrum divided by f = 2.
  for (int j = 29; j <= 31; ++j) EXPECT_FLOAT_EQ(c[static_cast<std::size_t>(j)], s2[static_cast<std::size_t>(j)] / 2) << j;
  EXPECT_FLOAT_EQ(c[27], s1[27]);
  EXPECT_EQ(fits_rows(path("d.fits"), 60, 1)[0], s2);
  // Cut: a straight line between the anchors.
  o.clean_by_cut = true;
  ASSERT_EQ(AddRmvv_R4(host, fits, o, a, b, path("e.fits"), path("f.fits"), 21, 3).status, KernelStatus::Done);
  std::vector<float> e = fits_rows(path("e.fits"), 60, 1)[0];
  EXPECT_FLOAT_EQ(e[30], (s1[29] + s1[31]) / 2);
  EXPECT_FLOAT_EQ(e[29], s1[29]);
}

TEST_F(KernelTest, NewerPairOfIdenticalSpectraChangesNothing) {
  std::vector<float> s;
  for (int i = 0; i < 30; ++i) s.push_back(500 + 7 * i + (i % 3));
  std::string a = file("a.fits", fits_spectrum({s}, {}));
  KernelOptions o;
  o.variant = AveragingVariant::Window2022;
  o.ave_coe = 2;
  std::string a1 = a, a2 = a;
  ASSERT_EQ(AddRmvv_R4(host, fits, o, a1, a2, path("c.fits"), "NONE", 5, 3).status, KernelStatus::Done);
  EXPECT_EQ(fits_rows(path("c.fits"), 30, 1)[0], s);
}

TEST_F(KernelTest, ManyFileAverageWritesTimesAndKeepsTheLastHeader) {
  auto spectrum = [&](const char* object, const char* exptime, const char* mjd, float v) {
    return fits_spectrum({{v, v + 1, v + 2}, {v * 2, v * 3, v * 4}},
                         {value_card("OBJECT", object), value_card("EXPTIME", exptime), value_card("MJD-OBS", mjd)});
  };
  std::vector<std::string> in = {file("1.fits", spectrum("'A'", "600.", "53000.1", 1)),
                                 file("2.fits", spectrum("'A'", "600.", "53000.2", 2)),
                                 file("3.fits", spectrum("'B'", "900.", "53000.3", 6))};
  KernelOptions o;
  ASSERT_EQ(Am00(host, fits, o, in, path("r.fits")), 1);
  EXPECT_EQ(fits_rows(path("r.fits"), 3, 2), (Rows{{3, 4, 5}, {6, 9, 12}}));
  EXPECT_EQ(card_of(path("r.fits"), "OBJECT"), card(value_card("OBJECT", "'B'")));
  EXPECT_EQ(card_of(path("r.fits"), "EXPTIME"), card(value_card("EXPTIME", "2100")));
  const double mid = 53000.2 + (300.0 + 300.0 + 450.0) / 3 / 86400;
  std::string mjd_card = card_of(path("r.fits"), "TELK-MJD-OBS-MID");
  EXPECT_NEAR(std::stod(mjd_card.substr(18)), mid, 1e-9);
  // The last input's start is moved to that mid-exposure, as the same text.
  EXPECT_EQ(card_of(path("r.fits"), "MJD-OBS"),
            card("MJD-OBS = " + mjd_card.substr(18, mjd_card.find_last_not_of(' ') - 17) +
                 " / mid-exposure of the combined exposures"));
  EXPECT_EQ(std::filesystem::file_size(path("r.fits")), 5760u);
  // The combined file combined again keeps its mid-exposure (its MJD-OBS is already the mid, EXPTIME the sum).
  ASSERT_EQ(Am00(host, fits, o, {path("r.fits")}, path("again.fits")), 1);
  EXPECT_NEAR(std::stod(card_of(path("again.fits"), "TELK-MJD-OBS-MID").substr(18)), mid, 1e-9);
  // One input alone keeps its own start.
  ASSERT_EQ(Am00(host, fits, o, {in[2]}, path("one.fits")), 1);
  EXPECT_EQ(card_of(path("one.fits"), "MJD-OBS"), card(value_card("MJD-OBS", "53000.3")));
  // A later input without any time: EXPTIME still, no mid-exposure keyword.
  std::string bare = file("4.fits", fits_spectrum({{1, 1, 1}, {1, 1, 1}}, {value_card("EXPTIME", "0.5")}));
  ASSERT_EQ(Am00(host, fits, o, {in[0], bare}, path("s.fits")), 1);
  EXPECT_EQ(card_of(path("s.fits"), "EXPTIME"), card(value_card("EXPTIME", "600.5")));
  EXPECT_EQ(card_of(path("s.fits"), "TELK-MJD-OBS-MID"), "");
  // Sizes are checked file by file; nothing is written.
  std::string other = file("5.fits", fits_spectrum({{1, 1, 1}}, {}));
  EXPECT_EQ(Am00(host, fits, o, {in[0], other, in[2]}, path("t.fits")), 0);
  EXPECT_EQ(shown.size(), 0u);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], " Check file " + other + " for NAXIS2= 1 vs expected 2");
  EXPECT_FALSE(std::filesystem::exists(path("t.fits")));
  std::string junk = file("6.fits", "not a FITS file");
  EXPECT_EQ(Am00(host, fits, o, {junk, in[0]}, path("t.fits")), 0);
  EXPECT_EQ(host.messages.back(), " File " + junk + " is not valid FITS file");
  // The result may not replace an input.
  EXPECT_EQ(Am00(host, fits, o, in, in[1]), 0);
  EXPECT_EQ(fits_rows(in[1], 3, 2), (Rows{{2, 3, 4}, {4, 6, 8}}));
}

TEST_F(KernelTest, QuickAverageKeepsCleanedCopiesOfItsInputs) {
  // Twenty exposures of one lamp at slightly different levels (the ThAr preset: "3sigma clean" makes the average
  // robust); the second one has a hit. 400 pixels: one outlier among them can lie beyond 10 sigma.
  std::vector<float> row;
  for (int i = 0; i < 400; ++i) row.push_back(1000 + 20 * std::sin(static_cast<float>(i) * 0.5f));
  std::vector<std::string> in;
  for (int k = 0; k < 20; ++k) {
    std::vector<float> r = row;
    for (float& v : r) v *= 1.0f + 0.01f * static_cast<float>(k);
    if (k == 1) r[17] = 60000;
    in.push_back(file("q" + std::to_string(k) + ".fits", fits_spectrum({r}, {value_card("OBJECT", "'Q'")})));
  }
  KernelOptions o;
  o.quick = true;
  o.keep_cleaned = true;
  o.three_sigma_clean = true;
  ASSERT_EQ(Am00(host, fits, o, in, path("r.fits")), 1);
  const std::vector<float> average = fits_rows(path("r.fits"), 400, 1)[0];
  const std::vector<float> second = fits_rows(path("q1_cl.fits"), 400, 1)[0];
  // The hit takes the average scaled by the ratio of the smoothed levels (1.01 / 1.095); the rest is kept.
  EXPECT_NEAR(second[17], row[17] * 1.01f, 0.02 * row[17]);
  EXPECT_EQ(second[16], row[16] * 1.01f);
  EXPECT_EQ(fits_rows(path("q0_cl.fits"), 400, 1)[0][17], row[17]);
  EXPECT_NEAR(average[17], row[17] * 1.095f, 0.01 * row[17]);  // the clipped mean leaves the hit out
  EXPECT_EQ(card_of(path("q1_cl.fits"), "OBJECT"), card(value_card("OBJECT", "'Q'")));
}

TEST_F(KernelTest, ManyFileAverageClipsAndRoundsIntegers) {
  std::vector<std::string> in;
  // With 20 values one outlier can lie beyond 3 sigma of them all (with 10 it cannot: (n-1)/sqrt(n) < 3).
  std::vector<float> values(19, 10.f);
  values.push_back(1000.f);
  for (float v : values) {
    in.push_back(file("f" + std::to_string(in.size()) + ".fits", fits_spectrum({{v}}, {})));
  }
  KernelOptions o;
  o.three_sigma_clean = true;
  ASSERT_EQ(Am00(host, fits, o, in, path("r.fits")), 1);
  EXPECT_EQ(fits_rows(path("r.fits"), 1, 1)[0][0], 10.0f);
  o.three_sigma_clean = false;
  ASSERT_EQ(Am00(host, fits, o, in, path("p.fits")), 1);
  EXPECT_EQ(fits_rows(path("p.fits"), 1, 1)[0][0], 59.5f);
  std::vector<std::string> ints = {file("a.200", testing::int200_spectrum({{2, 3}})),
                                   file("b.200", testing::int200_spectrum({{3, 4}}))};
  ASSERT_EQ(Am00(host, fits, o, ints, path("r.200")), 1);
  std::vector<std::int32_t> row(2);
  ASSERT_TRUE(FileIO4(path("r.200"), 2880, 'R', row, 1));
  EXPECT_EQ(row, (std::vector<std::int32_t>{2, 4}));  // 2.5 -> 2, 3.5 -> 4
  EXPECT_EQ(std::filesystem::file_size(path("r.200")), 2880u + 8);
  // The last input's header unchanged: no keyword is set in a .200 result.
  EXPECT_EQ(telk::testing::read_file(path("r.200")).substr(0, 2880), telk::testing::read_file(ints[1]).substr(0, 2880));
}

}  // namespace
}  // namespace telk::imagebench::averaging
