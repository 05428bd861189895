// The writers whose output names no FDS file of its own (the join without FDS files, the FITS file of ASCII orders,
// the FITS file of a .200 file without an FDS file, the WAVE file of a spectrum's wavelengths), written over an existing spectrum that names its
// FDS file beside it: the output is in place, the same bytes as on a fresh target, and the FDS file is kept aside
// whole (star.fds.old), not left where a reader pairs it with the output by name. On a fresh target nothing is
// kept aside and no other file appears.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/spectrum_pair.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/convert200.hpp"
#include "specbench/files/group_files.hpp"
#include "specbench/files/save_fits_or_200.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/dispersion_workshop.hpp"
#include "tools/testsupport/fds_aside.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A writer: its inputs (put in the folder), and its run with `target` the output (what it says of the FDS file kept
// aside in `kept`).
struct OutputWriter {
  const char* name;
  std::function<void(const fs::path& dir)> inputs;
  std::function<Result(const fs::path& dir, const fs::path& target, fs::path& kept)> write;
  bool lands_on_spectrum;  // false: the writer picks a name that is free (or an empty file)
};

std::vector<OutputWriter> writers() {
  auto spectrum = [](int orders, float first) {
    return telk::testing::float_image(
        5, orders, [first](int p, int o) { return first + 10.0f * static_cast<float>(o) + static_cast<float>(p); },
        {value_card("BSCALE", "1.0"), value_card("BZERO", "0.0"), "OBJECT  = 'VEGA'"});
  };
  return {
      {"join without FDS files",
       [spectrum](const fs::path& dir) {
         write_file(dir / "a.fits", spectrum(2, 100.0f));
         write_file(dir / "b.fits", spectrum(1, 500.0f));
       },
       [](const fs::path& dir, const fs::path& target, fs::path& kept) {
         return ConcatenateFitsSpectra(dir / "a.fits", dir / "b.fits", target, &kept);
       },
       true},
      {"FITS file of ASCII orders",
       [](const fs::path&) {},
       [](const fs::path&, const fs::path& target, fs::path& kept) {
         AsciiOrderFile order;
         order.path = "order.txt";
         for (int i = 0; i < 12; ++i) {
           order.x.push_back(5000.0 + 0.5 * i);
           order.y.push_back(100.0 + i);
         }
         const BinaryOutput out = BinaryOutputFor(target);
         // As the ASCII converter holds it.
         return WriteFitsOr200(PairRewrite(out.path, out.fds), {order}, "star", out,
                               telk::testing::fixed_clock(2024, 6, 1), &kept);
       },
       true},
      {"FITS file of a .200 file without FDS file",
       [](const fs::path& dir) {
         std::string b = telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "32"),
                                                value_card("NAXIS", "2"), value_card("NAXIS1", "6"),
                                                value_card("NAXIS2", "2"), "OBJECT  = 'VEGA'"});
         for (int o = 1; o <= 2; ++o)
           for (int p = 1; p <= 6; ++p) append_le_int32(b, 1000 * o + p);
         write_file(dir / "in.200", b);
       },
       [](const fs::path& dir, const fs::path& target, fs::path& kept) {
         fs::copy_file(dir / "in.200", fs::path(target).replace_extension(".200"), fs::copy_options::overwrite_existing);
         platform::ScriptedDialogs dialogs;
         const Convert200Context ctx{&dialogs, {}, telk::testing::fixed_clock(2024, 6, 1)};
         const Convert200Outcome out = Convert200ToFits(fs::path(target).replace_extension(".200"), {}, 6, 2, ctx);
         kept = out.kept_fds;
         if (out.status != Convert200Outcome::Status::Done) return Result::failure(out.message);
         if (out.fits_path != target) return Result::failure("written to " + out.fits_path.string());
         return Result::success();
       },
       false},
      {"WAVE file of a spectrum's wavelengths",
       [](const fs::path&) {},
       [](const fs::path&, const fs::path& target, fs::path& kept) {
         SpectrumSlots slots;
         const int16_t slot = slots.append_slot();
         SpectrumRecord& r = slots.record(slot);
         r.PixelCount = 8;
         r.OrderCount = 2;
         r.Wavelength.resize(8, 2, 0);
         for (int k = 1; k <= 2; ++k)
           for (int p = 1; p <= 8; ++p) r.Wavelength(p, k) = (5000 + 4000 * (k - 1)) * 10000 + 2000 * (p - 1);
         std::string said;
         const PairRewrite held(target);
         const bool wrote = WriteWaveFile(
             held, target, slots, slot,
             "wtype=multispec spec1 = \"1 1 0 5000. .2 8 0. 1. 2.\" spec2 = \"2 2 0 9000. .2 8 0. 1. 2.\"",
             [&](std::string_view t) { said += std::string(t) + " "; }, telk::testing::fixed_clock(2024, 6, 1));
         // It reports no kept FDS file; what is kept aside is looked for beside the target.
         const fs::path old = fds_name_for(target).string() + ".old";
         kept = fs::exists(old) ? old : fs::path();
         return wrote ? Result::success() : Result::failure(said);
       },
       true},
  };
}

TEST(OutputsOverSpectra, FdsFileOfTheReplacedSpectrumIsKeptAside) {
  for (const OutputWriter& w : writers()) {
    SCOPED_TRACE(w.name);
    telk::testing::ScratchDir tmp;
    const fs::path dir = tmp.path();
    w.inputs(dir);

    // A fresh target: written plainly, nothing kept aside, no other file made.
    const std::set<std::string> before = names_in(dir);
    fs::path kept = "unset";
    ASSERT_TRUE(w.write(dir, dir / "fresh.fits", kept)) << "fresh target";
    EXPECT_EQ(kept, fs::path());
    std::set<std::string> after = names_in(dir);
    after.erase("fresh.fits");
    after.erase("fresh.200");
    EXPECT_EQ(after, before);
    const std::string fresh = read_file(dir / "fresh.fits");
    ASSERT_FALSE(fresh.empty());
    if (!w.lands_on_spectrum) continue;

    // An existing spectrum that names its FDS file beside it.
    const telk::testing::SpectrumNamingFds star(dir, {true, true});
    ASSERT_TRUE(w.write(dir, star.spectrum(), kept));
    EXPECT_EQ(read_file(star.spectrum()), fresh) << "the new output is not in place";
    star.expect_kept_aside("new output");
    EXPECT_EQ(kept, dir / "star.fds.old");
  }
}

}  // namespace
}  // namespace telk::specbench
