// Wavelength scales written into FITS spectra, interrupted: each writer runs in a child process that is killed
// (SIGKILL) on entry to its n-th system call that changes files (open, write, sync, rename, remove), for every n
// until it finishes. The file must always hold its old wavelength scale or the whole new one. The writers: a
// dispersion fit of a single-order spectrum, the stored scale of every order of an echelle spectrum, and the global
// fit's "Write && Exit", and "Save current Wavelengths in FDS" that ties the spectrum to its FDS file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/processing/dispersion_curve.hpp"
#include "specbench/processing/dispersion_workshop.hpp"
#include "specbench/processing/global_fit.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr int kKillPixels = 200;
constexpr int kKillOrders = 4;

using telk::testing::value_card;

std::string with_data(std::string header, int orders) {
  for (int k = 1; k <= orders; ++k)
    for (int p = 1; p <= kKillPixels; ++p) telk::testing::put_float(header, 1.0f + 0.001f * static_cast<float>(p + k));
  header.resize((header.size() + 2879) / 2880 * 2880, '\0');
  return header;
}

// A one-axis spectrum with a linear scale (6000 A + 0.1 A per pixel), as IRAF's onedspec writes it.
std::string linear_spectrum() {
  return with_data(
      telk::testing::header(
          {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "1"),
           value_card("NAXIS1", std::to_string(kKillPixels)), "OBJECT  = 'lamp'", value_card("WCSDIM", "1"),
           "CTYPE1  = 'LINEAR  '", value_card("CRVAL1", "6000."), value_card("CRPIX1", "1."),
           value_card("CDELT1", "0.1"), value_card("CD1_1", "0.1"), value_card("LTM1_1", "1."),
           value_card("DC-FLAG", "0"), "WAT0_001= 'system=equispec'",
           "WAT1_001= 'wtype=linear label=Wavelength units=Angstroms'", "APNUM1  = '1 1     '"}),
      1);
}

// Echelle orders as one extraction leaves them, rows of an image with an equispec linear scale on axis 1 that the
// new scale replaces; `extra` cards follow.
std::string echelle_orders(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
      value_card("NAXIS1", std::to_string(kKillPixels)), value_card("NAXIS2", std::to_string(kKillOrders)),
      "OBJECT  = 'lamp'", value_card("WCSDIM", "2"), "CTYPE1  = 'LINEAR  '",
      "CTYPE2  = 'LINEAR  '", value_card("CRVAL1", "6000."), value_card("CRPIX1", "1."),
      value_card("CDELT1", "0.1"), value_card("CD1_1", "0.1"), value_card("CRVAL2", "1."),
      value_card("CRPIX2", "1."), value_card("CD2_2", "1."), value_card("LTM1_1", "1."),
      value_card("LTM2_2", "1."), value_card("DC-FLAG", "0"), "WAT0_001= 'system=equispec'",
      "WAT1_001= 'wtype=linear label=Wavelength units=Angstroms'", "WAT2_001= 'wtype=linear'",
      "APNUM1  = '1 1     '", "APNUM2  = '2 2     '", "APNUM3  = '3 3     '",
      "APNUM4  = '4 4     '"};
  cards.insert(cards.end(), extra.begin(), extra.end());
  return with_data(telk::testing::header(cards), kKillOrders);
}

// The wavelengths [0.0001 A] of every order, order after order, as the loader reads them.
std::vector<int32_t> wavelengths_of(const std::filesystem::path& path, bool& loaded) {
  SpectrumSlots records;
  int16_t slot = records.append_slot();
  loaded = LoadFitsSpectrum(records, slot, path, {});
  std::vector<int32_t> w;
  if (!loaded) return w;
  const SpectrumRecord& r = records.record(slot);
  for (int k = 1; k <= r.OrderCount; ++k)
    for (int p = 1; p <= r.PixelCount; ++p) w.push_back(r.Wavelength(p, k));
  return w;
}

// m lambda of a made-up echelle (order 1 is echelle order 60), smooth in pixel and order.
double true_kill_lambda(double x, int k) {
  const double m = 61 - k;
  return (330000.0 + 20.0 * (x - 100.0) - 0.004 * (x - 100.0) * (x - 100.0) + 15.0 * (m - 58)) / m;
}

// One writer on its file: the file's bytes before it runs, the writer, the wavelength [0.0001 A] of order 1,
// pixel 1 that the whole new scale gives, and that of pixel 2 in the old scale as the loader reads it.
struct Trial {
  std::string old_bytes;
  std::function<void()> write;
  int32_t first_new_wavelength;
  int32_t second_old_wavelength = 60001000;
  std::string old_fds;  // the FDS file the spectrum names before the write (none when empty)
  std::vector<int32_t> saved = {};  // when given: every wavelength the whole new scale loads as
};

struct WriterCase {
  const char* name;
  Trial (*make)(const std::filesystem::path& file);
};

SpectrumSlots loaded(const std::filesystem::path& file) {
  SpectrumSlots records;
  int16_t slot = records.append_slot();
  EXPECT_TRUE(LoadFitsSpectrum(records, slot, file, {}));
  return records;
}

// The dispersion workshop's fit of a single order (degree 2 through six marks).
Trial order_fit(const std::filesystem::path& file) {
  Trial t{linear_spectrum(), {}, 60020980, 60001000, {}};
  telk::testing::write_file(file, t.old_bytes);
  auto records = std::make_shared<SpectrumSlots>(loaded(file));
  std::vector<float> X, Y;
  for (double x : {1.0, 40.5, 77.0, 120.25, 166.0, 200.0}) {
    X.push_back(static_cast<float>(x));
    Y.push_back(static_cast<float>(6002.0 + 0.098 * x + 3e-5 * x * x));
  }
  t.write = [records, X, Y] {
    int16_t degree = 2;
    FitOrderDispersionCurve(*records, 1, 1, static_cast<int32_t>(X.size()), X, Y, degree, true, 3.0f, {}, {});
  };
  return t;
}

// "Save wavelength scale" of every order of an echelle spectrum whose wavelengths were set in memory.
Trial stored_scale(const std::filesystem::path& file) {
  Trial t{echelle_orders(), {}, 0, 60001000, {}};
  telk::testing::write_file(file, t.old_bytes);
  auto records = std::make_shared<SpectrumSlots>(loaded(file));
  SpectrumRecord& r = records->record(1);
  for (int k = 1; k <= kKillOrders; ++k)
    for (int p = 1; p <= kKillPixels; ++p)
      r.Wavelength(p, k) = static_cast<int32_t>(std::lround(true_kill_lambda(p, k) * 1e4));
  t.first_new_wavelength = r.Wavelength(1, 1);
  t.write = [records] { SaveWavelengthScale(telk::PairRewrite(records->record(1).FilePath), *records, 1, {}); };
  return t;
}

// The global fit of marks on every order (ByX 2, ByOrder 2, one iteration), then "Write && Exit": the FDS file
// and the multispec cards.
Trial global_fit_of(const std::filesystem::path& file, Trial t) {
  telk::testing::write_file(file, t.old_bytes);
  if (!t.old_fds.empty()) telk::testing::write_file(std::filesystem::path(file).replace_extension("fds"), t.old_fds);
  std::string marks;
  auto single = [](double v) { return text::general_text(static_cast<float>(v), text::FloatWidth::Single); };
  for (int k = 1; k <= kKillOrders; ++k)
    for (double x : {5.0, 48.5, 101.0, 150.25, 196.0})
      marks += std::to_string(k) + ",\"" + single(x) + "\",\"" + single(true_kill_lambda(x, k)) + "\"\r\n";
  telk::testing::write_file(std::filesystem::path(file).replace_extension("txt"), marks);
  auto records = std::make_shared<SpectrumSlots>(loaded(file));
  auto dialogs = std::make_shared<platform::ScriptedDialogs>();
  dialogs->set_default_answer(platform::Answer::OK);
  auto degrees = std::make_shared<std::pair<int16_t, int16_t>>(2, 2);
  {
    GlobalFitWindow w(*records, 1, *dialogs, degrees->first, degrees->second);
    w.load();
    w.Text1 = "2";
    w.Text2 = "2";
    w.Text4 = "1";
    EXPECT_TRUE(w.globalFit()) << dialogs->transcript();
    std::vector<int32_t> first(kKillPixels);
    FillOrderFromGlobalFit(w.solution(), 1, kKillPixels, first);
    t.first_new_wavelength = first[0];
  }
  t.write = [records, dialogs, degrees] {
    GlobalFitWindow w(*records, 1, *dialogs, degrees->first, degrees->second);
    w.load();
    dialogs->answer(platform::Answer::OK);  // "ByX= 2 ByO= 2 e= ..."
    w.writeAndExit({});
  };
  return t;
}

Trial global_fit(const std::filesystem::path& file) { return global_fit_of(file, Trial{echelle_orders(), {}, 0, 60001000, {}}); }

// The same over a spectrum that takes its scale from the FDS file beside it (the one the fit writes) and carries a
// shift of 30 km/s: the FDS file and the header are one change, so no kill leaves the new wavelengths under the
// old header (which would read them shifted).
Trial global_fit_over_named_fds(const std::filesystem::path& file) {
  std::string fds;
  for (int k = 1; k <= kKillOrders; ++k)
    for (int p = 1; p <= kKillPixels; ++p) {
      const uint32_t u = static_cast<uint32_t>(60000000 + 1000 * (p - 1));
      for (int b = 0; b < 4; ++b) fds += static_cast<char>((u >> (8 * b)) & 0xFF);
    }
  Trial t{echelle_orders({"TELK-RVSHIFT=                 30.", "TELK-REFRVSHIFT= 'ref 7'",
                          "TELK-FDS-FILE= 'lamp.fds'"}),
          {}, 0, 59994996, fds};
  t = global_fit_of(file, t);
  // The header's shift stays, and the loader takes it out of the new wavelengths as it did of the old ones.
  t.first_new_wavelength = static_cast<int32_t>(std::lround(t.first_new_wavelength * (1.0 - 30.0 / 299792.458)));
  return t;
}

// "Save current Wavelengths in FDS" of an echelle spectrum whose wavelengths were set in memory, answered "Yes"
// to modifying the header: the FDS file beside it, then TELK-RVSHIFT and TELK-REFRVSHIFT zeroed with the multispec
// cards and TELK-FDS-FILE, after which the loader takes every order's scale from the FDS file. The file's old
// scale carries a shift of 30 km/s, which the loader takes out (6000.1 A reads as 6000.1 (1 - 30 / c)): a file
// with the shift zeroed and the old scale still in place would read as a third scale.
Trial fds_reference(const std::filesystem::path& file) {
  Trial t{echelle_orders({"TELK-RVSHIFT=                 30.", "TELK-REFRVSHIFT= 'ref 7'"}), {}, 0, 59994996, {}};
  telk::testing::write_file(file, t.old_bytes);
  auto records = std::make_shared<SpectrumSlots>(loaded(file));
  SpectrumRecord& r = records->record(1);
  for (int k = 1; k <= kKillOrders; ++k)
    for (int p = 1; p <= kKillPixels; ++p)
      r.Wavelength(p, k) = static_cast<int32_t>(std::lround(true_kill_lambda(p, k) * 1e4));
  t.first_new_wavelength = r.Wavelength(1, 1);
  t.write = [records] {
    platform::ScriptedDialogs dialogs;
    dialogs.answer(platform::Answer::OK);   // "<file>.fds is created"
    dialogs.answer(platform::Answer::Yes);  // "Modify FITS header too?"
    DispersionWorkshop ws;
    ws.dialogs = &dialogs;
    ASSERT_TRUE(SaveWavelengthsInFds(*records, 1, ws)) << dialogs.transcript();
  };
  return t;
}

// "Save current Wavelengths in FDS" of a spectrum that takes its wavelengths from that very FDS file under a shift
// of 5 km/s, answered `answer` to "Modify FITS header too?": whatever the answer, and wherever the write is cut,
// the file loads as the old scale or as the wavelengths saved, never those shifted once more (0.1 A off at 6000 A).
Trial fds_named_under_a_shift(const std::filesystem::path& file, platform::Answer answer) {
  std::string fds;
  for (int k = 1; k <= kKillOrders; ++k)
    for (int p = 1; p <= kKillPixels; ++p) {
      const uint32_t u = static_cast<uint32_t>(60000000 + 1000 * (p - 1));
      for (int b = 0; b < 4; ++b) fds += static_cast<char>((u >> (8 * b)) & 0xFF);
    }
  // 60001000 (1 - 5 / c) = 59999999.31
  Trial t{echelle_orders({"TELK-RVSHIFT=                  5.", "TELK-REFRVSHIFT= 'ref 7'",
                          "TELK-FDS-FILE= 'lamp.fds'"}),
          {}, 0, 59999999, fds};
  telk::testing::write_file(file, t.old_bytes);
  telk::testing::write_file(std::filesystem::path(file).replace_extension("fds"), fds);
  auto records = std::make_shared<SpectrumSlots>(loaded(file));
  SpectrumRecord& r = records->record(1);
  for (int k = 1; k <= kKillOrders; ++k)
    for (int p = 1; p <= kKillPixels; ++p) {
      r.Wavelength(p, k) = static_cast<int32_t>(std::lround(true_kill_lambda(p, k) * 1e4));
      t.saved.push_back(r.Wavelength(p, k));
    }
  t.first_new_wavelength = r.Wavelength(1, 1);
  t.write = [records, answer] {
    platform::ScriptedDialogs dialogs;
    dialogs.answer(platform::Answer::OK);  // "<file>.fds is created"
    dialogs.answer(answer);                // "Modify FITS header too?"
    DispersionWorkshop ws;
    ws.dialogs = &dialogs;
    ASSERT_TRUE(SaveWavelengthsInFds(*records, 1, ws)) << dialogs.transcript();
  };
  return t;
}

Trial fds_named_under_a_shift_yes(const std::filesystem::path& file) {
  return fds_named_under_a_shift(file, platform::Answer::Yes);
}
Trial fds_named_under_a_shift_no(const std::filesystem::path& file) {
  return fds_named_under_a_shift(file, platform::Answer::No);
}

const WriterCase kWriters[] = {
    {"OrderFit", order_fit},
    {"StoredScaleOfEveryOrder", stored_scale},
    {"GlobalFitWriteAndExit", global_fit},
    {"GlobalFitOverItsNamedFdsFile", global_fit_over_named_fds},
    {"FdsFileReference", fds_reference},
    {"FdsFileNamedUnderAShiftAnsweredYes", fds_named_under_a_shift_yes},
    {"FdsFileNamedUnderAShiftAnsweredNo", fds_named_under_a_shift_no},
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class WavelengthScaleWriteKilled : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WavelengthScaleWriteKilled, TheFileKeepsTheOldScaleOrTheWholeNewOne) {
  telk::testing::ScratchDir dir;
  const std::filesystem::path file = dir / "lamp.fits", fds = dir / "lamp.fds";
  const Trial trial = GetParam().make(file);
  bool loaded = false;
  const std::vector<int32_t> old_scale = wavelengths_of(file, loaded);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(old_scale[1], trial.second_old_wavelength);

  // What the file holds after each interrupted write: whole FITS blocks read back by the loader, its scale named
  // "old" when it is the old one, else told by its first wavelength of each order and a hash of all.
  auto snapshot = [&]() -> std::string {
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) % 2880 != 0 || ec) return "not whole FITS blocks";
    bool ok = false;
    const std::vector<int32_t> now = wavelengths_of(file, ok);
    if (!ok) return "not a spectrum the loader reads";
    if (now == old_scale) return "old";
    std::string all, text = "first wavelengths";
    for (std::size_t i = 0; i < now.size(); ++i) {
      all += std::to_string(now[i]) + " ";
      if (i % kKillPixels == 0) text += " " + std::to_string(now[i]);
    }
    return text + ", hash " + std::to_string(std::hash<std::string>{}(all));
  };
  auto restore = [&] {
    telk::testing::write_file(file, trial.old_bytes);
    std::error_code ec;
    if (trial.old_fds.empty())
      std::filesystem::remove(fds, ec);
    else
      telk::testing::write_file(fds, trial.old_fds);
  };
  const std::vector<std::string> seen = telk::testing::kill_trials(restore, trial.write, snapshot);
  TELK_REQUIRE(!seen.empty(), telk::testing::kNoProcessTracing);
  ASSERT_GT(seen.size(), 2u);
  // The last run finished by itself: the new scale.
  const std::vector<int32_t> new_scale = wavelengths_of(file, loaded);
  ASSERT_TRUE(loaded);
  ASSERT_NE(new_scale, old_scale);
  EXPECT_NEAR(new_scale[0], trial.first_new_wavelength, 2);
  if (!trial.saved.empty()) {
    EXPECT_EQ(new_scale, trial.saved);
  }
  int kept_old = 0;
  for (std::size_t n = 0; n + 1 < seen.size(); ++n) {
    SCOPED_TRACE(::testing::Message() << "killed at call " << n + 1 << " of " << seen.size() - 1);
    if (seen[n] == "old") {
      ++kept_old;
    } else {
      EXPECT_EQ(seen[n], seen.back()) << "neither the old scale nor the new one";
    }
  }
  RecordProperty("interrupted_writes", std::to_string(seen.size() - 1) + " old " + std::to_string(kept_old));
  EXPECT_GT(kept_old, 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, WavelengthScaleWriteKilled, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<WriterCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace telk::specbench
