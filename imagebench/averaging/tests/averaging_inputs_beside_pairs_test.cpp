// The averaging's "keep cleaned" run copies each input spectrum into "Orig" and then removes the input. Another
// program that changes an input while the run goes on: its new spectrum is never removed unseen (it stands under
// its name, or the copy in "Orig" holds it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/averaging/averaging_window.hpp"
#include "imagebench/averaging/tests/averaging_fixtures.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench::averaging {
namespace averaging_beside_pairs {

namespace fs = std::filesystem;
using telk::testing::value_card;

// A spectrum of 2 orders of 25 pixels at `level`, OBJECT A, 300 s, at MJD `mjd`.
std::string averaged_input(float level, const char* mjd) {
  std::vector<float> row;
  for (int i = 0; i < 25; ++i) row.push_back(level + static_cast<float>(i % 4));
  return testing::fits_spectrum({row, row}, {value_card("OBJECT", "'A'"), value_card("EXPTIME", "300."),
                                             value_card("MJD-OBS", mjd)});
}
std::string fds_of(int g) { return std::string(4 * 25 * 2, static_cast<char>(g + 1)); }

TEST(AveragingKeepCleanedBesideAPairWriter, AnInputChangedDuringTheRunIsNeverRemovedUnseen) {
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "telk.ini", "");
  telk::testing::write_file(dir / "a.fits", averaged_input(100, "53000.1"));
  telk::testing::write_file(dir / "b.fits", averaged_input(100, "53000.2"));
  telk::testing::write_file(dir / "c.fits", averaged_input(100, "53000.3"));
  telk::testing::write_file(dir / "b.fds", fds_of(0));
  FitsModule fits{[](std::string_view) {}};
  platform::ScriptedDialogs dialogs;
  platform::Profile ini = platform::Profile::load(dir / "telk.ini");
  ChosenFiles chosen;
  chosen.job = "Select Extracted Spectra to Average";
  for (const char* f : {"a.fits", "b.fits", "c.fits"})
    chosen.files.push_back({(dir / f).string(), "A", 5760, 25, 2, 0, 1, -32});
  AveragingWindow w(AveragingVariant::Window2022, chosen, ini, dialogs, fits);
  w.settings.keep_cleaned = true;
  // Whenever the run lets events through (after each pair it cleans), a pair writer puts a new b.fits (the same
  // layout at another level) with its FDS file in place, as long as b.fits is there.
  int generation = 0;
  std::string latest;
  w.on_yield = [&] {
    if (!fs::exists(dir / "b.fits")) return;
    ++generation;
    latest = averaged_input(100.0f + 10.0f * static_cast<float>(generation), "53000.2");
    const PairRewrite held(dir / "b.fits", dir / "b.fds");
    ASSERT_TRUE(replace_spectrum_and_fds(held, dir / "b.fits", dir / "b.fds", fds_of(generation),
                                         [&](const fs::path& pending) {
                                           return write_file_atomically(pending, latest);
                                         }));
  };
  w.start();
  w.run_until_pause();
  EXPECT_EQ(w.state(), RunState::Done) << w.log_text();
  ASSERT_GT(generation, 0) << "the run let no events through while b.fits was there";
  // The pair writer's last b.fits stands, or the copy in Orig holds it; a and c, which nobody changed, are gone
  // with their copies in Orig.
  if (fs::exists(dir / "b.fits")) {
    EXPECT_TRUE(telk::testing::read_file(dir / "b.fits") == latest) << "b.fits is not the pair writer's last one";
    EXPECT_NE(w.log_text().find(dir.path().string() + "/b.fits was not removed"), std::string::npos) << w.log_text();
  } else {
    EXPECT_TRUE(telk::testing::read_file(dir / "Orig" / "b.fits") == latest)
        << "b.fits was removed, and its copy in Orig is not the pair writer's last spectrum: that change is lost";
  }
  for (const char* f : {"a.fits", "c.fits"}) {
    EXPECT_FALSE(fs::exists(dir / f)) << f;
    EXPECT_TRUE(fs::exists(dir / "Orig" / f)) << f;
  }
}

}  // namespace averaging_beside_pairs
}  // namespace telk::imagebench::averaging
