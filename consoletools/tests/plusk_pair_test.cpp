// Plusk over a spectrum whose replacement with its FDS file a kill left waiting: the waiting pair is put in place
// first and the constant is added to it, so that no later reader puts the waiting spectrum over the sums.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::write_file;

// Two orders of four float values, first + pixel + 10 x order, naming a.fds.
std::string spectrum(float first) {
  return telk::testing::float_image(
      4, 2, [first](int p, int order) { return first + static_cast<float>(p + 10 * (order - 1)); },
      {"TELK-FDS-FILE= 'a.fds'"});
}

std::vector<float> values_of(const fs::path& path) {
  const std::string bytes = read_file(path);
  std::vector<float> v;
  for (int i = 0; i < 8; ++i) v.push_back(telk::testing::get_float(bytes, 2880 + 4 * static_cast<size_t>(i)));
  return v;
}

TEST(PluskPair, AddsToTheWaitingPairRatherThanHavingItPutOverTheSums) {
  telk::testing::ScratchDir dir;
  const fs::path a = dir / "a.fits", fds = dir / "a.fds";
  const std::string old_spectrum = spectrum(100.0f), new_spectrum = spectrum(500.0f);
  const std::string old_fds(32, 'o'), new_fds(32, 'n');
  auto replace = [&] {
    (void)telk::replace_spectrum_and_fds(telk::PairRewrite(a, fds), a, fds, new_fds, [&](const fs::path& pending) {
      return telk::write_file_atomically(pending, new_spectrum);
    });
  };
  // The folder as it was before the replacement: the old pair alone.
  auto restore = [&] {
    for (const auto& e : std::vector<fs::directory_entry>(fs::directory_iterator(dir.path()), {})) fs::remove(e.path());
    write_file(a, old_spectrum);
    write_file(fds, old_fds);
  };
  // The last kill that leaves both files old is the one at the first rename: both new files are complete.
  int decided = 0;
  for (int n = 1; n < 100; ++n) {
    restore();
    const telk::testing::KillOutcome outcome = telk::testing::kill_at_system_call(replace, n);
    TELK_REQUIRE(outcome != telk::testing::KillOutcome::NotTraced, telk::testing::kNoProcessTracing);
    if (outcome == telk::testing::KillOutcome::Finished) break;
    if (read_file(a) == old_spectrum && read_file(fds) == old_fds) decided = n;
  }
  ASSERT_GT(decided, 0);
  restore();
  ASSERT_EQ(telk::testing::kill_at_system_call(replace, decided), telk::testing::KillOutcome::Killed);
  ASSERT_EQ(read_file(a), old_spectrum);

  const auto r = telk::testing::run({built_program("Plusk").string(), "1000", "a.fits"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A reader settles the pair before it reads: the sums stay, beside the new wavelengths they belong to.
  ASSERT_TRUE(telk::settle_spectrum_pair(a));
  EXPECT_EQ(values_of(a), (std::vector<float>{1501, 1502, 1503, 1504, 1511, 1512, 1513, 1514}));
  EXPECT_EQ(read_file(fds), new_fds);
  EXPECT_EQ(values_of(dir / "a.fits.old"), (std::vector<float>{501, 502, 503, 504, 511, 512, 513, 514}));
  for (const char* name : {".a.fits.telk-pair", ".a.fds.telk-pair", ".a.fits.telk-pair-of", ".a.fds.telk-pair-old"})
    EXPECT_FALSE(fs::exists(dir / name)) << name;
}

}  // namespace
