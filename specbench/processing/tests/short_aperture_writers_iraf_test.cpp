// Every writer of a multispec wavelength scale on IRAF's spectra whose apertures are shorter than the image (scopy's
// apertures of 800, 1000 and 1200 pixels in an image 1200 wide, and its first aperture copied alone by imcopy as a
// line of 1200 pixels): each written entry keeps its aperture's own length nw, as IRAF's slist and the suite's
// loader read the written file, and IRAF reads the wavelengths of pixels 1 .. nw as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/save_fits_or_200.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/loading_kit.hpp"
#include "specbench/files/tests/peer_readings.hpp"
#include "specbench/processing/dispersion_curve.hpp"
#include "specbench/processing/dispersion_workshop.hpp"
#include "specbench/processing/global_fit.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
namespace tt = telk::testing;

std::tm short_writers_clock() { return telk::testing::calendar_time(2026, 12, 18); }

// The kit; the first aperture (800 pixels) alone, as a line of the image's 1200 pixels, and the other two alike;
// two more images of 1200 x 3 whose apertures have other lengths (1200, 800, 1000 and 1000, 1200, 800), and one
// whose apertures all fill the image.
struct ShortAperturesAndOneLineKit : ShortApertureKit {
  static tt::RunResult make(const fs::path& folder) {
    tt::RunResult made = ShortApertureKit::make(folder);
    if (made.exit_code == 0)
      made = tt::run_iraf(
          "imcopy lin.fits[*,1] one.fits verbose-\nimcopy lin.fits[*,2] oneb.fits verbose-\n"
          "imcopy lin.fits[*,3] onec.fits verbose-\nnoao\nonedspec\n"
          "scopy \"a3.fits,a1.fits,a2.fits\" other1.fits format=multispec renumber=yes\n"
          "scopy \"a2.fits,a3.fits,a1.fits\" other2.fits format=multispec renumber=yes\n"
          "scopy \"a3.fits,a3.fits,a3.fits\" other3.fits format=multispec renumber=yes\n",
          folder);
    return made;
  }
};

class ShortApertureWriters : public LoadingKitTest<ShortAperturesAndOneLineKit> {
 protected:
  void SetUp() override {
    LoadingKitTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* name : {"one.fits", "oneb.fits", "onec.fits", "other1.fits", "other2.fits", "other3.fits"})
      ASSERT_TRUE(fs::exists(kit_->path() / name)) << name << made_->out << made_->err;
  }
};

// Each writer, on its own copy of IRAF's file, writes `name` in the test's folder. The written lengths are those
// IRAF's slist gives the input (800, 1000, 1200; 800 for the one-line copy), and pixels 1 .. nw keep IRAF's
// wavelengths of the input to `within` A.
TEST_F(ShortApertureWriters, EveryWriterKeepsEachAperturesLength) {
  struct Writer {
    std::string what;
    std::string input;  // the kit's file whose lengths the written file keeps
    double within;      // A, pixels 1 .. nw of IRAF's reading against the input's (0: the file's wavelengths
                        // are an FDS file's, which IRAF does not read)
    std::function<void(const std::string& name)> write;
  };
  const std::vector<Writer> writers = {
      {"WriteFitsOr200 of the three spectra as tables", "lin.fits", 1e-3,
       [&](const std::string& name) {
         // The tables: mk1dspec's three spectra as IRAF lists them (wavelength, flux), 800, 1000 and 1200 points.
         std::vector<AsciiOrderFile> orders;
         for (const char* a : {"a1.fits", "a2.fits", "a3.fits"}) {
           const tt::ApertureLengthsView v = tt::aperture_lengths_view(kit_->path(), a);
           AsciiOrderFile f;
           f.path = a;
           f.x = v.world;
           f.y = v.flux;
           orders.push_back(f);
         }
         ASSERT_EQ(orders[0].x.size(), 800u);
         BinaryOutput out;
         out.path = dir.path() / name;
         out.fits = true;
         const telk::PairRewrite held(out.path);
         const Result r = WriteFitsOr200(held, orders, "short", out, short_writers_clock);
         ASSERT_TRUE(r) << r.message();
       }},
      {"GlobalFitWindow::writeAndExit of three orders", "lin.fits", 0.5,
       [&](const std::string& name) {
         const fs::path file = copy("lin.fits", name);
         const int16_t slot = load(file);
         ASSERT_NE(slot, 0);
         // Marks at five pixels of every aperture, on IRAF's wavelengths there.
         const tt::ApertureLengthsView in = tt::aperture_lengths_view(kit_->path(), "lin.fits");
         std::string marks;
         for (int k = 1; k <= ShortApertureKit::kApertures; ++k)
           for (int x : {10, 200, 400, 600, 790}) {
             const int p = x * ShortApertureKit::kLength[k - 1] / 800;
             const double lambda = in.world[static_cast<size_t>((k - 1) * ShortApertureKit::kWidth + p - 1)];
             marks += std::to_string(k) + ",\"" + std::to_string(p) + ".\",\"" +
                      text::general_text(lambda, text::FloatWidth::Double) + "\"\r\n";
           }
         tt::write_file(file.parent_path() / (file.stem().string() + ".txt"), marks);
         platform::ScriptedDialogs dialogs;
         dialogs.set_default_answer(platform::Answer::OK);
         int16_t byX = 2, byOrder = 2;
         GlobalFitWindow fit(slots, slot, dialogs, byX, byOrder);
         fit.load();
         fit.Text1 = "2";
         fit.Text2 = "2";
         fit.Text4 = "1";
         ASSERT_TRUE(fit.globalFit()) << dialogs.transcript();
         fit.writeAndExit({});
         ASSERT_TRUE(fit.Closed) << dialogs.transcript();
       }},
      {"GlobalFitWindow::writeAndExit of one order", "one.fits", 1e-3,
       [&](const std::string& name) {
         const int16_t slot = load(copy("one.fits", name));
         ASSERT_NE(slot, 0);
         ASSERT_EQ(slots.record(slot).OrderCount, 1);
         platform::ScriptedDialogs dialogs;
         dialogs.set_default_answer(platform::Answer::OK);
         int16_t byX = 2, byOrder = 2;
         GlobalFitWindow fit(slots, slot, dialogs, byX, byOrder);
         fit.writeAndExit({});
         ASSERT_TRUE(fit.Closed) << dialogs.transcript();
       }},
      {"FitOrderDispersionCurve of one order", "one.fits", 1e-3,
       [&](const std::string& name) {
         const int16_t slot = load(copy("one.fits", name));
         ASSERT_NE(slot, 0);
         const tt::ApertureLengthsView in = tt::aperture_lengths_view(kit_->path(), "one.fits");
         std::vector<float> X, Y;
         for (int x = 5; x <= 800; x += 65) {
           X.push_back(static_cast<float>(x));
           Y.push_back(static_cast<float>(in.world[static_cast<size_t>(x - 1)]));
         }
         int16_t degree = 1;
         ASSERT_TRUE(FitOrderDispersionCurve(slots, slot, 1, static_cast<int32_t>(X.size()), X, Y, degree, true, 3.0f,
                                             sink, {}, short_writers_clock));
       }},
      {"SaveWavelengthsInFds with the header tied to the FDS file", "lin.fits", 0,
       [&](const std::string& name) {
         const int16_t slot = load(copy("lin.fits", name));
         ASSERT_NE(slot, 0);
         platform::ScriptedDialogs dialogs;
         dialogs.set_default_answer(platform::Answer::Yes);  // "Modify FITS header too?"
         DispersionWorkshop ws;
         ws.dialogs = &dialogs;
         ws.now = short_writers_clock;
         ASSERT_TRUE(SaveWavelengthsInFds(slots, slot, ws)) << dialogs.transcript();
         ASSERT_FALSE(slots.record(slot).FdsPath.empty()) << dialogs.transcript();
       }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    const std::string name = "w" + std::to_string(&w - writers.data()) + ".fits";
    w.write(name);
    if (HasFatalFailure()) return;
    const tt::ApertureLengthsView before = tt::aperture_lengths_view(kit_->path(), w.input);
    const tt::ApertureLengthsView after = tt::aperture_lengths_view(dir.path(), name);
    ASSERT_FALSE(before.lengths.empty());
    EXPECT_EQ(after.lengths, before.lengths);
    // IRAF's wavelengths of each aperture's own pixels.
    const size_t width = before.world.size() / before.lengths.size();
    ASSERT_EQ(after.world.size(), before.world.size());
    // The suite reads the same lengths back.
    messages.clear();
    const int16_t again = load(dir.path() / name);
    ASSERT_NE(again, 0);
    ASSERT_EQ(static_cast<size_t>(slots.record(again).OrderCount), before.lengths.size());
    for (size_t k = 0; k < before.lengths.size(); ++k)
      EXPECT_EQ(OrderDataPixels(slots.record(again), static_cast<int>(k + 1)).last, before.lengths[k]) << k + 1;
    if (w.within == 0) continue;
    for (size_t k = 0; k < before.lengths.size() && k < after.lengths.size(); ++k) {
      double worst = 0;
      for (size_t p = 0; p < static_cast<size_t>(before.lengths[k]); ++p)
        worst = std::max(worst, std::fabs(after.world[k * width + p] - before.world[k * width + p]));
      EXPECT_LT(worst, w.within) << "aperture " << k + 1;
    }
  }
}

// The global fit of lin.fits (and the one-order fit of its first aperture, one.fits) written into other files of
// the folder: each of them keeps its own apertures' lengths (as slist reads them), and IRAF reads the fit's
// wavelengths along each aperture's own pixels, as it reads them in the fitted file where both hold data.
TEST_F(ShortApertureWriters, GlobalFitWrittenIntoOtherFilesKeepsTheirLengths) {
  struct Case {
    std::string input;
    std::vector<std::string> others;
  };
  const std::vector<Case> cases = {{"lin.fits", {"other1.fits", "other2.fits", "other3.fits"}},
                                   {"one.fits", {"oneb.fits", "onec.fits"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    tt::ScratchDir folder;
    fs::copy_file(kit_->path() / c.input, folder.path() / "main.fits");
    for (const std::string& o : c.others) fs::copy_file(kit_->path() / o, folder.path() / o);
    const int16_t slot = load(folder.path() / "main.fits");
    ASSERT_NE(slot, 0);
    const tt::ApertureLengthsView in = tt::aperture_lengths_view(kit_->path(), c.input);
    const size_t orders = in.lengths.size(), width = 1200;
    ASSERT_EQ(static_cast<size_t>(slots.record(slot).OrderCount), orders);
    platform::ScriptedDialogs dialogs;
    dialogs.set_default_answer(platform::Answer::OK);
    int16_t byX = 2, byOrder = 2;
    GlobalFitWindow fit(slots, slot, dialogs, byX, byOrder);
    if (orders > 1) {
      ASSERT_EQ(in.lengths, (std::vector<int>{800, 1000, 1200}));
      std::string marks;
      for (size_t k = 1; k <= orders; ++k)
        for (int x : {10, 200, 400, 600, 790}) {
          const int p = x * in.lengths[k - 1] / 800;
          marks += std::to_string(k) + ",\"" + std::to_string(p) + ".\",\"" +
                   text::general_text(in.world[(k - 1) * width + static_cast<size_t>(p - 1)],
                                      text::FloatWidth::Double) +
                   "\"\r\n";
        }
      tt::write_file(folder.path() / "main.txt", marks);
      fit.load();
      fit.Text1 = "2";
      fit.Text2 = "2";
      fit.Text4 = "1";
      ASSERT_TRUE(fit.globalFit()) << dialogs.transcript();
    }
    fit.Check1 = true;
    fit.writeAndExit(c.others);
    ASSERT_TRUE(fit.Closed) << dialogs.transcript();
    const tt::ApertureLengthsView main = tt::aperture_lengths_view(folder.path(), "main.fits");
    ASSERT_EQ(main.lengths, in.lengths);
    for (const std::string& o : c.others) {
      SCOPED_TRACE(o);
      const tt::ApertureLengthsView before = tt::aperture_lengths_view(kit_->path(), o);
      const tt::ApertureLengthsView after = tt::aperture_lengths_view(folder.path(), o);
      ASSERT_EQ(before.lengths.size(), orders);
      EXPECT_EQ(after.lengths, before.lengths);
      ASSERT_EQ(after.world.size(), main.world.size());
      for (size_t k = 0; k < orders && k < after.lengths.size(); ++k) {
        const size_t common = static_cast<size_t>(std::min(after.lengths[k], main.lengths[k]));
        double worst = 0;
        for (size_t p = 0; p < common; ++p)
          worst = std::max(worst, std::fabs(after.world[k * width + p] - main.world[k * width + p]));
        EXPECT_LT(worst, 2e-3) << "aperture " << k + 1;
      }
      // The suite reads the same lengths back.
      const int16_t again = load(folder.path() / o);
      ASSERT_NE(again, 0);
      for (size_t k = 0; k < orders; ++k)
        EXPECT_EQ(OrderDataPixels(slots.record(again), static_cast<int>(k + 1)).last, before.lengths[k]) << k + 1;
    }
  }
}

// The global fit's report of how far the written entries miss the solution is made for each file it wrote, from
// the entries written there. The solution (a GLB file) puts aperture 1 at 214000 A + 0.66 A a pixel, past what an
// FDS integer holds (214748.3647 A) from pixel 1135 on, and apertures 2 and 3 at 6000 and 6750 A: lin.fits (whose
// aperture 1 ends at 800) and other2.fits (1000) get entries along it, while the entries of other1.fits and
// other3.fits (1200) follow the FDS file's 0 beyond it. The miss each report gives is the one IRAF's listpixels
// measures in that file against the solution's FDS wavelengths; a file whose entries follow them gets none.
TEST_F(ShortApertureWriters, GlobalFitReportsTheMissOfEachFileItWrote) {
  tt::ScratchDir folder;
  fs::copy_file(kit_->path() / "lin.fits", folder.path() / "main.fits");
  const std::vector<std::string> others = {"other1.fits", "other2.fits", "other3.fits"};
  for (const std::string& o : others) fs::copy_file(kit_->path() / o, folder.path() / o);
  const int16_t slot = load(folder.path() / "main.fits");
  ASSERT_NE(slot, 0);
  // m lambda = A + B(x) p(m) with p 1 at order 1 (m 10) and 0 at m 9 and 8: p = (T0 + 2 T1 + T2) / 4 in mt.
  constexpr int kPixels = 1200;
  const auto wavelength = [](int k, int p) { return k == 1 ? 214000.0 + 0.66 * (p - 1) : k == 2 ? 6000.0 : 6750.0; };
  GlobalFitSolution s;
  s.err_A = 0.001;
  s.clip = 3;
  s.byOrder = 2;
  s.byX = 1;
  s.mMid = 9;
  s.mHalf = 1;
  s.xMid = (kPixels + 1) / 2.0;
  s.xHalf = (kPixels - 1) / 2.0;
  s.g = 10;
  const double A = 54000.0, b0 = 10 * (wavelength(1, 1) + wavelength(1, kPixels)) / 2 - A,
               b1 = 10 * (wavelength(1, kPixels) - wavelength(1, 1)) / 2;
  s.coef = {A + b0 / 4, b1 / 4, b0 / 2, b1 / 2, b0 / 4, b1 / 4};
  tt::write_file(folder.path() / "main.glb", Glb1Bytes(s));
  // What the FDS file holds of the solution [A]: 0 where the wavelength is no 32-bit integer x 10000.
  const auto held = [&](int k, int p) {
    const double v = std::round(wavelength(k, p) * 10000.0);
    return v <= 2147483647.0 ? v / 10000.0 : 0.0;
  };
  for (int k = 1; k <= 3; ++k)
    for (int p : {1, 600, 1134, 1135, 1200}) {
      std::vector<int32_t> lam(kPixels);
      FillOrderFromGlobalFit(s, k, kPixels, lam);
      ASSERT_NEAR(lam[static_cast<size_t>(p - 1)] / 10000.0, held(k, p), 1e-4) << k << " " << p;
    }

  platform::ScriptedDialogs dialogs;
  dialogs.set_default_answer(platform::Answer::OK);
  int16_t byX = 1, byOrder = 2;
  GlobalFitWindow fit(slots, slot, dialogs, byX, byOrder);
  fit.Check1 = true;
  fit.writeAndExit(others);
  ASSERT_TRUE(fit.Closed) << dialogs.transcript();

  // The reports: file (empty for the fitted one) -> the miss given.
  const std::string head = "Maximal difference between GLB and SINGLEORD is ";
  std::map<std::string, double> reported;
  for (const std::string& t : dialogs.texts()) {
    const size_t at = t.find(head);
    if (at == std::string::npos) continue;
    const std::string file = at == 0 ? "" : t.substr(0, at);
    EXPECT_EQ(reported.count(file), 0u) << t;
    reported[file] = text::leading_number(t.substr(at + head.size()));
  }
  std::map<std::string, double> measured;
  for (const std::string& name : {std::string("main.fits"), others[0], others[1], others[2]}) {
    SCOPED_TRACE(name);
    const tt::ApertureLengthsView v = tt::aperture_lengths_view(folder.path(), name);
    ASSERT_EQ(v.lengths.size(), 3u);
    ASSERT_EQ(v.world.size(), 3u * kPixels);
    double miss = 0;
    for (int k = 1; k <= 3; ++k)
      for (int p = 1; p <= v.lengths[static_cast<size_t>(k - 1)]; ++p)
        miss = std::max(miss, std::fabs(v.world[static_cast<size_t>((k - 1) * kPixels + p - 1)] - held(k, p)));
    if (miss > 1e-4) measured[name == "main.fits" ? "" : (folder.path() / name).string() + ": "] = miss;
  }
  // The entries of other1.fits and other3.fits, a line fitted through the FDS file's 0s, miss by some 1e5 A; the
  // others' by the rounding of the FDS integers alone.
  ASSERT_EQ(measured.size(), 2u);
  for (const auto& [file, miss] : measured) EXPECT_GT(miss, 1e5) << file;
  ASSERT_EQ(reported.size(), measured.size()) << dialogs.transcript();
  for (const auto& [file, miss] : measured) {
    ASSERT_EQ(reported.count(file), 1u) << file << dialogs.transcript();
    EXPECT_NEAR(reported[file], miss, 1e-3) << file;
  }
}

}  // namespace
}  // namespace telk::specbench
