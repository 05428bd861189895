// Writing wavelength scales: FDS files, the multispec scale of SaveWavelengthScale and StoreWavelengthSolution,
// and the joined WAT2 text. IRAF reads the written scales back.
#include "specbench/files/wavelength_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/peer_readings.hpp"
#include "specbench/files/tests/spectrum_load_context.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::header;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::wat2_cards;
using telk::testing::write_file;

std::tm clock_2024_12_31() { return telk::testing::calendar_time(2024, 12, 31, 23, 59); }

class Writer : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  std::vector<std::string> messages;
  fits::MessageSink sink = [this](std::string_view t) { messages.emplace_back(t); };
  SpectrumSlots slots;

  // A loaded spectrum of `orders` x `pixels` whose wavelengths follow `wave(order, pixel)` [Angstrom].
  template <typename F>
  int16_t loaded(const std::string& name, int pixels, int orders, F wave, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                                      value_card("NAXIS1", std::to_string(pixels)),
                                      value_card("NAXIS2", std::to_string(orders)), "OBJECT  = 'star'"};
    cards.insert(cards.end(), extra.begin(), extra.end());
    std::string bytes = header(cards);
    for (int o = 1; o <= orders; ++o)
      for (int p = 1; p <= pixels; ++p) telk::testing::put_float(bytes, static_cast<float>(o * 1000 + p));
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    write_file(dir / name, bytes);
    int16_t slot = -1;
    slots.append_slot();
    EXPECT_TRUE(LoadFitsSpectrum(slots, slot, dir / name, context_showing(sink)));
    SpectrumRecord& r = slots.record(slot);
    for (int o = 1; o <= orders; ++o)
      for (int p = 1; p <= pixels; ++p)
        r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(o)) =
            static_cast<int32_t>(std::lround(wave(o, p) * 10000.0));
    return slot;
  }
};

// Smooth scales that a degree-5 polynomial fits well below 0.001 A.
double smooth(int order, int pixel) { return 4000.0 + 500.0 * order + 0.05 * pixel + 2e-6 * pixel * pixel; }

TEST_F(Writer, FdsPathRewritesOnlyTheFdsFile) {
  const int16_t slot = loaded("f.fits", 6, 2, smooth, {"TELK-FDS-FILE = 'f.fds'"});
  const std::string fits_before = read_file(dir / "f.fits");
  write_file(dir / "f.fds", std::string(6 * 2 * 4 + 3, 'x'));  // longer than the record's orders
  messages.clear();
  ASSERT_TRUE(SaveWavelengthScale(telk::PairRewrite(slots.record(slot).FilePath), slots, slot, sink));
  EXPECT_EQ(read_file(dir / "f.fits"), fits_before);
  const std::string fds = read_file(dir / "f.fds");
  ASSERT_EQ(fds.size(), 6u * 2u * 4u + 3u);  // never shortened
  std::string expected;
  for (int o = 1; o <= 2; ++o)
    for (int p = 1; p <= 6; ++p) telk::testing::put32(expected, static_cast<uint32_t>(std::lround(smooth(o, p) * 1e4)), false);
  EXPECT_EQ(fds.substr(0, expected.size()), expected);
  EXPECT_EQ(fds.substr(expected.size()), "xxx");
}

TEST_F(Writer, JoinWat2CardsRenumbersForConcatenation) {
  std::string text = "wtype=multispec";
  for (int k = 1; k <= 20; ++k) text += " spec" + std::to_string(k) + " = \"" + std::to_string(k) + " 1 0 1. 1. 9 0. 1. 2.\"";
  std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("NAXIS", "0")};
  const auto path = dir / "j.fits";
  write_file(path, header(cards));
  bool ok = false;
  int32_t length = 2880;
  fits::WriteWat2Cards(telk::PairRewrite(path), ok, path, length, text, sink);
  ASSERT_TRUE(ok);
  EXPECT_EQ(fits::JoinWat2Cards(path, length, 20, 0), text);
  const std::string joined = fits::JoinWat2Cards(path, length, 20, 31);
  EXPECT_EQ(joined.rfind("spec32 = \"1 1 0", 0), 0u) << joined;
  for (int k = 32; k <= 51; ++k) EXPECT_NE(joined.find("spec" + std::to_string(k) + " = \"" + std::to_string(k - 31) + " "), std::string::npos) << k;
  EXPECT_EQ(joined.find("spec52"), std::string::npos);
  EXPECT_EQ(joined.find("spec1 "), std::string::npos);
  // Out-of-sequence cards are passed over; a file without WAT2 gives nothing.
  write_file(dir / "none.fits", header({value_card("SIMPLE", "T"), "WAT2_002= 'stray'"}));
  EXPECT_EQ(fits::JoinWat2Cards(dir / "none.fits", 2880, 1, 0), "");
}

TEST_F(Writer, StoreWavelengthSolutionAtDegreeFiveLeavesNoLog) {
  TELK_REQUIRE_PEER("fitsverify");
  const int pixels = 200, orders = 3;
  const int16_t slot = loaded("s.fits", pixels, orders, smooth);
  platform::ScriptedDialogs dialogs;
  ASSERT_TRUE(StoreWavelengthSolution(slots, slot, {}, dialogs, clock_2024_12_31));
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  EXPECT_FALSE(std::filesystem::exists(dir / "s.fits.log"));
  const std::string bytes = read_file(dir / "s.fits");
  EXPECT_NE(bytes.find(telk::testing::card("CRPIX1  = 0.")), std::string::npos);
  EXPECT_NE(bytes.find(" 1 6 1. 200. "), std::string::npos);  // degree 5: six Chebyshev terms
  EXPECT_EQ(slots.record(slot).HeaderBytes, telk::testing::read_file(dir / "s.fits").find("END     ") / 2880 * 2880 + 2880);

  // Reading the file again gives the same wavelengths, and IRAF reads them within 0.001 A.
  int16_t again = -1;
  slots.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(slots, again, dir / "s.fits", context_showing(sink)));
  for (int o = 1; o <= orders; ++o)
    for (int p = 1; p <= pixels; p += 7)
      EXPECT_NEAR(slots.record(again).Wavelength(p, o) / 1e4, smooth(o, p), 1e-3) << o << " " << p;
  EXPECT_EQ(slots.record(again).Flux(17, 2), 2017.0f);
  // No errors; the two warnings that IRAF's own multispec files get as well (the form has no CRVALi and
  // CRPIX2).
  auto v = telk::testing::run({"fitsverify", (dir / "s.fits").string()});
  EXPECT_NE(v.out.find("found 2 warning(s) and 0 error(s)"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("Some CRPIXi keywords appear to be missing"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("Some CRVALi keywords appear to be missing"), std::string::npos) << v.out;
  TELK_REQUIRE_PEER("irafcl");
  const std::vector<double> world = telk::testing::listpixels_world(dir.path(), "s.fits");
  ASSERT_EQ(world.size(), static_cast<size_t>(pixels * orders));
  for (int o = 1; o <= orders; ++o)
    for (int p = 1; p <= pixels; ++p)
      ASSERT_NEAR(world[static_cast<size_t>((o - 1) * pixels + p - 1)], smooth(o, p), 1e-3) << o << " " << p;
}

// A scale with a jump cannot be fitted: the log names the pixels, and the user may keep the raw values in an FDS
// file instead, which is written before the keyword that names it.
TEST_F(Writer, UnfittableScaleOffersTheFdsFile) {
  auto jump = [](int o, int p) { return 5000.0 + o + 0.1 * p + (p > 20 ? 3.0 : 0.0); };
  const int16_t slot = loaded("j.fits", 40, 2, jump);
  platform::ScriptedDialogs dialogs;
  dialogs.answer_choice(3);
  ASSERT_TRUE(StoreWavelengthSolution(slots, slot, {}, dialogs, clock_2024_12_31));
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0], "Wavelength solution problem: Pdeg=10 is not enough. See " + (dir / "j.fits").string() +
                                    ".log file");
  const std::string log = read_file(dir / "j.fits.log");
  EXPECT_NE(log.find("1 20 "), std::string::npos);
  const SpectrumRecord& r = slots.record(slot);
  EXPECT_EQ(r.FdsPath, (dir / "j.fds").string());
  EXPECT_EQ(read_file(dir / "j.fds").size(), 40u * 2u * 4u);
  EXPECT_NE(read_file(dir / "j.fits").find("TELK-FDS-FILE= 'j.fds'"), std::string::npos);
  // Loaded again, the spectrum takes the exact values from its FDS file.
  int16_t again = -1;
  slots.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(slots, again, dir / "j.fits", context_showing(sink)));
  EXPECT_EQ(slots.record(again).Wavelength(21, 2), std::lround(jump(2, 21) * 1e4));

  // SaveWavelengthScale on a record without FDS file reports the orders it cannot fit to 0.001 A, each with its
  // largest miss (numpy's least-squares polynomial of the same degree, 2, on the stored values), before the file
  // is changed.
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const telk::testing::RunResult worst = telk::testing::run_python(R"PY(
import numpy as np
x = np.arange(1, 41)
for o in (1, 2):
    y = np.round((5000.0 + o + 0.1 * x + np.where(x > 20, 3.0, 0.0)) * 1e4) / 1e4
    fit = np.polynomial.polynomial.Polynomial.fit(x, y, 2)
    print('%.4f' % np.max(np.abs(fit(x) - y)))
)PY");
  ASSERT_EQ(worst.exit_code, 0) << worst.err;
  std::istringstream worst_lines(worst.out);
  std::string worst1, worst2;
  worst_lines >> worst1 >> worst2;
  const int16_t other = loaded("k.fits", 40, 2, jump);
  const std::string before = read_file(dir / "k.fits");
  messages.clear();
  std::string file_when_said;
  const fits::MessageSink note = [&](std::string_view t) {
    messages.emplace_back(t);
    file_when_said = read_file(dir / "k.fits");
  };
  ASSERT_TRUE(
      SaveWavelengthScale(telk::PairRewrite(slots.record(other).FilePath), slots, other, note, clock_2024_12_31));
  EXPECT_EQ(messages, std::vector<std::string>{(dir / "k.fits").string() +
                                               "\r\nWavelength fit worse than 0.001 A in order(s): 1 (" + worst1 +
                                               " A), 2 (" + worst2 + " A); the scale is written with these misses"});
  EXPECT_EQ(file_when_said, before);
  EXPECT_NE(read_file(dir / "k.fits"), before);
}

// Dialogs that, at each choice, see whether another program could take the spectrum's pair while the user
// thinks: a thread of its own stands for that program (this thread's locks would let a writer of it in under them).
class PairProbingDialogs : public platform::ScriptedDialogs {
 public:
  explicit PairProbingDialogs(std::filesystem::path spectrum) : spectrum_(std::move(spectrum)) {}
  platform::ChoiceAnswer choose(const platform::ChoiceRequest& request) override {
    std::thread other([this] { free_at_choice.push_back(static_cast<bool>(telk::PairRewrite(spectrum_))); });
    other.join();
    return ScriptedDialogs::choose(request);
  }
  std::vector<bool> free_at_choice;

 private:
  std::filesystem::path spectrum_;
};

// The question of an unfittable scale is asked before the pair is taken: another program is not kept waiting on
// the user, and the answer is written after it.
TEST_F(Writer, StoreWavelengthSolutionAsksBeforeItTakesThePair) {
  auto jump = [](int o, int p) { return 5000.0 + o + 0.1 * p + (p > 20 ? 3.0 : 0.0); };
  const int16_t slot = loaded("q.fits", 40, 2, jump);
  PairProbingDialogs dialogs(dir / "q.fits");
  dialogs.answer_choice(3);
  ::setenv("TELK_TEST_PAIR_LOCK_WAIT_MS", "300", 1);
  const bool stored = StoreWavelengthSolution(slots, slot, {}, dialogs, clock_2024_12_31);
  ::unsetenv("TELK_TEST_PAIR_LOCK_WAIT_MS");
  ASSERT_TRUE(stored) << dialogs.transcript();
  EXPECT_EQ(dialogs.free_at_choice, std::vector<bool>{true});
  EXPECT_EQ(read_file(dir / "q.fds").size(), 40u * 2u * 4u);
  EXPECT_NE(read_file(dir / "q.fits").find("TELK-FDS-FILE= 'q.fds'"), std::string::npos);
}

// WAT2 cards go in front of END: 33 cards + END with two more cards keep one block, with three they need two.
TEST_F(Writer, Wat2CardsGrowTheHeaderOnlyWhenTheyMust) {
  for (int wat2 : {2, 3}) {
    SCOPED_TRACE(wat2);
    std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("NAXIS", "0")};
    for (int k = 3; k <= 33; ++k) cards.push_back(value_card("KEY" + std::to_string(k), "1"));
    const auto path = dir / "w.fits";
    write_file(path, header(cards) + "DATA");
    bool ok = false;
    int32_t length = 2880;
    fits::WriteWat2Cards(telk::PairRewrite(path), ok, path, length, std::string(static_cast<size_t>(68 * wat2), 'x'),
                         sink);
    ASSERT_TRUE(ok);
    EXPECT_EQ(length, wat2 == 2 ? 2880 : 5760);
    const std::string bytes = read_file(path);
    EXPECT_EQ(bytes.substr(static_cast<size_t>(length)), "DATA");
    EXPECT_EQ(bytes.substr(static_cast<size_t>(33 + wat2) * 80, 80), telk::testing::card("END"));
  }
}

TEST_F(Writer, SaveWavelengthScaleWritesTheMultispecCards) {
  const int16_t slot = loaded("m.fits", 50, 2, smooth);
  slots.record(slot).WatFunctionOrder[1] = 4;
  messages.clear();
  ASSERT_TRUE(SaveWavelengthScale(telk::PairRewrite(slots.record(slot).FilePath), slots, slot, sink, clock_2024_12_31));
  EXPECT_TRUE(messages.empty());
  const std::string bytes = read_file(dir / "m.fits");
  const auto cards = telk::testing::cards_until_end(bytes);
  EXPECT_EQ(cards[0].substr(0, 30), "SIMPLE  =                    T");
  EXPECT_NE(bytes.find("WAT2_001= 'wtype=multispec spec1 = \"1 120 2 4500.05"), std::string::npos);
  EXPECT_NE(bytes.find(" 1 5 1. 50. "), std::string::npos);  // order 1 at degree 4
  EXPECT_NE(bytes.find(" 1 3 1. 50. "), std::string::npos);  // order 2 at the default degree 2
  EXPECT_NE(bytes.find(telk::testing::card("HISTORY = 'TELK30 wavelength applied 12/31/24 23:59'")), std::string::npos) << bytes.substr(0, 2880);
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  auto py = telk::testing::run_python(R"(
import sys
from astropy.io import fits
d = fits.getdata(sys.argv[1])
print(d.shape, float(d[1, 16]))
)",
                                      {(dir / "m.fits").string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  EXPECT_EQ(py.out, "(2, 50) 2017.0\n");
}

// A new scale takes each line's aperture number, beam and aperture limits from the scale the file had: IRAF's
// tasks select and pair spectra by aperture, and an echelle file's beam is the echelle order. Where the file says
// nothing of its lines, or not of every line, the entries keep their own numbering.
TEST_F(Writer, ScaleKeepsTheApertureIdsOfTheLinesItReplaces) {
  // What the order fits give: every entry aperture 1, beam 120, limits 10.05 15.05.
  auto entries = [](int lines) {
    std::string t = "wtype=multispec";
    for (int k = 1; k <= lines; ++k)
      t += " spec" + std::to_string(k) + " = \"1 120 2 4000. .1 8 0. 10.05 15.05 1. 0. 1 2 1. 8. 4000.35 .35\"";
    return t;
  };
  auto entry = [](int k, const std::string& ap_beam, const std::string& limits) {
    return " spec" + std::to_string(k) + " = \"" + ap_beam + " 2 4000. .1 8 0. " + limits +
           " 1. 0. 1 2 1. 8. 4000.35 .35\"";
  };
  const std::string iraf_lines = "wtype=multispec spec1 = \"40 132 0 6288.8734 0.08 8 0. 820.59 830.59\" spec2 = "
                                 "\"39 131 0 6227.6234 0.0795 8 0. 829.58 839.58\" spec3 = \"38 130 0 6166.3734 "
                                 "0.079 8 0. 838.71 848.71\"";
  auto with = [](std::vector<std::string> cards, const std::vector<std::string>& more) {
    cards.insert(cards.end(), more.begin(), more.end());
    return cards;
  };
  const std::string present = "wtype=multispec" + entry(1, "1 120", "10.05 15.05") + entry(2, "2 120", "10.05 15.05") +
                              entry(3, "3 120", "10.05 15.05");
  const std::string kept = "wtype=multispec" + entry(1, "40 132", "820.59 830.59") +
                           entry(2, "39 131", "829.58 839.58") + entry(3, "38 130", "838.71 848.71");
  struct Case {
    const char* what;
    int naxis, lines;
    std::vector<std::string> cards;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"IRAF's echelle entries", 2, 3, wat2_cards(iraf_lines), kept},
      {"entries found by their number, not their place", 2, 3,
       wat2_cards("wtype=multispec spec3 = \"38 130 0 1. 1. 8 0. 838.71 848.71\" spec1 = \"40 132 0 1. 1. 8 0. "
                  "820.59 830.59\" spec2 = \"39 131 0 1. 1. 8 0. 829.58 839.58\""),
       kept},
      {"fewer entries than lines", 2, 3,
       wat2_cards("wtype=multispec spec1 = \"40 132 0 1. 1. 8 0. 820.59 830.59\" spec2 = \"39 131 0 1. 1. 8 0. "
                  "829.58 839.58\""),
       present},
      {"entries of other lines", 2, 3,
       wat2_cards("wtype=multispec spec2 = \"40 132 0 1. 1. 8 0. 1. 2.\" spec3 = \"39 131 0 1. 1. 8 0. 1. 2.\" "
                  "spec4 = \"38 130 0 1. 1. 8 0. 1. 2.\""),
       present},
      {"limits that are no numbers", 2, 3,
       wat2_cards("wtype=multispec spec1 = \"40 132 0 1. 1. 8 0. a b\" spec2 = \"39 131 0 1. 1. 8 0. 829.58 "
                  "839.58\" spec3 = \"38 130 0 1. 1. 8 0. 838.71 848.71\""),
       "wtype=multispec" + entry(1, "40 132", "10.05 15.05") + entry(2, "39 131", "829.58 839.58") +
           entry(3, "38 130", "838.71 848.71")},
      {"the suite's own extracted lines (APNUMn of a two-dimensional image)", 2, 3,
       {"APNUM1  = '1 1'", "APNUM2  = '2 2'", "APNUM3  = '3 3'"}, present},
      {"IRAF's equispec lines (APNUMn of a two-dimensional image)", 2, 3,
       {"WAT0_001= 'system=equispec'", "APNUM1  = '5 61 1.50 9.50'", "APNUM2  = '9 58 12.25 20.25'",
        "APNUM3  = '2 66 30.00 38.00'"},
       "wtype=multispec" + entry(1, "5 61", "1.50 9.50") + entry(2, "9 58", "12.25 20.25") +
           entry(3, "2 66", "30.00 38.00")},
      {"an equispec line without its APNUMn card", 2, 3,
       {"APNUM1  = '5 61 1.50 9.50'", "APNUM3  = '2 66 30.00 38.00'"}, present},
      // Sections: line r of the file is line (r - LTV2) / LTM2_2 of the image the entries and cards describe.
      {"lines 2 and 3 of IRAF's echelle (LTV2 = -1)", 2, 2, with(wat2_cards(iraf_lines), {"LTV2    =  -1."}),
       "wtype=multispec" + entry(1, "39 131", "829.58 839.58") + entry(2, "38 130", "838.71 848.71")},
      {"lines 3 and 2, the other way round (LTM2_2 = -1, LTV2 = 4)", 2, 2,
       with(wat2_cards(iraf_lines), {"LTM2_2  =  -1.", "LTV2    =   4."}),
       "wtype=multispec" + entry(1, "38 130", "838.71 848.71") + entry(2, "39 131", "829.58 839.58")},
      {"line 3 alone as a one-dimensional image (LTV2 = -2)", 1, 1, with(wat2_cards(iraf_lines), {"LTV2    =  -2."}),
       "wtype=multispec" + entry(1, "38 130", "838.71 848.71")},
      {"lines 2 and 3 of IRAF's equispec lines", 2, 2,
       {"APNUM1  = '5 61 1.50 9.50'", "APNUM2  = '9 58 12.25 20.25'", "APNUM3  = '2 66 30.00 38.00'",
        "LTV2    =  -1."},
       "wtype=multispec" + entry(1, "9 58", "12.25 20.25") + entry(2, "2 66", "30.00 38.00")},
      {"a section beyond the entries", 2, 2, with(wat2_cards(iraf_lines), {"LTV2    =  -2."}),
       "wtype=multispec" + entry(1, "1 120", "10.05 15.05") + entry(2, "2 120", "10.05 15.05")},
      {"a section between lines (LTM2_2 = 0.3)", 2, 2, with(wat2_cards(iraf_lines), {"LTM2_2  =  0.3"}),
       "wtype=multispec" + entry(1, "1 120", "10.05 15.05") + entry(2, "2 120", "10.05 15.05")},
      {"IRAF's one-line spectrum (APNUM1 of a one-dimensional image)", 1, 1,
       {"WAT0_001= 'system=equispec'", "APNUM1  = '17 109 983.72 993.72'"},
       "wtype=multispec" + entry(1, "17 109", "983.72 993.72")},
      {"no ids at all", 2, 3, {}, present},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                      value_card("NAXIS", std::to_string(c.naxis)), value_card("NAXIS1", "8")};
    if (c.naxis == 2) cards.push_back(value_card("NAXIS2", std::to_string(c.lines)));
    cards.insert(cards.end(), c.cards.begin(), c.cards.end());
    const auto path = dir / "ids.fits";
    write_file(path, header(cards) + std::string(2880, '\0'));
    int32_t length = 0, pixels = 0;
    int16_t orders = 0;
    messages.clear();
    ASSERT_TRUE(fits::WriteMultispecScale(telk::PairRewrite(path), path, length, pixels, orders, entries(c.lines), sink,
                                          clock_2024_12_31));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(fits::JoinWat2Cards(path, length, static_cast<int16_t>(c.lines), 0), c.expected);
  }
}

// A card of the scale's set given twice (another program's LTV1 behind IRAF's): the new scale leaves one of each,
// so that IRAF, which takes the first, and every other reader take the same value.
TEST_F(Writer, ScaleLeavesOneCardOfEachItSets) {
  const auto path = dir / "twice.fits";
  write_file(path, header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                           value_card("NAXIS1", "8"), value_card("NAXIS2", "1"), value_card("LTV1", "-100."),
                           value_card("LTM1_1", "1."), value_card("CD1_1", "1."), "HISTORY first",
                           value_card("LTV1", "-97."), value_card("LTM1_1", "2."), value_card("CRPIX1", "5."),
                           value_card("CRPIX1", "6."), "HISTORY second"}) +
                       std::string(2880, '\0'));
  int32_t length = 0, pixels = 0;
  int16_t orders = 0;
  messages.clear();
  ASSERT_TRUE(fits::WriteMultispecScale(telk::PairRewrite(path), path, length, pixels, orders,
                                        "wtype=multispec spec1 = \"1 120 2 4000. .1 8 0. 10.05 15.05 1. 0. 1 2 1. "
                                        "8. 4000.35 .35\"",
                                        sink, clock_2024_12_31));
  EXPECT_TRUE(messages.empty());
  const auto cards = telk::testing::cards_until_end(read_file(path));
  auto all = [&](const std::string& keyword) {
    std::vector<std::string> found;
    for (const std::string& c : cards)
      if (c.compare(0, 8, (keyword + "        ").substr(0, 8)) == 0) found.push_back(c);
    return found;
  };
  EXPECT_EQ(all("LTV1"), std::vector<std::string>{telk::testing::card(value_card("LTV1", "0."))});
  EXPECT_EQ(all("LTM1_1"), std::vector<std::string>{telk::testing::card(value_card("LTM1_1", "1."))});
  EXPECT_EQ(all("CRPIX1"), std::vector<std::string>{telk::testing::card(value_card("CRPIX1", "0."))});
  const std::vector<std::string> history = all("HISTORY");
  ASSERT_EQ(history.size(), 3u) << "commentary cards are no set: both kept, and the writer's own";
  EXPECT_EQ(history[0], telk::testing::card("HISTORY first"));
  EXPECT_EQ(history[1], telk::testing::card("HISTORY second"));
}

// Three digits number at most 999 WAT2 cards: a longer scale is refused, the file left as it was, rather than
// written with keywords of nine characters that no FITS reader takes.
TEST_F(Writer, ScaleOfMoreThan999CardsIsRefused) {
  const auto path = dir / "long.fits";
  write_file(path, header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                           value_card("NAXIS1", "8"), value_card("NAXIS2", "1")}) +
                       std::string(2880, '\0'));
  const std::string before = read_file(path);
  const std::string refusal = path.string() +
                              "\r\nThe wavelength scale needs 1000 WAT2 cards; a FITS header holds at most 999 "
                              "(WAT2_001 to WAT2_999). The file was not changed";
  const std::string text = "wtype=multispec";
  int32_t length = 2880, pixels = 0;
  int16_t orders = 0;
  messages.clear();
  EXPECT_FALSE(fits::WriteMultispecScale(telk::PairRewrite(path), path, length, pixels, orders,
                                         text + std::string(68 * 999 - 14, 'x'), sink, clock_2024_12_31));
  EXPECT_EQ(messages, std::vector<std::string>{refusal});
  EXPECT_TRUE(read_file(path) == before) << "the file was changed";
  bool ok = true;
  length = 2880;
  messages.clear();
  fits::WriteWat2Cards(telk::PairRewrite(path), ok, path, length, text + std::string(68 * 999 - 14, 'x'), sink);
  EXPECT_FALSE(ok);
  EXPECT_EQ(messages, std::vector<std::string>{refusal});
  EXPECT_TRUE(read_file(path) == before) << "the file was changed";

  // 999 cards are written whole.
  messages.clear();
  ASSERT_TRUE(fits::WriteMultispecScale(telk::PairRewrite(path), path, length, pixels, orders,
                                        text + std::string(68 * 999 - 15, 'x'), sink, clock_2024_12_31));
  EXPECT_TRUE(messages.empty());
  const std::string bytes = read_file(path);
  EXPECT_NE(bytes.find("WAT2_999= '" + std::string(68, 'x') + "'"), std::string::npos);
  EXPECT_EQ(bytes.find("WAT2_1000"), std::string::npos);

  // The orders of a large echelle at degree 9: SaveWavelengthScale says so and keeps the file.
  const int16_t slot = loaded("many.fits", 16, 300, [](int o, int p) {
    return 4000.0 + 10.0 * o + 0.0512345 * p + 1.23456e-5 * p * p * p;
  });
  SpectrumRecord& r = slots.record(slot);
  for (size_t k = 1; k < r.WatFunctionOrder.size(); ++k) r.WatFunctionOrder[k] = 9;
  const std::string many = read_file(dir / "many.fits");
  messages.clear();
  EXPECT_FALSE(SaveWavelengthScale(telk::PairRewrite(slots.record(slot).FilePath), slots, slot, sink, clock_2024_12_31));
  ASSERT_EQ(messages.size(), 1u);
  const std::string head = (dir / "many.fits").string() + "\r\nThe wavelength scale needs ";
  const std::string rest =
      " WAT2 cards; a FITS header holds at most 999 (WAT2_001 to WAT2_999). The file was not changed";
  ASSERT_EQ(messages[0].rfind(head, 0), 0u) << messages[0];
  ASSERT_GT(messages[0].size(), head.size() + rest.size());
  EXPECT_EQ(messages[0].substr(messages[0].size() - rest.size()), rest) << messages[0];
  EXPECT_GT(std::stoi(messages[0].substr(head.size())), 999) << messages[0];
  EXPECT_TRUE(read_file(dir / "many.fits") == many) << "the file was changed";
}

}  // namespace
}  // namespace telk::specbench
