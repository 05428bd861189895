// The converters that write a new spectrum with its FDS file (BINTABLE and Keck tables whose wavelengths no
// polynomial fits), and the ESPaDOnS converter's spectrum with multispec cards, beside another program that holds
// the same target's pair: a pair writer stopped between its two renames and Plusk stopped at its rename. In every
// trial the converter waits and writes its whole pair after the other change, or refuses naming the file; a reader
// then loads one whole pair, never the other program's flux under the converter's FDS file, nor the converter's
// change lost after it said it wrote.
// The same converters alone: the target's folder held from the lock to the commit, a name that no header can hold
// named in the report, and the spectrum written whole with its cards.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/fitsheader/converters/bintable_dialog.hpp"
#include "imagebench/fitsheader/converters/espadons_dialog.hpp"
#include "imagebench/fitsheader/converters/keck_dialog.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/pair_state.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench::converters {
namespace converter_pair_trials {

namespace fs = std::filesystem;
using telk::testing::PairBytes;
using telk::testing::read_file;
using telk::testing::write_file;

constexpr int kTrials = 20;

// A BINTABLE file of 3 orders of 96 pixels whose second order has a kink: no degree fits it, so the converter
// writes an FDS file.
const char* kKinkedTable = R"(
import sys, numpy as np
from astropy.io import fits
p = np.arange(96, dtype=np.float64)
W = np.array([4000.0 + 60.0 * i + 0.05 * p + 2.0e-5 * p * p for i in range(3)])
W[1] += 0.08 * np.maximum(0.0, p - 48)
F = np.array([1000.0 + 10.0 * i + 0.1 * p for i in range(3)], dtype=np.float32)
cols = [fits.Column(name='WAVE', format='96D', array=W), fits.Column(name='FLUX', format='96E', array=F)]
fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns(cols)]).writeto(sys.argv[1], overwrite=True)
)";

// An ESPaDOnS product of 3 orders. The converter resamples each order onto a regular grid, which a straight line
// fits: its wavelengths go to multispec cards, and its spectrum replaces the target's pair without an FDS file.
const char* kEspadonsProduct = R"(
import sys, numpy as np
from astropy.io import fits
w, f = [], []
for m in range(3):
    i = np.arange(200, dtype=np.float64)
    w.append(430.0 - 5.0 * m + 0.01 * i + 2.0e-6 * i * i)
    f.append(1000.0 + 80.0 * np.sin(i / 9.0 + m) + 0.2 * i)
w = np.concatenate(w).astype('>f4'); f = np.concatenate(f).astype('>f4')
h = fits.PrimaryHDU(np.vstack([w, f, np.ones_like(f)]).astype('>f4'))
h.header['OBJECT'] = 'HD 20010'
h.header['DATE-OB1'] = '2008-01-01'
for k, name in enumerate(['Wavelength', 'Intensity', 'Error'], start=1):
    h.header[f'COL{k}'] = name
for o in range(3):
    h.header.add_comment(f'Order # {o + 22:3d}')
for o in range(3):
    h.header.add_comment(f'spec/ccd SNR order {o + 22} / {100 + o}')
h.writeto(sys.argv[1], overwrite=True)
)";

// A Keck table of 600 pixels with a small step every 13th pixel: "PolyDeg=0", its wavelengths in an FDS file.
std::string keck_noisy_table() {
  std::string s = "  row  order  x  y  wave  flux  err  a  b  c  thar\r\n";
  for (int i = 1; i <= 600; ++i) {
    std::ostringstream line;
    line.precision(10);
    line << i << " 1 2 3 " << 6600.0 + 0.02 * i + ((i * 7919) % 13 == 0 ? 0.01 : 0.0) << " " << 100.0 + i * 0.25
         << " 0.1 0 0 0 " << 50 + i;
    s += line.str() + "\r\n";
  }
  return s;
}

std::tm converter_trial_time() { return telk::testing::calendar_time(2026, 12, 13); }

ChosenFiles chosen(std::string_view job, const fs::path& path) {
  ChosenFiles c;
  c.job = std::string(job);
  c.files.push_back({path.string(), "", 0, 0, 0, 0.0, 1.0, 0.0});
  return c;
}

// A converter dialog's run on `files` (and the arguments after them) at the trials' time: its report and what its
// module said.
template <class Dialog, class... More>
std::string converter_report(ChosenFiles files, More&&... more) {
  std::string said;
  FitsModule module([&said](std::string_view t) { said += std::string(t) + "\n"; });
  module.now = converter_trial_time;
  Dialog d(module, std::move(files), std::forward<More>(more)...);
  d.run();
  return d.report() + said;
}

// A converter of the trials: its input (made once), and its run in the folder: its report.
struct Converter {
  const char* name;
  std::string input;
  std::function<bool(const fs::path& input)> make;  // false when the input cannot be made here
  std::function<std::string(const fs::path& input)> run;  // its run on `input`, in the input's folder
  bool writes_fds = true;  // its wavelengths go to an FDS file (else to multispec cards)
};

std::vector<Converter> converters() {
  return {
      {"BINTABLE",
       "s1.fits",
       [](const fs::path& input) {
         return telk::testing::run_python(kKinkedTable, {input.string()}).exit_code == 0;
       },
       [](const fs::path& input) { return converter_report<BintableDialog>(chosen(kJobBintable, input)); }},
      {"ESPaDOnS",
       "product.fits",
       [](const fs::path& input) {
         return telk::testing::run_python(kEspadonsProduct, {input.string()}).exit_code == 0;
       },
       [](const fs::path& input) { return converter_report<EspadonsDialog>(chosen(kJobEspadons, input)); },
       false},
      {"Keck",
       "noisy.tbl",
       [](const fs::path& input) {
         write_file(input, keck_noisy_table());
         return true;
       },
       [](const fs::path& input) {
         return converter_report<KeckDialog>(chosen(kJobKeckTbl, input), input.parent_path() / "telk.log",
                                             converter_trial_time);
       }},
  };
}

// A converter's trial folders: its input, made once in source/, put afresh into work/ before each run there.
struct TrialFolder {
  TrialFolder(const Converter& converter, const fs::path& scratch)
      : c(converter), source(scratch / "source"), dir(scratch / "work") {
    fs::create_directories(source);
  }
  bool make() const { return c.make(source / c.input); }
  void put_input() const {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(source / c.input, dir / c.input);
  }
  std::string run() const { return c.run(dir / c.input); }
  // The file of the work folder with this extension (".fits") that is not the input: the last one listed, "" when
  // there is none.
  fs::path made(const std::string& extension) const {
    fs::path found;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == extension && e.path().filename() != c.input) found = e.path();
    return found;
  }

  const Converter& c;
  fs::path source, dir;
};

enum class Second { PairWriter, Plusk };

// A two-order spectrum naming `fds` (values first + pixel + 10 x order) and FDS bytes from `start`.
std::string trial_spectrum(float first, const std::string& fds) {
  return telk::testing::float_image(
      8, 2, [first](int p, int order) { return first + static_cast<float>(p) + 10.0f * static_cast<float>(order); },
      {"TELK-FDS-FILE= '" + fds + "'"});
}
std::string trial_fds(std::uint32_t start) {
  std::string b;
  for (std::uint32_t k = 0; k < 16; ++k) telk::testing::put32(b, start + 5000u * k, false);
  return b;
}

using ConverterCase = std::tuple<int, Second>;
class ConverterBesideHeldPair : public ::testing::TestWithParam<ConverterCase> {};

TEST_P(ConverterBesideHeldPair, WritesItsWholePairAfterTheOtherOrRefusesByName) {
  const Converter c = converters()[static_cast<size_t>(std::get<0>(GetParam()))];
  const Second second_kind = std::get<1>(GetParam());
  if (std::string(c.name) != "Keck") TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir scratch;
  const TrialFolder folder(c, scratch.path());
  const fs::path& dir = folder.dir;
  ASSERT_TRUE(folder.make());

  // The converter alone: its target and the FDS file it names.
  folder.put_input();
  const std::string alone = folder.run();
  const fs::path target = folder.made(".fits");
  fs::path fds = folder.made(".fds");
  ASSERT_FALSE(target.empty()) << alone;
  ASSERT_EQ(fds.empty(), !c.writes_fds) << alone;
  // A spectrum with multispec cards: the target's FDS file (of the pairs it replaces) stays.
  if (fds.empty()) fds = fds_name_for(target);
  const PairBytes converted = telk::testing::read_pair_bytes(target);
  ASSERT_EQ(converted.problem, "");
  if (c.writes_fds) {
    ASSERT_EQ(converted.fds, read_file(fds));
  }

  // The target's pair before each trial, and the pair writer's new one.
  const std::string fds_name = fds.filename().string();
  const PairBytes old_pair{trial_spectrum(100.0f, fds_name).substr(2880), trial_fds(70000000u), {}};
  auto prepare = [&] {
    folder.put_input();
    write_file(target, trial_spectrum(100.0f, fds_name));
    write_file(fds, old_pair.fds);
  };
  telk::testing::HeldSecondProgram second;
  if (second_kind == Second::PairWriter) {
    second.pair_writer = [target, fds, fds_name] {
      const PairRewrite held(target, fds);
      auto write = [&](const fs::path& pending) {
        return write_file_atomically(pending, trial_spectrum(900.0f, fds_name));
      };
      return static_cast<bool>(replace_spectrum_and_fds(held, target, fds, trial_fds(90000000u), write));
    };
  } else {
    second.argv = {telk::testing::built_program("Plusk").string(), "1", target.filename().string()};
    second.name = target.filename().string();
  }
  // The other change alone, and the converter after it.
  prepare();
  ASSERT_TRUE(telk::testing::run_second_program_whole(dir, second));
  const PairBytes other = telk::testing::read_pair_bytes(target);
  ASSERT_EQ(other.problem, "");
  ASSERT_NE(other.data, old_pair.data);
  folder.run();
  const std::vector<std::pair<std::string, PairBytes>> known = {
      {"the converter's pair", converted}, {"the other program's pair", other}, {"the old pair", old_pair}};
  auto state = [&] { return telk::testing::pair_label(telk::testing::read_pair_bytes(target), known); };
  // The converter's spectrum after the other change: with the FDS file it wrote, or beside the FDS file left there.
  const std::string after_converter = state();
  ASSERT_EQ(after_converter, c.writes_fds ? "the converter's pair"
                                          : "flux of the converter's pair, wavelengths of the other program's pair");

  auto work = [&] {
    const std::string said = folder.run();
    if (said.find(" skipped") == std::string::npos && said.find("Skipped") == std::string::npos) return 0;
    return said.find(target.filename().string()) != std::string::npos ? 1 : 2;
  };
  const telk::testing::HeldTrialTally tally = telk::testing::trials_beside_held_pair(
      kTrials, dir, prepare, work, second, state, after_converter, "the other program's pair");
  TELK_REQUIRE(!tally.untraced, telk::testing::kNoProcessTracing);
  std::cout << c.name << ": wrote " << tally.wrote << ", refused by name " << tally.refused << ", faults "
            << tally.faults.size() << " of " << kTrials << "\n";
  EXPECT_TRUE(tally.faults.empty()) << tally.faults.size() << " of " << kTrials << " trials:\n"
                                    << ::testing::PrintToString(tally.faults);
  EXPECT_EQ(tally.wrote + tally.refused, kTrials);
  EXPECT_GT(tally.wrote, 0);
}

INSTANTIATE_TEST_SUITE_P(Converters, ConverterBesideHeldPair,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(converters().size())),
                                            ::testing::Values(Second::PairWriter, Second::Plusk)),
                         [](const ::testing::TestParamInfo<ConverterCase>& info) {
                           return std::string(converters()[static_cast<size_t>(std::get<0>(info.param))].name) +
                                  (std::get<1>(info.param) == Second::PairWriter ? "_beside_a_pair_writer"
                                                                                 : "_beside_Plusk");
                         });

// The converters that write an FDS file, by their index in converters().
std::vector<int> fds_writers() {
  std::vector<int> out;
  for (size_t k = 0; k < converters().size(); ++k)
    if (converters()[k].writes_fds) out.push_back(static_cast<int>(k));
  return out;
}
std::string converter_name(const ::testing::TestParamInfo<int>& info) {
  return converters()[static_cast<size_t>(info.param)].name;
}

// The trials of one converter (the parameter: its index in converters()) after its run alone in the work folder:
// the spectrum it made there (`target`), that spectrum's pair as it left it, and its report.
class ConverterTrial : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (std::string(c.name) != "Keck") TELK_REQUIRE_PYTHON_MODULE("astropy");
    ASSERT_TRUE(folder.make());
    folder.put_input();
    alone = folder.run();
    target = folder.made(".fits");
    ASSERT_FALSE(target.empty()) << alone;
    converted = telk::testing::read_pair_bytes(target);
  }

  const Converter c = converters()[static_cast<size_t>(GetParam())];
  telk::testing::ScratchDir scratch;
  const TrialFolder folder{c, scratch.path()};
  std::string alone;
  fs::path target;
  PairBytes converted;
};

// The target's folder is the converter's from its lock to its commit. Its FDS file is named in its transaction
// from the start: held at an exclusive lock after its first (a converter that let go of the folder to take the FDS
// file in, and takes it again), another writer finds the folder busy. The run then ends with the converter's pair.
class ConverterHoldsItsFolder : public ConverterTrial {};

TEST_P(ConverterHoldsItsFolder, FromItsLockToItsCommit) {
  ASSERT_EQ(converted.problem, "");
  ASSERT_FALSE(converted.fds.empty()) << alone;

  auto run = [&] { return folder.run().find("skipped") == std::string::npos ? 0 : 1; };
  {
    // Tracing works here: the converter comes to its first lock.
    folder.put_input();
    telk::testing::HeldAtFirstExclusiveLock first(run);
    TELK_REQUIRE(first.held(), telk::testing::kNoProcessTracing);
    EXPECT_EQ(first.release(), 0);
  }
  for (int nth = 2; nth <= 4; ++nth) {
    SCOPED_TRACE("held at exclusive lock " + std::to_string(nth));
    folder.put_input();
    telk::testing::HeldAtFirstExclusiveLock later(run, nth);
    if (later.held()) {
      ::setenv("TELK_TEST_PAIR_LOCK_WAIT_MS", "300", 1);
      const bool other_got_in = static_cast<bool>(PairRewrite(target));
      ::unsetenv("TELK_TEST_PAIR_LOCK_WAIT_MS");
      EXPECT_FALSE(other_got_in) << "the converter let go of " << target.parent_path() << " before its commit";
      EXPECT_EQ(later.release(), 0);
    }
    const PairBytes after = telk::testing::read_pair_bytes(target);
    EXPECT_EQ(after.problem, "");
    EXPECT_TRUE(after.data == converted.data && after.fds == converted.fds);
  }
}

INSTANTIATE_TEST_SUITE_P(FdsWriters, ConverterHoldsItsFolder, ::testing::ValuesIn(fds_writers()), converter_name);

// A file name that a header cannot hold (a letter beyond ASCII in the input's name, which the spectrum and its FDS
// file are named after) is refused for the FDS file's card: the report names the input and the reason, and
// nothing of the new pair is left.
class ConverterNamesWhatAHeaderCannotHold : public ::testing::TestWithParam<int> {};

TEST_P(ConverterNamesWhatAHeaderCannotHold, InTheReport) {
  const Converter c = converters()[static_cast<size_t>(GetParam())];
  if (std::string(c.name) != "Keck") TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir scratch;
  const std::string name = "st\xc3\xbc" "ck_" + c.input;  // "stück_..."
  const fs::path input = scratch / name;
  ASSERT_TRUE(c.make(input));
  const std::string said = c.run(input);
  EXPECT_NE(said.find(input.string() + " skipped. "), std::string::npos) << said;
  EXPECT_NE(said.find("TELK-FDS-FILE '"), std::string::npos) << said;
  EXPECT_NE(said.find("' cannot stand in a FITS header, which holds ASCII text only (codes 32 to 126)"),
            std::string::npos)
      << said;
  for (const auto& e : fs::directory_iterator(scratch.path())) {
    const std::string file = e.path().filename().string();
    EXPECT_TRUE(file == name || file == "telk.log" || e.path().extension() == ".log") << file << " left";
  }
}

INSTANTIATE_TEST_SUITE_P(FdsWriters, ConverterNamesWhatAHeaderCannotHold, ::testing::ValuesIn(fds_writers()),
                         converter_name);

// Every card of the new spectrum goes into its header before the file is written: the spectrum is written whole
// once, and once more with its multispec scale (one replacement), never once per card. Counted as the files the
// converter opens for writing that are its spectrum's (its work file and that file's temporaries), not its log or
// the pair's journal.
class ConverterWritesItsSpectrum : public ConverterTrial {};

TEST_P(ConverterWritesItsSpectrum, WholeWithItsCards) {
  folder.put_input();
  const telk::testing::OpenedForWriting opened =
      telk::testing::files_opened_for_writing([&] { (void)folder.run(); });
  TELK_REQUIRE(opened.traced, telk::testing::kNoProcessTracing);
  std::vector<std::string> spectrum_writes;
  for (const std::string& path : opened.paths) {
    const std::string name = fs::path(path).filename().string();
    if (name.find(target.filename().string()) != std::string::npos && name.find(".log") == std::string::npos &&
        name.find(".telk-pair") == std::string::npos)
      spectrum_writes.push_back(name);
  }
  EXPECT_GE(spectrum_writes.size(), 1u);
  EXPECT_LE(spectrum_writes.size(), c.writes_fds ? 1u : 2u) << ::testing::PrintToString(spectrum_writes);
  const PairBytes after = telk::testing::read_pair_bytes(target);
  EXPECT_TRUE(after.data == converted.data && after.fds == converted.fds);
}

INSTANTIATE_TEST_SUITE_P(Converters, ConverterWritesItsSpectrum,
                         ::testing::Range(0, static_cast<int>(converters().size())), converter_name);

}  // namespace converter_pair_trials
}  // namespace telk::imagebench::converters
