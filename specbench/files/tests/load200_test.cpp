// telk20t's .200 loader: the stored integers as flux, the FDS file's wavelengths (or pixel numbers without one),
// and the file left untouched (the FITS loader would rewrite a BITPIX 32 file).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <tuple>

#include "common/fits_keyword_writer.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/order_merging.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/save_fits_or_200.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/pair_held_elsewhere.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;

TEST(Load200, IntegersAsFluxWavelengthsFromTheFdsFile) {
  telk::testing::ScratchDir dir;
  std::vector<AsciiOrderFile> orders(3);
  for (size_t k = 0; k < 3; ++k) {
    orders[k].path = "o" + std::to_string(k);
    for (int j = 1; j <= 300 - 50 * static_cast<int>(k); ++j) {
      orders[k].x.push_back(6000 - 100.0 * static_cast<double>(k) + 0.04 * j);
      orders[k].y.push_back(j * 10 + static_cast<double>(k));
    }
  }
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(dir / "s.200"), orders, "HD 5", BinaryOutputFor(dir / "s.200")).ok());
  const std::string before = read_file(dir / "s.200");
  for (const bool with_fds : {true, false}) {
    SCOPED_TRACE(with_fds);
    SpectrumSlots slots;
    int16_t slot = slots.append_slot();
    std::vector<std::string> messages;
    SpectrumLoadContext context;
    context.show = [&](std::string_view t) { messages.emplace_back(t); };
    ASSERT_TRUE(Load200Spectrum(slots, slot, dir / "s.200", with_fds ? dir / "s.fds" : fs::path(), context));
    EXPECT_TRUE(messages.empty()) << messages.front();
    const SpectrumRecord& r = slots.record(slot);
    EXPECT_EQ(r.PixelCount, 300);
    EXPECT_EQ(r.OrderCount, 3);
    EXPECT_EQ(r.Bitpix, 32);
    // Row 1 is the 5800 A order (200 points), row 3 the 6000 A one.
    EXPECT_EQ(r.Flux(1, 1), 12.0f);
    EXPECT_EQ(r.Flux(200, 1), 2002.0f);
    EXPECT_EQ(r.Flux(201, 1), 0.0f);
    EXPECT_EQ(r.Flux(300, 3), 3000.0f);
    // Reading all orders again (restoring them) reads the integers; the file is never converted.
    slots.record(slot).Flux(1, 1) = -1.0f;
    EXPECT_TRUE(ReadSpectrumFlux(dir / "s.200", slots, slot, 3, 300, context.show));
    EXPECT_EQ(r.Flux(1, 1), 12.0f);
    EXPECT_FALSE(WriteSpectrumFlux(telk::PairRewrite(dir / "s.200"), dir / "s.200", slots, slot, 3, 300, context.show));  // refused
    messages.clear();
    if (with_fds) {
      EXPECT_NEAR(r.Wavelength(1, 1), 58000400, 3);
      EXPECT_NEAR(r.Wavelength(300, 3), 60120000, 3);
    } else {
      EXPECT_EQ(r.Wavelength(1, 1), 10000);
      EXPECT_EQ(r.Wavelength(300, 3), 3000000);
    }
  }
  EXPECT_EQ(read_file(dir / "s.200"), before);
  EXPECT_FALSE(fs::exists(dir / "s.200.old"));
}

// telk20t's header reading skips TELK-DATE-OBS, TELK-TIME-OBS, TELK-AUTOREPLOT-LIN and RESVEL; its other values
// (OBJECT, TELK-HELIOCORRECTION) are read as telk-fits reads them.
TEST(Load200, HeaderWithoutTheNewerKeywords) {
  telk::testing::ScratchDir dir;
  std::tm now{};
  now.tm_year = 126;
  now.tm_mday = 3;
  std::string header = Spectrum200Header(4, 2, "HD 7", false, now);
  for (const auto& [key, value, text] : {std::tuple{"TELK-DATE-OBS", "2024-03-15", true},
                                         std::tuple{"TELK-TIME-OBS", "22:10:05", true},
                                         std::tuple{"TELK-AUTOREPLOT-LIN", "TRUE", false},
                                         std::tuple{"RESVEL", "-7.5", false},
                                         std::tuple{"TELK-HELIOCORRECTION", "12.25", false}})
    ASSERT_TRUE(fits::write_keyword_in_header(header, key, value, text).ok()) << key;
  ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "h.200"), dir / "h.200", header, std::vector<int32_t>(8, 5)).ok());
  SpectrumSlots slots;
  int16_t slot = slots.append_slot();
  SpectrumLoadContext context;
  ASSERT_TRUE(Load200Spectrum(slots, slot, dir / "h.200", {}, context));
  const SpectrumRecord& r = slots.record(slot);
  EXPECT_EQ(r.DateObs, 0);
  EXPECT_EQ(r.TimeObs, "");
  EXPECT_EQ(r.AutoReplotLin, 0);
  EXPECT_EQ(r.ResVel, -1.0);
  EXPECT_EQ(r.HelioCorrection, 12.25);
  EXPECT_EQ(r.ObjectName.substr(0, 4), "HD 7");
  // The same header read by the summary reader telk-fits uses holds them all.
  fits::FitsHeaderInfo info;
  fits::getFitsHeaderInfo(info, dir / "h.200");
  EXPECT_NE(info.date_obs, 0);
  EXPECT_EQ(info.resvel, -7.5);
  EXPECT_EQ(info.autoreplot_lin, -1);
}

// Restoring an order of a .200 spectrum reads its stored integers and its FDS wavelengths back; writing it
// through the FITS order writer is refused and leaves the file alone.
TEST(Load200, RestoreRereadsOneOrder) {
  telk::testing::ScratchDir dir;
  std::vector<AsciiOrderFile> orders(3);
  for (size_t k = 0; k < 3; ++k) {
    orders[k].path = "o" + std::to_string(k);
    for (int j = 1; j <= 40; ++j) {
      orders[k].x.push_back(6000 - 100.0 * static_cast<double>(k) + 0.04 * j);
      orders[k].y.push_back(j * 10 + static_cast<double>(k));
    }
  }
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(dir / "s.200"), orders, "HD 5", BinaryOutputFor(dir / "s.200")).ok());
  const std::string before = read_file(dir / "s.200");
  SpectrumSlots slots;
  int16_t slot = slots.append_slot();
  platform::ScriptedDialogs dialogs;
  SpectrumLoadContext context;
  context.show = [&](std::string_view t) { dialogs.message(std::string(t)); };
  ASSERT_TRUE(Load200Spectrum(slots, slot, dir / "s.200", dir / "s.fds", context));
  SpectrumRecord& r = slots.record(slot);
  const SpectrumRecord loaded = r;
  for (int j = 1; j <= 40; ++j) {
    r.Flux(static_cast<size_t>(j), 2) = 1.0f;
    r.Flux(static_cast<size_t>(j), 3) = 1.0f;
    r.Wavelength(static_cast<size_t>(j), 2) = 7;
  }
  r.DividedFlags[2] = -1;
  ASSERT_TRUE(RestoreOrderFromDisk(slots, slot, 2, true, dialogs));
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  EXPECT_EQ(r.DividedFlags[2], 0);
  for (int j = 1; j <= 40; ++j) {
    EXPECT_EQ(r.Flux(static_cast<size_t>(j), 2), loaded.Flux(static_cast<size_t>(j), 2)) << j;
    EXPECT_EQ(r.Wavelength(static_cast<size_t>(j), 2), loaded.Wavelength(static_cast<size_t>(j), 2)) << j;
    EXPECT_EQ(r.Flux(static_cast<size_t>(j), 3), 1.0f) << j;  // only the order asked for
  }
  EXPECT_EQ(r.Flux(40, 2), 401.0f);  // row 2 is the 5900 A order, y = 10 j + 1
  EXPECT_FALSE(WriteSpectrumOrder(telk::PairRewrite(dir / "s.200"), dir / "s.200", slots, slot, 3, 40, context.show));
  EXPECT_EQ(read_file(dir / "s.200"), before);
}

// A .200 spectrum whose header stores a velocity shift: telk20t applies it with the progress window
// "Shift WaveScale..." (one step per order, then hidden). Without an FDS file (pixel numbers), with no stored
// shift, or through the FITS loader (telk-fits) that window stays unused.
TEST(Load200, StoredShiftIsAppliedUnderTheShiftWaveScaleProgress) {
  telk::testing::ScratchDir dir;
  std::tm now{};
  now.tm_year = 126;
  now.tm_mday = 3;
  std::vector<int32_t> fds;
  for (int o = 0; o < 3; ++o)
    for (int j = 1; j <= 4; ++j) fds.push_back(50000000 + 1000000 * o + 500 * j);
  for (const char* shift : {"15.0", "0.0"}) {
    std::string header = Spectrum200Header(4, 3, "HD 9", false, now);
    ASSERT_TRUE(fits::write_keyword_in_header(header, "TELK-RVSHIFT", shift, false).ok());
    ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "v.200"), dir / "v.200", header, std::vector<int32_t>(12, 7)).ok());
    ASSERT_TRUE(WriteFdsFile(telk::PairRewrite(dir / "v.fds"), dir / "v.fds", fds).ok());
    // The same spectrum as a FITS file of floats (BITPIX -32, big-endian).
    std::string fits_file = Spectrum200Header(4, 3, "HD 9", true, now);
    ASSERT_TRUE(fits::write_keyword_in_header(fits_file, "TELK-RVSHIFT", shift, false).ok());
    for (int i = 0; i < 12; ++i) fits_file += std::string("\x40\xE0\x00\x00", 4);  // 7.0f
    fits_file += std::string(2880 - 48, '\0');
    telk::testing::write_file(dir / "v.fits", fits_file);
    const bool shifted = std::string(shift) != "0.0";
    for (const int kind : {0, 1, 2}) {  // .200 with FDS, .200 without, FITS
      SCOPED_TRACE(std::string(shift) + " " + std::to_string(kind));
      SpectrumSlots slots;
      int16_t slot = slots.append_slot();
      platform::ScriptedProgress progress;
      SpectrumLoadContext context;
      context.show = [](std::string_view) {};
      context.progress = &progress;
      int yields = 0;
      context.yield = [&] { ++yields; };
      ASSERT_TRUE(kind == 2 ? LoadFitsSpectrum(slots, slot, dir / "v.fits", context)
                            : Load200Spectrum(slots, slot, dir / "v.200", kind == 0 ? dir / "v.fds" : fs::path(),
                                              context));
      const SpectrumRecord& r = slots.record(slot);
      if (kind == 0) {
        for (int o = 1; o <= 3; ++o)
          for (int j = 1; j <= 4; ++j) {
            const double w = fds[static_cast<size_t>(4 * (o - 1) + j - 1)];
            EXPECT_EQ(r.Wavelength(static_cast<size_t>(j), static_cast<size_t>(o)),
                      shifted ? static_cast<int32_t>(std::nearbyint(w * (1.0 - 15.0 / 299792.458))) : w)
                << o << " " << j;
          }
      }
      if (kind == 1) {
        EXPECT_EQ(r.Wavelength(4, 3), 40000);  // pixel numbers, never shifted
      }
      if (kind == 0 && shifted) {
        using Kind = platform::ScriptedProgress::Event::Kind;
        const auto& e = progress.events();
        ASSERT_EQ(e.size(), 5u);
        EXPECT_EQ(e[0].kind, Kind::Begin);
        EXPECT_EQ(e[0].text, "Shift WaveScale...");
        EXPECT_EQ(progress.percents(), (std::vector<int>{33, 66, 100}));
        EXPECT_EQ(e[4].kind, Kind::End);
        EXPECT_FALSE(progress.shown());
        EXPECT_EQ(yields, 3);
      } else {
        EXPECT_TRUE(progress.events().empty());
        // The FITS loader shifts as before, without the window.
        if (kind == 2) {
          EXPECT_EQ(yields, shifted ? 3 : 0);
        }
      }
    }
  }
}

TEST(Load200, RefusesWhatIsNotA200File) {
  telk::testing::ScratchDir dir;
  std::vector<AsciiOrderFile> orders(1);
  orders[0].path = "o";
  orders[0].x = {5000, 5001, 5002};
  orders[0].y = {1, 2, 3};
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(dir / "f.fits"), orders, "X", BinaryOutputFor(dir / "f.fits")).ok());
  SpectrumSlots slots;
  int16_t slot = slots.append_slot();
  std::vector<std::string> messages;
  SpectrumLoadContext context;
  context.show = [&](std::string_view t) { messages.emplace_back(t); };
  EXPECT_FALSE(Load200Spectrum(slots, slot, dir / "f.fits", {}, context));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], (dir / "f.fits").string() + ": BITPIX = -32 is not that of a .200 file (32); it was not loaded");
}

TEST(CheckFds, LengthMustBePixelsTimesFourTimesOrders) {
  telk::testing::ScratchDir dir;
  const struct {
    size_t bytes;
    bool ok;
  } rows[] = {{327680, true}, {327684, false}, {327676, false}, {0, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bytes);
    telk::testing::write_file(dir / "s.fds", std::string(r.bytes, '\1'));
    EXPECT_EQ(CheckFDS(PairRewrite(dir / "s.200", dir / "s.fds"), 2048, 40, dir / "s.fds"), r.ok);
    EXPECT_EQ(fs::exists(dir / "s.fds"), r.bytes != 0);  // an empty FDS file is deleted
  }
  EXPECT_FALSE(CheckFDS(PairRewrite(dir / "none.200", dir / "none.fds"), 2048, 40, dir / "none.fds"));
}

// Another process holds the folder: an empty FDS file is not deleted under a transaction that is not held.
TEST(CheckFds, AnEmptyFdsFileStaysUnderATransactionNotHeld) {
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "s.fds", "");
  {
    const telk::testing::PairHeldElsewhere elsewhere(dir / "s.200", dir / "s.fds");
    const PairRewrite held = elsewhere.taken_here();
    EXPECT_FALSE(held);
    EXPECT_FALSE(CheckFDS(held, 2048, 40, dir / "s.fds"));
  }
  EXPECT_TRUE(fs::exists(dir / "s.fds"));
}

TEST(ClassicCommandLine, FdsArgumentsAndTheFolder) {
  telk::testing::ScratchDir dir;
  const fs::path data = dir / "Data";
  fs::create_directories(data);
  telk::testing::write_file(data / "Star.FDS", "x");
  EXPECT_EQ(ResolveFdsArgument(" \"" + (data / "Star.FDS").string() + "\" ", "/elsewhere"), (data / "Star.FDS").string());
  EXPECT_EQ(ResolveFdsArgument("Star.FDS", data), (data / "Star.FDS").string());
  EXPECT_EQ(ResolveFdsArgument("star.fds", data), "");  // the path keeps its case: no such file
  EXPECT_EQ(ResolveFdsArgument("b.200", data), "");
  // One FDS file in the folder serves any .200 argument.
  EXPECT_EQ(PickSingleFdsInFolder("b.200", data), (data / "Star.FDS").string());
  telk::testing::write_file(data / "b.fds", "x");
  EXPECT_EQ(PickSingleFdsInFolder("b.200", data), (data / "b.fds").string());
  EXPECT_EQ(PickSingleFdsInFolder((data / "c.200").string(), "/elsewhere"), "");
}

}  // namespace
}  // namespace telk::specbench
