// The main road on echelle frames made by IRAF (tools/testsupport/iraf_echelle_frames): the frames loaded as made
// with the rotate flag, the order finder with its own window and the candidate edits a user makes with its keys,
// Accept, SIMPLE extraction through our database and through IRAF's, and the "Quick" average of three spectra.
// IRAF's apall traces and extracts every frame (no background, no weights) and scombine averages the three noisy
// spectra; per-order figures are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imagebench/averaging/averaging_window.hpp"
#include "imagebench/averaging/tests/averaging_fixtures.hpp"
#include "imagebench/extraction/extract_image.hpp"
#include "imagebench/extraction/tests/recording_run_view.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench::averaging {
namespace {

using telk::testing::read_file;
using telk::testing::run_iraf;
using telk::testing::ScratchDir;

constexpr double kIrafHalfWidth = 6.0;  // apall's edges -6..6 around each trace

struct Frame {
  const char* name;          // the frame as made
  int orders;                // orders on it
  int size;                  // lines = columns
  std::int16_t finding_step; // FindingStep of the mask tool for this frame
  double trace_tolerance;    // px against apall's trace, at worst
  double offset_tolerance;   // px, the mean of (ours - apall's) over the lines
};
// The straight family's tilt of about 0.035 px per px and the orders of the wide one are followed with the mask
// tool's default step of 100 columns; the steeper tilt of "sk" (about 0.083 px per px, 8 rows per 100 columns)
// is not, and a user lowers FindingStep to 50 there. On the wide frame, whose scattered light lies under every
// aperture, our traces lie within 0.06 px of apall's at every line (0.18 px at the ends while the tracer rounded
// its marks to whole rows once its cleaning fit had dropped one, which on a noiseless frame it does for marks a
// hundredth of a row off).
const Frame kFrames[] = {
    {"st", 8, 512, 100, 0.1, 0.05},  {"st1", 8, 512, 100, 0.3, 0.15}, {"st2", 8, 512, 100, 0.3, 0.15},
    {"st3", 8, 512, 100, 0.3, 0.15}, {"sk", 8, 512, 50, 0.1, 0.08},   {"cv", 20, 1024, 100, 0.1, 0.05},
};

// The frames, IRAF's traces and spectra, and scombine's average: made once for all tests of the suite.
class IrafMainRoad : public ::testing::TestWithParam<Frame> {
 protected:
  static void SetUpTestSuite() {
    if (telk::testing::find_program("irafcl").empty()) return;
    dir_ = std::make_unique<ScratchDir>();
    made_ = telk::testing::make_iraf_echelle_frames(dir_->path());
    if (made_.exit_code != 0) return;
    // apall works on copies ("<name>i"), so that its database and ours stand side by side.
    std::string script;
    for (const Frame& f : kFrames)
      script += "imcopy (\"" + std::string(f.name) + "\", \"" + f.name + "i\", verbose=no)\n";
    // The noisy copies take the noiseless frame's apertures ("sti" comes first), which apall recentres and
    // traces on each copy: its own find could take a cosmic-ray hit on the middle line for the faintest order.
    for (const Frame& f : kFrames) {
      const std::string name = f.name;
      const bool noisy_copy = name.size() > 2 && name.rfind(telk::testing::kIrafStraight.name, 0) == 0;
      const std::string reference = noisy_copy ? std::string(telk::testing::kIrafStraight.name) + "i" : "";
      script += telk::testing::apall_trace_and_extract(name + "i", f.orders, kIrafHalfWidth, name + "i_ap", reference);
    }
    script +=
        "noao\nonedspec\n"
        "scombine (\"st1i_ap,st2i_ap,st3i_ap\", \"comb\", group=\"apertures\", combine=\"average\", "
        "reject=\"none\", first=yes, scale=\"none\", zero=\"none\", weight=\"none\")\n";
    traced_ = run_iraf(script, dir_->path());
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
    ASSERT_EQ(made_.exit_code, 0) << made_.out << made_.err;
    ASSERT_EQ(traced_.exit_code, 0) << traced_.out << traced_.err;
  }
  static std::filesystem::path at(const std::string& name) { return dir_->path() / name; }

  static std::unique_ptr<ScratchDir> dir_;
  static telk::testing::RunResult made_, traced_;
};
std::unique_ptr<ScratchDir> IrafMainRoad::dir_;
telk::testing::RunResult IrafMainRoad::made_, IrafMainRoad::traced_;

// The lines apall fitted its traces on: the third and fourth values of the first record's curve.
std::pair<int, int> fitted_lines(const std::filesystem::path& database) {
  std::istringstream in(read_file(database));
  std::vector<double> curve;
  bool in_curve = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string w;
    words >> w;
    if (w == "curve") {
      in_curve = true;
      continue;
    }
    if (in_curve) {
      curve.push_back(std::stod(w));
      if (curve.size() == 4) break;
    }
  }
  return curve.size() == 4 ? std::pair<int, int>{static_cast<int>(std::lround(curve[2])), static_cast<int>(std::lround(curve[3]))}
                           : std::pair<int, int>{1, 0};
}

orders::ApertureTable read_database(const std::filesystem::path& database, int size) {
  orders::MaskReadSettings s;
  s.image_width = size;
  s.image_height = size;
  s.rotated = true;
  orders::ApertureTable table;
  orders::testing::RecordingView view;
  EXPECT_TRUE(orders::ReadMaskFile(database.string(), table, s, false, false, view).ok) << database;
  return table;
}

// Our SIMPLE extraction of a frame loaded with the rotate flag through `mask`, copied to `keep`.
std::vector<double> our_simple(const std::filesystem::path& image, const std::filesystem::path& mask,
                               const std::filesystem::path& keep) {
  extraction::ExtractionSettings settings;
  settings.SubstBack = "NO";
  settings.ExtractionMaskType = "CENTRAL";
  settings.Method = "SIMPLE";
  extraction::ExtractImageEngine engine(&settings);
  engine.read_flags.transpose = true;
  extraction::testing::RecordingRunView view;
  extraction::ExtractionJob job;
  job.object = "mkechelle";
  job.image_path = image.string();
  job.mask_path = mask.string();
  job.settings = &settings;
  const extraction::ExtractionOutcome out = engine.extract(job, view);
  EXPECT_EQ(out.kind, extraction::ExtractionOutcome::Kind::Written) << out.message << "\n" << engine.run_notes();
  if (out.kind != extraction::ExtractionOutcome::Kind::Written) return {};
  std::filesystem::copy_file(out.output_path, keep, std::filesystem::copy_options::overwrite_existing);
  return orders::testing::row_sums(keep);
}

std::string card_value(const std::filesystem::path& fits, const std::string& keyword) {
  auto r = telk::testing::run_python(
      "import sys\nfrom astropy.io import fits\nh = fits.getheader(sys.argv[1])\n"
      "print(h[sys.argv[2]] if sys.argv[2] in h else 'absent')\n",
      {fits.string(), keyword});
  std::string v = r.out;
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

TEST_P(IrafMainRoad, FindTraceExtractAgainstApall) {
  const Frame f = GetParam();
  const std::string name = f.name, copy = name + "i";
  const auto iraf_database = at("database") / ("ap" + copy);
  ASSERT_TRUE(std::filesystem::exists(iraf_database)) << traced_.out;
  const orders::ApertureTable iraf = read_database(iraf_database, f.size);
  ASSERT_EQ(iraf.order_count(), f.orders);
  const int xc = f.size / 2;

  // The frame as made, loaded with the rotate flag: rows of the image in memory run across the orders.
  FitsModule fits([](std::string_view) {});
  FitsImageReader reader;
  ResultOf<LoadedImage> loaded = LoadFitsImage(fits, reader, at(name + ".fits"), true, true);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  Matrix<float>& pixels = loaded->pixels;
  ASSERT_EQ(pixels.size1(), static_cast<std::size_t>(f.size));

  // The finder with its own window; then the user's edits with its keys: D on each candidate that is no order's
  // peak (the cursor on it), F on each order's peak without a candidate. A candidate within a row of apall's
  // centre is the order's (one 2.7 rows off, a cosmic-ray hit and the order's flank taken together, is not).
  orders::MaskMarks marks;
  orders::MaskCreateSettings create;
  create.FindingStep = f.finding_step;
  orders::OrderFinderContext ctx{pixels, marks, create, 5, {}, {}, {}};
  ctx.files.image_path = at(name + ".fits");
  ctx.files.image_name = name + ".fits";
  ctx.files.rotated = true;
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;
  orders::testing::RecordingView view;
  orders::OrderFinderHost host;
  orders::OrderFinder finder(ctx, dialogs, progress, view, host);
  finder.load();
  finder.find();
  const std::size_t found = finder.candidates().size();
  constexpr double kOnPeak = 1.0;  // rows
  auto near_order = [&](double row) {
    for (int o = 1; o <= f.orders; ++o)
      if (std::fabs(row - iraf.at(xc, o, 4)) < kOnPeak) return o;
    return 0;
  };
  auto candidate_of = [&](int o) {
    const auto& c = finder.candidates();
    return std::find_if(c.begin(), c.end(), [&](const auto& k) { return std::fabs(k.gc - iraf.at(xc, o, 4)) < kOnPeak; });
  };
  auto press = [&](double row, int key) {
    finder.mouse_move(0, static_cast<float>(row));
    finder.key_up(key);
  };
  int deleted = 0, inserted = 0;
  for (bool again = true; again;) {
    again = false;
    for (const auto& c : finder.candidates())
      if (near_order(c.gc) == 0) {
        press(c.gc, 'D');
        ++deleted;
        again = true;
        break;
      }
  }
  for (int o = 1; o <= f.orders; ++o) {
    if (candidate_of(o) != finder.candidates().end()) continue;
    press(iraf.at(xc, o, 4), 'F');
    ++inserted;
    ASSERT_NE(candidate_of(o), finder.candidates().end()) << "order " << o << "\n" << finder.listing;
  }
  ASSERT_EQ(finder.candidates().size(), static_cast<std::size_t>(f.orders)) << finder.listing;
  dialogs.answer(platform::Answer::OK);  // "<n> orders found and saved to ..."
  ASSERT_TRUE(finder.accept().ok()) << dialogs.transcript();
  EXPECT_EQ(dialogs.transcript().find("Left out"), std::string::npos) << dialogs.transcript();
  EXPECT_EQ(dialogs.transcript().find("ended early"), std::string::npos) << dialogs.transcript();
  const auto our_database = at("database") / ("ap" + name);
  const orders::ApertureTable ours = read_database(our_database, f.size);
  ASSERT_EQ(ours.order_count(), f.orders);

  // The traces over the lines apall fitted, paired by their centres at the middle line.
  const auto [first_line, last_line] = fitted_lines(iraf_database);
  ASSERT_LT(first_line, last_line);
  std::printf("[%s] candidates found %zu, deleted %d, inserted %d; orders traced %d of %d (FindingStep %d)\n",
              name.c_str(), found, deleted, inserted, ours.order_count(), f.orders, f.finding_step);
  std::vector<int> partner(static_cast<std::size_t>(f.orders) + 1, 0);
  for (int i = 1; i <= f.orders; ++i) {
    SCOPED_TRACE("IRAF aperture " + std::to_string(i));
    for (int o = 1; o <= f.orders; ++o)
      if (std::fabs(ours.at(xc, o, 4) - iraf.at(xc, i, 4)) < 1.0) partner[static_cast<std::size_t>(i)] = o;
    const int o = partner[static_cast<std::size_t>(i)];
    ASSERT_NE(o, 0) << "no order of ours at IRAF's centre " << iraf.at(xc, i, 4);
    double worst = 0, mean = 0;
    int worst_line = first_line;
    for (int x = first_line; x <= last_line; ++x) {
      const double d = static_cast<double>(ours.at(x, o, 4) - iraf.at(x, i, 4));
      mean += d;
      if (std::fabs(d) > worst) {
        worst = std::fabs(d);
        worst_line = x;
      }
    }
    mean /= last_line - first_line + 1;
    EXPECT_LE(worst, f.trace_tolerance);
    EXPECT_LE(std::fabs(mean), f.offset_tolerance);  // no order lies off apall's as a whole
    std::printf("[%s] order %2d: centre %8.3f, mean trace offset %+.3f px, worst error %.3f px at line %d of %d..%d\n",
                name.c_str(), i, iraf.at(xc, i, 4), mean, worst, worst_line, first_line, last_line);
  }

  // SIMPLE through IRAF's database against apsum.
  const std::vector<double> apsum = orders::testing::row_sums(at(copy + "_ap.fits"));
  const std::vector<double> through_iraf = our_simple(at(copy + ".fits"), iraf_database, at(copy + "_ours.fits"));
  ASSERT_EQ(apsum.size(), static_cast<std::size_t>(f.orders));
  ASSERT_EQ(through_iraf.size(), static_cast<std::size_t>(f.orders));
  EXPECT_EQ(card_value(at(copy + "_ours.fits"), "DISPAXIS"), "1");

  // IRAF apsum through our Accept's database against our SIMPLE through the same file.
  auto extracted = run_iraf(telk::testing::apall_extract_only(name, name + "_ap"), dir_->path());
  ASSERT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;
  const std::vector<double> apsum_ours = orders::testing::row_sums(at(name + "_ap.fits"));
  const std::vector<double> through_ours = our_simple(at(name + ".fits"), our_database, at(name + "_ours.fits"));
  ASSERT_EQ(apsum_ours.size(), static_cast<std::size_t>(f.orders));
  ASSERT_EQ(through_ours.size(), static_cast<std::size_t>(f.orders));
  for (int i = 1; i <= f.orders; ++i) {
    SCOPED_TRACE("IRAF aperture " + std::to_string(i));
    const auto k = static_cast<std::size_t>(i - 1);
    const auto o = static_cast<std::size_t>(partner[static_cast<std::size_t>(i)] - 1);
    const double a = through_iraf[k] / apsum[k];
    const double b = apsum_ours[o] / through_ours[o];
    EXPECT_NEAR(a, 1.0, 0.005);
    EXPECT_NEAR(b, 1.0, 0.005);
    std::printf("[%s] order %2d: SIMPLE(IRAF db)/apsum %.5f; apsum(our db)/SIMPLE(our db) %.5f\n", name.c_str(), i,
                a, b);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, IrafMainRoad, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<Frame>& info) { return std::string(info.param.name); });

// "Quick": the three noisy spectra as apall extracted them, averaged as they are, equal scombine's average; the
// result says its spectra run along its first axis.
TEST_F(IrafMainRoad, QuickAverageOfApallSpectraEqualsScombine) {
  const int pixels = telk::testing::kIrafStraight.size, orders = telk::testing::kIrafStraight.orders;
  ASSERT_TRUE(std::filesystem::exists(at("comb.fits"))) << traced_.out;
  FitsModule fits([](std::string_view) {});
  platform::ScriptedDialogs dialogs;
  telk::testing::write_file(at("telk.ini"), "");
  platform::Profile ini = platform::Profile::load(at("telk.ini"));
  ChosenFiles chosen;
  for (const char* n : {"st1i_ap.fits", "st2i_ap.fits", "st3i_ap.fits"})
    chosen.files.push_back({at(n).string(), "Star", 0, pixels, orders, 0, 1, -32});
  AveragingWindow group(AveragingVariant::Current, chosen, ini, dialogs, fits);
  group.settings.quick = true;
  group.start();
  group.run_until_pause();
  ASSERT_EQ(group.state(), RunState::Done);
  const auto mean = at("Star_ave3.fits");
  ASSERT_TRUE(std::filesystem::exists(mean)) << group.log_text();
  const auto ours = testing::fits_rows(mean, pixels, orders);
  const auto iraf = testing::fits_rows(at("comb.fits"), pixels, orders);
  ASSERT_EQ(ours.size(), iraf.size());
  for (std::size_t k = 0; k < ours.size(); ++k) {
    double worst = 0;
    for (std::size_t i = 0; i < ours[k].size(); ++i) {
      ASSERT_NEAR(ours[k][i], iraf[k][i], 1e-6 * std::fabs(iraf[k][i]) + 1e-6) << "order " << k + 1 << " pixel " << i + 1;
      worst = std::max(worst, std::fabs(static_cast<double>(ours[k][i]) - iraf[k][i]));
    }
    std::printf("[Quick] order %zu: worst |ours - scombine| %.3g\n", k + 1, worst);
  }
  const std::string dispaxis = card_value(mean, "DISPAXIS");
  EXPECT_TRUE(dispaxis == "1" || dispaxis == "absent") << dispaxis;
}

}  // namespace
}  // namespace telk::imagebench::averaging
