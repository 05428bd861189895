// Our dispersion solutions against IRAF's on the same marks: identify on one order against the order fit,
// ecidentify on all orders against the global fit (wavelengths of both through dispcor and listpix), and IRAF's
// reading of the multispec cards "Write && Exit" leaves against our FDS file. The data: the noiseless lamp of the
// synthetic instrument, its spectra as a multispec echelle file (apertures 1..n, beams the echelle orders) and its
// true lines as the marks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/peer_readings.hpp"
#include "specbench/processing/dispersion_curve.hpp"
#include "specbench/processing/global_fit.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

constexpr int kIdentifyPixels = 512;
constexpr int kIdentifyOrders = 10;
constexpr int kByX = 2, kByOrder = 7;
constexpr int kOneOrder = 4;  // the order identify works on

std::string full_number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// A 32-bit value as the marks list writes it.
std::string single(float v) { return text::general_text(v, text::FloatWidth::Single); }

// A 2-d float image of the spectra (row k = order k) with a pixel-scale multispec WCS: aperture k, beam m_k.
std::string multispec_image(const synth::Frame& f) {
  std::vector<std::string> cards{value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                                 value_card("NAXIS1", std::to_string(kIdentifyPixels)),
                                 value_card("NAXIS2", std::to_string(kIdentifyOrders)), "OBJECT  = 'ThAr'",
                                 value_card("WCSDIM", "2"), "CTYPE1  = 'MULTISPE'", "CTYPE2  = 'MULTISPE'",
                                 value_card("CD1_1", "1."), value_card("CD2_2", "1."), value_card("LTM1_1", "1."),
                                 value_card("LTM2_2", "1."), "WAT0_001= 'system=multispec'",
                                 "WAT1_001= 'wtype=multispec label=Pixel'"};
  std::string wat = "wtype=multispec";
  for (int k = 1; k <= kIdentifyOrders; ++k)
    wat += " spec" + std::to_string(k) + " = \"" + std::to_string(k) + " " +
           std::to_string(f.geometry.orders[static_cast<std::size_t>(k - 1)].echelle_order) + " 0 1. 1. " +
           std::to_string(kIdentifyPixels) + " 0. " + std::to_string(10 * k) + ". " + std::to_string(10 * k + 5) +
           ".\"";
  for (std::size_t i = 0, c = 1; i < wat.size(); i += 68, ++c) {
    char key[9];
    std::snprintf(key, sizeof key, "WAT2_%03zu", c);
    cards.push_back(std::string(key) + "= '" + wat.substr(i, 68) + "'");
  }
  std::string bytes = telk::testing::header(cards);
  for (int k = 1; k <= kIdentifyOrders; ++k)
    for (int x = 1; x <= kIdentifyPixels; ++x) telk::testing::put_float(bytes, static_cast<float>(f.counts(k, x)));
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

// One order as a 1-d float image without coordinates.
std::string one_order_image(const synth::Frame& f, int k) {
  std::string bytes =
      telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "1"),
                             value_card("NAXIS1", std::to_string(kIdentifyPixels)), "OBJECT  = 'ThAr'"});
  for (int x = 1; x <= kIdentifyPixels; ++x) telk::testing::put_float(bytes, static_cast<float>(f.counts(k, x)));
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

using telk::testing::first_numbers;

// The value lines following the keyword `key` of a database record ("coefficients" and its count).
std::vector<double> record_values(const std::string& record, const std::string& key) {
  std::vector<double> out;
  const std::size_t at = record.rfind("\t" + key + "\t");
  if (at == std::string::npos) return out;
  std::istringstream in(record.substr(at + key.size() + 2));
  int count = 0;
  in >> count;
  for (int i = 0; i < count; ++i) {
    double v = 0;
    if (!(in >> v)) break;
    out.push_back(v);
  }
  return out;
}

// A word-valued field of a database record ("offset", "slope").
std::string record_field(const std::string& record, const std::string& key) {
  const std::size_t at = record.rfind("\t" + key + "\t");
  if (at == std::string::npos) return {};
  std::istringstream in(record.substr(at + key.size() + 2));
  std::string word;
  in >> word;
  return word;
}

TEST(DispersionIraf, IdentifyAndEcidentifyGiveOurWavelengthsOnTheSameMarks) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  synth::FrameOptions o;
  o.kind = synth::FrameKind::Lamp;
  o.noise = false;
  o.width_px = kIdentifyPixels;
  o.height_px = 512;
  o.order_count = kIdentifyOrders;
  const synth::Frame frame = synth::make_frame(o);
  const int g = frame.geometry.orders[0].echelle_order;
  for (int k = 1; k <= kIdentifyOrders; ++k)
    ASSERT_EQ(frame.geometry.orders[static_cast<std::size_t>(k - 1)].echelle_order, g - k + 1);

  // The truth spectra twice: ours to be loaded and written, IRAF's to be identified; order 4 alone for identify.
  const std::string image = multispec_image(frame);
  write_file(dir / "lamp.fits", image);
  write_file(dir / "truth.fits", image);
  write_file(dir / "one.fits", one_order_image(frame, kOneOrder));

  // The marks: every true line inside the order, as 32-bit values.
  std::vector<std::vector<float>> X(kIdentifyOrders + 1), Y(kIdentifyOrders + 1);
  for (const synth::SpectralLine& l : frame.lines) {
    if (l.centre_px < 3.0 || l.centre_px > kIdentifyPixels - 2.0) continue;
    X[static_cast<std::size_t>(l.order)].push_back(static_cast<float>(l.centre_px));
    Y[static_cast<std::size_t>(l.order)].push_back(static_cast<float>(l.lambda_obs_A));
  }
  for (int k = 1; k <= kIdentifyOrders; ++k) ASSERT_GE(X[static_cast<std::size_t>(k)].size(), 4u) << k;

  SpectrumSlots records;
  int16_t slot = records.append_slot();
  std::vector<std::string> messages;
  SpectrumLoadContext load;
  load.show = [&](std::string_view t) { messages.emplace_back(t); };
  ASSERT_TRUE(LoadFitsSpectrum(records, slot, dir / "lamp.fits", load));
  SpectrumRecord& r = records.record(slot);
  ASSERT_EQ(r.OrderCount, kIdentifyOrders);
  ASSERT_EQ(r.PixelCount, kIdentifyPixels);

  // Our order fit, degree 2, of order 4.
  int16_t degree = 2;
  const auto& x4 = X[kOneOrder];
  const auto& y4 = Y[kOneOrder];
  ASSERT_TRUE(FitOrderDispersionCurve(records, slot, kOneOrder, static_cast<int32_t>(x4.size()), x4, y4, degree, true,
                                      3.0f, load.show, {}));
  ASSERT_EQ(degree, 2);
  std::vector<double> order4(kIdentifyPixels + 1);
  for (int p = 1; p <= kIdentifyPixels; ++p) order4[static_cast<std::size_t>(p)] = r.Wavelength(p, kOneOrder) / 1e4;

  // Our global fit of the same marks, ByX 2, ByOrder 7, one iteration (no clipping), then "Write && Exit".
  std::string list;
  for (int k = 1; k <= kIdentifyOrders; ++k)
    for (std::size_t i = 0; i < X[static_cast<std::size_t>(k)].size(); ++i)
      list += std::to_string(k) + ",\"" + single(X[static_cast<std::size_t>(k)][i]) + "\",\"" +
              single(Y[static_cast<std::size_t>(k)][i]) + "\"\r\n";
  write_file(dir / "lamp.txt", list);
  platform::ScriptedDialogs dialogs;
  dialogs.set_default_answer(platform::Answer::OK);
  int16_t byX = kByX, byOrder = kByOrder;
  GlobalFitWindow fit(records, slot, dialogs, byX, byOrder);
  fit.load();
  fit.Text1 = std::to_string(kByX);
  fit.Text2 = std::to_string(kByOrder);
  fit.Text4 = "1";
  ASSERT_TRUE(fit.globalFit()) << dialogs.transcript();
  ASSERT_EQ(fit.solution().g, g) << "the order offset is the true echelle order of order 1";
  dialogs.clear();
  dialogs.answer(platform::Answer::OK);  // "ByX= 2 ByO= 7 e= ..."
  fit.writeAndExit({});
  ASSERT_TRUE(fit.Closed) << dialogs.transcript();
  // The reported largest difference between the global values and the stored per-order scales, if any.
  double reported = 0.0;
  for (const std::string& t : dialogs.texts()) {
    const std::string head = "Maximal difference between GLB and SINGLEORD is ";
    if (t.rfind(head, 0) == 0) reported = std::fabs(text::leading_number(t.substr(head.size())));
  }
  const std::string fds = read_file(dir / "lamp.fds");
  ASSERT_EQ(fds.size(), 4u * kIdentifyPixels * kIdentifyOrders);

  // The features as the tasks' database records, written by the test; the tasks fit them ('f', then 'q' in the
  // fitting package and 'q' to leave) and write the solution; graphics go to a metafile.
  std::filesystem::create_directories(dir / "database");
  std::string id = "# features of the truth lines\nbegin\tidentify one - Ap 1\n\tid\tone\n\ttask\tidentify\n"
                   "\timage\tone - Ap 1\n\taperture\t1\n\taplow\tINDEF\n\taphigh\tINDEF\n\tfeatures\t" +
                   std::to_string(x4.size()) + "\n";
  for (std::size_t i = 0; i < x4.size(); ++i)
    id += "\t    " + full_number(x4[i]) + " " + full_number(y4[i]) + " " + full_number(y4[i]) + " 4.0 1 1\n";
  write_file(dir / "database" / "idone", id);
  std::size_t features = 0;
  std::string ec;
  // ecidentify takes the marks as the global fit reads them from the marks list.
  for (int k = 1; k <= kIdentifyOrders; ++k)
    for (std::size_t i = 0; i < X[static_cast<std::size_t>(k)].size(); ++i, ++features) {
      const std::string y = single(Y[static_cast<std::size_t>(k)][i]);
      ec += "\t\t" + std::to_string(k) + " " + std::to_string(g - k + 1) + " " +
            single(X[static_cast<std::size_t>(k)][i]) + " " + y + " " + y + " 4.0 1 1\n";
    }
  // Order m = offset - aperture: the offset g + 1 with slope -1.
  ec = "# features of the truth lines\nbegin\tecidentify truth\n\tid\ttruth\n\ttask\tecidentify\n\timage\ttruth\n"
       "\tfeatures\t" + std::to_string(features) + "\n" + ec + "\toffset\t" + std::to_string(g + 1) + "\n\tslope\t-1\n";
  write_file(dir / "database" / "ectruth", ec);
  write_file(dir / "keys.txt", "0 0 1 f\n0 0 1 q\n0 0 1 q\n");
  const std::string dispcor = " linearize=no database=database log- flux- confirm- listonly- verbose-\n";
  const std::string script =
      "noao\nonedspec\nimred\nechelle\n"
      "identify one.fits coordlist=\"\" graphics=stdvdm cursor=keys.txt autowrite=yes niterate=0 "
      "function=chebyshev order=" + std::to_string(degree + 1) + "\n"
      "hedit one.fits REFSPEC1 \"one\" add+ ver- show-\n"
      "dispcor one.fits onew.fits" + dispcor +
      "listpix onew.fits wcs=world formats=\"%.12g\" > one.txt\n"
      "ecidentify truth.fits coordlist=\"\" graphics=stdvdm cursor=keys.txt autowrite=yes niterate=0 "
      "function=chebyshev xorder=" + std::to_string(kByX + 1) + " yorder=" + std::to_string(kByOrder + 1) + "\n"
      "hedit truth.fits REFSPEC1 \"truth\" add+ ver- show-\n"
      "dispcor truth.fits truthw.fits" + dispcor +
      "listpix truthw.fits wcs=world formats=\"%.12g\" > truth.txt\n"
      "listpix lamp.fits wcs=world formats=\"%.12g\" > ours.txt";
  const auto run = telk::testing::run_iraf(script, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string log = run.out + run.err;

  // identify on order 4 against our order fit.
  const std::string idRecord = read_file(dir / "database" / "idone");
  const std::vector<double> idCoef = record_values(idRecord, "coefficients");
  ASSERT_EQ(idCoef.size(), 7u) << idRecord << log;
  EXPECT_EQ(idCoef[0], 1.0) << "Chebyshev";
  EXPECT_EQ(idCoef[1], 3.0) << "three terms";
  EXPECT_EQ(record_field(idRecord, "features"), std::to_string(x4.size())) << "every mark taken";
  const std::vector<double> one = first_numbers(read_file(dir / "one.txt"));
  ASSERT_EQ(one.size(), static_cast<std::size_t>(kIdentifyPixels)) << log;
  double worst = 0.0;
  for (int p = 1; p <= kIdentifyPixels; ++p)
    worst = std::max(worst, std::fabs(one[static_cast<std::size_t>(p - 1)] - order4[static_cast<std::size_t>(p)]));
  EXPECT_LT(worst, 1e-3) << "identify against the order fit";

  // ecidentify's surface has full cross terms, so its function space is our tensor product; its order offset is
  // the one written, and its wavelengths are our global fit's.
  const std::string ecRecord = read_file(dir / "database" / "ectruth");
  const std::vector<double> ecCoef = record_values(ecRecord, "coefficients");
  ASSERT_EQ(ecCoef.size(), 8u + (kByX + 1) * (kByOrder + 1)) << ecRecord << log;
  EXPECT_EQ(ecCoef[0], 1.0) << "Chebyshev";
  EXPECT_EQ(ecCoef[1], kByX + 1.0);
  EXPECT_EQ(ecCoef[2], kByOrder + 1.0);
  EXPECT_EQ(ecCoef[3], 1.0) << "full cross terms";
  EXPECT_EQ(record_field(ecRecord, "offset"), std::to_string(g + 1));
  EXPECT_EQ(record_field(ecRecord, "slope"), "-1");
  EXPECT_EQ(record_field(ecRecord, "features"), std::to_string(features)) << "every mark taken";
  const std::vector<double> truth = first_numbers(read_file(dir / "truth.txt"));
  ASSERT_EQ(truth.size(), static_cast<std::size_t>(kIdentifyPixels * kIdentifyOrders)) << log;
  std::vector<int32_t> lam(kIdentifyPixels);
  worst = 0.0;
  double worstTruth = 0.0;
  for (int k = 1; k <= kIdentifyOrders; ++k) {
    FillOrderFromGlobalFit(fit.solution(), k, kIdentifyPixels, lam);
    for (int p = 1; p <= kIdentifyPixels; ++p) {
      const double ours = lam[static_cast<std::size_t>(p - 1)] / 1e4;
      const std::size_t at = static_cast<std::size_t>((k - 1) * kIdentifyPixels + p - 1);
      worst = std::max(worst, std::fabs(truth[at] - ours));
      worstTruth = std::max(worstTruth, std::fabs(frame.wavelength_A[at] - ours));
      ASSERT_EQ(r.Wavelength(p, k), lam[static_cast<std::size_t>(p - 1)]) << "the stored scale is the global one";
    }
  }
  EXPECT_LT(worst, 1e-3) << "ecidentify against the global fit";
  EXPECT_LT(worstTruth, 1e-3) << "the global fit against the true scale";

  // IRAF's reading of our multispec cards against our FDS file.
  const std::vector<double> ours = first_numbers(read_file(dir / "ours.txt"));
  ASSERT_EQ(ours.size(), static_cast<std::size_t>(kIdentifyPixels * kIdentifyOrders)) << log;
  worst = 0.0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    int32_t v = 0;
    for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(fds[4 * i + static_cast<std::size_t>(b)]);
    worst = std::max(worst, std::fabs(ours[i] - v / 1e4));
  }
  EXPECT_LE(worst, reported + 1e-4) << "reported " << reported;
}

}  // namespace
}  // namespace telk::specbench
