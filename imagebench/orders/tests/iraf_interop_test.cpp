// IRAF as the judge of our aperture databases: IRAF's apall extracts a frame of its own mkechelle through a
// database that our code traced and wrote (for the frame as held and for the frame held rotated), and IRAF's own
// database of that frame is read back by the mask reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imagebench/orders/iraf_database_writer.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/order_marks.hpp"
#include "iraf_peer_helpers.hpp"
#include "numerics/polynomial_fit.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "recording_view.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using telk::testing::read_file;
using telk::testing::run_iraf;
using telk::testing::run_python;
using telk::testing::ScratchDir;

// IRAF's artificial echelle frame, transposed so that the orders run along the rows (dispersion along the first
// axis, DISPAXIS 1) as the workbench holds images: 256 columns, 120 rows, five orders about 22 rows apart.
constexpr int kWidth = 256;
constexpr int kHeight = 120;
const char* kMakeFrame =
    "noao\nartdata\n"
    "mkechelle (\"ech\", ncols=120, nlines=256, norders=6, make=yes, list=no, comments=no)\n"
    "imtranspose (\"ech\", \"echt\")\n"
    "hedit (\"echt\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n";

using testing::column_flux;
using testing::read_image;
using testing::row_sums;

class IrafInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  }
  ScratchDir dir;
};

TEST_F(IrafInterop, ApallExtractsThroughOurDatabase) {
  auto made = run_iraf(kMakeFrame, dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const Matrix<float> image = read_image(dir / "echt.fits");
  ASSERT_EQ(image.size1(), static_cast<std::size_t>(kWidth));
  ASSERT_EQ(image.size2(), static_cast<std::size_t>(kHeight));

  // The orders: the peaks of the middle column, each followed by the tracer and fitted with a cubic.
  const int middle = kWidth / 2;
  std::vector<int> starts;
  for (int r = 3; r <= kHeight - 2; ++r) {
    const float v = image(middle, r);
    if (v > 50 && v > image(middle, r - 1) && v >= image(middle, r + 1)) starts.push_back(r);
  }
  ASSERT_EQ(starts.size(), 5u);
  const int n = static_cast<int>(starts.size());
  ApertureTable table;
  table.limits.resize(kWidth, n, 7, 0.0f);
  TracingSettings s;
  s.step = 8;
  s.half_width = 6;
  s.exit_criterion = 0.1f;
  orders::testing::RecordingView view;
  for (int o = 1; o <= n; ++o) {
    MaskMarks marks;
    ASSERT_TRUE(AddOrderMark(image, marks, middle, starts[o - 1], s, true, view).ok());
    ASSERT_GE(marks.mark_count, 10);
    std::vector<float> xs(marks.mark_x.begin(), marks.mark_x.begin() + marks.mark_count);
    std::vector<float> ys(marks.mark_y.begin(), marks.mark_y.begin() + marks.mark_count);
    ASSERT_TRUE(numerics::FitOrderCentreTrace(3, xs, ys, 1, kWidth, table.limits, o).ok());
    for (int c = 1; c <= kWidth; ++c) {
      table.at(c, o, 3) = table.at(c, o, 4) - 4.25f;
      table.at(c, o, 5) = table.at(c, o, 4) + 3.75f;
    }
  }
  PlaceZonesFromCentres(table.limits, 8, 2);
  Matrix<double> coefficients(3 + 3, n), samples(kWidth, n);
  std::vector<float> refs(n);
  for (int o = 1; o <= n; ++o)
    ASSERT_TRUE(FitOrderTrace(o, 3, image, coefficients, refs, table, samples, "CENTRAL").ok());
  int background = 1;
  std::string name = "echt.fits";
  const std::string path = MakeApertureDatabasePath((dir / "echt.fits").string());
  ASSERT_TRUE(WriteIrafApertureDatabase(3, n, kWidth, refs, table.limits, coefficients, path, background, name,
                                        false)
                  .ok());

  // The same table once more as the database of IRAF's untransposed frame "ech" (dispersion along the second
  // axis), which the workbench holds rotated: the pairs of the record exchanged and the axis 1.
  const Array3<float> written = table.limits;
  name = "ech.fits";
  ASSERT_TRUE(WriteIrafApertureDatabase(3, n, kWidth, refs, table.limits, coefficients,
                                        MakeApertureDatabasePath((dir / name).string()), background, name, true)
                  .ok());
  EXPECT_EQ(table.limits, written);

  auto extracted = run_iraf(
      "noao\ntwodspec\napextract\n"
      "apall (\"echt\", output=\"echt_ex\", apertures=\"\", format=\"echelle\", references=\"\", profiles=\"\", "
      "interactive=no, find=no, recenter=no, resize=no, edit=no, trace=no, fittrace=no, extract=yes, extras=no, "
      "review=no, background=\"none\", weights=\"none\", clean=no, nsubaps=1)\n"
      "apall (\"ech\", output=\"ech_ex\", apertures=\"\", format=\"echelle\", references=\"\", profiles=\"\", "
      "interactive=no, find=no, recenter=no, resize=no, edit=no, trace=no, fittrace=no, extract=yes, extras=no, "
      "review=no, background=\"none\", weights=\"none\", clean=no, nsubaps=1)\n",
      dir.path());
  ASSERT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;
  double worst = 0;
  for (const char* output : {"echt_ex", "ech_ex"}) {
    SCOPED_TRACE(output);
    const auto fits = dir / (std::string(output) + ".fits");
    ASSERT_TRUE(std::filesystem::exists(fits)) << extracted.out << extracted.err;
    const std::vector<double> iraf = row_sums(fits);
    ASSERT_EQ(iraf.size(), static_cast<std::size_t>(n));
    for (int o = 1; o <= n; ++o) {
      double ours = 0;
      // Our sum takes the rows L3 .. L5, each edge row in part: from half a row below L3 to half a row above L5.
      for (int c = 1; c <= kWidth; ++c)
        ours += column_flux(image, c, table.at(c, o, 3) - 0.5, table.at(c, o, 5) + 0.5);
      EXPECT_NEAR(iraf[o - 1] / ours, 1.0, 0.005) << "order " << o << ": IRAF " << iraf[o - 1] << ", ours " << ours;
      worst = std::max(worst, std::fabs(iraf[o - 1] / ours - 1.0));
    }
  }
  RecordProperty("worst_flux_ratio_deviation", std::to_string(worst));
}

#if TELK_ORDERS_HAVE_LIBRARY_READER
// The automatic order finder against IRAF's own search: apall finds and traces the frame's orders (Chebyshev
// curves of four terms); the finder, with a smoothing window of about two order spacings, must find the same
// orders, one to one, at the same rows in the middle column and along the traces.
TEST_F(IrafInterop, OrderFinderFindsTheOrdersApallFinds) {
  auto traced = run_iraf(std::string(kMakeFrame) +
                             "imred\nechelle\n"
                             "apall (\"echt\", output=\"\", apertures=\"\", references=\"\", interactive=no, "
                             "find=yes, recenter=yes, resize=no, edit=no, trace=yes, fittrace=no, extract=no, "
                             "review=no, nfind=5, lower=-4., upper=4., t_function=\"chebyshev\", t_order=4, "
                             "b_sample=\"-10:-6,6:10\")\n",
                         dir.path());
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  MaskReadSettings s;
  s.image_width = kWidth;
  s.image_height = kHeight;
  ApertureTable iraf;
  orders::testing::RecordingView iraf_view;
  ASSERT_TRUE(ReadMaskFile((dir / "database" / "apecht").string(), iraf, s, true, false, iraf_view).ok);
  ASSERT_EQ(iraf.order_count(), 5);

  Matrix<float> image = read_image(dir / "echt.fits");
  MaskMarks marks;
  MaskCreateSettings create;
  create.FindingStep = 10;
  OrderFinderContext ctx{image, marks, create, 5, {}, {}, {}};
  ctx.files.image_path = dir / "ours.fits";
  ctx.files.image_name = "ours.fits";
  ctx.files.database_path = dir / "database" / "apours";
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;
  orders::testing::RecordingView view;
  OrderFinderHost host;
  OrderFinder finder(ctx, dialogs, progress, view, host);
  finder.load();
  finder.window_text = "44";
  finder.find();
  ASSERT_EQ(finder.candidates().size(), 5u) << finder.listing;
  dialogs.answer(platform::Answer::OK);  // "5 orders found and saved to ..."
  ASSERT_TRUE(finder.accept().ok()) << dialogs.transcript();

  ApertureTable ours;
  orders::testing::RecordingView our_view;
  ASSERT_TRUE(ReadMaskFile(ctx.files.database_path.string(), ours, s, true, false, our_view).ok);
  ASSERT_EQ(ours.order_count(), 5);
  for (int o = 1; o <= 5; ++o) {
    SCOPED_TRACE("order " + std::to_string(o));
    EXPECT_NEAR(ours.at(kWidth / 2, o, 4), iraf.at(kWidth / 2, o, 4), 0.1);
    for (int x = 8; x <= kWidth - 8; x += 8) EXPECT_NEAR(ours.at(x, o, 4), iraf.at(x, o, 4), 0.2) << "column " << x;
  }
}

// IRAF traces the frame itself (find, recenter, trace with a Chebyshev curve of four terms) and writes its own
// database; the mask reader must give the apertures that an independent evaluation of IRAF's records gives, with
// the zones and edges in the places the record's "sample", "low" and "high" say.
TEST_F(IrafInterop, MaskReaderReproducesIrafsOwnApertures) {
  auto traced = run_iraf(std::string(kMakeFrame) +
                             "imred\nechelle\n"
                             "apall (\"echt\", output=\"\", apertures=\"\", references=\"\", interactive=no, "
                             "find=yes, recenter=yes, resize=no, edit=no, trace=yes, fittrace=no, extract=no, "
                             "review=no, nfind=5, lower=-4., upper=4., t_function=\"chebyshev\", t_order=4, "
                             "b_sample=\"-10:-6,6:10\")\n",
                         dir.path());
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const auto path = dir / "database" / "apecht";
  ASSERT_TRUE(std::filesystem::exists(path)) << traced.out << traced.err;

  ApertureTable table;
  orders::testing::RecordingView view;
  MaskReadSettings s;
  s.image_width = kWidth;
  s.image_height = kHeight;
  const MaskReadOutcome read = ReadMaskFile(path.string(), table, s, true, false, view);
  ASSERT_TRUE(read.ok) << (view.messages.empty() ? "" : view.messages[0]);
  ASSERT_EQ(read.order_count, 5);
  EXPECT_TRUE(table.from_database);
  EXPECT_EQ(table.mask_type, "CENTRAL");

  // IRAF's records evaluated independently: centre + Chebyshev curve, edges and zones as offsets.
  const std::string bytes = read_file(path);
  std::istringstream in(bytes);
  struct Record {
    double centre = 0, low = 0, high = 0, sample[4] = {};
    std::vector<double> curve;
  };
  std::vector<Record> records;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "begin") records.emplace_back();
    if (records.empty()) continue;
    Record& r = records.back();
    double first = 0;
    if (key == "center") words >> first >> r.centre;
    if (key == "low") words >> first >> r.low;
    if (key == "high") words >> first >> r.high;
    if (key == "sample") {
      std::string ranges;
      words >> ranges;
      std::replace(ranges.begin(), ranges.end(), ':', ' ');
      std::replace(ranges.begin(), ranges.end(), ',', ' ');
      std::istringstream v(ranges);
      v >> r.sample[0] >> r.sample[1] >> r.sample[2] >> r.sample[3];
    }
    if (key == "curve") {
      int count = 0;
      words >> count;
      for (int k = 0; k < count && std::getline(in, line); ++k) r.curve.push_back(std::stod(line));
    }
  }
  ASSERT_EQ(records.size(), 5u);
  // The mask reader puts the orders in ascending rows; IRAF numbers them that way too.
  for (int o = 1; o <= 5; ++o) {
    const Record& r = records[o - 1];
    ASSERT_GE(r.curve.size(), 5u);
    ASSERT_EQ(r.curve[0], 1.0);  // Chebyshev
    const std::vector<double> c(r.curve.begin() + 4, r.curve.end());
    for (int x = 1; x <= kWidth; ++x) {
      const double t = (2.0 * x - (r.curve[3] + r.curve[2])) / (r.curve[3] - r.curve[2]);
      double tm1 = 1, tj = t, sum = c[0] + (c.size() > 1 ? c[1] * t : 0);
      for (std::size_t j = 2; j < c.size(); ++j) {
        const double tk = 2 * t * tj - tm1;
        sum += c[j] * tk;
        tm1 = tj;
        tj = tk;
      }
      const double centre = r.centre + sum;
      // IRAF's low and high are the aperture's edges, half a row outside our sum's first and last rows.
      const double expected[7] = {centre + r.sample[0],   centre + r.sample[1], centre + r.low + 0.5, centre,
                                  centre + r.high - 0.5, centre + r.sample[2], centre + r.sample[3]};
      for (int k = 1; k <= 7; ++k)
        EXPECT_NEAR(table.at(x, o, k), expected[k - 1], 2e-3) << "order " << o << " column " << x << " limit " << k;
    }
  }
}

// IRAF writes a trace in any of its four curve kinds. Fitted by least squares to the same trace points, a Legendre
// series and a Chebyshev series of as many terms span the same polynomials, and so do a cubic spline of one piece
// and a Chebyshev series of four terms, and a linear spline of one piece and one of two terms: IRAF's own
// databases of each kind must give the mask reader the same apertures as the Chebyshev ones do.
TEST_F(IrafInterop, MaskReaderAgreesWithIrafForEveryCurveKind) {
  std::string script = std::string(kMakeFrame) + "imred\nechelle\n";
  const struct {
    const char* name;
    const char* function;
    int order;
    double type;  // the curve kind IRAF writes for the function
  } kinds[] = {{"cheb4", "chebyshev", 4, 1}, {"spl3", "spline3", 1, 3}, {"cheb2", "chebyshev", 2, 1},
               {"spl1", "spline1", 1, 4},    {"cheb9", "chebyshev", 9, 1}, {"leg9", "legendre", 9, 2}};
  for (const auto& k : kinds)
    script += std::string("imcopy (\"echt\", \"") + k.name + "\", verbose=no)\n"
              "apall (\"" + k.name + "\", output=\"\", apertures=\"\", references=\"\", interactive=no, "
              "find=yes, recenter=yes, resize=no, edit=no, trace=yes, fittrace=no, extract=no, "
              "review=no, nfind=5, lower=-4., upper=4., t_step=2, t_function=\"" + k.function + "\", t_order=" +
              std::to_string(k.order) + ", t_niterate=0, b_sample=\"-10:-6,6:10\")\n";
  auto traced = run_iraf(script, dir.path());
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;

  auto read_table = [&](const std::filesystem::path& path, ApertureTable& table) {
    orders::testing::RecordingView view;
    MaskReadSettings s;
    s.image_width = kWidth;
    s.image_height = kHeight;
    const MaskReadOutcome read = ReadMaskFile(path.string(), table, s, false, false, view);
    ASSERT_TRUE(read.ok) << (view.messages.empty() ? "" : view.messages[0]);
    ASSERT_EQ(read.order_count, 5);
  };
  auto largest_difference = [](const ApertureTable& a, const ApertureTable& b) {
    double d = 0;
    for (int o = 1; o <= 5; ++o)
      for (int x = 1; x <= kWidth; ++x)
        for (int k = 1; k <= 7; ++k) d = std::max(d, std::fabs(static_cast<double>(a.at(x, o, k) - b.at(x, o, k))));
    return d;
  };
  std::vector<ApertureTable> tables(std::size(kinds));
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    SCOPED_TRACE(kinds[i].name);
    const auto path = dir / "database" / (std::string("ap") + kinds[i].name);
    ASSERT_TRUE(std::filesystem::exists(path)) << traced.out << traced.err;
    const std::string bytes = read_file(path);
    const std::size_t curve = bytes.find("\tcurve\t");
    ASSERT_NE(curve, std::string::npos);
    EXPECT_EQ(std::stod(bytes.substr(bytes.find('\n', curve) + 1)), kinds[i].type);
    read_table(path, tables[i]);
  }
  // Measured: the kinds agree to 1e-5..6e-5 rows, while the cubic and the line differ by 0.036 rows somewhere and
  // the Legendre records read as if they were Chebyshev ones by 0.044: the tolerance tells the kinds apart.
  constexpr double kTolerance = 5e-4;
  for (const auto& [a, b] : {std::pair{0, 1}, std::pair{2, 3}, std::pair{4, 5}}) {
    SCOPED_TRACE(std::string(kinds[a].name) + " vs " + kinds[b].name);
    EXPECT_LT(largest_difference(tables[static_cast<std::size_t>(a)], tables[static_cast<std::size_t>(b)]),
              kTolerance);
  }
  EXPECT_GT(largest_difference(tables[0], tables[2]), 20 * kTolerance);
  std::string legendre = read_file(dir / "database" / "apleg9");
  for (std::size_t p = legendre.find("\tcurve\t"); p != std::string::npos; p = legendre.find("\tcurve\t", p + 1))
    legendre[legendre.find('2', legendre.find('\n', p))] = '1';  // the kind, on the line after "curve"
  telk::testing::write_file(dir / "database" / "apleg9c", legendre);
  ApertureTable as_chebyshev;
  read_table(dir / "database" / "apleg9c", as_chebyshev);
  EXPECT_GT(largest_difference(tables[4], as_chebyshev), 20 * kTolerance);
}
#endif

}  // namespace
}  // namespace telk::orders
