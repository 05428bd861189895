// Console tools over a spectrum whose replacement with its FDS file a kill left waiting (both new files complete,
// neither in place): each tool puts the waiting pair in place before it reads, rewrites or renames the spectrum, so
// that what it computes is made from the new spectrum, its own change is kept, and the load that follows finds one
// pair (never the old spectrum beside the new wavelengths, never the waiting spectrum put over the tool's change).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace pending_pair_tools {
namespace {

namespace fs = std::filesystem;
using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

// Two orders of four float values, first + pixel + 10 x order, naming `fds` in TELK-FDS-FILE; OBJECT is 'OLD' below
// 500 and 'NEW' from there on.
std::string spectrum(float first, const std::string& fds) {
  std::string bytes = telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                             value_card("NAXIS", "2"), value_card("NAXIS1", "4"),
                                             value_card("NAXIS2", "2"), "TELK-FDS-FILE= '" + fds + "'",
                                             first < 500 ? "OBJECT  = 'OLD'" : "OBJECT  = 'NEW'"});
  for (int o = 0; o < 2; ++o)
    for (int p = 1; p <= 4; ++p) telk::testing::put_float(bytes, first + static_cast<float>(p + 10 * o));
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

std::vector<float> values_of(const fs::path& path) {
  const std::string bytes = read_file(path);
  std::vector<float> v;
  for (int i = 0; i < 8 && 2880 + 4 * static_cast<size_t>(i) + 4 <= bytes.size(); ++i)
    v.push_back(telk::testing::get_float(bytes, 2880 + 4 * static_cast<size_t>(i)));
  return v;
}

std::vector<float> plus(float first) {
  std::vector<float> v;
  for (int o = 0; o < 2; ++o)
    for (int p = 1; p <= 4; ++p) v.push_back(first + static_cast<float>(p + 10 * o));
  return v;
}

const std::string kOldFds(32, 'o'), kNewFds(32, 'n');

void empty_folder(const fs::path& dir) {
  for (const auto& e : std::vector<fs::directory_entry>(fs::directory_iterator(dir), {})) fs::remove_all(e.path());
}

// The files the pair journal keeps beside `spectrum` and `fds` while a replacement waits.
std::vector<fs::path> journal_of(const fs::path& spectrum, const fs::path& fds) {
  auto hidden = [](const fs::path& p, const char* suffix) {
    return p.parent_path() / ("." + p.filename().string() + suffix);
  };
  return {hidden(spectrum, ".telk-pair"), hidden(spectrum, ".telk-pair-of"), hidden(fds, ".telk-pair"),
          hidden(fds, ".telk-pair-old")};
}

// The old pair (`old_spectrum`, kOldFds) written, then a replacement by (`new_spectrum`, kNewFds) killed at its
// first rename: both new files complete and waiting, the old pair still in place. False when no child can be traced.
bool leave_pair_waiting(const fs::path& dir, const fs::path& spectrum_path, const fs::path& fds_path,
                        const std::string& old_spectrum, const std::string& new_spectrum) {
  auto replace = [&] {
    (void)telk::replace_spectrum_and_fds(telk::PairRewrite(spectrum_path, fds_path), spectrum_path, fds_path, kNewFds, [&](const fs::path& pending) {
      return telk::write_file_atomically(pending, new_spectrum);
    });
  };
  auto reset = [&] {
    empty_folder(dir);
    write_file(spectrum_path, old_spectrum);
    write_file(fds_path, kOldFds);
  };
  // The last kill that leaves both files old is the one at the first rename.
  int decided = 0;
  for (int n = 1; n < 100; ++n) {
    reset();
    const telk::testing::KillOutcome outcome = telk::testing::kill_at_system_call(replace, n);
    if (outcome == telk::testing::KillOutcome::NotTraced) return false;
    if (outcome == telk::testing::KillOutcome::Finished) break;
    if (read_file(spectrum_path) == old_spectrum && read_file(fds_path) == kOldFds) decided = n;
  }
  EXPECT_GT(decided, 0);
  reset();
  EXPECT_EQ(telk::testing::kill_at_system_call(replace, decided), telk::testing::KillOutcome::Killed);
  EXPECT_EQ(read_file(spectrum_path), old_spectrum);
  EXPECT_TRUE(fs::exists(journal_of(spectrum_path, fds_path)[0]));
  return true;
}

struct ToolCase {
  const char* name;
  const char* spectrum;                 // the waiting pair's spectrum, in the scratch folder
  const char* fds;                      // its FDS file
  std::vector<std::string> arguments;   // the tool and its arguments, run in the scratch folder
  const char* output;                   // the file the tool's change is in (null: it only reads)
  std::vector<float> output_values;     // what it holds
  const char* spectrum_after;           // where the spectrum of the pair is after the tool (renamed or not)
  std::vector<float> spectrum_values;   // what that holds after the load's settling
  const char* fds_after = nullptr;      // where its FDS file is then (null: where it was)
  const char* printed = nullptr;        // what the tool prints of the spectrum it read (null: nothing checked)
  const char* sections = nullptr;       // the sections file "sec.txt" the tool reads (null: none)
};

TEST(PendingPairTools, EachToolPutsTheWaitingPairInPlaceFirstAndKeepsItsChange) {
  const std::vector<ToolCase> cases = {
      // The constant is added to the waiting new spectrum (501 + 1000), into another file.
      {"Pixcalc", "a.fits", "a.fds", {"Pixcalc", "a.fits", "+", "1000", "b.fits"}, "b.fits", plus(1500), "a.fits",
       plus(500)},
      // The float copy is made of the waiting new spectrum.
      {"Realfy", "a.fits", "a.fds", {"Realfy", "a.fits"}, "a_r4.fits", plus(500), "a.fits", plus(500)},
      // The renamed spectrum is the new one, its waiting pair settled before the name changed.
      {"Renamo", "a b.fits", "a b.fds", {"Renamo", "a b.fits"}, "a_b.fits", plus(500), "a_b.fits", plus(500)},
      // Renamed by the utility that shortens names: the same.
      {"Nimblet", "aXb.fits", "aXb.fds", {"Nimblet", "aXb.fits", "X"}, "ab.fits", plus(500), "ab.fits", plus(500)},
      // Moved into the folder of its OBJECT: the new spectrum's, with the new spectrum.
      {"Foldrun", "a.fits", "a.fds", {"Foldrun", "OBJECT", "a.fits"}, "NEW/a.fits", plus(500), "NEW/a.fits",
       plus(500)},
      // The section cut out of the waiting new spectrum (all of it).
      {"Dividra", "a.fits", "a.fds", {"Dividra", "a.fits", "sec.txt"}, "x01_a.fits", plus(500), "a.fits", plus(500),
       nullptr, nullptr, "1 4 1 2\n"},
      // The readers show the new spectrum's header.
      {"Hdrpeek", "a.fits", "a.fds", {"Hdrpeek", "OBJECT", "a.fits"}, nullptr, {}, "a.fits", plus(500), nullptr,
       "NEW"},
      {"Inskeys", "a.fits", "a.fds", {"Inskeys", "a.fits"}, nullptr, {}, "a.fits", plus(500), nullptr, "NEW"},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    telk::testing::ScratchDir dir;
    const fs::path a = dir / c.spectrum, fds = dir / c.fds;
    const bool traced = leave_pair_waiting(dir.path(), a, fds, spectrum(100.0f, c.fds), spectrum(500.0f, c.fds));
    TELK_REQUIRE(traced, telk::testing::kNoProcessTracing);
    if (c.sections) write_file(dir / "sec.txt", c.sections);
    std::vector<std::string> argv = c.arguments;
    argv[0] = built_program(argv[0]).string();
    const auto r = telk::testing::run(argv, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    if (c.printed) {
      EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("OLD"), std::string::npos) << r.out;
    }
    // The load that follows settles first: nothing is left waiting to be put over anything.
    ASSERT_TRUE(telk::settle_spectrum_pair(dir / c.spectrum_after));
    if (c.output) {
      EXPECT_EQ(values_of(dir / c.output), c.output_values);
    }
    EXPECT_EQ(values_of(dir / c.spectrum_after), c.spectrum_values);
    EXPECT_EQ(read_file(c.fds_after ? dir / c.fds_after : fds), kNewFds);
    for (const fs::path& p : journal_of(a, fds)) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : journal_of(dir / c.spectrum_after, fds)) EXPECT_FALSE(fs::exists(p)) << p;
  }
}

// Formup converting star.100 onto a star.200 whose new pair waits: the waiting pair goes in place first and the
// conversion then replaces the spectrum; its new FDS file stays (it was decided before the kill), and no later load
// puts the waiting spectrum over the conversion.
TEST(PendingPairTools, FormupConvertsOntoASettledPair) {
  telk::testing::ScratchDir dir;
  const fs::path s200 = dir / "star.200", fds = dir / "star.fds";
  const std::string old200(2880 + 16, 'O'), new200(2880 + 16, 'N');
  const bool traced = leave_pair_waiting(dir.path(), s200, fds, old200, new200);
  TELK_REQUIRE(traced, telk::testing::kNoProcessTracing);
  // star.100: a 10-character object, 1 order and 3 pixels (little-endian 16-bit), the pixels 7, -2, 300.
  std::string s100 = "STAR      ";
  for (int v : {1, 3, 7, -2, 300}) {
    s100 += static_cast<char>(v & 0xFF);
    s100 += static_cast<char>((v >> 8) & 0xFF);
  }
  write_file(dir / "star.100", s100);
  const auto r = telk::testing::run({built_program("Formup").string(), "star.100"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_TRUE(telk::settle_spectrum_pair(s200));
  const std::string converted = read_file(s200);
  ASSERT_EQ(converted.size(), 2880u + 12u);
  EXPECT_EQ(converted.substr(2880), std::string("\x07\0\0\0\xfe\xff\xff\xff\x2c\x01\0\0", 12));
  EXPECT_EQ(read_file(fds), kNewFds);
  for (const fs::path& p : journal_of(s200, fds)) EXPECT_FALSE(fs::exists(p)) << p;
}

// Two spectra that name one FDS file (star.fits converted beside star.200): the new pair of star.fits waits, and
// star.200 is read (settled) first. Its settling leaves the other spectrum's waiting FDS file alone, so that
// star.fits's own settling still puts its new spectrum in place beside its new wavelengths.
TEST(PendingPairTools, SettlingASpectrumLeavesAnotherSpectrumsWaitingFdsFileAlone) {
  telk::testing::ScratchDir dir;
  const fs::path fits = dir / "star.fits", fds = dir / "star.fds";
  const bool traced =
      leave_pair_waiting(dir.path(), fits, fds, spectrum(100.0f, "star.fds"), spectrum(500.0f, "star.fds"));
  TELK_REQUIRE(traced, telk::testing::kNoProcessTracing);
  write_file(dir / "star.200", std::string(2880, 'S'));
  ASSERT_TRUE(telk::settle_spectrum_pair(dir / "star.200"));
  { const telk::ReadSpectrumPair reading(dir / "star.200"); EXPECT_TRUE(reading) << reading.problem(); }
  EXPECT_EQ(read_file(fds), kOldFds);
  ASSERT_TRUE(telk::settle_spectrum_pair(fits));
  EXPECT_EQ(values_of(fits), plus(500));
  EXPECT_EQ(read_file(fds), kNewFds);
  for (const fs::path& p : journal_of(fits, fds)) EXPECT_FALSE(fs::exists(p)) << p;
}

}  // namespace
}  // namespace pending_pair_tools
