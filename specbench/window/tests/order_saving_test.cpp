// Saving and restoring a spectrum window's orders: the text formats written out by hand, the FITS copy byte by
// byte (planes 2.. of a multi-plane file included) and through astropy, fitsverify and IRAF's listpixels, the
// wavelength-keyword question with its shift resets, the refusals, and the NaN repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "common/fits_header.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/main_window.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/order_saving.hpp"
#include "specbench/window/spectrum_mouse.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/in_place_rewrite.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/iraf_listings.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using platform::Answer;
using platform::DialogKind;
using telk::testing::read_file;

// A spectrum table with one record and the saving context of its window.
struct SavingWindow {
  SpectrumSlots table;
  int16_t slot = 0;
  platform::ScriptedDialogs dialogs;
  ProgramState state;
  SpectrumSettings settings;
  std::vector<std::filesystem::path> opened;
  int repaints = 0;
  std::string panel_at_repaint;  // the status panel of the saved state as the last repaint drew it

  explicit SavingWindow(const std::filesystem::path& log) { state.LogPath = log; }
  SpectrumRecord& record() { return table.record(slot); }
  OrderSavingContext context() {
    OrderSavingContext c;
    c.records = &table;
    c.slot = slot;
    c.dialogs = &dialogs;
    c.state = &state;
    c.settings = &settings;
    c.file_name = record().FilePath.substr(record().FilePath.rfind('/') + 1);
    c.open_spectrum = [this](const std::filesystem::path& p) { opened.push_back(p); };
    c.repaint = [this] {
      ++repaints;
      panel_at_repaint = SavedStateText(record());
    };
    return c;
  }
  // The record of a spectrum in memory (no file behind it).
  void take(SpectrumRecord r) {
    slot = table.append_slot();
    table.record(slot) = std::move(r);
  }
  // The record loaded from a file as a window loads it.
  bool load(const std::filesystem::path& path) {
    slot = table.append_slot();
    int16_t s = slot;
    SpectrumLoadContext lc;
    lc.show = [this](std::string_view t) { dialogs.message(std::string(t)); };
    if (!LoadFitsSpectrum(table, s, path, lc)) return false;
    record().CurrentOrder = 1;
    record().ViewFirstPixel = 1;
    record().ViewLastPixel = record().PixelCount;
    return true;
  }
};

std::vector<std::string> Texts(const platform::ScriptedDialogs& d) { return d.texts(); }

// Three pixels of 0.05 A from 5000 A, divided by the continuum.
SpectrumRecord ThreePixels(const std::string& path) {
  SpectrumRecord r = fixtures::OneOrder({1.0, 0.5, 0.75}, 5000.0, 0.05);
  r.FilePath = path;
  r.ObjectName = "HD 1 2    ";
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = 3;
  r.DividedFlags[1] = -1;
  r.SignalToNoise = 50.0f;
  r.SavedFlags.assign(2, -1);
  return r;
}

TEST(OrderSaving, TextFormatsOfThreePixels) {
  telk::testing::ScratchDir dir;
  SavingWindow w(dir / "telk-fits.log");
  w.take(ThreePixels((dir / "star.fits").string()));
  const std::string vapid = "500.00000 1.0000 1 2.0000E-002\r\n"
                            "500.00500 0.5000 1 1.0000E-002\r\n"
                            "500.01000 0.7500 1 1.5000E-002\r\n";
  ASSERT_TRUE(SaveOrdersAsPath(w.context(), (dir / "star.inpv").string()));
  EXPECT_EQ(read_file(dir / "star.inpv"), vapid);
  // TELFIT: the same lines with LF ends; the CR LF copy beside it is gone.
  ASSERT_TRUE(SaveOrdersAsPath(w.context(), "  " + (dir / "star.TFIT").string() + " "));
  EXPECT_EQ(read_file(dir / "star.TFIT"), "500.00000 1.0000 1 2.0000E-002\n"
                                          "500.00500 0.5000 1 1.0000E-002\n"
                                          "500.01000 0.7500 1 1.5000E-002\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "star.TFIT.dos"));
  // ".fit" is not ".fits": an ASCII table, the blanks of the object name written as "_" in the title only.
  ASSERT_TRUE(SaveOrdersAsPath(w.context(), (dir / "star.fit").string()));
  EXPECT_EQ(read_file(dir / "star.fit"), "WIWI HD_1_2_____1(5000.0000:5000.1000)\r\n"
                                         "5000.0000\t1.0000\r\n5000.0500\t0.5000\r\n5000.1000\t0.7500\r\n");
  EXPECT_EQ(w.record().ObjectName, "HD 1 2    ");
  EXPECT_TRUE(Texts(w.dialogs).empty());
  // Every file written is logged.
  const std::string log = read_file(dir / "telk-fits.log");
  for (const char* name : {"star.inpv", "star.TFIT", "star.fit"})
    EXPECT_NE(log.find("\"" + (dir / name).string() + "\",\"WRITE\","), std::string::npos) << name << "\n" << log;
}

TEST(OrderSaving, FitInputsNeedANormalisedOrderAndTakeSignalToNoise100) {
  telk::testing::ScratchDir dir;
  SavingWindow w(dir / "telk-fits.log");
  SpectrumRecord r = ThreePixels((dir / "star.fits").string());
  r.SignalToNoise = 0.0f;
  w.take(r);
  ASSERT_TRUE(SaveOrdersAsPath(w.context(), (dir / "a.inpv").string()));
  EXPECT_EQ(Texts(w.dialogs), std::vector<std::string>{"S/N set to 100"});
  EXPECT_EQ(read_file(dir / "a.inpv").substr(0, 32), "500.00000 1.0000 1 1.0000E-002\r\n");
  w.dialogs.clear();
  w.record().DividedFlags[1] = 0;
  EXPECT_FALSE(SaveOrdersAsPath(w.context(), (dir / "b.tfit").string()));
  EXPECT_EQ(Texts(w.dialogs), std::vector<std::string>{"ERROR: Spectrum is not normalised "});
  EXPECT_FALSE(std::filesystem::exists(dir / "b.tfit"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b.tfit.dos"));
}

TEST(OrderSaving, SaveAsDialogProposesTheNameWithoutExtension) {
  telk::testing::ScratchDir dir;
  SavingWindow w(dir / "telk-fits.log");
  w.take(ThreePixels((dir / "star.v2.fits").string()));
  w.settings.Default100Dir = dir.path().string() + "/";
  w.dialogs.answer_cancel();
  EXPECT_FALSE(SaveOrdersAs(w.context()));
  ASSERT_EQ(w.dialogs.records().size(), 1u);
  const platform::DialogRecord& d = w.dialogs.records()[0];
  EXPECT_EQ(d.kind, DialogKind::SaveFile);
  EXPECT_EQ(d.caption, "Enter file name to save");
  EXPECT_EQ(d.default_text, "star.v2");
  EXPECT_EQ(d.folder, dir.path().string() + "/");
  EXPECT_EQ(d.filter,
            " FITS files (*.fits)|*.fits| ASCII file (current window only)(*.tab)|*.tab| TELFIT ready for fit "
            "(current window only)(*.tfit)|*.tfit |VAPID ready for fit (current window only)(*.inpv)|*.inpv");
}

struct SameFileCase {
  const char* name;
  const char* target;
  bool same;
};

TEST(OrderSaving, OwnFileIsDecidedByIdentity) {
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "A.fits", "a");
  telk::testing::write_file(dir / "a.fits", "b");
  std::filesystem::create_hard_link(dir / "A.fits", dir / "hard.fits");
  std::filesystem::create_symlink(dir / "A.fits", dir / "soft.fits");
  std::filesystem::create_directory(dir / "sub");
  const std::vector<SameFileCase> cases = {
      {"itself", "A.fits", true},          {"other case", "a.fits", false}, {"hard link", "hard.fits", true},
      {"symbolic link", "soft.fits", true}, {"via a folder", "sub/../A.fits", true},
      {"missing", "new.fits", false},
  };
  for (const SameFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSameFile(dir / c.target, dir / "A.fits"), c.same);
  }
}

// Big-endian float bytes of values.
std::string BigEndianFloatBytes(const std::vector<float>& v) {
  std::string out;
  for (float x : v) append_be_float(out, x);
  return out;
}

TEST(OrderSaving, FitsCopyOfAThreePlaneSpectrumKeepsPlanesTwoAndThree) {
  telk::testing::ScratchDir dir;
  // 4 pixels x 2 orders x 3 planes; plane k holds 100 k + the index.
  std::vector<float> values;
  for (int k = 1; k <= 3; ++k)
    for (int i = 0; i < 8; ++i) values.push_back(static_cast<float>(100 * k + i) + 0.25f);
  const std::string cards = fixtures::Card("OBJECT", "'CUBE'");
  fixtures::WriteFitsBytes(dir / "cube.fits", -32, {4, 2, 3}, cards, BigEndianFloatBytes(values));
  SavingWindow w(dir / "telk-fits.log");
  ASSERT_TRUE(w.load(dir / "cube.fits")) << w.dialogs.transcript();
  ASSERT_EQ(w.record().Naxis3, 3);
  w.record().Flux(1, 2) = -7.5f;  // order 2, pixel 1 changed in memory
  w.dialogs.answer(Answer::No);   // no new wavelength keywords
  ASSERT_TRUE(SaveOrdersAsPath(w.context(), (dir / "copy.fits").string())) << w.dialogs.transcript();
  const std::string original = read_file(dir / "cube.fits");
  const std::string copy = read_file(dir / "copy.fits");
  ASSERT_EQ(copy.size(), original.size());
  EXPECT_EQ(copy.size() % 2880, 0u);
  EXPECT_EQ(copy.substr(0, 2880), original.substr(0, 2880));
  std::vector<float> plane1(values.begin(), values.begin() + 8);
  plane1[4] = -7.5f;
  EXPECT_EQ(copy.substr(2880, 32), BigEndianFloatBytes(plane1));
  EXPECT_EQ(copy.substr(2880 + 32, 64), original.substr(2880 + 32, 64));
  EXPECT_EQ(copy.substr(2880 + 96), std::string(2880 - 96, '\0'));
  // No: the copy is not opened.
  EXPECT_TRUE(w.opened.empty());
  EXPECT_EQ(Texts(w.dialogs).back(),
            "Important! Update the WAT Table using current (modified) wavelength scale? All <Shifts> will be set to 0!");
}

TEST(OrderSaving, FitsCopyIsRefusedForOtherBitpixBeforeAnythingIsWritten) {
  telk::testing::ScratchDir dir;
  fixtures::WriteFloatFits(dir / "s.fits", 4, 1, {1, 2, 3, 4}, -32,
                           fixtures::Card("CTYPE1", "'PIXEL   '"));
  SavingWindow w(dir / "telk-fits.log");
  ASSERT_TRUE(w.load(dir / "s.fits"));
  w.record().Bitpix = 16;
  EXPECT_FALSE(SaveOrdersAsPath(w.context(), (dir / "t.fits").string()));
  EXPECT_EQ(Texts(w.dialogs), std::vector<std::string>{"Cannot write Bitpix=16 data"});
  EXPECT_FALSE(std::filesystem::exists(dir / "t.fits"));
}

std::string Keyword(const std::filesystem::path& path, const std::string& key, bool text) {
  std::string value = "<absent>";
  uint8_t status = 1;
  GetFitsKeyword(path, status, key, value, text ? 1 : 0);
  return value;
}

// Two orders of 40 pixels with a linear scale and a stored velocity shift of 5 km/s.
void WriteShiftedSpectrum(const std::filesystem::path& path) {
  std::vector<float> flux(80);
  for (int i = 0; i < 80; ++i) flux[static_cast<std::size_t>(i)] = 1000.0f + static_cast<float>(i);
  fixtures::WriteFloatFits(path, 40, 2, flux, -32,
                           fixtures::Card("CRVAL1", "5000.") + fixtures::Card("CDELT1", "0.05") +
                               fixtures::Card("CRPIX1", "1."));
  uint8_t status = 1;
  int32_t length = 2880;
  SetFitsKeyword(telk::PairRewrite(path), status, "TELK-RVSHIFT", "5", 0, path, length);
  SetFitsKeyword(telk::PairRewrite(path), status, "TELK-INS-SHIFT", "0.5", 0, path, length);
}

TEST(OrderSaving, CancelledWavelengthSolutionKeepsTheShifts) {
  telk::testing::ScratchDir dir;
  WriteShiftedSpectrum(dir / "s.fits");
  SavingWindow w(dir / "telk-fits.log");
  w.settings.AutoRVshift = true;
  ASSERT_TRUE(w.load(dir / "s.fits")) << w.dialogs.transcript();
  // Wavelengths no polynomial follows to 0.001 A: every fit up to degree 10 misses, the user cancels.
  for (int p = 1; p <= 40; p += 2) w.record().Wavelength(p, 1) += 300;
  w.dialogs.answer(Answer::Yes);
  w.dialogs.answer_choice(4);
  ASSERT_TRUE(SaveOrdersAsPath(w.context(), (dir / "copy.fits").string())) << w.dialogs.transcript();
  EXPECT_EQ(w.dialogs.unanswered_count(), 0u) << w.dialogs.transcript();
  EXPECT_EQ(Keyword(dir / "copy.fits", "TELK-RVSHIFT", false), "5");
  EXPECT_EQ(Keyword(dir / "copy.fits", "TELK-INS-SHIFT", false), "0.5");
  EXPECT_EQ(Keyword(dir / "copy.fits", "TELK-RVU1", false), "<absent>");
  ASSERT_EQ(w.opened.size(), 1u);
  EXPECT_EQ(w.opened[0], dir / "copy.fits");
}

TEST(OrderSaving, SaveAsOntoTheOwnFileWithYesResetsTheShifts) {
  telk::testing::ScratchDir dir;
  WriteShiftedSpectrum(dir / "s.fits");
  SavingWindow w(dir / "telk-fits.log");
  ASSERT_TRUE(w.load(dir / "s.fits"));
  w.record().RvShiftInUse = 5.0;
  w.record().StoredRvShift = 5.0;
  w.dialogs.answer(Answer::Yes);
  // The own file named by a second path.
  ASSERT_TRUE(SaveOrdersAsPath(w.context(), (dir / "." / "s.fits").string())) << w.dialogs.transcript();
  EXPECT_EQ(w.dialogs.unanswered_count(), 0u) << w.dialogs.transcript();
  EXPECT_EQ(w.record().RvShiftInUse, 0.0);
  EXPECT_EQ(w.record().StoredRvShift, 0.0);
  EXPECT_EQ(w.record().HeaderBytes, FitsHeaderLength(dir / "s.fits"));
  EXPECT_EQ(Keyword(dir / "s.fits", "TELK-RVSHIFT", false), "0");
  EXPECT_EQ(Keyword(dir / "s.fits", "TELK-INS-SHIFT", false), "0");
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(Keyword(dir / "s.fits", "TELK-RVU" + std::to_string(k), false), "0");
    EXPECT_EQ(Keyword(dir / "s.fits", "TELK-RVN" + std::to_string(k), true), "");
  }
  EXPECT_EQ(Keyword(dir / "s.fits", "TELK-REFRVSHIFT", true), "");
  EXPECT_TRUE(w.opened.empty());
}

// Save As to another name after another program rewrote the window's file (in place, at the same size and time):
// the copy takes the header the window loaded, never the other program's, under the window's flux; where the copy
// would take more than the header from the file (planes 2.. of a cube), or the window wrote its file back since the
// load and so keeps no header of the version it shows, it is refused, naming the file, and nothing is written.
TEST(OrderSaving, CopyAfterAnotherProgramRewroteTheFileTakesTheLoadedHeaderOrIsRefused) {
  enum class Kind { fits, classic_200, cube, fits_written_back };
  const struct {
    const char* name;
    Kind kind;
    const char* copy;
  } cases[] = {
      {"telk-fits, one plane", Kind::fits, "copy.fits"},
      {"telk20t, .200 file", Kind::classic_200, "copy.200"},
      {"telk-fits, three planes", Kind::cube, "copy.fits"},
      {"telk-fits, after Save As over itself", Kind::fits_written_back, "copy.fits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    telk::testing::ScratchDir dir;
    SavingWindow w(dir / "telk-fits.log");
    const bool classic = c.kind == Kind::classic_200;
    const std::filesystem::path own = dir / (classic ? "s.200" : "s.fits");
    if (classic) {
      std::string bytes = telk::testing::header(
          {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "32"),
           telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", "4"),
           telk::testing::value_card("NAXIS2", "1"), "OBJECT  = 'VEGA'", "TELK-FDS-FILE = 's.fds'"});
      std::string fds;
      for (int k = 0; k < 4; ++k) {
        append_le_int32(bytes, 100 + k);
        append_le_int32(fds, 50000000 + 500 * k);
      }
      telk::testing::write_file(own, bytes);
      telk::testing::write_file(dir / "s.fds", fds);
      w.settings.edition = Edition::Classic;
      w.slot = w.table.append_slot();
      int16_t slot = w.slot;
      ASSERT_TRUE(Load200Spectrum(w.table, slot, own, dir / "s.fds", {}));
      w.record().CurrentOrder = 1;
    } else {
      const int planes = c.kind == Kind::cube ? 3 : 1;
      std::vector<float> values;
      for (int i = 0; i < 4 * planes; ++i) values.push_back(static_cast<float>(100 + i));
      fixtures::WriteFitsBytes(own, -32, planes == 1 ? std::vector<int>{4, 1} : std::vector<int>{4, 1, planes},
                               fixtures::Card("OBJECT", "'VEGA'"), BigEndianFloatBytes(values));
      ASSERT_TRUE(w.load(own)) << w.dialogs.transcript();
    }
    w.record().Flux(2, 1) = 77.0f;
    if (c.kind == Kind::fits_written_back) {
      w.dialogs.answer(Answer::No);
      ASSERT_TRUE(SaveOrdersAsPath(w.context(), own.string())) << w.dialogs.transcript();
    }
    // The other program: the object renamed in the header, and in a cube a value of plane 2 changed as well.
    std::string changed = read_file(own);
    const std::size_t object = changed.find("'VEGA");
    ASSERT_NE(object, std::string::npos);
    changed.replace(object, 5, "'ALTR");
    if (c.kind == Kind::cube) changed[2880 + 16 + 3] ^= 1;
    telk::testing::rewrite_in_place_keeping_the_time(own, changed);
    if (HasFatalFailure()) return;
    w.dialogs.clear();
    if (!classic) w.dialogs.answer(Answer::No);
    const bool written = SaveOrdersAsPath(w.context(), (dir / c.copy).string());
    EXPECT_TRUE(read_file(own) == changed);
    if (c.kind == Kind::cube || c.kind == Kind::fits_written_back) {
      EXPECT_FALSE(written);
      const std::vector<std::string> said = Texts(w.dialogs);
      ASSERT_FALSE(said.empty());
      EXPECT_EQ(said.front().rfind(own.string() + " changed on disk since ", 0), 0u) << said.front();
      EXPECT_FALSE(std::filesystem::exists(dir / c.copy));
      continue;
    }
    ASSERT_TRUE(written) << w.dialogs.transcript();
    EXPECT_EQ(Keyword(dir / c.copy, "OBJECT", true), "VEGA");
    SavingWindow again(dir / "telk-fits.log");
    if (classic) {
      again.slot = again.table.append_slot();
      int16_t slot = again.slot;
      ASSERT_TRUE(Load200Spectrum(again.table, slot, dir / c.copy, dir / "copy.fds", {}));
    } else {
      ASSERT_TRUE(again.load(dir / c.copy)) << again.dialogs.transcript();
    }
    ASSERT_EQ(again.record().PixelCount, 4);
    for (std::size_t p = 1; p <= 4; ++p)
      EXPECT_EQ(again.record().Flux(p, 1), p == 2 ? 77.0f : static_cast<float>(99 + p)) << "pixel " << p;
  }
}

// Save As over the window's own file writes every order as shown: the changed orders read "saved" and End has
// nothing to warn of, whether the wavelength question is answered Yes or No; telk20t's own .200 file likewise.
// A copy under another name leaves the window's file, and so its changed order, as they were.
TEST(OrderSaving, SaveAsOverTheOwnFileLeavesNothingUnsaved) {
  for (const bool classic : {false, true})
    for (const Answer wavelengths : {Answer::No, Answer::Yes}) {
      if (classic && wavelengths == Answer::Yes) continue;  // telk20t asks no wavelength question
      SCOPED_TRACE(std::string(classic ? "telk20t" : "telk-fits") + (wavelengths == Answer::Yes ? ", Yes" : ", No"));
      telk::testing::ScratchDir dir;
      SavingWindow w(dir / "telk-fits.log");
      std::filesystem::path own = dir / "s.fits";
      if (classic) {
        own = dir / "s.200";
        std::string bytes = telk::testing::header(
            {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "32"),
             telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", "4"),
             telk::testing::value_card("NAXIS2", "2"), "OBJECT  = 'VEGA'", "TELK-FDS-FILE = 's.fds'"});
        std::string fds;
        for (int k = 0; k < 8; ++k) {
          append_le_int32(bytes, 100 + k);
          append_le_int32(fds, 50000000 + 500 * (k % 4) + 100000 * (k / 4));
        }
        telk::testing::write_file(own, bytes);
        telk::testing::write_file(dir / "s.fds", fds);
        w.settings.edition = Edition::Classic;
        w.slot = w.table.append_slot();
        int16_t slot = w.slot;
        ASSERT_TRUE(Load200Spectrum(w.table, slot, own, dir / "s.fds", {}));
        w.record().CurrentOrder = 2;
      } else {
        WriteShiftedSpectrum(own);
        ASSERT_TRUE(w.load(own)) << w.dialogs.transcript();
        w.record().CurrentOrder = w.record().OrderCount;
      }
      // A key's change of the shown order, as the keys mark it.
      const auto o = static_cast<std::size_t>(w.record().CurrentOrder);
      w.record().Flux(2, o) = 77.0f;
      w.record().SavedFlags[o] = 0;
      ASSERT_EQ(SavedStateText(w.record()), "not saved");
      // A copy elsewhere: the window's file is not changed, the order stays not saved.
      if (!classic) w.dialogs.answer(Answer::No);
      ASSERT_TRUE(SaveOrdersAsPath(w.context(), (dir / (classic ? "copy.200" : "copy.fits")).string()))
          << w.dialogs.transcript();
      EXPECT_EQ(SavedStateText(w.record()), "not saved");
      EXPECT_EQ(UnsavedSpectraText(w.table), own.string() + ": order " + std::to_string(o) + "\r\n");
      // Over the own file.
      if (!classic) w.dialogs.answer(wavelengths);
      ASSERT_TRUE(SaveOrdersAsPath(w.context(), own.string())) << w.dialogs.transcript();
      EXPECT_EQ(w.dialogs.unanswered_count(), 0u) << w.dialogs.transcript();
      EXPECT_EQ(SavedStateText(w.record()), "saved");
      EXPECT_EQ(UnsavedSpectraText(w.table), "");
      // The file holds what the window shows.
      SavingWindow again(dir / "telk-fits.log");
      if (classic) {
        again.slot = again.table.append_slot();
        int16_t slot = again.slot;
        ASSERT_TRUE(Load200Spectrum(again.table, slot, own, dir / "s.fds", {}));
      } else {
        ASSERT_TRUE(again.load(own)) << again.dialogs.transcript();
      }
      EXPECT_EQ(again.record().Flux(2, o), 77.0f);
    }
}

// telk20t's Save As: a .200 file of every order with its FDS file of the window's wavelengths (shifted by the
// stored velocity), the window file's header with BITPIX 32, no shift left, TELK-FDS-FILE naming the new FDS file
// and the HISTORY card; reloaded, it shows what the window showed. A name too long for the FDS card is refused.
TEST(OrderSaving, ClassicSaveAsWritesA200FileWithItsFdsFile) {
  telk::testing::ScratchDir dir;
  const int n = 5;
  std::string bytes = telk::testing::header(
      {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "32"),
       telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", std::to_string(n)),
       telk::testing::value_card("NAXIS2", "2"), "OBJECT  = 'VEGA'", "TELK-RVSHIFT = 30.0",
       "TELK-REFRVSHIFT = '0'", "TELK-FDS-FILE = 'star.fds'"});
  std::string fds;
  for (int o = 1; o <= 2; ++o)
    for (int k = 1; k <= n; ++k) {
      append_le_int32(bytes, 10000 * o + 100 * k - 7);
      append_le_int32(fds, 50000000 + 500 * (k - 1) + 100000 * (o - 1));
    }
  telk::testing::write_file(dir / "star.200", bytes);
  telk::testing::write_file(dir / "star.fds", fds);
  SavingWindow w(dir / "telk20t.log");
  w.settings.edition = Edition::Classic;
  w.slot = w.table.append_slot();
  int16_t s = w.slot;
  SpectrumLoadContext lc;
  lc.show = [&w](std::string_view t) { w.dialogs.message(std::string(t)); };
  ASSERT_TRUE(Load200Spectrum(w.table, s, dir / "star.200", dir / "star.fds", lc));
  // The stored 30 km/s shift moved every wavelength: w (1 - 30 / c), 5000 A by 0.5 A.
  EXPECT_NEAR(w.record().Wavelength(1, 1), 50000000 * (1.0 - 30.0 / 299792.458), 1.0);

  w.dialogs.answer_path(dir / "copy");
  ASSERT_TRUE(SaveOrdersAs(w.context()));
  std::string filter;
  for (const platform::DialogRecord& r : w.dialogs.records())
    if (r.caption == "Enter file name to save") filter = r.filter;
  EXPECT_EQ(filter, "200 files (*.200)|*.200|FITS files (*.fits)|*.fits");
  const std::string out = read_file(dir / "copy.200");
  ASSERT_EQ(out.size(), 2880u + 2 * n * 4);
  const std::vector<std::string> cards = telk::testing::cards_until_end(out);
  auto card_of = [&cards](const std::string& key) {
    for (const std::string& c : cards)
      if (c.rfind(key, 0) == 0) return c;
    return std::string();
  };
  EXPECT_EQ(card_of("BITPIX").substr(0, 30), telk::testing::value_card("BITPIX", "32"));
  EXPECT_EQ(card_of("OBJECT"), telk::testing::card("OBJECT  = 'VEGA'"));
  EXPECT_EQ(card_of("TELK-FDS-FILE").substr(0, 26), "TELK-FDS-FILE = 'copy.fds'");
  // The card holds as much of the path as fits.
  EXPECT_EQ(card_of("HISTORY").rfind("HISTORY = 'TELK20T: Modified copy of /", 0), 0u) << card_of("HISTORY");
  EXPECT_EQ(fits::parse_header(out).number("TELK-RVSHIFT"), std::optional<double>(0.0));
  for (int o = 1; o <= 2; ++o)
    for (int k = 1; k <= n; ++k) {
      const std::size_t at = 2880 + 4 * static_cast<std::size_t>((o - 1) * n + (k - 1));
      EXPECT_EQ(le_int32_at(out.data() + at), 10000 * o + 100 * k - 7) << o << " " << k;
    }
  const std::string out_fds = read_file(dir / "copy.fds");
  ASSERT_EQ(out_fds.size(), 2u * n * 4);
  for (int o = 1; o <= 2; ++o)
    for (int k = 1; k <= n; ++k)
      EXPECT_EQ(le_int32_at(out_fds.data() + 4 * ((o - 1) * n + (k - 1))), w.record().Wavelength(k, o));
  EXPECT_EQ(w.opened, std::vector<std::filesystem::path>{dir / "copy.200"});

  // Loaded again (its shift applied, which is now 0), the copy has the window's wavelengths, not shifted twice.
  SavingWindow again(dir / "telk20t.log");
  again.settings.edition = Edition::Classic;
  again.slot = again.table.append_slot();
  int16_t s2 = again.slot;
  ASSERT_TRUE(Load200Spectrum(again.table, s2, dir / "copy.200", dir / "copy.fds", lc));
  EXPECT_EQ(again.record().Wavelength(3, 2), w.record().Wavelength(3, 2));
  EXPECT_EQ(again.record().Flux(3, 2), w.record().Flux(3, 2));

  // A file name too long for the FDS card: nothing written.
  const std::string long_name(70, 'a');
  EXPECT_FALSE(SaveOrdersAsPath(w.context(), (dir / (long_name + ".200")).string()));
  EXPECT_EQ(w.dialogs.records().back().text, "ERROR: Too long path way. FDS file can't be saved");
  EXPECT_FALSE(std::filesystem::exists(dir / (long_name + ".200")));
  EXPECT_FALSE(std::filesystem::exists(dir / (long_name + ".fds")));

  // A flux beyond the 32-bit integers is no .200 value: refused, nothing written.
  w.record().Flux(2, 1) = 3e9f;
  EXPECT_FALSE(SaveOrdersAsPath(w.context(), (dir / "big.200").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "big.200"));
}

// What a window shows of a spectrum file loaded as a window loads it (stored shifts applied): every wavelength
// [0.0001 A] and flux, or "<none>". For a .200 file with its FDS file when `fds` is given.
std::string Loaded(const std::filesystem::path& path, const std::filesystem::path& fds = {}) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return "<none>";
  SpectrumSlots table;
  int16_t slot = table.append_slot();
  std::string messages;
  SpectrumLoadContext lc;
  lc.show = [&messages](std::string_view t) { messages += std::string(t) + "\n"; };
  const bool loaded =
      fds.empty() ? LoadFitsSpectrum(table, slot, path, lc) : Load200Spectrum(table, slot, path, fds, lc);
  if (!loaded) return "<not loaded> " + messages;
  const SpectrumRecord& r = table.record(slot);
  std::ostringstream out;
  for (std::size_t o = 1; o <= static_cast<std::size_t>(r.OrderCount); ++o)
    for (std::size_t p = 1; p <= static_cast<std::size_t>(r.PixelCount); ++p)
      out << r.Wavelength(p, o) << ' ' << r.Flux(p, o) << '\n';
  return out.str() + messages;
}

// The largest difference [0.0001 A] between the wavelengths of two Loaded texts of the same shape (fluxes equal),
// or -1 when they differ otherwise.
int64_t WavelengthDistance(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  int64_t worst = 0;
  for (int64_t wa = 0, wb = 0; ia >> wa;) {
    double fa = 0, fb = 0;
    if (!(ib >> wb) || !(ia >> fa) || !(ib >> fb) || fa != fb) return -1;
    worst = std::max<int64_t>(worst, std::llabs(wa - wb));
  }
  int64_t rest = 0;
  return (ib >> rest) ? -1 : worst;
}

// Save As FITS with "Update the WAT Table" killed at each of its file-changing system calls in turn, onto a new
// copy and onto the window's own file: the file loads as the window showed it (the old copy with its stored
// shifts, or the new scale that holds them with the shifts set to 0), never the new scale under the old shifts,
// which loads 5 km/s (0.08 A) off.
TEST(OrderSaving, SaveAsFitsWithNewScaleKilledLoadsAsTheWindowShowedIt) {
  telk::testing::ScratchDir dir;
  WriteShiftedSpectrum(dir / "s.fits");
  const std::string original = read_file(dir / "s.fits");
  const std::string shown = Loaded(dir / "s.fits");
  for (const char* name : {"copy.fits", "s.fits"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path target = dir / name;
    SavingWindow w(dir / "telk-fits.log");
    w.settings.SilentMode = true;
    ASSERT_TRUE(w.load(dir / "s.fits")) << w.dialogs.transcript();
    ASSERT_EQ(w.record().RvShiftInUse, 5.0);
    const std::vector<std::string> seen = telk::testing::kill_trials(
        [&] {
          telk::testing::write_file(dir / "s.fits", original);
          std::filesystem::remove(dir / "copy.fits");
          w.dialogs.clear();
          w.dialogs.answer(Answer::Yes);
        },
        [&] { (void)SaveOrdersAsPath(w.context(), target.string()); }, [&] { return Loaded(target); });
    TELK_REQUIRE(!seen.empty(), telk::testing::kNoProcessTracing);
    // The run that finished wrote the new scale with every shift set to 0.
    EXPECT_EQ(Keyword(target, "TELK-RVSHIFT", false), "0");
    EXPECT_NE(fits::read_header(target).find("WAT2_001"), 0);
    EXPECT_GE(seen.size(), 8u);
    int old_copies = 0;
    for (std::size_t k = 0; k < seen.size(); ++k) {
      SCOPED_TRACE(k + 1);
      if (seen[k] == "<none>") continue;
      // Old copy: exactly as shown; new copy: the fitted scale, to 0.001 A.
      const int64_t off = WavelengthDistance(seen[k], shown);
      EXPECT_TRUE(off >= 0 && off <= 10) << "wavelengths " << off << " x 0.0001 A off";
      old_copies += seen[k] == shown && k + 1 < seen.size() ? 1 : 0;
    }
    EXPECT_GT(old_copies, 0);  // kills after the copy was written and before its new scale were hit
  }
}

// Save As FITS with a new scale that no polynomial follows, kept as raw values ("Use TELK-FDS-FILE keyword"): the
// FDS file is written first, then TELK-FDS-FILE and the shift resets reach the copy in one replacement; the copy
// loads as the window showed it.
TEST(OrderSaving, SaveAsFitsWithTheScaleInAnFdsFileResetsTheShiftsWithTheKeyword) {
  telk::testing::ScratchDir dir;
  WriteShiftedSpectrum(dir / "s.fits");
  SavingWindow w(dir / "telk-fits.log");
  ASSERT_TRUE(w.load(dir / "s.fits")) << w.dialogs.transcript();
  for (int p = 1; p <= 40; p += 2) w.record().Wavelength(p, 1) += 300;
  const std::string shown = [&] {
    std::ostringstream out;
    for (std::size_t o = 1; o <= 2; ++o)
      for (std::size_t p = 1; p <= 40; ++p) out << w.record().Wavelength(p, o) << ' ' << w.record().Flux(p, o) << '\n';
    return out.str();
  }();
  w.dialogs.answer(Answer::Yes);
  w.dialogs.answer_choice(3);
  ASSERT_TRUE(SaveOrdersAsPath(w.context(), (dir / "copy.fits").string())) << w.dialogs.transcript();
  EXPECT_EQ(w.dialogs.unanswered_count(), 0u) << w.dialogs.transcript();
  EXPECT_EQ(Keyword(dir / "copy.fits", "TELK-FDS-FILE", true), "copy.fds");
  EXPECT_EQ(Keyword(dir / "copy.fits", "TELK-RVSHIFT", false), "0");
  EXPECT_EQ(Keyword(dir / "copy.fits", "TELK-INS-SHIFT", false), "0");
  EXPECT_EQ(Loaded(dir / "copy.fits"), shown);
}

// Save As FITS onto the window's own file, whose wavelengths already stand in the FDS file it names and which
// stores a shift of 5 km/s, with a new scale kept raw ("Use TELK-FDS-FILE keyword") in that same FDS file, killed at
// each file-changing system call in turn: the file loads as the window showed it at every step (the old header
// applies its 5 km/s to the old FDS file; the new one holds the shifted values with the shifts set to 0), never the
// new FDS file under the old header, which applies the 5 km/s a second time.
TEST(OrderSaving, SaveAsFitsIntoTheNamedFdsFileKilledLoadsAsTheWindowShowedIt) {
  telk::testing::ScratchDir dir;
  const std::filesystem::path own = dir / "s.fits";
  WriteShiftedSpectrum(own);
  {
    // The file's wavelengths stored raw in s.fds (no polynomial follows them), then a stored shift again.
    SavingWindow w(dir / "telk-fits.log");
    ASSERT_TRUE(w.load(own)) << w.dialogs.transcript();
    for (int p = 1; p <= 40; p += 2) w.record().Wavelength(p, 1) += 300;
    w.dialogs.answer(Answer::Yes);
    w.dialogs.answer_choice(3);
    ASSERT_TRUE(SaveOrdersAsPath(w.context(), own.string())) << w.dialogs.transcript();
    ASSERT_EQ(Keyword(own, "TELK-FDS-FILE", true), "s.fds");
    uint8_t status = 1;
    int32_t length = 0;
    SetFitsKeyword(telk::PairRewrite(own), status, "TELK-RVSHIFT", "5", 0, own, length);
    ASSERT_EQ(status, 1);
  }
  const std::string original = read_file(own), original_fds = read_file(dir / "s.fds");
  const std::string shown = Loaded(own);
  SavingWindow w(dir / "telk-fits.log");
  w.settings.SilentMode = true;
  ASSERT_TRUE(w.load(own)) << w.dialogs.transcript();
  ASSERT_EQ(w.record().FdsPath, (dir / "s.fds").string());
  ASSERT_EQ(w.record().RvShiftInUse, 5.0);
  const std::vector<std::string> seen = telk::testing::kill_trials(
      [&] {
        telk::testing::write_file(own, original);
        telk::testing::write_file(dir / "s.fds", original_fds);
        for (const char* other : {"s.fits.log", ".s.fits.telk-pair", ".s.fds.telk-pair"})
          std::filesystem::remove(dir / other);
        w.dialogs.clear();
        w.dialogs.answer(Answer::Yes);
        w.dialogs.answer_choice(3);
      },
      [&] { (void)SaveOrdersAsPath(w.context(), own.string()); }, [&] { return Loaded(own); });
  TELK_REQUIRE(!seen.empty(), telk::testing::kNoProcessTracing);
  // The run that finished stored the shifted values and set the shift to 0.
  EXPECT_EQ(Keyword(own, "TELK-RVSHIFT", false), "0");
  EXPECT_NE(read_file(dir / "s.fds"), original_fds);
  EXPECT_GE(seen.size(), 8u);
  for (std::size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(k + 1);
    const int64_t off = WavelengthDistance(seen[k], shown);
    EXPECT_EQ(off, 0) << "wavelengths " << off << " x 0.0001 A off";
  }
  for (const char* leftover : {".s.fits.telk-pair", ".s.fds.telk-pair"})
    EXPECT_FALSE(std::filesystem::exists(dir / leftover)) << leftover;
}

// telk20t's Save As onto the window's own .200 file, killed at each file-changing system call in turn: the pair
// loads as the old one (its 30 km/s shift applied to the old FDS file) or as the new one (the shifted wavelengths,
// no shift), never the new FDS file shifted again by the old header, nor the old .200 file without wavelengths.
TEST(OrderSaving, ClassicSaveAsOntoItsOwn200FileKilledLoadsTheOldOrTheNewPair) {
  telk::testing::ScratchDir dir;
  const int n = 5;
  std::string bytes = telk::testing::header(
      {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "32"),
       telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", std::to_string(n)),
       telk::testing::value_card("NAXIS2", "2"), "OBJECT  = 'VEGA'", "TELK-RVSHIFT = 30.0",
       "TELK-REFRVSHIFT = '0'", "TELK-FDS-FILE = 'star.fds'"});
  std::string fds;
  for (int o = 1; o <= 2; ++o)
    for (int k = 1; k <= n; ++k) {
      append_le_int32(bytes, 10000 * o + 100 * k - 7);
      append_le_int32(fds, 50000000 + 500 * (k - 1) + 100000 * (o - 1));
    }
  const auto restore = [&] {
    telk::testing::write_file(dir / "star.200", bytes);
    telk::testing::write_file(dir / "star.fds", fds);
  };
  restore();
  const std::string old_pair = Loaded(dir / "star.200", dir / "star.fds");
  SavingWindow w(dir / "telk20t.log");
  w.settings.edition = Edition::Classic;
  w.slot = w.table.append_slot();
  int16_t s = w.slot;
  ASSERT_TRUE(Load200Spectrum(w.table, s, dir / "star.200", dir / "star.fds", {}));
  w.record().Flux(2, 1) = 77.0f;  // a changed flux tells the new pair from the old one
  const std::vector<std::string> seen = telk::testing::kill_trials(
      restore, [&] { (void)SaveOrdersAsPath(w.context(), (dir / "star.200").string()); },
      [&] { return Loaded(dir / "star.200", dir / "star.fds"); });
  TELK_REQUIRE(!seen.empty(), telk::testing::kNoProcessTracing);
  const std::string new_pair = seen.back();
  ASSERT_NE(new_pair, old_pair);
  // The new pair shows the window's wavelengths with its new flux; the old one the old flux.
  EXPECT_EQ(WavelengthDistance(new_pair.substr(0, new_pair.find("\n")), old_pair.substr(0, old_pair.find("\n"))), 0);
  EXPECT_GE(seen.size(), 6u);
  for (std::size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_TRUE(seen[k] == old_pair || seen[k] == new_pair) << seen[k];
  }
}

TEST(OrderSaving, WritesKeepNotSavedWhenTheyFail) {
  telk::testing::ScratchDir dir;
  fixtures::WriteFloatFits(dir / "s.fits", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, -32,
                           fixtures::Card("CTYPE1", "'PIXEL   '"));
  SavingWindow w(dir / "telk-fits.log");
  ASSERT_TRUE(w.load(dir / "s.fits"));
  // Directly after loading every order is saved.
  w.dialogs.answer(Answer::Yes);
  EXPECT_FALSE(WriteWholeSpectrum(w.context()));
  EXPECT_EQ(Texts(w.dialogs),
            (std::vector<std::string>{"Are you sure?", "WARNING: All orders are saved already. Nothing to be done."}));
  EXPECT_EQ(w.dialogs.records()[0].default_button, 2);
  // A change, then the file cannot be written (its name is now a folder's): the write fails, names the file,
  // and the order stays not saved.
  w.dialogs.clear();
  w.record().Flux(1, 1) = 9.0f;
  w.record().SavedFlags[1] = 0;
  std::filesystem::create_directory(dir / "gone.fits");
  w.record().FilePath = (dir / "gone.fits").string();
  EXPECT_FALSE(WriteCurrentOrder(w.context()));
  EXPECT_EQ(w.record().SavedFlags[1], 0);
  ASSERT_FALSE(Texts(w.dialogs).empty());
  EXPECT_NE(Texts(w.dialogs).back().find((dir / "gone.fits").string()), std::string::npos);
  w.dialogs.clear();
  w.dialogs.answer(Answer::Yes);
  EXPECT_FALSE(WriteWholeSpectrum(w.context()));
  EXPECT_EQ(w.record().SavedFlags[1], 0);
  EXPECT_EQ(Texts(w.dialogs).back(),
            "cannot read " + (dir / "gone.fits").string() + ": Is a directory. The spectrum stays not saved.");
  EXPECT_FALSE(w.state.ModalBusyFlag);
  // A file removed meanwhile is not made anew as a headerless stub.
  w.dialogs.clear();
  w.record().FilePath = (dir / "removed.fits").string();
  EXPECT_FALSE(WriteCurrentOrder(w.context()));
  EXPECT_FALSE(std::filesystem::exists(dir / "removed.fits"));
  EXPECT_EQ(w.record().SavedFlags[1], 0);
  // Back on its file: the write succeeds and the order is saved; the file holds the new value.
  w.record().FilePath = (dir / "s.fits").string();
  w.dialogs.clear();
  EXPECT_TRUE(WriteCurrentOrder(w.context()));
  EXPECT_EQ(w.record().SavedFlags[1], -1);
  EXPECT_EQ(read_file(dir / "s.fits").substr(2880, 4), BigEndianFloatBytes({9.0f}));
  // A linearized order asks first; No writes nothing.
  w.record().LinearizedFlags[1] = -1;
  w.record().Flux(1, 1) = 11.0f;
  w.dialogs.answer(Answer::No);
  EXPECT_FALSE(WriteCurrentOrder(w.context()));
  EXPECT_EQ(w.dialogs.records().back().text, "Save Order to Disk? ");
  EXPECT_EQ(read_file(dir / "s.fits").substr(2880, 4), BigEndianFloatBytes({9.0f}));
  // ... and "Write Whole Spectrum" refuses.
  EXPECT_FALSE(WriteWholeSpectrum(w.context()));
  EXPECT_EQ(Texts(w.dialogs).back(), "ERROR: Order 1 is LINEARIZED. Operation cannot be continued.");
  // Restoring reads the file back and clears the flags; the window is drawn with the order saved.
  w.record().SavedFlags[1] = 0;
  EXPECT_TRUE(RestoreCurrentOrder(w.context()));
  EXPECT_EQ(w.record().Flux(1, 1), 9.0f);
  EXPECT_EQ(w.record().LinearizedFlags[1], 0);
  EXPECT_EQ(w.record().SavedFlags[1], -1);
  EXPECT_EQ(w.panel_at_repaint, "saved");
}

// "Write Whole Spectrum" killed at each of its file-changing system calls in turn: the file holds all old orders or
// all new ones, never some of each.
TEST(OrderSaving, WriteWholeSpectrumKilledLeavesTheOldOrTheNewFile) {
  telk::testing::ScratchDir dir;
  fixtures::WriteFloatFits(dir / "s.fits", 4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, -32,
                           fixtures::Card("CTYPE1", "'PIXEL   '"));
  const std::string old_file = read_file(dir / "s.fits");
  SavingWindow w(dir / "telk-fits.log");
  ASSERT_TRUE(w.load(dir / "s.fits"));
  for (size_t o = 1; o <= 3; ++o) {
    for (size_t j = 1; j <= 4; ++j) w.record().Flux(j, o) = static_cast<float>(100 * o + j);
    w.record().SavedFlags[o] = 0;
  }
  w.settings.SilentMode = true;
  const std::vector<std::string> seen = telk::testing::kill_trials(
      [&] { telk::testing::write_file(dir / "s.fits", old_file); }, [&] { (void)WriteWholeSpectrum(w.context()); },
      [&] { return read_file(dir / "s.fits"); });
  TELK_REQUIRE(!seen.empty(), telk::testing::kNoProcessTracing);
  const std::string new_file = seen.back();
  ASSERT_EQ(new_file.size(), old_file.size());
  EXPECT_EQ(new_file.substr(2880, 16), BigEndianFloatBytes({101, 102, 103, 104}));
  EXPECT_EQ(new_file.substr(2880 + 32, 16), BigEndianFloatBytes({301, 302, 303, 304}));
  EXPECT_GE(seen.size(), 5u);
  for (size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_TRUE(seen[k] == old_file || seen[k] == new_file);
  }
}

// Restoring an order of a spectrum shifted for a velocity asks again under the program's title.
TEST(OrderSaving, RestoreAsksUnderTheProgramsTitle) {
  telk::testing::ScratchDir dir;
  fixtures::WriteFloatFits(dir / "s.fits", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, -32,
                           fixtures::Card("CTYPE1", "'PIXEL   '"));
  for (const auto& [edition, title] : {std::pair{Edition::Telk30, "Telk30"}, std::pair{Edition::Classic, "Telk20T"}}) {
    SavingWindow w(dir / "telk-fits.log");
    w.settings.edition = edition;
    ASSERT_TRUE(w.load(dir / "s.fits"));
    w.record().StoredRvShift = 29.9792458;
    w.record().RvShiftInUse = 5.0;
    w.dialogs.answer(Answer::No);
    EXPECT_TRUE(RestoreCurrentOrder(w.context()));
    ASSERT_EQ(w.dialogs.records().size(), 1u);
    EXPECT_EQ(w.dialogs.records()[0].text, "Spectrum was Shifted for RV=29.9792458\r\nShift it anew?");
    EXPECT_EQ(w.dialogs.records()[0].caption, title);
    EXPECT_EQ(w.record().RvShiftInUse, 5.0) << "No keeps the shift in use";
  }
}

TEST(OrderSaving, RestoreWholeSpectrumRereadsEveryOrderAndShowsItWhole) {
  telk::testing::ScratchDir dir;
  fixtures::WriteFloatFits(dir / "s.fits", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, -32,
                           fixtures::Card("CTYPE1", "'PIXEL   '"));
  SavingWindow w(dir / "telk-fits.log");
  ASSERT_TRUE(w.load(dir / "s.fits"));
  w.record().Flux(2, 1) = -1.0f;
  w.record().Flux(3, 2) = -1.0f;
  w.record().SavedFlags = {0, 0, 0};
  w.record().DividedFlags = {0, -1, -1};
  w.record().ViewFirstPixel = 2;
  w.record().ViewLastPixel = 3;
  platform::ScriptedProgress progress;
  OrderSavingContext c = w.context();
  c.progress = &progress;
  EXPECT_TRUE(RestoreWholeSpectrum(c));
  EXPECT_EQ(w.record().Flux(2, 1), 2.0f);
  EXPECT_EQ(w.record().Flux(3, 2), 7.0f);
  EXPECT_EQ(w.record().SavedFlags, (std::vector<int16_t>{0, -1, -1}));
  EXPECT_EQ(w.record().DividedFlags, (std::vector<int16_t>{0, 0, 0}));
  EXPECT_EQ(w.record().ViewFirstPixel, 1.0);
  EXPECT_EQ(w.record().ViewLastPixel, 4.0);
  EXPECT_EQ(w.repaints, 1);
  EXPECT_FALSE(w.state.ModalBusyFlag);
  EXPECT_EQ(progress.percents(), (std::vector<int>{50, 100}));
}

TEST(OrderSaving, NanRepairTakesThePixelBeforeAndMarksTheOrderNotSaved) {
  telk::testing::ScratchDir dir;
  SavingWindow w(dir / "telk-fits.log");
  SpectrumRecord r = fixtures::OneOrder({0, 0, 0, 4, 5});
  r.SavedFlags.assign(2, -1);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  r.Flux(1, 1) = nan;
  r.Flux(2, 1) = nan;
  r.Flux(3, 1) = -inf;
  r.Flux(5, 1) = inf;
  w.take(r);
  EXPECT_EQ(FixNanErrors(w.context()), 4);
  const std::vector<float> expected = {1, 1, 1, 4, 4};
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(w.record().Flux(p, 1), expected[static_cast<std::size_t>(p - 1)]) << p;
  EXPECT_EQ(Texts(w.dialogs), std::vector<std::string>{"Corrupted data found and fixed."});
  EXPECT_EQ(w.record().SavedFlags[1], 0);
  // A clean order: nothing said, nothing changed.
  w.dialogs.clear();
  w.record().SavedFlags[1] = -1;
  EXPECT_EQ(FixNanErrors(w.context()), 0);
  EXPECT_TRUE(Texts(w.dialogs).empty());
  EXPECT_EQ(w.record().SavedFlags[1], -1);
}

// The FITS copy of IRAF's echelle spectrum: astropy reads the record's flux, fitsverify finds no error, and after
// Yes IRAF's listpixels gives the window's wavelengths.
TEST(OrderSaving, FitsCopyOfAnIrafSpectrumReadsBackInAstropyAndIraf) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PEER("fitsverify");
  const auto& made = telk::testing::iraf_echelle_spectrum();
  ASSERT_FALSE(made.path.empty()) << made.run.out << made.run.err;
  telk::testing::ScratchDir dir;
  std::filesystem::copy_file(made.path, dir / "ech.fits");
  SavingWindow w(dir / "telk-fits.log");
  ASSERT_TRUE(w.load(dir / "ech.fits")) << w.dialogs.transcript();
  const int orders = w.record().OrderCount, pixels = w.record().PixelCount;
  w.record().Flux(100, 7) = 12345.5f;
  w.dialogs.answer(Answer::Yes);
  ASSERT_TRUE(SaveOrdersAsPath(w.context(), (dir / "copy.fits").string())) << w.dialogs.transcript();
  EXPECT_EQ(w.dialogs.unanswered_count(), 0u) << w.dialogs.transcript();
  const auto flux = telk::testing::run_python(
      "import sys\nfrom astropy.io import fits\nimport numpy as np\n"
      "d = fits.getdata(sys.argv[1]).astype(np.float64)\n"
      "print(d.shape[0], d.shape[1])\nsys.stdout.write(' '.join('%.9g' % v for v in d.ravel()))\n",
      {(dir / "copy.fits").string()});
  ASSERT_EQ(flux.exit_code, 0) << flux.err;
  std::istringstream words(flux.out);
  int rows = 0, columns = 0;
  words >> rows >> columns;
  ASSERT_EQ(rows, orders);
  ASSERT_EQ(columns, pixels);
  int differing = 0;
  for (int o = 1; o <= orders; ++o)
    for (int p = 1; p <= pixels; ++p) {
      float v = 0;
      words >> v;
      if (v != w.record().Flux(p, o)) ++differing;
    }
  EXPECT_EQ(differing, 0);
  const auto v = telk::testing::run({"fitsverify", (dir / "copy.fits").string()});
  EXPECT_NE(v.out.find(" 0 error(s)"), std::string::npos) << v.out;
  const std::vector<double> world = telk::testing::listpixels_world(dir.path(), "copy.fits");
  ASSERT_EQ(world.size(), static_cast<std::size_t>(orders * pixels));
  double worst = 0.0;
  for (int o = 1; o <= orders; ++o)
    for (int p = 1; p <= pixels; ++p)
      worst = std::max(worst, std::fabs(world[static_cast<std::size_t>((o - 1) * pixels + p - 1)] -
                                        w.record().Wavelength(p, o) / 1e4));
  EXPECT_LT(worst, 1e-3);
  ASSERT_EQ(w.opened.size(), 1u);
}

}  // namespace
}  // namespace telk::specbench
