// The wavelength corrections window on a real spectrum file: the shift of the scale, the stored total and rows,
// the instrumental shift written into the wavelength keywords, "Init", and the refusals.
#include "specbench/velocity/wave_shifts_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/files/order_wavelengths.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/velocity/tests/card_lookup.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace tt = telk::testing;
using testing::card_of;
using testing::number_of;

constexpr int kShiftPixels = 200, kShiftOrders = 2;

// Two orders of 200 pixels, order o starting at 5000 + 100 (o - 1) A in steps of 0.05 A, with its multispec scale
// written into the file; the record loaded as a window loads it.
struct ShiftFixture {
  tt::ScratchDir dir;
  SpectrumSlots spectrum_slots;
  int16_t slot = -1;
  platform::ScriptedDialogs dialogs;
  double last_ccf = 0;
  std::vector<std::string> messages;

  ShiftFixture() {
    dialogs.on_unanswered([](const platform::DialogRecord& d) {
      if (d.buttons != platform::MessageButtons::OK) ADD_FAILURE() << "unanswered: " << d.text;
    });
    std::vector<std::string> cards = {tt::value_card("SIMPLE", "T"),
                                      tt::value_card("BITPIX", "-32"),
                                      tt::value_card("NAXIS", "2"),
                                      tt::value_card("NAXIS1", std::to_string(kShiftPixels)),
                                      tt::value_card("NAXIS2", std::to_string(kShiftOrders)),
                                      "OBJECT  = 'star'"};
    std::string bytes = tt::header(cards);
    for (int i = 0; i < kShiftPixels * kShiftOrders; ++i) tt::put_float(bytes, 1.0f);
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    tt::write_file(dir / "s.fits", bytes);
    load();
    SpectrumRecord& r = spectrum_slots.record(slot);
    for (int o = 1; o <= kShiftOrders; ++o)
      for (int p = 1; p <= kShiftPixels; ++p) r.Wavelength(p, o) = 50000000 + 1000000 * (o - 1) + 500 * (p - 1);
    EXPECT_TRUE(StoreWavelengthSolution(spectrum_slots, slot, {}, dialogs));
    load();
  }
  void load() {
    SpectrumLoadContext c;
    c.show = [this](std::string_view m) { messages.emplace_back(m); };
    if (slot < 0) spectrum_slots.append_slot();
    int16_t s = slot < 0 ? -1 : slot;
    ASSERT_TRUE(LoadFitsSpectrum(spectrum_slots, s, dir / "s.fits", c));
    slot = s;
  }
  SpectrumRecord& rec() { return spectrum_slots.record(slot); }
  WaveShiftsWindow window() {
    return WaveShiftsWindow(spectrum_slots, slot, dialogs, [this] { return last_ccf; });
  }
  std::string bytes() { return tt::read_file(dir / "s.fits"); }
};

// A wavelength of 0.0001 A units shifted by v km/s, rounded half to even (computed here independently).
int32_t shifted(int32_t w, double v) { return static_cast<int32_t>(std::nearbyint(w - v * w / kSpeedOfLightKms)); }

TEST(WaveShiftsWindow, OpensWithRowDefaultsAndShiftsTheScale) {
  ShiftFixture f;
  ASSERT_EQ(f.rec().Wavelength(1, 1), 50000000);
  WaveShiftsWindow w = f.window();
  w.load();
  EXPECT_EQ(w.rows()[0].value, "0");
  EXPECT_EQ(w.rows()[0].note, f.rec().RefRvShift);
  for (int k = 1; k < 5; ++k) {
    EXPECT_EQ(w.rows()[k].value, "0");
    EXPECT_EQ(w.rows()[k].note, "");
  }
  EXPECT_FALSE(w.instrumental_tip());
  EXPECT_EQ(w.total_label(), "0.00000 km/s");

  EXPECT_FALSE(w.apply());
  EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"ERROR: Shift value not set."});

  // 10 km/s at 5000 A: 0.1668 A bluewards.
  w.rows()[1] = {"10", "Ca II 3933"};
  w.set(2);
  const SpectrumRecord before = f.rec();
  ASSERT_TRUE(w.apply());
  EXPECT_EQ(f.rec().Wavelength(1, 1), 49998332);
  for (int o = 1; o <= kShiftOrders; ++o)
    for (int p = 1; p <= kShiftPixels; p += 37)
      EXPECT_EQ(f.rec().Wavelength(p, o), shifted(before.Wavelength(p, o), 10));
  EXPECT_EQ(f.rec().RvShiftInUse, 10);
  EXPECT_EQ(f.rec().StoredRvShift, 10);
  const std::string bytes = f.bytes();
  const auto card = [](const std::string& image) { return image + std::string(80 - image.size(), ' '); };
  EXPECT_EQ(card_of(bytes, "TELK-RVSHIFT"), card("TELK-RVSHIFT= 10"));
  EXPECT_EQ(card_of(bytes, "TELK-REFRVSHIFT"), card("TELK-REFRVSHIFT= 'Ca II 3933'"));
  EXPECT_EQ(card_of(bytes, "TELK-RVU2"), card("TELK-RVU2= 10"));
  EXPECT_EQ(card_of(bytes, "TELK-RVN2"), card("TELK-RVN2= 'Ca II 3933'"));
  EXPECT_EQ(card_of(bytes, "TELK-RVU5"), card("TELK-RVU5= 0"));
  EXPECT_EQ(card_of(bytes, "TELK-RVN5"), card("TELK-RVN5= ''"));
  EXPECT_EQ(card_of(bytes, "TELK-INS-SHIFT"), "");
}

TEST(WaveShiftsWindow, SuccessiveShiftsStoreTheTotalThatAReloadApplies) {
  ShiftFixture f;
  const SpectrumRecord loaded = f.rec();
  for (int i = 0; i < 2; ++i) {
    WaveShiftsWindow w = f.window();
    w.load();
    w.rows()[2] = {"5", "twice"};
    w.set(3);
    if (i == 1) f.dialogs.answer(platform::Answer::Yes);  // "already shifted": continue
    ASSERT_TRUE(w.apply());
  }
  EXPECT_EQ(f.dialogs.records().back().text, "WARNING: Wavelength scale is already shifted. Continue anyway?");
  EXPECT_EQ(f.dialogs.records().back().default_button, 2);
  EXPECT_EQ(f.rec().StoredRvShift, 10);
  EXPECT_EQ(number_of(f.bytes(), "TELK-RVSHIFT"), 10);
  const SpectrumRecord in_memory = f.rec();
  for (int p = 1; p <= kShiftPixels; p += 19)
    EXPECT_EQ(in_memory.Wavelength(p, 1), shifted(shifted(loaded.Wavelength(p, 1), 5), 5));
  // A reload with AutoRVshift applies the stored total once: the same scale within one unit of rounding.
  f.load();
  EXPECT_EQ(f.rec().StoredRvShift, 10);
  for (int p = 1; p <= kShiftPixels; p += 19) EXPECT_NEAR(f.rec().Wavelength(p, 1), in_memory.Wavelength(p, 1), 1);

  // "No" at the warning changes nothing.
  WaveShiftsWindow w = f.window();
  w.load();
  EXPECT_EQ(w.rows()[2].value, "5");
  EXPECT_EQ(w.rows()[2].note, "twice");
  w.set(3);
  f.dialogs.answer(platform::Answer::No);
  EXPECT_FALSE(w.apply());
  EXPECT_EQ(f.rec().StoredRvShift, 10);
}

TEST(WaveShiftsWindow, ZeroRowsAndTypedTextsGiveNumberCards) {
  ShiftFixture f;
  const SpectrumRecord loaded = f.rec();
  WaveShiftsWindow w = f.window();
  w.load();
  w.rows()[0] = {"0", "no shift"};
  w.rows()[1] = {"12.5 km/s", "a"};
  w.rows()[2] = {"abc", "b"};
  w.rows()[3] = {" 7 ", "c"};
  w.rows()[4] = {"-1.5E1", "d"};
  w.set(1);
  ASSERT_TRUE(w.apply());
  EXPECT_EQ(f.rec().Wavelength(10, 2), loaded.Wavelength(10, 2));
  const std::string bytes = f.bytes();
  EXPECT_EQ(card_of(bytes, "TELK-RVSHIFT").substr(0, 16), "TELK-RVSHIFT= 0 ");
  EXPECT_EQ(card_of(bytes, "TELK-RVU2").substr(0, 16), "TELK-RVU2= 12.5 ");
  EXPECT_EQ(card_of(bytes, "TELK-RVU3").substr(0, 13), "TELK-RVU3= 0 ");
  EXPECT_EQ(card_of(bytes, "TELK-RVU4").substr(0, 13), "TELK-RVU4= 7 ");
  EXPECT_EQ(card_of(bytes, "TELK-RVU5").substr(0, 18), "TELK-RVU5= -1.5E1 ");
  EXPECT_EQ(w.rows()[2].value, "abc");  // the box keeps its text
}

TEST(WaveShiftsWindow, InstrumentalShiftRewritesTheScaleAndInitRestores) {
  ShiftFixture f;
  const SpectrumRecord loaded = f.rec();
  f.last_ccf = 3.5;
  {
    WaveShiftsWindow w = f.window();
    w.load();
    w.put_ccf();
    EXPECT_EQ(w.chosen(), 1);
    EXPECT_EQ(w.current_label(), "3.50000 km/s: (Instrumental Shift)");
    f.dialogs.answer(platform::Answer::Yes);
    ASSERT_TRUE(w.apply());
    EXPECT_EQ(f.dialogs.records().back().text, "Write the instrumental shift to the FITS header?");
    EXPECT_EQ(w.rows()[0].value, "0");
    EXPECT_EQ(w.rows()[0].note, "");
  }
  const std::string bytes = f.bytes();
  EXPECT_EQ(number_of(bytes, "TELK-INS-SHIFT"), 3.5);
  EXPECT_EQ(number_of(bytes, "TELK-RVSHIFT"), 0);
  EXPECT_EQ(f.rec().StoredRvShift, 0);
  EXPECT_EQ(f.rec().RvShiftInUse, 0);
  // The file's keywords now give the shifted scale (to the writer's 0.001 A).
  f.load();
  for (int p = 1; p <= kShiftPixels; p += 23)
    EXPECT_NEAR(f.rec().Wavelength(p, 2), shifted(loaded.Wavelength(p, 2), 3.5), 10);
  {
    WaveShiftsWindow w = f.window();
    w.load();
    ASSERT_TRUE(w.instrumental_tip());
    EXPECT_EQ(*w.instrumental_tip(), "Wavelength scale was permanently modified. TELK-INS-SHIFT=3.50000 km/s");
    // "put" takes the last readout, or the CCF velocity when the readout is 0.
    f.rec().RvInstrumental = -2.25;
    f.rec().RvWavelength = 5012.5;
    w.put(0);
    EXPECT_EQ(w.rows()[1].value, "-2.25000");
    EXPECT_EQ(w.rows()[1].note, "5012.5");
    EXPECT_EQ(w.chosen(), 2);
    f.rec().RvInstrumental = 0;
    w.put(3);
    EXPECT_EQ(w.rows()[4].value, "3.50000");
    w.set(2);
    const SpectrumRecord before = f.rec();
    ASSERT_TRUE(w.apply());
    EXPECT_NE(f.rec().Wavelength(5, 1), before.Wavelength(5, 1));
  }
  // "Init" reloads the file's scale and clears the shifts in memory, writing nothing.
  const std::string stored = f.bytes();
  WaveShiftsWindow w = f.window();
  w.load();
  const SpectrumRecord shifted_record = f.rec();
  w.init();
  EXPECT_EQ(f.rec().StoredRvShift, 0);
  EXPECT_EQ(f.rec().RvShiftInUse, 0);
  EXPECT_EQ(w.current_label(), "0.00000 km/s: ( )");
  EXPECT_EQ(w.total_label(), "0");
  for (int p = 1; p <= kShiftPixels; p += 23)
    EXPECT_NEAR(f.rec().Wavelength(p, 1), shifted(loaded.Wavelength(p, 1), 3.5), 10);
  EXPECT_NE(f.rec().Wavelength(5, 1), shifted_record.Wavelength(5, 1));
  EXPECT_EQ(f.bytes(), stored);
}

// The wavelengths [0.0001 A] of every pixel, order 1 first, of a spectrum file loaded as a window loads it (its
// stored TELK-RVSHIFT applied); empty when it does not load.
std::vector<int32_t> LoadedScale(const std::filesystem::path& path) {
  SpectrumSlots spectrum_slots;
  int16_t slot = spectrum_slots.append_slot();
  if (!LoadFitsSpectrum(spectrum_slots, slot, path, {})) return {};
  const SpectrumRecord& r = spectrum_slots.record(slot);
  std::vector<int32_t> scale;
  for (int o = 1; o <= r.OrderCount; ++o)
    for (int p = 1; p <= r.PixelCount; ++p) scale.push_back(r.Wavelength(p, o));
  return scale;
}

// What a load of `path` gives: "old", "new" (each pixel within the writer's 0.001 A of `new_scale`: the values are
// stored as the window shifted them, with its own rounding), or the largest distance from the new scale.
std::string LoadsAs(const std::filesystem::path& path, const std::vector<int32_t>& old_scale,
                    const std::vector<int32_t>& new_scale) {
  const std::vector<int32_t> scale = LoadedScale(path);
  if (scale == old_scale) return "old";
  if (scale.size() != new_scale.size()) return "<" + std::to_string(scale.size()) + " pixels>";
  int32_t worst = 0;
  for (std::size_t k = 0; k < scale.size(); ++k) worst = std::max(worst, std::abs(scale[k] - new_scale[k]));
  return worst <= 10 ? std::string("new") : std::to_string(worst) + " x 0.0001 A off the new scale";
}

// "Write the instrumental shift to the FITS header" killed at each of its file-changing system calls in turn, on a
// file that stores a shift of 5 km/s in TELK-RVSHIFT: the file loads as the window showed it before (the old
// scale, 5 km/s applied by the load) or as the new one (a scale that holds both shifts, TELK-RVSHIFT 0), never the
// new scale under the old TELK-RVSHIFT, which loads 5 km/s (0.083 A) further. Both ways of storing the scale: the
// fitted polynomials in the header, and the raw wavelengths that no polynomial follows in an FDS file named by
// TELK-FDS-FILE ("Use TELK-FDS-FILE keyword"; the FDS file is written first, as a file of its own).
TEST(WaveShiftsWindow, InstrumentalShiftKilledLoadsTheOldOrTheNewScale) {
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "FDS file" : "polynomials");
    ShiftFixture f;
    {
      WaveShiftsWindow w = f.window();
      w.load();
      w.rows()[1] = {"5", "stored"};
      w.set(2);
      ASSERT_TRUE(w.apply());
    }
    f.load();
    ASSERT_EQ(f.rec().StoredRvShift, 5);
    const std::string original = f.bytes();
    const std::vector<int32_t> old_scale = LoadedScale(f.dir / "s.fits");
    ASSERT_EQ(old_scale.size(), static_cast<std::size_t>(kShiftPixels * kShiftOrders));
    // A scale in memory that no polynomial follows to 0.001 A: every other pixel 0.03 A redder.
    if (raw)
      for (int o = 1; o <= kShiftOrders; ++o)
        for (int p = 1; p <= kShiftPixels; p += 2) f.rec().Wavelength(p, o) += 300;
    std::vector<int32_t> new_scale;
    for (int o = 1; o <= kShiftOrders; ++o)
      for (int p = 1; p <= kShiftPixels; ++p) new_scale.push_back(shifted(f.rec().Wavelength(p, o), 3.5));
    // What a load gives, against the twice shifted scale.
    const auto loads_as = [&] { return LoadsAs(f.dir / "s.fits", old_scale, new_scale); };
    f.last_ccf = 3.5;
    const std::vector<std::string> seen = tt::kill_trials(
        [&] {
          tt::write_file(f.dir / "s.fits", original);
          for (const char* other : {"s.fits.log", "s.fds"}) std::filesystem::remove(f.dir / other);
          f.dialogs.clear();
          f.dialogs.answer(platform::Answer::Yes);  // "already shifted": continue
          f.dialogs.answer(platform::Answer::Yes);  // write the instrumental shift
          if (raw) f.dialogs.answer_choice(3);      // "Use TELK-FDS-FILE keyword"
        },
        [&] {
          WaveShiftsWindow w = f.window();
          w.load();
          w.put_ccf();
          (void)w.apply();
        },
        loads_as);
    TELK_REQUIRE(!seen.empty(), telk::testing::kNoProcessTracing);
    // The run that finished wrote the new scale with the instrumental shift kept and nothing left to apply.
    ASSERT_EQ(seen.back(), "new");
    const std::string bytes = f.bytes();
    EXPECT_EQ(card_of(bytes, "TELK-FDS-FILE").substr(0, 25), raw ? "TELK-FDS-FILE= 's.fds'   " : "");
    EXPECT_EQ(number_of(bytes, "TELK-INS-SHIFT"), 3.5);
    EXPECT_EQ(number_of(bytes, "TELK-RVSHIFT"), 0);
    EXPECT_EQ(card_of(bytes, "TELK-RVU1").substr(0, 13), "TELK-RVU1= 0 ");
    EXPECT_EQ(card_of(bytes, "TELK-RVU2").substr(0, 13), "TELK-RVU2= 5 ");
    EXPECT_GE(seen.size(), 4u);
    int old_files = 0;
    for (std::size_t k = 0; k < seen.size(); ++k) {
      SCOPED_TRACE(k + 1);
      EXPECT_TRUE(seen[k] == "old" || seen[k] == "new") << seen[k];
      old_files += seen[k] == "old" ? 1 : 0;
    }
    EXPECT_GT(old_files, 0);  // kills before the file was replaced were hit
    RecordProperty(raw ? "fds_kill_points" : "polynomial_kill_points", static_cast<int>(seen.size()));
  }
}

// The same kill trials on a file whose wavelengths already stand in the FDS file it names (TELK-FDS-FILE) and that
// stores a shift of 5 km/s: the new raw values go into that same FDS file. A kill after the FDS file was replaced
// and before the header must not leave the old header (its 5 km/s applied again by the load) over the new values,
// nor the new header over the old values: the load gives the old scale or the new one at every step.
TEST(WaveShiftsWindow, InstrumentalShiftIntoTheNamedFdsFileKilledLoadsTheOldOrTheNewScale) {
  ShiftFixture f;
  // A scale that no polynomial follows to 0.001 A (every other pixel 0.03 A redder), stored raw: the file names
  // s.fds; then a stored shift of 5 km/s.
  for (int o = 1; o <= kShiftOrders; ++o)
    for (int p = 1; p <= kShiftPixels; p += 2) f.rec().Wavelength(p, o) += 300;
  {
    f.dialogs.answer(platform::Answer::Yes);  // write the instrumental shift
    f.dialogs.answer_choice(3);               // "Use TELK-FDS-FILE keyword"
    f.last_ccf = 0.5;
    WaveShiftsWindow w = f.window();
    w.load();
    w.put_ccf();
    ASSERT_TRUE(w.apply()) << f.dialogs.transcript();
  }
  f.load();
  {
    WaveShiftsWindow w = f.window();
    w.load();
    w.rows()[1] = {"5", "stored"};
    w.set(2);
    ASSERT_TRUE(w.apply()) << f.dialogs.transcript();
  }
  f.load();
  ASSERT_EQ(f.rec().FdsPath, (f.dir / "s.fds").string());
  ASSERT_EQ(f.rec().StoredRvShift, 5);
  const std::string original = f.bytes(), original_fds = tt::read_file(f.dir / "s.fds");
  const std::vector<int32_t> old_scale = LoadedScale(f.dir / "s.fits");
  ASSERT_EQ(old_scale.size(), static_cast<std::size_t>(kShiftPixels * kShiftOrders));
  std::vector<int32_t> new_scale;
  for (int o = 1; o <= kShiftOrders; ++o)
    for (int p = 1; p <= kShiftPixels; ++p) new_scale.push_back(shifted(f.rec().Wavelength(p, o), 3.5));
  const auto loads_as = [&] { return LoadsAs(f.dir / "s.fits", old_scale, new_scale); };
  f.last_ccf = 3.5;
  const std::vector<std::string> seen = tt::kill_trials(
      [&] {
        tt::write_file(f.dir / "s.fits", original);
        tt::write_file(f.dir / "s.fds", original_fds);
        for (const char* other : {"s.fits.log", ".s.fits.telk-pair", ".s.fds.telk-pair"})
          std::filesystem::remove(f.dir / other);
        f.dialogs.clear();
        f.dialogs.answer(platform::Answer::Yes);  // "already shifted": continue
        f.dialogs.answer(platform::Answer::Yes);  // write the instrumental shift
        f.dialogs.answer_choice(3);               // "Use TELK-FDS-FILE keyword"
      },
      [&] {
        WaveShiftsWindow w = f.window();
        w.load();
        w.put_ccf();
        (void)w.apply();
      },
      loads_as);
  TELK_REQUIRE(!seen.empty(), telk::testing::kNoProcessTracing);
  ASSERT_EQ(seen.back(), "new");
  EXPECT_EQ(number_of(f.bytes(), "TELK-RVSHIFT"), 0);
  EXPECT_EQ(card_of(f.bytes(), "TELK-FDS-FILE").substr(0, 25), "TELK-FDS-FILE= 's.fds'   ");
  EXPECT_GE(seen.size(), 6u);
  int old_files = 0;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_TRUE(seen[k] == "old" || seen[k] == "new") << seen[k];
    old_files += seen[k] == "old" ? 1 : 0;
  }
  EXPECT_GT(old_files, 0);  // kills before the pair was replaced were hit
  for (const char* leftover : {".s.fits.telk-pair", ".s.fds.telk-pair"})
    EXPECT_FALSE(std::filesystem::exists(f.dir / leftover)) << leftover;
  RecordProperty("kill_points", static_cast<int>(seen.size()));
}

}  // namespace
}  // namespace telk::specbench
