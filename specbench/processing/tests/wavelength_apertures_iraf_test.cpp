// The writers of wavelength scales on IRAF's own echelle files: each written order keeps the aperture number, beam
// (the echelle order) and aperture limits its line had, as IRAF reads them back (slist, and sapertures' report of
// the limits it replaces), and IRAF reads the same wavelengths as before (listpixels). The files: mkechelle's
// orders extracted by apall, numbered by sapertures and written by scopy with line k holding aperture 41 - k and
// beam 133 - k, and one order alone as IRAF writes a one-line spectrum; then what other software makes of them:
// imcopy's line sections, the uncalibrated equispec extraction, a header with a second LTV1.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/peer_readings.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/processing/dispersion_curve.hpp"
#include "specbench/processing/global_fit.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::first_numbers;
using telk::testing::read_file;
using telk::testing::write_file;

constexpr int kApertureLines = telk::testing::kIrafEchelleApertures;
constexpr int kAperturePixels = telk::testing::kIrafEchelleAperturePixels;

std::tm apertures_write_time() { return telk::testing::calendar_time(2026, 1, 2); }

// What IRAF reads of a spectrum file: aperture and beam of every line (slist), the aperture limits of every
// aperture (as sapertures reports them when it replaces them on a copy) and every pixel's wavelength (listpixels).
struct IrafView {
  std::vector<std::pair<int, int>> aperture_beam;     // by line
  std::map<int, std::pair<std::string, std::string>> limits;  // by aperture
  std::vector<double> world;                          // line after line
};

// One IRAF run reading every named file of `dir`.
std::map<std::string, IrafView> iraf_views(const std::filesystem::path& dir, const std::vector<std::string>& names,
                                           std::string& log) {
  std::string script = "noao\nonedspec\n";
  for (const std::string& n : names) {
    script += "slist " + n + ".fits > " + n + ".sl\n";
    script += "imcopy " + n + ".fits " + n + "_lim.fits verbose-\n";
    script += "sapertures " + n + "_lim.fits apertures=\"\" apidtable=\"\" wcsreset=no verbose=yes beam=INDEF "
              "dtype=INDEF w1=INDEF dw=INDEF z=INDEF aplow=-999. aphigh=-999. title=INDEF > " + n + ".lim\n";
    script += "listpix " + n + ".fits wcs=world formats=\"%.12g\" > " + n + ".wl\n";
  }
  const auto run = telk::testing::run_iraf(script, dir);
  log = run.out + run.err;
  std::map<std::string, IrafView> views;
  for (const std::string& n : names) {
    IrafView& v = views[n];
    std::istringstream sl(read_file(dir / (n + ".sl")));
    for (std::string line; std::getline(sl, line);) {
      std::istringstream words(line);
      std::string image;
      int row = 0, aperture = 0, beam = 0;
      if (words >> image >> row >> aperture >> beam) v.aperture_beam.emplace_back(aperture, beam);
    }
    std::istringstream lim(read_file(dir / (n + ".lim")));
    int aperture = 0;
    for (std::string line; std::getline(lim, line);) {
      std::istringstream words(line);
      std::string word, value;
      words >> word;
      if (word == "Aperture") {
        words >> aperture;
      } else if ((word == "aplow" || word == "aphigh") && words >> value) {
        (word == "aplow" ? v.limits[aperture].first : v.limits[aperture].second) = value;
      }
    }
    v.world = first_numbers(read_file(dir / (n + ".wl")));
  }
  return views;
}

std::string listed(const std::vector<std::pair<int, int>>& ab) {
  std::string s;
  for (const auto& [a, b] : ab) s += " " + std::to_string(a) + "/" + std::to_string(b);
  return s;
}

class WavelengthAperturesIraf : public ::testing::Test {
 protected:
  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    const auto made = telk::testing::make_iraf_aperture_echelle(dir.path());
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    for (const char* name : {telk::testing::kIrafEchelleReversedFile, telk::testing::kIrafEchelleForwardFile,
                             telk::testing::kIrafEchelleOneOrderFile})
      ASSERT_TRUE(std::filesystem::exists(dir / name)) << name << made.out;
  }

  // A copy of a kit file under a new name, loaded as a spectrum.
  int16_t loaded(const char* kit, const std::string& name) {
    std::filesystem::copy_file(dir / kit, dir / (name + ".fits"));
    int16_t slot = -1;
    spectra.append_slot();
    SpectrumLoadContext load;
    load.show = sink;
    EXPECT_TRUE(LoadFitsSpectrum(spectra, slot, dir / (name + ".fits"), load));
    return slot;
  }

  // The global fit of `slot` on marks of every line at five columns on the echelle relation of the kit's lines
  // (line k: aperture 41 - k), written to `name`.txt beside the spectrum: 2 x 2 terms, the first line's order found
  // from 1; then `write` with its window, which must close.
  void global_fit(int16_t slot, const std::string& name, const std::function<void(GlobalFitWindow&)>& write) {
    std::string marks;
    for (int k = 1; k <= kApertureLines; ++k)
      for (double x : {12.0, 130.0, 256.0, 380.0, 500.0})
        marks += std::to_string(k) + ",\"" + text::general_text(static_cast<float>(x), text::FloatWidth::Single) +
                 "\",\"" +
                 text::general_text(
                     static_cast<float>(telk::testing::iraf_aperture_echelle_lambda_A(kApertureLines + 1 - k, x)),
                     text::FloatWidth::Single) +
                 "\"\r\n";
    write_file(dir / (name + ".txt"), marks);
    platform::ScriptedDialogs fit_dialogs;
    fit_dialogs.set_default_answer(platform::Answer::OK);
    int16_t byX = 2, byOrder = 2;
    GlobalFitWindow fit(spectra, slot, fit_dialogs, byX, byOrder);
    fit.load();
    fit.Text1 = "2";
    fit.Text2 = "2";
    fit.Text4 = "1";
    ASSERT_TRUE(fit.globalFit()) << fit_dialogs.transcript();
    write(fit);
    ASSERT_TRUE(fit.Closed) << fit_dialogs.transcript();
  }

  telk::testing::ScratchDir dir;
  SpectrumSlots spectra;
  std::vector<std::string> messages;
  fits::MessageSink sink = [this](std::string_view t) { messages.emplace_back(t); };
};

TEST_F(WavelengthAperturesIraf, EveryWriterKeepsApertureBeamAndLimitsOfEachLine) {
  using telk::testing::iraf_aperture_echelle_lambda_A;
  using telk::testing::kIrafEchelleForwardFile;
  using telk::testing::kIrafEchelleOneOrderFile;
  using telk::testing::kIrafEchelleReversedFile;

  // The kit's files as IRAF reads them: line k of the reversed file holds aperture 41 - k and beam 133 - k.
  std::filesystem::copy_file(dir / kIrafEchelleReversedFile, dir / "rev.fits");
  std::filesystem::copy_file(dir / kIrafEchelleForwardFile, dir / "fwd.fits");
  std::filesystem::copy_file(dir / kIrafEchelleOneOrderFile, dir / "one.fits");

  // SaveWavelengthScale and StoreWavelengthSolution: every order's wavelengths as loaded, refitted and written.
  const int16_t save = loaded(kIrafEchelleReversedFile, "save");
  ASSERT_EQ(spectra.record(save).OrderCount, kApertureLines);
  ASSERT_EQ(spectra.record(save).PixelCount, kAperturePixels);
  for (int k = 1; k <= kApertureLines; ++k)
    ASSERT_NEAR(spectra.record(save).Wavelength(1, k) / 1e4,
                iraf_aperture_echelle_lambda_A(kApertureLines + 1 - k, 1.0), 1e-4)
        << "our reading of IRAF's scale, line " << k;
  ASSERT_TRUE(SaveWavelengthScale(telk::PairRewrite(spectra.record(save).FilePath), spectra, save, sink, apertures_write_time)) << messages.size();
  const int16_t store = loaded(kIrafEchelleReversedFile, "store");
  platform::ScriptedDialogs dialogs;
  ASSERT_TRUE(StoreWavelengthSolution(spectra, store, {}, dialogs, apertures_write_time)) << dialogs.transcript();

  // The global fit of marks on the echelle relation of the file ("Write && Exit"), which also writes its scale
  // into a chosen file of the same size: the forward file, whose lines keep their own apertures.
  const int16_t glob = loaded(kIrafEchelleReversedFile, "glob");
  std::filesystem::copy_file(dir / kIrafEchelleForwardFile, dir / "other.fits");
  global_fit(glob, "glob", [](GlobalFitWindow& fit) {
    EXPECT_EQ(fit.solution().g, 132) << "the echelle order of line 1";
    fit.Check1 = true;
    fit.writeAndExit({"other.fits"});
  });
  if (HasFatalFailure()) return;

  // The one-order writers on IRAF's one-line spectrum: the order fit and the global fit of one order.
  const int16_t one_fit = loaded(kIrafEchelleOneOrderFile, "onefit");
  ASSERT_EQ(spectra.record(one_fit).OrderCount, 1);
  {
    std::vector<float> X, Y;
    for (double x = 10.0; x <= 500.0; x += 70.0) {
      X.push_back(static_cast<float>(x));
      Y.push_back(static_cast<float>(iraf_aperture_echelle_lambda_A(telk::testing::kIrafEchelleOneAperture, x)));
    }
    int16_t degree = 2;
    ASSERT_TRUE(FitOrderDispersionCurve(spectra, one_fit, 1, static_cast<int32_t>(X.size()), X, Y, degree, true, 3.0f,
                                        sink, {}, apertures_write_time));
  }
  const int16_t one_glob = loaded(kIrafEchelleOneOrderFile, "oneglob");
  {
    platform::ScriptedDialogs fit_dialogs;
    fit_dialogs.set_default_answer(platform::Answer::OK);
    int16_t byX = 2, byOrder = 2;
    GlobalFitWindow fit(spectra, one_glob, fit_dialogs, byX, byOrder);
    fit.writeAndExit({});
    ASSERT_TRUE(fit.Closed) << fit_dialogs.transcript();
  }

  std::string log;
  const auto views =
      iraf_views(dir.path(), {"rev", "fwd", "one", "save", "store", "glob", "other", "onefit", "oneglob"}, log);
  const IrafView& rev = views.at("rev");
  const IrafView& fwd = views.at("fwd");
  const IrafView& one = views.at("one");
  ASSERT_EQ(rev.aperture_beam.size(), static_cast<size_t>(kApertureLines)) << log;
  for (int k = 1; k <= kApertureLines; ++k)
    ASSERT_EQ(rev.aperture_beam[static_cast<size_t>(k - 1)], std::make_pair(kApertureLines + 1 - k, 133 - k)) << k;
  ASSERT_EQ(rev.limits.size(), static_cast<size_t>(kApertureLines)) << log;
  ASSERT_EQ(rev.world.size(), static_cast<size_t>(kApertureLines * kAperturePixels)) << log;
  ASSERT_EQ(one.aperture_beam, (std::vector<std::pair<int, int>>{{17, 109}})) << log;
  ASSERT_EQ(one.limits.size(), 1u) << log;

  struct Case {
    const char* name;
    const IrafView* input;
    double tolerance_A;  // of the wavelengths against the input's; 0: not compared
  };
  const Case cases[] = {{"save", &rev, 1e-4},  {"store", &rev, 1e-4},  {"glob", &rev, 2e-3},
                        {"other", &fwd, 0.0},  {"onefit", &one, 1e-3}, {"oneglob", &one, 1e-4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IrafView& out = views.at(c.name);
    EXPECT_EQ(listed(out.aperture_beam), listed(c.input->aperture_beam)) << "aperture/beam of every line";
    EXPECT_EQ(out.limits, c.input->limits) << "aperture limits";
    ASSERT_EQ(out.world.size(), c.input->world.size()) << log;
    if (c.tolerance_A == 0.0) continue;
    double worst = 0.0;
    for (size_t i = 0; i < out.world.size(); ++i) worst = std::max(worst, std::fabs(out.world[i] - c.input->world[i]));
    EXPECT_LT(worst, c.tolerance_A) << "IRAF's wavelengths against the input's";
  }
  // The global fit stored its own wavelengths: IRAF reads them from the written cards.
  double worst = 0.0;
  const SpectrumRecord& g = spectra.record(glob);
  for (int k = 1; k <= kApertureLines; ++k)
    for (int p = 1; p <= kAperturePixels; ++p)
      worst = std::max(worst, std::fabs(views.at("glob").world[static_cast<size_t>((k - 1) * kAperturePixels + p - 1)] -
                                        g.Wavelength(p, k) / 1e4));
  EXPECT_LT(worst, 2e-4);
}

// Our loader's wavelengths of every line of `slot` [Angstrom], line after line.
std::vector<double> loaded_world(const SpectrumRecord& r) {
  std::vector<double> w;
  for (int k = 1; k <= r.OrderCount; ++k)
    for (int p = 1; p <= r.PixelCount; ++p) w.push_back(r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(k)) / 1e4);
  return w;
}

double worst_difference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return 1e30;
  double worst = 0.0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

// Files other software made of IRAF's echelle (line sections by imcopy, the uncalibrated equispec extraction,
// a column section whose header astropy gave a second LTV1): our loader reads every line's wavelengths as IRAF's
// listpixels does, and SaveWavelengthScale, StoreWavelengthSolution and the global fit's Write && Exit write each
// line with the aperture, beam and limits IRAF's slist and sapertures read there, and the wavelengths it read.
TEST_F(WavelengthAperturesIraf, SectionsEquispecAndRepeatedLtv1KeepEveryLine) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  // Another program appends its own LTV1 to IRAF's column section: IRAF goes on taking the first card (-100).
  const auto py = telk::testing::make_repeated_ltv1_section(dir.path());
  ASSERT_EQ(py.exit_code, 0) << py.err;

  struct Input {
    const char* name;
    std::vector<std::pair<int, int>> aperture_beam;  // by line, as the fixture was made (IRAF's slist checks it)
  };
  const std::vector<Input> inputs = {
      {"ecsec", {{39, 131}, {38, 130}, {37, 129}}},
      {"ecstep", {{29, 121}, {33, 125}, {37, 129}}},
      {"ecline", {{38, 130}}},
      {"eceqsec", {{39, 131}, {38, 130}, {37, 129}}},
      {"eceq", {}},  // 40 lines: aperture 41 - k, beam 133 - k
      {"ecdup", {{39, 131}, {38, 130}, {37, 129}}},
  };
  std::vector<std::string> names;
  std::map<std::string, std::vector<double>> ours;  // our loader's reading of each input
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    const int16_t read = loaded((std::string(in.name) + ".fits").c_str(), std::string(in.name) + "_read");
    ours[in.name] = loaded_world(spectra.record(read));
    const int16_t save = loaded((std::string(in.name) + ".fits").c_str(), std::string(in.name) + "_save");
    messages.clear();
    ASSERT_TRUE(SaveWavelengthScale(telk::PairRewrite(spectra.record(save).FilePath), spectra, save, sink, apertures_write_time)) << messages.size();
    const int16_t store = loaded((std::string(in.name) + ".fits").c_str(), std::string(in.name) + "_store");
    platform::ScriptedDialogs dialogs;
    ASSERT_TRUE(StoreWavelengthSolution(spectra, store, {}, dialogs, apertures_write_time)) << dialogs.transcript();
    for (const char* suffix : {"", "_save", "_store"}) names.push_back(in.name + std::string(suffix));
  }

  // The global fit of the equispec extraction's marks on the echelle relation.
  const int16_t glob = loaded(telk::testing::kIrafEquispecFile, "eceq_glob");
  global_fit(glob, "eceq_glob", [](GlobalFitWindow& fit) { fit.writeAndExit({}); });
  if (HasFatalFailure()) return;
  names.push_back("eceq_glob");

  std::string log;
  const auto views = iraf_views(dir.path(), names, log);
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    const IrafView& input = views.at(in.name);
    if (!in.aperture_beam.empty()) {
      ASSERT_EQ(listed(input.aperture_beam), listed(in.aperture_beam)) << "the fixture as IRAF reads it\n" << log;
    } else {
      ASSERT_EQ(input.aperture_beam.size(), static_cast<size_t>(kApertureLines)) << log;
      for (int k = 1; k <= kApertureLines; ++k)
        ASSERT_EQ(input.aperture_beam[static_cast<size_t>(k - 1)], std::make_pair(kApertureLines + 1 - k, 133 - k));
    }
    ASSERT_EQ(input.limits.size(), input.aperture_beam.size()) << log;
    EXPECT_LT(worst_difference(ours.at(in.name), input.world), 1e-4) << "our loader against IRAF's listpixels";
    for (const char* suffix : {"_save", "_store"}) {
      SCOPED_TRACE(suffix);
      const IrafView& out = views.at(in.name + std::string(suffix));
      EXPECT_EQ(listed(out.aperture_beam), listed(input.aperture_beam)) << "aperture/beam of every line";
      EXPECT_EQ(out.limits, input.limits) << "aperture limits";
      EXPECT_LT(worst_difference(out.world, input.world), 1e-3) << "IRAF's wavelengths of the written scale";
      // Read back by our loader: the scale it wrote is the one IRAF reads (one LTV1 left, taken by both).
      const int16_t again = loaded((in.name + std::string(suffix) + ".fits").c_str(), in.name + std::string(suffix) + "_again");
      EXPECT_LT(worst_difference(loaded_world(spectra.record(again)), out.world), 1e-4) << "our reading of it";
      const std::string bytes = read_file(dir / (in.name + std::string(suffix) + ".fits"));
      size_t ltv1 = 0;
      for (size_t at = 0; at + 80 <= bytes.size() && bytes.compare(at, 3, "END") != 0; at += 80)
        ltv1 += bytes.compare(at, 8, "LTV1    ") == 0;
      EXPECT_EQ(ltv1, 1u) << "LTV1 cards";
    }
  }
  // fitsverify finds nothing in a written file that it did not find in the file it was written over or in IRAF's
  // own multispec file (IRAF's headers carry EPOCH and lack CRVAL2 and CRPIX2, which it warns of), and astropy
  // reads in it the same flux.
  TELK_REQUIRE_PEER("fitsverify");
  auto findings = [](const std::filesystem::path& path) {
    const auto v = telk::testing::run({"fitsverify", path.string()});
    std::set<std::string> found;
    std::istringstream lines(v.out + v.err);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("*** Warning", 0) != 0 && line.rfind("*** Error", 0) != 0) continue;
      if (const size_t hash = line.find('#'); hash != std::string::npos)  // the card's number may change
        line.erase(hash, line.find(',', hash) - hash);
      found.insert(line);
    }
    return found;
  };
  const std::set<std::string> irafs = findings(dir / telk::testing::kIrafEchelleReversedFile);
  std::vector<std::string> pairs;
  for (const std::string& n : names) {
    if (n.find('_') == std::string::npos) continue;
    SCOPED_TRACE(n);
    const std::filesystem::path out = dir / (n + ".fits"), old = dir / (n.substr(0, n.find('_')) + ".fits");
    std::set<std::string> theirs = findings(old);
    theirs.insert(irafs.begin(), irafs.end());
    for (const std::string& f : findings(out)) EXPECT_TRUE(theirs.count(f)) << f;
    pairs.push_back(out.string());
    pairs.push_back(old.string());
  }
  const auto flux = telk::testing::run_python(R"(
import sys
import numpy as np
from astropy.io import fits
for out, old in zip(sys.argv[1::2], sys.argv[2::2]):
    a, b = fits.getdata(out), fits.getdata(old)
    print(a.shape == b.shape and bool(np.array_equal(a, b)), end=' ')
)",
                                              pairs);
  ASSERT_EQ(flux.exit_code, 0) << flux.err;
  std::string all_equal;
  for (size_t i = 0; i < pairs.size() / 2; ++i) all_equal += "True ";
  EXPECT_EQ(flux.out, all_equal) << "astropy's flux of each written file against its input";

  // The global fit keeps the extraction's distinct apertures, its beams and limits, and IRAF reads the fitted
  // echelle relation in every line.
  const IrafView& g = views.at("eceq_glob");
  EXPECT_EQ(listed(g.aperture_beam), listed(views.at("eceq").aperture_beam));
  EXPECT_EQ(g.limits, views.at("eceq").limits);
  ASSERT_EQ(g.world.size(), static_cast<size_t>(kApertureLines * kAperturePixels)) << log;
  double worst = 0.0;
  for (int k = 1; k <= kApertureLines; ++k)
    for (int p = 1; p <= kAperturePixels; ++p)
      worst = std::max(worst, std::fabs(g.world[static_cast<size_t>((k - 1) * kAperturePixels + p - 1)] -
                                        telk::testing::iraf_aperture_echelle_lambda_A(kApertureLines + 1 - k, p)));
  EXPECT_LT(worst, 2e-3);
}

}  // namespace
}  // namespace telk::specbench
