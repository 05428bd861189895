// The chunk cross-correlation run on synthetic pairs: stars of known velocity and lamps, both drifted, written as
// extracted spectra through the spectrum file layer; plus the pieces of the run (order lookup, clipping,
// statistics, mask files) on small hand-made cases.
#include "specbench/velocity/chunk_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include <QImage>

#include "common/number_text.hpp"
#include "specbench/velocity/chunk_outputs.hpp"
#include "specbench/velocity/tests/chunk_group_files.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace tt = telk::testing;
using chunk_test::SpectraTruth;
using chunk_test::group_row;
using chunk_test::write_spectrum;

SpectraTruth parse_spectra_text(const std::string& text) {
  SpectraTruth t;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream w(line);
    int k = 0, x = 0;
    double lambda = 0, counts = 0, cont = 0;
    w >> k >> x >> lambda >> counts >> cont;
    t.orders = std::max(t.orders, k);
    t.columns = std::max(t.columns, x);
    t.wavelength.push_back(lambda);
    t.counts.push_back(counts);
    t.continuum.push_back(cont);
  }
  return t;
}

// Three pairs s1 (the reference), s2, s3: velocities and drifts [km/s].
constexpr double kVelocity[3] = {-3.0, 4.5, 1.25};
constexpr double kDrift[3] = {0.0, 0.35, -0.6};
constexpr double kHjd[3] = {2461000.40, 2461000.45, 2461001.38};

class ChunkGroup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tt::ScratchDir();
    synth::FrameOptions lamp;
    lamp.kind = synth::FrameKind::Lamp;
    lamp.noise = false;
    const SpectraTruth lamp_truth = parse_spectra_text(synth::spectra_text(synth::make_frame(lamp)));
    for (int p = 0; p < 3; ++p) {
      synth::FrameOptions star;
      star.kind = synth::FrameKind::Star;
      star.noise = false;
      star.velocity_kms = kVelocity[p];
      const SpectraTruth t = parse_spectra_text(synth::spectra_text(synth::make_frame(star)));
      const std::string stem = "s" + std::to_string(p + 1);
      write_spectrum(dir_->path() / (stem + ".fits"), t, true, kDrift[p], "Star " + stem, kHjd[p], 10.0 + p);
      write_spectrum(dir_->path() / (stem + "_ThAr.fits"), lamp_truth, false, kDrift[p], "ThAr", kHjd[p], 0.0);
      if (p == 0) geometry_ = new synth::Geometry(synth::make_frame(star).geometry);
    }
  }
  static void TearDownTestSuite() {
    delete geometry_;
    delete dir_;
  }

  // Two chunks inside each order, away from its ends (columns 15-45 % and 55-85 % of the order).
  static ChunkMask mask() {
    ChunkMask m;
    const int w = geometry_->width_px;
    for (size_t k = 1; k <= geometry_->orders.size(); ++k)
      for (auto [a, b] : {std::pair{0.15, 0.45}, std::pair{0.55, 0.85}}) {
        m.lambda1.push_back(geometry_->wavelength(static_cast<int>(k), 1 + a * (w - 1)));
        m.lambda2.push_back(geometry_->wavelength(static_cast<int>(k), 1 + b * (w - 1)));
      }
    return m;
  }

  static ChunkRunInput input() {
    ChunkRunInput in;
    for (const char* name : {"s1.fits", "s1_ThAr.fits", "s2.fits", "s2_ThAr.fits", "s3.fits", "s3_ThAr.fits"})
      in.files.push_back(group_row(dir_->path() / name));
    in.reference_pair = 1;
    in.spectra_mask_path = dir_->path() / "night.ccfm";
    in.spectra_mask = mask();
    in.settings.write_ccf_tab = true;
    return in;
  }

  static tt::ScratchDir* dir_;
  static synth::Geometry* geometry_;
};
tt::ScratchDir* ChunkGroup::dir_ = nullptr;
synth::Geometry* ChunkGroup::geometry_ = nullptr;

TEST_F(ChunkGroup, CleanSpectrumMinusThArGivesTheVelocityDifferences) {
  // The mask as a file of the layout the window reads, and read back.
  std::string text = "TELK CCF CHUNKS\r\n";
  const ChunkMask m = mask();
  for (int j = 0; j < m.count(); ++j)
    text += text::general_text(m.lambda1[static_cast<size_t>(j)]) + " " +
            text::general_text(m.lambda2[static_cast<size_t>(j)]) + "\r\n";
  tt::write_file(dir_->path() / "night.ccfm", text);
  ChunkMask read;
  ASSERT_EQ(ReadChunkMaskFile(dir_->path() / "night.ccfm", read), ChunkMaskStatus::Read);
  ASSERT_EQ(read.count(), 20);

  ChunkRunInput in = input();
  in.spectra_mask = read;
  ChunkRun run(in);
  std::vector<ChunkProgress> steps;
  const Result r = run.run([&](const ChunkProgress& p) { steps.push_back(p); });
  ASSERT_TRUE(r) << r.message();
  ASSERT_TRUE(run.has_means());
  ASSERT_EQ(run.pairs().size(), 2u);
  const std::filesystem::path rez = dir_->path() / "rez_vs_s1";
  EXPECT_EQ(run.results_folder(), rez);
  for (int m = 0; m < 2; ++m) {
    const PairResult& p = run.pairs()[static_cast<size_t>(m)];
    SCOPED_TRACE(p.stem);
    EXPECT_EQ(p.stem, "s" + std::to_string(m + 2));
    EXPECT_EQ(p.object, "Star s" + std::to_string(m + 2));
    EXPECT_EQ(p.spectrum.chunks.size(), 20u);
    EXPECT_EQ(p.thar.chunks.size(), 10u);  // no ThAr mask: one chunk per order
    EXPECT_GE(p.spectrum.clean.count, 10);
    EXPECT_GE(p.thar.clean.count, 5);
    EXPECT_NEAR(p.table[11], kVelocity[m + 1] - kVelocity[0], 0.1);
    EXPECT_NEAR(p.table[9], kDrift[m + 1] - kDrift[0], 0.1);
    EXPECT_DOUBLE_EQ(p.table[13], p.table[11] + p.table[16]);
    EXPECT_DOUBLE_EQ(p.table[16], 11.0 + m);
    EXPECT_NEAR(p.table[15], kHjd[m + 1] - 2450000.0, 1e-9);
    for (const char* end : {".txt", "-ThAr.txt", "_SpChunks.jpg", "_ThAr.jpg"})
      EXPECT_TRUE(std::filesystem::exists(rez / (p.stem + end))) << end;
    // Every chunk's CCF table, named by the file's own chunk wavelengths.
    const ChunkShift& c = p.spectrum.chunks[4];
    EXPECT_TRUE(std::filesystem::exists(rez / "CCF" / ChunkCcfTableName(p.stem, 5, c.location.lambda1,
                                                                         c.location.lambda2)));
  }
  for (const char* name : {"summary-night.txt", "summary-s3-HelioRVonly.txt", "summary-s3-mean.txt"})
    EXPECT_TRUE(std::filesystem::exists(rez / name)) << name;
  for (const ScatterPlotKind& k : kScatterPlots) {
    const std::string bytes = tt::read_file(rez / (std::string("summary-mask=night") + k.file_end));
    ASSERT_GT(bytes.size(), 3u) << k.file_end;
    EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\xD8\xFF")) << k.file_end;  // JPEG
  }
  // The nightly means: s2 on night 11000, s3 on the next.
  const std::string means = tt::read_file(rez / "summary-s3-mean.txt");
  EXPECT_EQ(means.substr(0, 40), "Mean_HJD       MeanRV    MeanRvErr   N\r\n");
  EXPECT_NE(means.find("   1\r\n"), std::string::npos);
  // The report's raw block counts every chunk of the file; the clean part follows the 80-dash line.
  const std::string report = tt::read_file(rez / "s2.txt");
  EXPECT_NE(report.find("N = 20\r\n... With X Only(no errors taken into account ...\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\n\r\n" + std::string(80, '-') + "\r\n  1 "), std::string::npos);
  const std::string summary = tt::read_file(rez / "summary-night.txt");
  EXPECT_EQ(summary.substr(0, summary.find("\r\n")), "Mask=" + (dir_->path() / "night.ccfm").string());
  EXPECT_NE(summary.find(std::string(kChunkSummaryTitle) + "\r\n   1 11000.45000"), std::string::npos);
  // Progress: the last step counts every file.
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().file, 6);
  EXPECT_EQ(steps.back().file_max, 6);
  EXPECT_EQ(steps.back().time_left.rfind("Time left: ", 0), 0u);

  // A second run gives the same files, byte for byte.
  const std::string first_summary = summary, first_report = report;
  ChunkRun again(in);
  ASSERT_TRUE(again.run());
  EXPECT_EQ(tt::read_file(rez / "summary-night.txt"), first_summary);
  EXPECT_EQ(tt::read_file(rez / "s2.txt"), first_report);
}

TEST_F(ChunkGroup, AChunkOutsideEveryOrderEndsTheRunNamingTheReference) {
  ChunkRunInput in = input();
  in.settings.write_ccf_tab = false;
  in.spectra_mask.lambda1.push_back(100.0);
  in.spectra_mask.lambda2.push_back(200.0);
  ChunkRun run(in);
  const Result r = run.run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), (dir_->path() / "s1.fits").string() + " Bad chunck No.21 100 - 200");
}

TEST_F(ChunkGroup, AStopEndsTheRun) {
  ChunkRunInput in = input();
  in.settings.write_ccf_tab = false;
  ChunkRun run(in);
  std::atomic<bool> stop{false};
  int calls = 0;
  const Result r = run.run([&](const ChunkProgress&) { stop = ++calls == 3; }, &stop);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "Stopped");
  EXPECT_EQ(calls, 3);
}

TEST_F(ChunkGroup, PlotChunksDrawsEveryChunkAndDeletesTheStores) {
  ChunkRunInput in = input();
  in.settings.write_ccf_tab = false;
  in.settings.plot_chunks = true;
  ChunkRun run(in);
  ASSERT_TRUE(run.run());
  const std::filesystem::path rez = dir_->path() / "rez_vs_s1";
  // Each chunk's picture is named by the reference chunk's ends rounded to whole Angstrom: the wavelengths of
  // the columns nearest to the mask's ends (the reference pair has no drift).
  std::vector<std::string> names, expected;
  for (const auto& e : std::filesystem::directory_iterator(rez / "Chunks")) names.push_back(e.path().filename().string());
  const int w = geometry_->width_px;
  int j = 0;
  for (int k = 1; k <= static_cast<int>(geometry_->orders.size()); ++k)
    for (auto [a, b] : {std::pair{0.15, 0.45}, std::pair{0.55, 0.85}}) {
      auto end = [&](double at) {
        return std::to_string(text::round_half_even(geometry_->wavelength(k, std::round(1 + at * (w - 1)))));
      };
      expected.push_back(text::format_pattern(++j, "000") + "_" + end(a) + "_" + end(b) + ".jpg");
    }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  size_t thar = 0;
  for (const auto& e : std::filesystem::directory_iterator(rez / "Chunks-ThAr")) {
    EXPECT_EQ(e.path().extension(), ".jpg") << e.path();  // no store left behind
    ++thar;
  }
  EXPECT_EQ(thar, 10u);
}

// Every file under `folder` with its bytes.
std::map<std::string, std::string> files_under(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[std::filesystem::relative(e.path(), folder).string()] = tt::read_file(e.path());
  return out;
}

TEST_F(ChunkGroup, SeveralThreadsGiveTheOneThreadRun) {
  // Pair 2 of a copy of the group has a short spectrum file: both runs stop at it with the same message and the
  // same files; pair 3, measured meanwhile by another thread, writes nothing.
  const std::filesystem::path broken = dir_->path() / "broken";
  std::filesystem::create_directories(broken);
  for (const char* name : {"s1.fits", "s1_ThAr.fits", "s2.fits", "s2_ThAr.fits", "s3.fits", "s3_ThAr.fits"})
    std::filesystem::copy_file(dir_->path() / name, broken / name, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(broken / "s2_ThAr.fits", 2880 * 2);
  for (const std::filesystem::path& folder : {dir_->path(), broken}) {
    SCOPED_TRACE(folder);
    ChunkRunInput in = input();
    for (GroupFileRow& row : in.files) row = group_row(folder / std::filesystem::path(row.path).filename());
    in.settings.plot_chunks = true;
    const std::filesystem::path rez = folder / "rez_vs_s1";
    std::map<std::string, std::string> first;
    std::string first_message;
    std::vector<double> first_table;
    for (int32_t threads : {1, 3}) {
      SCOPED_TRACE(threads);
      std::filesystem::remove_all(rez);
      in.threads = threads;
      ChunkRun run(in);
      const Result r = run.run();
      std::vector<double> table;
      for (const PairResult& p : run.pairs()) table.insert(table.end(), p.table + 1, p.table + 17);
      if (threads == 1) {
        first = files_under(rez);
        first_message = r.message();
        first_table = table;
        continue;
      }
      EXPECT_EQ(r.message(), first_message);
      EXPECT_EQ(table, first_table);
      const auto now = files_under(rez);
      EXPECT_EQ(now.size(), first.size());
      for (const auto& [name, bytes] : first) {
        auto it = now.find(name);
        ASSERT_NE(it, now.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name;
      }
    }
    if (folder == broken) {
      EXPECT_EQ(first_message, (broken / "s2_ThAr.fits").string() + ": the file is shorter than its header says");
      size_t s2 = 0;
      for (const auto& [name, bytes] : first) {
        EXPECT_EQ(name.find("s3"), std::string::npos) << name;
        if (name.rfind("CCF/s2_", 0) == 0) ++s2;
      }
      EXPECT_EQ(s2, 20u);  // the spectrum's tables were written before its ThAr file failed
    } else {
      EXPECT_EQ(first_message, "");
      EXPECT_GT(first.size(), 90u);  // 60 CCF tables, 30 chunk pictures, reports, summaries, plots
    }
  }
}

TEST(ChunkPlotStore, LittleEndianTableAndRecords) {
  tt::ScratchDir dir;
  ChunkPlotStore store;
  ASSERT_TRUE(store.create(dir / "Sp.dummy", 3));
  ASSERT_TRUE(store.put_chunk(2, {0, 1.5, 2.5}, {0, 3.0, 4.0}));
  CcfResult r;
  r.PointCount = 1;
  r.Lag = {0, -1.0};
  r.Ccf = {0, 0.5};
  r.FittedCurve = {0, 0.25};
  r.Velocity = 2.0;
  r.VelocityError = 0.125;
  ASSERT_TRUE(store.put_ccf(3, r));
  using namespace std::string_literals;
  const std::string expected =
      "\0\0\0\0"s "\x0D\0\0\0"s "\x31\0\0\0"s                         // positions 0, 13, 13 + 36
      "\x02\0\0\0"s                                                   // n = 2
      "\0\0\0\0\0\0\xF8\x3F"s "\0\0\0\0\0\0\x04\x40"s                  // 1.5, 2.5
      "\0\0\0\0\0\0\x08\x40"s "\0\0\0\0\0\0\x10\x40"s                  // 3, 4
      "\x01\0\0\0"s                                                   // N = 1
      "\0\0\0\0\0\0\xF0\xBF"s "\0\0\0\0\0\0\xE0\x3F"s "\0\0\0\0\0\0\xD0\x3F"s  // -1, .5, .25
      "\0\0\0\0\0\0\x00\x40"s "\0\0\0\0\0\0\xC0\x3F"s;                 // 2, .125
  EXPECT_EQ(tt::read_file(dir / "Sp.dummy"), expected);
  std::vector<double> w, f;
  EXPECT_FALSE(store.get_chunk(1, w, f));  // no record
  ASSERT_TRUE(store.get_chunk(2, w, f));
  EXPECT_EQ(w, (std::vector<double>{0, 1.5, 2.5}));
  EXPECT_EQ(f, (std::vector<double>{0, 3.0, 4.0}));
  CcfResult back;
  ASSERT_TRUE(store.get_ccf(3, back));
  EXPECT_EQ(back.PointCount, 1);
  EXPECT_EQ(back.FittedCurve[1], 0.25);
  EXPECT_EQ(back.VelocityError, 0.125);
  store.remove();
  EXPECT_FALSE(std::filesystem::exists(dir / "Sp.dummy"));
}

TEST(ChunkPictures, HeightFollowsThePairingGrid) {
  // 39 pairs (40 grid rows): correlations above the spectra, 200 pixels a row; 40 pairs: the spectra alone.
  struct Case {
    int32_t pairs;
    int height;
  } cases[] = {{2, 600}, {39, 8000}, {40, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pairs);
    tt::ScratchDir dir;
    ChunkPlotStore sp, ccf;
    ASSERT_TRUE(sp.create(dir / "Sp.dummy", c.pairs));
    ASSERT_TRUE(ccf.create(dir / "SpCCF.dummy", c.pairs - 1));
    for (int32_t m = 0; m < c.pairs; ++m)
      ASSERT_TRUE(sp.put_chunk(m + 1, {0, 5000.5, 5001.5, 5002.5}, {0, 1.0, 0.5 + 0.01 * m, 1.0}));
    int32_t steps = 0;
    ASSERT_TRUE(WriteChunkPictures(dir.path(), sp, ccf, 1, c.pairs, [&](int32_t) { ++steps; }));
    EXPECT_EQ(steps, 1);
    const QImage picture(QString::fromStdString((dir / "001_5000_5002.jpg").string()));  // 5000.5 to even
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 600);
    EXPECT_EQ(picture.height(), c.height);
  }
}

// Order lookup on a scale of three orders, 11 pixels each, 1 A a pixel: order k runs from 5000 + 8 (k - 1) A.
Matrix<int32_t> three_orders() {
  Matrix<int32_t> w(11, 3);
  for (int k = 1; k <= 3; ++k)
    for (int p = 1; p <= 11; ++p) w(static_cast<size_t>(p), static_cast<size_t>(k)) = (5000 + 8 * (k - 1) + p - 1) * 10000;
  return w;
}

TEST(GetOrderNumber2, TakesTheLargestOverlapAndTheLowerOrderOnTies) {
  const Matrix<int32_t> w = three_orders();
  struct Case {
    double l1, l2;
    int16_t order;
    int32_t first, last;
    double w1, w2;
  } cases[] = {
      {5001.2, 5003.7, 1, 2, 5, 5001, 5004},  // inside order 1
      {5007.0, 5012.0, 2, 1, 5, 5008, 5012},  // 3 A in order 1, 4 A in order 2
      {5008.0, 5010.0, 1, 9, 11, 5008, 5010}, // 2 A in each: the lower order
      {4000.0, 4999.0, 0, 0, 0, 4000, 4999},  // nowhere: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.l1);
    double l1 = c.l1, l2 = c.l2;
    int32_t first = -1, last = -1;
    EXPECT_EQ(GetOrderNumber2(l1, l2, w, 11, 3, first, last), c.order);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    EXPECT_DOUBLE_EQ(l1, c.w1);
    EXPECT_DOUBLE_EQ(l2, c.w2);
  }
}

TEST(SigmaClip, DropsAFarChunkAndRecomputes) {
  // Ten values near 1 and one at 50: pass 1 (mean 5.5, sd ~14.8) drops 50 alone; pass 2 keeps the rest.
  std::vector<double> v = {0, 1.0, 1.1, 0.9, 1.05, 0.95, 1.0, 1.02, 0.98, 1.01, 0.99, 50.0};
  std::vector<uint8_t> good(v.size(), 0);
  int32_t n = 11;
  int16_t iter = 0;
  double sd = 0;
  SigmaClip(3.0, v, n, iter, sd, good);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(iter, 2);
  EXPECT_EQ(good[11], 0);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(good[static_cast<size_t>(k)], 1) << k;
  EXPECT_NEAR(sd, 0.053749, 1e-6);  // the ten by hand: sqrt(0.026 / 9)
  // One value: only the scatter is set; the flags keep theirs.
  std::vector<uint8_t> flags = {0, 0};
  int32_t one = 1;
  sd = 7;
  SigmaClip(3.0, {0, 5.0}, one, iter, sd, flags);
  EXPECT_EQ(sd, 0);
  EXPECT_EQ(flags[1], 0);
}

TEST(ChunkStatistics, MeansAndErrorsByHand) {
  // x = 1, 2, 4; e = 1, 2, 2: w = 1, .25, .25; wmean = (1 + .5 + 1) / 1.5 = 1.666667;
  // sum w (x - wm)^2 = .444444 + .027778 + 1.361111 = 1.833333; werr = sqrt(1.833333 / 2) / sqrt(1.5) = 0.781736.
  const ChunkStatistics s = ComputeChunkStatistics({1, 2, 4}, {1, 2, 2});
  EXPECT_EQ(s.count, 3);
  EXPECT_DOUBLE_EQ(s.mean, 2.333333);
  EXPECT_DOUBLE_EQ(s.sd, 1.527525);
  EXPECT_DOUBLE_EQ(s.weighted_mean, 1.666667);
  EXPECT_NEAR(s.weighted_error, 0.781736, 1.5e-6);
  // Equal errors: the weighted mean is the simple mean.
  const ChunkStatistics e = ComputeChunkStatistics({1, 2, 4}, {0.5, 0.5, 0.5});
  EXPECT_DOUBLE_EQ(e.weighted_mean, e.mean);
  const ChunkStatistics one = ComputeChunkStatistics({3.5}, {0.2});
  EXPECT_EQ(one.sd, 0);
  EXPECT_EQ(one.weighted_error, 0);
  EXPECT_EQ(ComputeChunkStatistics({}, {}).count, 0);
}

TEST(ChunkMaskFile, CountsChunksUpToTheFirstEmptyLine) {
  tt::ScratchDir dir;
  struct Case {
    const char* bytes;
    ChunkMaskStatus status;
    std::vector<double> l1, l2;
  } cases[] = {
      {"TELK CCF CHUNKS\r\n5000 5010\r\n5020.5,5030\r\n  \r\n6000 6010\r\n", ChunkMaskStatus::Read, {5000, 5020.5},
       {5010, 5030}},
      {"TELK CCF CHUNKS\n4000 4001", ChunkMaskStatus::Read, {4000}, {4001}},
      {"TELK CCF CHUNK\r\n5000 5010\r\n", ChunkMaskStatus::WrongFirstLine, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    tt::write_file(dir / "m.ccfm", c.bytes);
    ChunkMask m;
    EXPECT_EQ(ReadChunkMaskFile(dir / "m.ccfm", m), c.status);
    EXPECT_EQ(m.lambda1, c.l1);
    EXPECT_EQ(m.lambda2, c.l2);
  }
  ChunkMask m;
  EXPECT_EQ(ReadChunkMaskFile(dir / "missing.ccfm", m), ChunkMaskStatus::Unreadable);
}

}  // namespace
}  // namespace telk::specbench
