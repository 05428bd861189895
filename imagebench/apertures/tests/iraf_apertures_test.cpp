// IRAF as the judge of the workshop's apertures: a database that IRAF traced itself, edited in the workshop and
// rewritten in place, reads back to the edited limits and makes IRAF's apsum extract what the frame holds between
// our limits.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "imagebench/apertures/aperture_operations.hpp"
#include "imagebench/apertures/database_rewrite.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::apertures {
namespace {

using telk::testing::run_iraf;
using telk::testing::run_python;
using telk::testing::ScratchDir;

// IRAF's artificial echelle frame with the orders along the rows (DISPAXIS 1): 256 columns, 120 rows, five
// orders, traced by IRAF with a Chebyshev curve of four terms.
constexpr int kWidth = 256;
const char* kMakeAndTrace =
    "noao\nartdata\n"
    "mkechelle (\"ech\", ncols=120, nlines=256, norders=6, make=yes, list=no, comments=no)\n"
    "imtranspose (\"ech\", \"echt\")\n"
    "hedit (\"echt\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n"
    "imred\nechelle\n"
    "apall (\"echt\", output=\"\", apertures=\"\", references=\"\", interactive=no, find=yes, recenter=yes, "
    "resize=no, edit=no, trace=yes, fittrace=no, extract=no, review=no, nfind=5, lower=-4., upper=4., "
    "t_function=\"chebyshev\", t_order=4, b_sample=\"-10:-6,6:10\")\n";

class IrafApertures : public ::testing::Test {
 protected:
  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  }
  ScratchDir dir;
};

TEST_F(IrafApertures, ApsumExtractsThroughTheRewrittenDatabase) {
  auto traced = run_iraf(kMakeAndTrace, dir.path());
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const auto path = (dir / "database" / "apecht").string();
  ASSERT_TRUE(std::filesystem::exists(path)) << traced.out << traced.err;

  WorkshopGroup group;
  group.cross_cut_column = 100;  // far from the middle, where the traces are curved
  WorkshopImageRecord record;
  record.columns = kWidth;
  record.database_path = path;
  record.loaded = read_file_version(path);
  ASSERT_TRUE(ReadWorkshopLimits(record, false).ok());
  ASSERT_EQ(record.order_count, 5);
  // The curve is not 0 at the cross-cut column: writing the centre there as the trace's offset would move it.
  double curve_at_c = 0;
  for (int o = 1; o <= 5; ++o)
    curve_at_c = std::max(curve_at_c, double(std::fabs(record.L(o, 4, 100) - record.L(o, 4, kWidth / 2))));
  EXPECT_GT(curve_at_c, 0.2);
  // Edits of every order: the apertures moved by 0.6 rows and given the limits -4.5 and +4 (the sum's first and
  // last rows; its edges lie half a row outside them).
  double change = 0;
  SetApertureLimit(record, 1, 100, LimitScope::AllOrders, 4, 0.6f, false, change);
  SetApertureLimit(record, 1, 100, LimitScope::AllOrders, 3, -4.5f, false, change);
  SetApertureLimit(record, 1, 100, LimitScope::AllOrders, 5, 4.0f, false, change);
  group.images.push_back(record);
  const Result saved = SaveMask(path, group.image(1).loaded, group, 1);
  ASSERT_TRUE(saved.ok()) << saved.message();

  WorkshopImageRecord back;
  back.columns = kWidth;
  back.database_path = path;
  ASSERT_TRUE(ReadWorkshopLimits(back, false).ok());
  ASSERT_EQ(back.order_count, 5);
  double worst = 0;
  for (int o = 1; o <= 5; ++o)
    for (int k = 3; k <= 5; ++k)
      for (int c = 1; c <= kWidth; ++c) worst = std::max(worst, double(std::fabs(back.L(o, k, c) - record.L(o, k, c))));
  EXPECT_LT(worst, 1e-3);

  auto extracted = run_iraf(
      "noao\ntwodspec\napextract\n"
      "apsum (\"echt\", output=\"echt_ex\", apertures=\"\", format=\"echelle\", references=\"\", profiles=\"\", "
      "interactive=no, find=no, recenter=no, resize=no, edit=no, trace=no, fittrace=no, extract=yes, extras=no, "
      "review=no, background=\"none\", weights=\"none\", clean=no, nsubaps=1)\n",
      dir.path());
  ASSERT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;
  const auto fits = dir / "echt_ex.fits";
  ASSERT_TRUE(std::filesystem::exists(fits)) << extracted.out << extracted.err;
  const Matrix<float> image = orders::testing::read_image(dir / "echt.fits");
  ASSERT_EQ(image.size1(), static_cast<std::size_t>(kWidth));
  const std::vector<double> iraf = orders::testing::row_sums(fits);
  ASSERT_EQ(iraf.size(), 5u);
  for (int o = 1; o <= 5; ++o) {
    double ours = 0;
    for (int c = 1; c <= kWidth; ++c)
      ours += orders::testing::column_flux(image, c, record.L(o, 3, c) - 0.5, record.L(o, 5, c) + 0.5);
    EXPECT_NEAR(iraf[std::size_t(o - 1)] / ours, 1.0, 0.005) << "order " << o;
  }
}

// A noiseless flat of five orders without bias, and a database whose apertures lie 1.3 rows above the truth at the
// middle column (constant traces). Both IRAF's aprecenter and our re-centring bring them back onto the orders.
// A noiseless flat of five orders without bias ("flat.fits"), its record at column 128 and its database
// "database/apflat" with constant traces whose centres lie `offset` rows above the truth; apertures +-3 sigma.
WorkshopImageRecord flat_frame_and_database(const std::filesystem::path& dir, double offset, synth::Frame& frame) {
  synth::FrameOptions options;
  options.kind = synth::FrameKind::Flat;
  options.width_px = 256;
  options.height_px = 200;
  options.order_count = 5;
  options.noise = false;
  options.bias_adu = 0.0;
  options.bitpix = -32;
  frame = synth::make_frame(options);
  telk::testing::write_file(dir / "flat.fits", synth::fits_bytes(frame));
  const int c = 128;
  const int n = 5;
  WorkshopImageRecord record;
  record.columns = 256;
  record.order_count = n;
  record.limits.resize(n, 7, 256);
  for (int y = 1; y <= 200; ++y) record.cross_cut.push_back(frame.pixel(c, y));
  std::filesystem::create_directories(dir / "database");
  std::string database;
  for (int o = 1; o <= n; ++o) {
    const double truth = frame.geometry.centre_y(o, c);
    const double sigma = frame.geometry.sigma(o, c);
    const double gap = o < n ? frame.geometry.centre_y(o + 1, c) - truth : truth - frame.geometry.centre_y(o - 1, c);
    EXPECT_GT(gap, 10 * sigma) << "order " << o;
    const float centre = float(truth + offset);
    const float L[7] = {centre - float(0.45 * gap), centre - float(0.3 * gap), centre - float(3 * sigma), centre,
                        centre + float(3 * sigma), centre + float(0.3 * gap), centre + float(0.45 * gap)};
    for (int x = 1; x <= 256; ++x)
      for (int k = 1; k <= 7; ++k) record.L(o, k, x) = L[k - 1];
    const std::vector<double> curve{0.0, 1.0, 256.0};
    database += orders::DatabaseRecordText(o, 0, 256, centre, L, curve, 1, "flat", false, std::tm{});
  }
  telk::testing::write_file(dir / "database" / "apflat", database);
  return record;
}

// The centre, low and high values (second axis) of every record of an IRAF database.
struct IrafAperture {
  double centre = 0, low = 0, high = 0;
};
std::vector<IrafAperture> iraf_apertures(const std::filesystem::path& path) {
  std::istringstream in(telk::testing::read_file(path));
  std::vector<IrafAperture> out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    if (key == "begin") out.emplace_back();
    double first = 0, second = 0;
    if (out.empty() || !(words >> first >> second)) continue;
    if (key == "center") out.back().centre = second;
    if (key == "low") out.back().low = second;
    if (key == "high") out.back().high = second;
  }
  return out;
}

TEST_F(IrafApertures, RecentringAgreesWithTheTruthAndAprecenter) {
  synth::Frame frame;
  WorkshopImageRecord record = flat_frame_and_database(dir.path(), 1.3, frame);
  const int c = 128;
  const int n = 5;
  RecenterApertures(record, c);
  for (int o = 1; o <= n; ++o) EXPECT_NEAR(record.L(o, 4, c), frame.geometry.centre_y(o, c), 0.1) << "order " << o;

  auto recentred = run_iraf(
      "hedit (\"flat\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n"
      "noao\ntwodspec\napextract\n"
      "aprecenter (\"flat\", apertures=\"\", references=\"\", interactive=no, find=no, recenter=yes, resize=no, "
      "edit=no, line=128, nsum=1, aprecenter=\"\", npeaks=INDEF, shift=no)\n",
      dir.path());
  ASSERT_EQ(recentred.exit_code, 0) << recentred.out << recentred.err;
  const auto iraf = iraf_apertures(dir / "database" / "apflat");
  ASSERT_EQ(iraf.size(), std::size_t(n)) << recentred.out << recentred.err;
  for (int o = 1; o <= n; ++o) {
    const double centre = iraf[std::size_t(o - 1)].centre;
    EXPECT_GT(std::fabs(centre - (frame.geometry.centre_y(o, c) + 1.3)), 1.0) << "IRAF moved nothing";
    EXPECT_NEAR(record.L(o, 4, c), centre, 0.1) << "order " << o;
  }
}

// Resizing every order of the flat against IRAF's apresize. We stop at the first pixel whose value is not above
// yFrac times the flux enclosed on that side; apresize (bkg=no, peak=no) puts each edge where the profile falls
// to a fixed level. IRAF's level for an order is yFrac times our final sum of the LOW side (core flux plus the
// pixels the low walk took in), so IRAF's low edge must lie within the pixel where our walk stopped, and the
// symmetric profile puts the high edge there too.
TEST_F(IrafApertures, ResizingAgreesWithApresize) {
  synth::Frame frame;
  WorkshopImageRecord record = flat_frame_and_database(dir.path(), 0.0, frame);
  const int c = 128;
  const int n = 5;
  const float y_frac = 0.01f;
  ResizeApertures(record, c, y_frac, 1, n, false, false);
  std::string script =
      "hedit (\"flat\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n"
      "noao\ntwodspec\napextract\n";
  for (int o = 1; o <= n; ++o) {
    // The low side's final sum: the core (peak and its neighbours) with its low pixel counted twice, as the walk
    // starts on it, and every pixel the walk took in down to the stopping pixel.
    int peak = 1;
    for (int y = 2; y <= 200; ++y)
      if (std::fabs(y - record.L(o, 4, c)) < 3 && record.cross_cut[std::size_t(y - 1)] > record.cross_cut[std::size_t(peak - 1)]) peak = y;
    double sum = record.cross_cut[std::size_t(peak - 2)] + record.cross_cut[std::size_t(peak - 1)] +
                 record.cross_cut[std::size_t(peak)];
    for (int y = static_cast<int>(record.L(o, 3, c)) + 1; y <= peak - 1; ++y) sum += record.cross_cut[std::size_t(y - 1)];
    std::ostringstream level;
    level.precision(10);
    level << y_frac * sum;
    script += "apresize (\"flat\", apertures=\"" + std::to_string(o) +
              "\", references=\"\", interactive=no, find=no, recenter=no, resize=yes, edit=no, line=128, nsum=1, "
              "llimit=INDEF, ulimit=INDEF, ylevel=" + level.str() + ", peak=no, bkg=no, r_grow=0., avglimits=no)\n";
  }
  auto resized = run_iraf(script, dir.path());
  ASSERT_EQ(resized.exit_code, 0) << resized.out << resized.err;
  const auto iraf = iraf_apertures(dir / "database" / "apflat");
  ASSERT_EQ(iraf.size(), std::size_t(n));
  for (int o = 1; o <= n; ++o) {
    const auto& a = iraf[std::size_t(o - 1)];
    EXPECT_NEAR(record.L(o, 3, c), a.centre + a.low, 1.0) << "order " << o;
    EXPECT_NEAR(record.L(o, 5, c), a.centre + a.high, 1.0) << "order " << o;
    EXPECT_LT(record.L(o, 3, c), record.L(o, 4, c) - 2);  // the edges did move outward from the core
  }
}

}  // namespace
}  // namespace telk::apertures
