// Wavelength scales the suite writes into spectra that IRAF made, read back by IRAF: a dispersion fit of a 1-D
// single-order spectrum (artdata.mk1dspec), and the fitted scales of all orders of 2-D spectra that came in as
// equispec (onedspec.scopy, with the CRVAL2 and CRPIX2 some IRAF writers add), with a pixel WCS (wcsreset) and as
// a section copy (LTV2 = -1), and the global fit's "Write && Exit" into such files. IRAF's listpixels must give the
// suite's own wavelengths, and dispcor must resample every order of a multi-order file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/peer_readings.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/processing/dispersion_curve.hpp"
#include "specbench/processing/global_fit.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr int kWcsPixels = 300;
constexpr int kWcsOrders = 4;

std::tm wcs_write_time() { return telk::testing::calendar_time(2026, 12, 14); }

using telk::testing::first_numbers;

class WrittenScalesReadByIraf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (telk::testing::find_program("irafcl").empty()) return;
    dir_ = new telk::testing::ScratchDir;
    telk::testing::write_file(*dir_ / "lines.dat", "6010.0 -0.5 gaussian 0.3\n6020.0 -0.3 gaussian 0.5\n");
    std::string script = "artdata\n";
    for (int k = 1; k <= kWcsOrders; ++k) {
      script += "mk1dspec a" + std::to_string(k) + " output=\"\" ap=" + std::to_string(k) +
                " rv=0 z=no title=\"a\" ncols=" + std::to_string(kWcsPixels) +
                " naps=1 header=\"\" wstart=6000 wend=6029.9 continuum=1 slope=0 temperature=0 fnu=no"
                " lines=\"lines.dat\" nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1"
                " comments=no\n";
    }
    script +=
        "imcopy a1 single verbose=no\n"
        "noao\nonedspec\n"
        "scopy a1,a2,a3,a4 equispec format=\"multispec\" renumber=yes offset=0 verbose=no\n"
        "hedit equispec CRVAL2 1. add+ verify- show- update+\n"
        "hedit equispec CRPIX2 1. add+ verify- show- update+\n"
        "imcopy equispec pixel verbose=no\n"
        "wcsreset pixel world\n"
        "imcopy equispec global_equispec verbose=no\n"
        "imcopy pixel global_pixel verbose=no\n"
        "scopy a1,a2,a3,a4,a1 five format=\"multispec\" renumber=yes offset=0 verbose=no\n"
        "imcopy five[*,2:5] section verbose=no\n";
    iraf_ = telk::testing::run_iraf(script, dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    ASSERT_TRUE(std::filesystem::exists(*dir_ / "section.fits")) << iraf_.out << iraf_.err;
  }

  // IRAF's wavelengths of each line of `image`, from listpixels.
  static std::vector<std::vector<double>> iraf_wavelengths(const std::string& image, int lines, bool one_d) {
    std::string script = "noao\nonedspec\n";
    for (int k = 1; k <= lines; ++k) {
      const std::string section = one_d ? image : image + "[*," + std::to_string(k) + "]";
      // IRAF's ">" does not overwrite a file: one name per image and line.
      script += "listpix " + section + " wcs=world formats=\"%.12g\" > " + image + "_w" + std::to_string(k) + ".txt\n";
    }
    const auto run = telk::testing::run_iraf(script, dir_->path());
    std::vector<std::vector<double>> out;
    for (int k = 1; k <= lines; ++k) {
      out.push_back(first_numbers(telk::testing::read_file(*dir_ / (image + "_w" + std::to_string(k) + ".txt"))));
      EXPECT_EQ(out.back().size(), static_cast<std::size_t>(kWcsPixels)) << image << " line " << k << "\n"
                                                                       << run.out << run.err;
    }
    return out;
  }

  // dispcor linearises every order of `image`: none is left zero.
  static void expect_every_order_resampled(const std::string& image) {
    const std::string out = image + "_lin";
    const auto run = telk::testing::run_iraf("noao\nonedspec\ndispcor " + image + " " + out +
                                                 " linearize=yes database=\"database\" log=no flux=no samedisp=no"
                                                 " global=no ignoreaps=no confirm=no listonly=no verbose=no\n",
                                             dir_->path());
    SpectrumSlots lin;
    int16_t lin_slot = lin.append_slot();
    ASSERT_TRUE(LoadFitsSpectrum(lin, lin_slot, *dir_ / (out + ".fits"), {})) << run.out << run.err;
    const SpectrumRecord& l = lin.record(lin_slot);
    ASSERT_EQ(l.OrderCount, kWcsOrders);
    for (int k = 1; k <= kWcsOrders; ++k) {
      double sum = 0.0;
      for (int p = 1; p <= l.PixelCount; ++p) sum += std::fabs(l.Flux(p, k));
      EXPECT_GT(sum / l.PixelCount, 0.5) << "order " << k << " left zero by dispcor";
    }
  }

  static telk::testing::ScratchDir* dir_;
  static telk::testing::RunResult iraf_;
};

telk::testing::ScratchDir* WrittenScalesReadByIraf::dir_ = nullptr;
telk::testing::RunResult WrittenScalesReadByIraf::iraf_;

// A dispersion fit from marks on the one-axis spectrum: IRAF reads the written curve as the suite's wavelengths.
TEST_F(WrittenScalesReadByIraf, SingleOrderFitOfAOneAxisSpectrum) {
  SpectrumSlots records;
  int16_t slot = records.append_slot();
  std::vector<std::string> messages;
  SpectrumLoadContext c;
  c.show = [&](std::string_view t) { messages.emplace_back(t); };
  ASSERT_TRUE(LoadFitsSpectrum(records, slot, *dir_ / "single.fits", c));
  ASSERT_EQ(records.record(slot).OrderCount, 1);
  std::vector<float> X, Y;
  for (double x : {1.0, 23.5, 61.25, 110.0, 149.5, 201.0, 244.75, 288.0, 300.0}) {
    X.push_back(static_cast<float>(x));
    Y.push_back(static_cast<float>(6001.0 + 0.0975 * x + 4.1e-5 * x * x - 6e-8 * x * x * x));
  }
  int16_t degree = 3;
  ASSERT_TRUE(FitOrderDispersionCurve(records, slot, 1, static_cast<int32_t>(X.size()), X, Y, degree, true, 3.0f,
                                      c.show, {}, wcs_write_time));
  const std::vector<std::vector<double>> iraf = iraf_wavelengths("single", 1, true);
  ASSERT_EQ(iraf[0].size(), static_cast<std::size_t>(kWcsPixels));
  double worst = 0.0;
  for (int p = 1; p <= kWcsPixels; ++p) {
    const double ours = records.record(slot).Wavelength(p, 1) / 1e4;
    worst = std::max(worst, std::fabs(iraf[0][p - 1] - ours));
  }
  RecordProperty("single_worst_A", std::to_string(worst));
  EXPECT_LT(worst, 1e-4);
}

// All orders' scales written back with "Save wavelength scale" into 2-D files that came in with other coordinate
// systems: IRAF reads every line as the suite does, and dispcor resamples every order.
TEST_F(WrittenScalesReadByIraf, AllOrdersOfTwoAxisSpectraFromEquispecPixelAndSectionFiles) {
  for (const char* image : {"equispec", "pixel", "section"}) {
    SCOPED_TRACE(image);
    SpectrumSlots records;
    int16_t slot = records.append_slot();
    std::vector<std::string> messages;
    const fits::MessageSink show = [&](std::string_view t) { messages.emplace_back(t); };
    SpectrumLoadContext c;
    c.show = show;
    ASSERT_TRUE(LoadFitsSpectrum(records, slot, *dir_ / (std::string(image) + ".fits"), c));
    SpectrumRecord& r = records.record(slot);
    ASSERT_EQ(r.OrderCount, kWcsOrders);
    ASSERT_EQ(r.PixelCount, kWcsPixels);
    // A curved scale per order, as a dispersion fit leaves it (whole 0.0001 A).
    r.WatFunctionOrder.assign(kWcsOrders + 1, 3);
    for (int k = 1; k <= kWcsOrders; ++k) {
      for (int p = 1; p <= kWcsPixels; ++p) {
        const double w = 6000.0 + 31.0 * (k - 1) + (0.1 + 0.002 * k) * (p - 1) + 3e-5 * (p - 150.0) * (p - 150.0);
        r.Wavelength(p, k) = static_cast<int32_t>(std::lround(w * 1e4));
      }
    }
    ASSERT_TRUE(SaveWavelengthScale(telk::PairRewrite(records.record(slot).FilePath), records, slot, show, wcs_write_time)) << (messages.empty() ? "" : messages[0]);
    const std::vector<std::vector<double>> iraf = iraf_wavelengths(image, kWcsOrders, false);
    double worst = 0.0;
    for (int k = 1; k <= kWcsOrders; ++k) {
      ASSERT_EQ(iraf[k - 1].size(), static_cast<std::size_t>(kWcsPixels)) << "line " << k;
      for (int p = 1; p <= kWcsPixels; ++p)
        worst = std::max(worst, std::fabs(iraf[k - 1][p - 1] - r.Wavelength(p, k) / 1e4));
    }
    RecordProperty(std::string(image) + "_worst_A", std::to_string(worst));
    EXPECT_LT(worst, 1e-4) << ::testing::PrintToString(messages);
    expect_every_order_resampled(image);
  }
}

// The global fit window on marks of every order (ByX 2, ByOrder 2, one iteration, as a user sets them), then its
// "Write && Exit", into files that came in as equispec and with a pixel WCS: IRAF reads every line as the suite
// reads the written file back, and dispcor resamples every order.
TEST_F(WrittenScalesReadByIraf, GlobalFitWrittenIntoEquispecAndPixelFiles) {
  // m lambda of a made-up echelle whose order 1 is echelle order 60: quadratic in the pixel, the same in every
  // order (the grating equation), as the global model has it.
  auto truth = [](double x, int k) {
    return (366000.0 + 6.1 * (x - 150.0) - 2e-4 * (x - 150.0) * (x - 150.0)) / (61 - k);
  };
  for (const char* image : {"global_equispec", "global_pixel"}) {
    SCOPED_TRACE(image);
    std::string marks;
    auto single = [](double v) { return text::general_text(static_cast<float>(v), text::FloatWidth::Single); };
    for (int k = 1; k <= kWcsOrders; ++k)
      for (double x : {4.5, 51.0, 98.25, 160.0, 222.5, 296.0})
        marks += std::to_string(k) + ",\"" + single(x) + "\",\"" + single(truth(x, k)) + "\"\r\n";
    telk::testing::write_file(*dir_ / (std::string(image) + ".txt"), marks);
    SpectrumSlots records;
    int16_t slot = records.append_slot();
    ASSERT_TRUE(LoadFitsSpectrum(records, slot, *dir_ / (std::string(image) + ".fits"), {}));
    ASSERT_EQ(records.record(slot).OrderCount, kWcsOrders);
    platform::ScriptedDialogs dialogs;
    dialogs.set_default_answer(platform::Answer::OK);
    int16_t byX = 2, byOrder = 2;
    GlobalFitWindow fit(records, slot, dialogs, byX, byOrder);
    fit.load();
    fit.Text1 = "2";
    fit.Text2 = "2";
    fit.Text4 = "1";
    ASSERT_TRUE(fit.globalFit()) << dialogs.transcript();
    EXPECT_EQ(fit.solution().g, 60) << "the order offset is the echelle order of order 1";
    fit.writeAndExit({});
    ASSERT_TRUE(fit.Closed) << dialogs.transcript();

    SpectrumSlots back;
    int16_t back_slot = back.append_slot();
    ASSERT_TRUE(LoadFitsSpectrum(back, back_slot, *dir_ / (std::string(image) + ".fits"), {}));
    const SpectrumRecord& r = back.record(back_slot);
    const std::vector<std::vector<double>> iraf = iraf_wavelengths(image, kWcsOrders, false);
    double worst = 0.0, worst_truth = 0.0;
    for (int k = 1; k <= kWcsOrders; ++k) {
      ASSERT_EQ(iraf[k - 1].size(), static_cast<std::size_t>(kWcsPixels)) << "line " << k;
      for (int p = 1; p <= kWcsPixels; ++p) {
        worst = std::max(worst, std::fabs(iraf[k - 1][p - 1] - r.Wavelength(p, k) / 1e4));
        worst_truth = std::max(worst_truth, std::fabs(r.Wavelength(p, k) / 1e4 - truth(p, k)));
      }
    }
    RecordProperty(std::string(image) + "_worst_A", std::to_string(worst) + " truth " + std::to_string(worst_truth));
    EXPECT_LT(worst, 1e-4);
    // The marks are the truth to 7 digits: the global solution gives it back.
    EXPECT_LT(worst_truth, 1e-3);
    expect_every_order_resampled(image);
  }
}

}  // namespace
}  // namespace telk::specbench
