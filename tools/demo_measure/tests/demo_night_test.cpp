// The demo's reduction steps (tools/demo-night, what tools/run-demo runs after the build) on a small synthetic
// night, with the generator's default noise seed and another: every step runs, the spectra get a wavelength scale,
// and the closing table shows every quantity measured beside the truth the generator wrote (the calibrated
// wavelengths, the S/N, the velocity of each star against the other, the equivalent widths of isolated lines),
// each meeting its target. A night whose truth says otherwise misses its targets and fails. The truths are read
// here from the generator's own files (the raw frames' headers, the .spectra.txt tables). The velocity of each
// order stands beside IRAF's rv.fxcor on the same orders of the same spectra (its defaults), and both beside the
// truth.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "specbench/velocity/tests/fxcor_results.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk {
namespace {

using telk::testing::built_program;
using telk::testing::run;
using telk::testing::ScratchDir;

double synvelo(const std::filesystem::path& frame) {
  const fits::HeaderCards h = fits::read_header(frame);
  EXPECT_TRUE(h.ok()) << frame;
  return h.number("SYNVELO").value_or(1e30);
}

std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// One row of the closing table, cut at the columns its title line gives: the quantity and the target are
// left-aligned, measured, truth and difference right-aligned under their titles.
struct Row {
  std::string quantity, measured, truth, difference, target, met, reason;
};

struct Table {
  std::vector<Row> rows;
  std::string verdict;
};

Table closing_table(const std::string& out) {
  Table t;
  const std::size_t at = out.find("== Closing table");
  EXPECT_NE(at, std::string::npos) << out;
  if (at == std::string::npos) return t;
  std::istringstream in(out.substr(at));
  std::string line, title;
  std::getline(in, line);
  std::getline(in, title);
  const std::size_t measured_end = title.find("measured") + 8, truth_end = title.find("truth") + 5,
                    difference_end = title.find("difference") + 10, target_at = title.find("target"),
                    met_at = title.find("met", target_at);
  EXPECT_EQ(title.rfind("quantity", 0), 0u) << title;
  EXPECT_NE(met_at, std::string::npos) << title;
  while (std::getline(in, line)) {
    // The closing line: "all N targets met", "K of N targets NOT met: ...".
    if (line.empty() || line.rfind("all ", 0) == 0 || std::isdigit(static_cast<unsigned char>(line[0]))) {
      t.verdict = line;
      break;
    }
    // Left of the measured column's end: the quantity, two blanks at least, the measured text (neither holds two
    // blanks in a row).
    const std::string left = line.substr(0, measured_end);
    const std::size_t gap = left.rfind("  ");
    EXPECT_NE(gap, std::string::npos) << line;
    // The met word, then the reason of a target of its own.
    const std::string met = trim(line.substr(met_at));
    const std::size_t reason_at = met.find(' ');
    t.rows.push_back(Row{trim(left.substr(0, gap)), trim(left.substr(gap)),
                         trim(line.substr(measured_end, truth_end - measured_end)),
                         trim(line.substr(truth_end, difference_end - truth_end)),
                         trim(line.substr(target_at, met_at - target_at)), met.substr(0, reason_at),
                         reason_at == std::string::npos ? "" : trim(met.substr(reason_at))});
  }
  return t;
}

// The generator's wavelength of order `order` at column `x` (its .spectra.txt table).
double truth_wavelength(const std::filesystem::path& spectra_txt, int order, int x) {
  std::ifstream in(spectra_txt);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream w(line);
    int k = 0, column = 0;
    double lambda = 0;
    if (w >> k >> column >> lambda && k == order && column == x) return lambda;
  }
  ADD_FAILURE() << "no order " << order << " column " << x << " in " << spectra_txt;
  return 0;
}

const std::vector<std::string> kMeasureArgs = {"--thar", "ThAr_ave2.fits", "--marks", "thar.marks.txt",
                                               "--frame", "star01.fits", "--frame", "star02.fits", "--frame",
                                               "star03.fits", "SynStarA_ave2.fits", "SynStarB_ave1.fits"};

class DemoNight : public ::testing::Test {
 protected:
  // A small night written and reduced by the demo's script; `seed` empty for the generator's default.
  telk::testing::RunResult night(const std::filesystem::path& folder, const std::string& seed) {
    std::vector<std::string> argv = {"sh", TELK_DEMO_NIGHT_SCRIPT,
                                     built_program("demo-measure").parent_path().string(), folder.string(),
                                     "--size", "600x400", "--orders", "8"};
    if (!seed.empty()) argv.insert(argv.end(), {"--seed", seed});
    return run(argv, dir.path());
  }
  ScratchDir dir;
};

TEST_F(DemoNight, EveryQuantityMeetsItsTargetAgainstTheTruthWithAnyNoiseSeed) {
  TELK_REQUIRE_PEER("irafcl");
  std::map<std::string, std::string> seeds_of_star01;
  for (const std::string seed : {"", "7"}) {
    SCOPED_TRACE("seed " + (seed.empty() ? std::string("default") : seed));
    const std::filesystem::path folder = dir / ("night" + seed);
    const auto r = night(folder, seed);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    seeds_of_star01[seed] = std::to_string(fits::read_header(folder / "star01.fits").number("SYNSEED").value_or(0));

    // The lamp and star spectra were extracted, averaged and given the global fit's scale.
    for (const char* name : {"ThAr_ave2.fits", "SynStarA_ave2.fits", "SynStarB_ave1.fits"}) {
      SCOPED_TRACE(name);
      const fits::HeaderCards h = fits::read_header(folder / name);
      ASSERT_TRUE(h.ok());
      EXPECT_EQ(h.number("NAXIS2").value_or(0), 8);
      const int wat = h.find("WAT2_001");
      ASSERT_GT(wat, 0);
      EXPECT_NE(h.card(wat).find("multispec"), std::string::npos) << h.card(wat);
    }

    const Table table = closing_table(r.out);
    const double truth_ab = (synvelo(folder / "star01.fits") + synvelo(folder / "star02.fits")) / 2 -
                            synvelo(folder / "star03.fits");
    int wavelength_rows = 0, sn_rows = 0, rv_rows = 0, ew_rows = 0;
    std::map<int, double> ours_by_order;
    for (const Row& row : table.rows) {
      SCOPED_TRACE(row.quantity);
      EXPECT_EQ(row.met, "yes");
      if (row.quantity.rfind("wavelength ", 0) == 0) {
        ++wavelength_rows;
        // "wavelength SynStarA_ave2.fits [A] (worst pixel: order k, x n)": the truth of that pixel is the
        // generator's, the calibrated one within 0.05 A of it.
        int order = 0, x = 0;
        ASSERT_EQ(std::sscanf(row.quantity.c_str() + row.quantity.find("order"), "order %d, x %d", &order, &x), 2);
        EXPECT_NEAR(std::stod(row.truth), truth_wavelength(folder / "star01.spectra.txt", order, x), 1e-4);
        EXPECT_LE(std::fabs(std::stod(row.measured) - std::stod(row.truth)), 0.05);
        EXPECT_EQ(row.target, "|d| <= 0.05");
      } else if (row.quantity.rfind("S/N ", 0) == 0) {
        ++sn_rows;
        EXPECT_GT(std::stod(row.truth), 100.0);
        EXPECT_NEAR(std::stod(row.measured) / std::stod(row.truth), 1.0, 0.10);
        EXPECT_EQ(row.target, "|d| <= 10 %");
      } else if (row.quantity.rfind("RV SynStarA - SynStarB order ", 0) == 0) {
        // "RV SynStarA - SynStarB order k [km/s]": on these nights each order within 0.15 km/s of the truth
        // (measured: 0.10 at most), though its target allows 0.6.
        const int order = std::stoi(row.quantity.substr(row.quantity.find(" order ") + 7));
        ours_by_order[order] = std::stod(row.measured);
        EXPECT_NEAR(std::stod(row.truth), truth_ab, 1e-3);
        EXPECT_NEAR(std::stod(row.measured), truth_ab, 0.15);
        // An order where a line is cut by the order's end has its own target, with the reason.
        EXPECT_EQ(row.target, row.reason.empty() ? "|d| <= 0.6" : "|d| <= 1.0") << row.reason;
      } else if (row.quantity.rfind("RV SynStar", 0) == 0) {
        ++rv_rows;
        // "RV SynStarA - SynStarB [km/s] (8 orders)", measured "v +- e".
        const double sign = row.quantity.rfind("RV SynStarA", 0) == 0 ? 1.0 : -1.0;
        EXPECT_NEAR(std::stod(row.truth), sign * truth_ab, 1e-3);
        EXPECT_NEAR(std::stod(row.measured), sign * truth_ab, 0.5);
        EXPECT_NE(row.measured.find(" +- "), std::string::npos);
        EXPECT_EQ(row.target, "|d| <= 0.5");
      } else if (row.quantity.rfind("EW SynStarA", 0) == 0) {
        ++ew_rows;
        const double measured = std::stod(row.measured), truth = std::stod(row.truth);
        EXPECT_GT(truth, 10.0);
        EXPECT_NEAR(measured / truth, 1.0, 0.05);
        EXPECT_EQ(row.target, "|d| <= 5 %");
      } else {
        ADD_FAILURE() << "unexpected row";
      }
    }
    EXPECT_EQ(wavelength_rows, 2) << r.out;
    EXPECT_EQ(sn_rows, 2) << r.out;
    EXPECT_EQ(rv_rows, 2) << r.out;
    ASSERT_EQ(ours_by_order.size(), 8u) << r.out;

    // IRAF's fxcor (its defaults: the continuum fitted and removed, the ends apodized) on the same orders of the
    // same two spectra: VREL of every aperture, in order. Ours is c ln(1 + z), fxcor's c z (relativistic): at
    // 46 km/s they differ by 0.004 km/s, well below what is compared here.
    const auto iraf = telk::testing::run_iraf(
        "noao\nrv\nfxcor SynStarA_ave2 SynStarB_ave1 apertures=\"*\" cursor=\"\" output=\"fxab\" verbose=\"long\""
        " imupdate=no graphics=\"stdgraph\" interactive=no autowrite=yes autodraw=yes ccftype=\"image\""
        " observatory=\"kpno\"\n",
        folder);
    const std::vector<double> fxcor = specbench::testing::FxcorRelativeVelocities(folder / "fxab.txt");
    ASSERT_EQ(fxcor.size(), 8u) << iraf.out << iraf.err;
    std::string orders = "order      ours     fxcor     truth  ours-truth  fxcor-truth\n";
    double ours_squares = 0, fxcor_squares = 0;
    for (int order = 1; order <= 8; ++order) {
      const double ours = ours_by_order[order], theirs = fxcor[static_cast<std::size_t>(order - 1)];
      char line[120];
      std::snprintf(line, sizeof line, "%5d %9.3f %9.3f %9.3f %+11.3f %+12.3f\n", order, ours, theirs, truth_ab,
                    ours - truth_ab, theirs - truth_ab);
      orders += line;
      ours_squares += (ours - truth_ab) * (ours - truth_ab);
      fxcor_squares += (theirs - truth_ab) * (theirs - truth_ab);
      // Measured: within 0.12 km/s of fxcor on every order (fxcor itself lies up to 0.11 km/s from the truth).
      EXPECT_NEAR(ours, theirs, 0.15) << "order " << order;
    }
    const double ours_rms = std::sqrt(ours_squares / 8), fxcor_rms = std::sqrt(fxcor_squares / 8);
    std::printf("per-order velocities SynStarA - SynStarB [km/s], seed %s:\n%s", seed.empty() ? "default" : seed.c_str(),
                orders.c_str());
    RecordProperty("per_order_velocities_seed_" + (seed.empty() ? std::string("default") : seed), orders);
    // About the truth ours scatter as fxcor's do (measured: 0.05 to 0.06 km/s rms, fxcor 0.04 to 0.05).
    EXPECT_LE(ours_rms, 0.08) << orders;
    EXPECT_LE(ours_rms, fxcor_rms + 0.04) << orders;
    EXPECT_GE(ew_rows, 2) << r.out;
    EXPECT_EQ(table.verdict, "all " + std::to_string(table.rows.size()) + " targets met");
  }
  // The seed reached the generator.
  EXPECT_NE(seeds_of_star01[""], seeds_of_star01["7"]);
}

// run-demo's own night (the generator's full size, as tools/run-demo writes it) on three noise seeds, the README's
// 42 among them: every quantity meets its target, and the run ends "all N targets met". Order 2 holds a deep line
// that the order's end cuts in SynStarA's spectrum (column 512.4 of 512, depth 0.66) and not in SynStarB's, where
// it lies 4 columns further in: the correlation, which takes an order's ends as they stand, is pulled by it (0.46 to
// 0.74 km/s on 13 seeds, always towards lower velocities, where every other order lies within 0.26 km/s; fxcor,
// which tapers the ends, 0.02 on seed 42). Order 5 holds a line that SynStarB's end cuts by 5 % (column 510.2,
// sigma 1.1; 0.05 to 0.23 km/s, also always low). These two orders carry their own target, with the reason beside
// it; every other order keeps the common one.
TEST_F(DemoNight, RunDemosOwnNightMeetsEveryTargetOnThreeSeeds) {
  for (const std::string seed : {"", "42", "1234"}) {
    SCOPED_TRACE("seed " + (seed.empty() ? std::string("default") : seed));
    const std::filesystem::path folder = dir / ("full" + seed);
    std::vector<std::string> argv = {"sh", TELK_DEMO_NIGHT_SCRIPT,
                                     built_program("demo-measure").parent_path().string(), folder.string()};
    if (!seed.empty()) argv.insert(argv.end(), {"--seed", seed});
    const auto r = run(argv, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const Table table = closing_table(r.out);
    ASSERT_EQ(table.rows.size(), 20u) << r.out;
    int orders = 0;
    for (const Row& row : table.rows) {
      SCOPED_TRACE(row.quantity);
      EXPECT_EQ(row.met, "yes");
      if (row.quantity.rfind("RV SynStarA - SynStarB order ", 0) != 0) {
        EXPECT_EQ(row.reason, "");
        continue;
      }
      ++orders;
      if (row.quantity == "RV SynStarA - SynStarB order 2 [km/s]") {
        EXPECT_EQ(row.target, "|d| <= 1.0");
        EXPECT_EQ(row.reason, "a line of SynStarA at x 512.4 (depth 0.66) cut by the order's end: the correlation "
                              "takes the order's ends as they stand");
        // The pull is the line's, not the noise's: it lies beyond what every other order shows.
        EXPECT_LT(std::stod(row.difference), -0.3);
      } else if (row.quantity == "RV SynStarA - SynStarB order 5 [km/s]") {
        EXPECT_EQ(row.target, "|d| <= 1.0");
        EXPECT_EQ(row.reason, "a line of SynStarB at x 510.2 (depth 0.37) cut by the order's end: the correlation "
                              "takes the order's ends as they stand");
      } else {
        EXPECT_EQ(row.target, "|d| <= 0.6");
        EXPECT_EQ(row.reason, "");
      }
    }
    EXPECT_EQ(orders, 10);
    EXPECT_EQ(table.verdict, "all 20 targets met");
  }
}

TEST_F(DemoNight, AMissedTargetFailsTheRun) {
  const std::filesystem::path folder = dir / "night";
  ASSERT_EQ(night(folder, "").exit_code, 0);
  // The truth of the second star's velocity off by 2 km/s: its card's value rewritten in place.
  const std::filesystem::path star = folder / "star03.fits";
  std::string bytes;
  {
    std::ifstream in(star, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t card = bytes.find("SYNVELO =");
  ASSERT_NE(card, std::string::npos);
  ASSERT_EQ(card % 80, 0u);
  char value[21];
  std::snprintf(value, sizeof value, "%20.4f", synvelo(star) + 2.0);
  bytes.replace(card + 10, 20, value);
  std::ofstream(star, std::ios::binary) << bytes;

  std::vector<std::string> argv = {built_program("demo-measure").string()};
  argv.insert(argv.end(), kMeasureArgs.begin(), kMeasureArgs.end());
  const auto r = run(argv, folder);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  const Table table = closing_table(r.out);
  ASSERT_FALSE(table.rows.empty());
  std::vector<std::string> missed;
  for (const Row& row : table.rows) {
    SCOPED_TRACE(row.quantity);
    const bool velocity = row.quantity.rfind("RV ", 0) == 0;
    EXPECT_EQ(row.met, velocity ? "NO" : "yes");
    if (velocity) {
      EXPECT_GT(std::fabs(std::stod(row.difference)), 1.5);
      missed.push_back(row.quantity);
    }
  }
  // Both stars' mean velocities and each of the 8 orders' velocities.
  ASSERT_EQ(missed.size(), 10u);
  std::string named;
  for (const std::string& q : missed) named += (named.empty() ? "" : "; ") + q;
  EXPECT_EQ(table.verdict, "10 of " + std::to_string(table.rows.size()) + " targets NOT met: " + named);
}

// run-demo takes the seed as a whole number and refuses anything else before it installs or builds anything.
TEST(RunDemo, RefusesABadSeedOrOption) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--seed", "7x"}, "run-demo: --seed wants a whole number, not '7x'\n"},
      {{"--seed", "-1"}, "run-demo: --seed wants a whole number, not '-1'\n"},
      {{"--seed"}, "usage: tools/run-demo [--seed N]\n"},
      {{"--noise", "2"}, "usage: tools/run-demo [--seed N]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    std::vector<std::string> argv = {"sh", TELK_RUN_DEMO_SCRIPT};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = run(argv, dir.path());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// run-demo's build shares the compiler cache between clones as the test command does: two clones in different
// folders each hash their paths relative to their own root (CCACHE_BASEDIR) and not their build folder
// (CCACHE_NOHASHDIR), so that the second compiles nothing the first compiled. Each clone here is the script with
// a do-nothing tools/install-deps, and a "cmake" on PATH that notes the cache settings it was started with and
// fails, which ends the script before anything is built. A caller's own base folder elsewhere is not taken.
TEST(RunDemo, BuildsWithTheCompilerCacheSharedBetweenClones) {
  ScratchDir dir;
  const std::filesystem::path script(TELK_RUN_DEMO_SCRIPT);
  std::filesystem::create_directories(dir / "bin");
  const std::filesystem::path noted = dir / "noted.txt";
  telk::testing::write_file(dir / "bin" / "cmake",
                            "#!/bin/sh\necho \"$(pwd) ${CCACHE_BASEDIR:-none} ${CCACHE_NOHASHDIR:-none}\" >> \"" +
                                noted.string() + "\"\nexit 3\n");
  std::filesystem::permissions(dir / "bin" / "cmake", std::filesystem::perms::owner_all);
  std::string expected;
  for (const char* clone : {"first", "second"}) {
    const std::filesystem::path root = dir / clone / "checkout";
    std::filesystem::create_directories(root / "tools");
    for (const std::filesystem::path& file : std::filesystem::directory_iterator(script.parent_path()))
      if (file.filename() == "run-demo" || file.filename() == "ccache-env")
        std::filesystem::copy_file(file, root / "tools" / file.filename());
    telk::testing::write_file(root / "tools" / "install-deps", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(root / "tools" / "install-deps", std::filesystem::perms::owner_all);
    const auto r = run({"sh", (root / "tools" / "run-demo").string()}, dir.path(), {},
                       {"PATH=" + (dir / "bin").string() + ":" + std::getenv("PATH"), "CCACHE_BASEDIR=/elsewhere",
                        "CCACHE_NOHASHDIR="});
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    expected += root.string() + " " + root.string() + " 1\n";
  }
  EXPECT_EQ(telk::testing::read_file(noted), expected);
}

}  // namespace
}  // namespace telk
