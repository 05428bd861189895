// Editing commands: flipping a three-plane file (read back by astropy), the refusal of 16-bit data, constants,
// the merge message, linearizing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/backend/order_merging.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/order_edit_commands.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Runs the order-editing commands on small spectra and checks pixels, flags, dialog texts and, for
// flips, the bytes on disk. A SpectrumRecord is either loaded from a FITS file through Load or
// filled by hand. Answers are queued in a ScriptedDialogs before the command that uses them, in
// the order its questions come. Flag vectors are indexed by order number from 1, so they have one
// entry more than there are orders; in SavedFlags an edit turns -1 into 0, while in
// LinearizedFlags -1 marks a linearized order. Load returns its slot even when loading fails,
// because EXPECT_TRUE records the failure without stopping.
int16_t Load(SpectrumSlots& spectra, const std::filesystem::path& path) {
  int16_t slot = spectra.append_slot();
  SpectrumLoadContext context;
  context.show = [](std::string_view) {};
  EXPECT_TRUE(LoadFitsSpectrum(spectra, slot, path, context));
  return slot;
}

TEST(FlipAllOrders, ThreePlaneFloatFileReadByAstropy) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const telk::testing::ScratchDir dir;
  const int n = 5, orders = 2, planes = 2;  // an odd count: the middle pixel stays
  std::vector<float> values(n * orders * planes);
  // Multiples of 1.5 plus 0.25 are exact in a 32-bit float and differ from one another, so a
  // misplaced pixel shows up and the comparisons below need no tolerance.
  for (size_t i = 0; i < values.size(); ++i) values[i] = 1.5f * static_cast<float>(i) + 0.25f;
  const auto path = dir / "s.fits";
  fixtures::WriteFitsBytes(path, -32, {n, orders, planes}, "", fixtures::BigEndian32(values));
  SpectrumSlots spectra;
  const int16_t s = Load(spectra, path);
  platform::ScriptedDialogs dialogs;
  dialogs.answer(platform::Answer::No);  // the wavelength scale stays
  ASSERT_TRUE(FlipAllOrders(spectra, s, dialogs));
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Swap(& save!) Wavelength scale too ? "}));
  EXPECT_EQ(dialogs.unanswered_count(), 0u);
  // No temporary file may be left beside the spectrum after a successful flip.
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  const auto py = telk::testing::run_python(
      "import sys\nfrom astropy.io import fits\nd = fits.getdata(sys.argv[1])\n"
      "print(d.shape)\nprint(' '.join(repr(float(v)) for v in d.ravel()))\n",
      {path.string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream in(py.out);
  std::string shape;
  std::getline(in, shape);
  // astropy lists the axes slowest first, so the file's 5 pixels, 2 orders and 2 planes come back
  // reversed.
  EXPECT_EQ(shape, "(2, 2, 5)");
  for (int p = 0; p < planes; ++p) {
    for (int o = 0; o < orders; ++o) {
      for (int j = 0; j < n; ++j) {
        double got;
        ASSERT_TRUE(in >> got);
        // The pixel index is mirrored within its own row, while order and plane stay in place. For
        // p = 1, o = 0, j = 0 the expected index is (2 + 0) * 5 + 4 = 14, which holds 21.25.
        EXPECT_EQ(got, values[static_cast<size_t>((p * orders + o) * n + (n - 1 - j))]) << p << o << j;
      }
    }
  }
  // The record counts pixels and orders from 1 and holds the first plane here: pixel 1 of order 2
  // must now be values[9] = 13.75, so memory agrees with the file.
  for (int j = 1; j <= n; ++j) EXPECT_EQ(spectra.record(s).Flux(j, 2), values[static_cast<size_t>(n + n - j)]);
}

TEST(FlipAllOrders, SixteenBitDataAreRefusedAndTheFileStays) {
  const telk::testing::ScratchDir dir;
  const int n = 4, orders = 2;
  std::string data;
  // Sixteen big-endian samples with values 10 to 25, high byte first.
  for (int i = 0; i < n * orders * 2; ++i) {
    data += static_cast<char>(0);
    data += static_cast<char>(10 + i);
  }
  const auto path = dir / "s16.fits";
  fixtures::WriteFitsBytes(path, 16, {n, orders, 2}, "", data);
  const std::string before = telk::testing::read_file(path);
  SpectrumSlots spectra;
  // The record is filled by hand, and its order 1 holds 1, 2, 3, 4 rather than the file's samples,
  // so an edit in memory can be told from a write to the file.
  const int16_t s = spectra.append_slot();
  SpectrumRecord& r = spectra.record(s);
  r.FilePath = path.string();
  r.Bitpix = 16;
  r.Naxis3 = 2;
  r.OrderCount = orders;
  r.PixelCount = n;
  // The pixel data start after one 2880-byte FITS header block.
  r.HeaderBytes = 2880;
  r.Flux.resize(n, orders);
  r.Wavelength.resize(n, orders);
  r.SavedFlags.assign(orders + 1, -1);
  for (int i = 1; i <= n; ++i) r.Flux(i, 1) = static_cast<float>(i);
  platform::ScriptedDialogs dialogs;
  // The refusal message comes first and takes the OK; the wavelength question follows and takes
  // the No.
  dialogs.answer(platform::Answer::OK);
  dialogs.answer(platform::Answer::No);
  const Result done = FlipAllOrders(spectra, s, dialogs);
  // The result reports failure, yet the flip has been made in memory, as the Flux and SavedFlags
  // checks below confirm.
  EXPECT_FALSE(done);
  const std::string message = "Cannot write Bitpix=16 data: " + path.string() +
                              " is unchanged, the flipped orders are in memory only";
  EXPECT_EQ(done.message(), message);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{message, "Swap(& save!) Wavelength scale too ? "}));
  EXPECT_EQ(telk::testing::read_file(path), before);
  EXPECT_EQ(r.Flux(1, 1), 4.0f);
  // Both orders are marked changed; entry 0 belongs to no order and keeps its -1.
  EXPECT_EQ(r.SavedFlags, (std::vector<int16_t>{-1, 0, 0}));
  // A one-plane file asks first; No keeps the file and leaves the orders changed in memory.
  r.Naxis3 = 1;
  dialogs.clear();
  dialogs.answer(platform::Answer::No);
  dialogs.answer(platform::Answer::No);
  // Declining to save counts as success, unlike the refusal above.
  EXPECT_TRUE(FlipAllOrders(spectra, s, dialogs));
  EXPECT_EQ(dialogs.texts().front(), "Save Result to Disk? ");
  // The second flip undoes the first in memory: 4, 3, 2, 1 becomes 1, 2, 3, 4 again.
  EXPECT_EQ(r.Flux(1, 1), 1.0f);
  EXPECT_EQ(telk::testing::read_file(path), before);
}

TEST(OrderEdits, ConstantsMarkTheOrdersChanged) {
  SpectrumRecord r = fixtures::OneOrder({1, 2, 3});
  r.SavedFlags.assign(2, -1);
  platform::ScriptedDialogs dialogs;
  // Text without a number, a factor of zero and an empty answer are turned down when multiplying.
  for (const char* answer : {"abc", "0", ""}) {
    dialogs.answer_text(answer);
    EXPECT_FALSE(ApplyConstant(r, dialogs, true)) << answer;
  }
  dialogs.answer_cancel();
  EXPECT_FALSE(ApplyConstant(r, dialogs, false));
  EXPECT_EQ(r.SavedFlags[1], -1);
  // The leading number is used and the trailing letter ignored: 3 * 2.5 = 7.5.
  dialogs.answer_text("2.5x");
  EXPECT_TRUE(ApplyConstant(r, dialogs, true));
  EXPECT_EQ(r.Flux(3, 1), 7.5f);
  EXPECT_EQ(r.SavedFlags[1], 0);
  // Adding works on the already multiplied pixels: 1 * 2.5 - 1 = 1.5.
  dialogs.answer_text("-1");
  EXPECT_TRUE(ApplyConstant(r, dialogs, false));
  EXPECT_EQ(r.Flux(1, 1), 1.5f);
  EXPECT_EQ(dialogs.records().back().text, "Enter a Constant to be added");
  EXPECT_EQ(dialogs.records().back().caption, "THE ENTIRE spectrum procedure...");
  EXPECT_EQ(dialogs.records().back().default_text, "0");
}

// A constant whose result a 32-bit float cannot hold (it would be stored as an infinity) is refused before any pixel
// changes, naming how many pixels it would overflow and the first; a product just inside the range is made.
TEST(OrderEdits, AConstantThatWouldOverflowAFloatIsRefusedBeforeAnyPixelChanges) {
  // The limit applies to the result, not just to the constant. 3e34 * 2e4 = 6e38 is too large at
  // pixels 3 and 4 of order 1 and pixel 3 of order 2, hence three pixels. Adding 3.5e38 overflows
  // the seven pixels that are numbers, since even -1 + 3.5e38 stays out of range.
  const struct {
    const char* answer;
    bool multiply;
    const char* said;  // empty: applied
  } cases[] = {
      {"3e34", true,
       "Multiplying by 3E+34 would take 3 pixels (the first: order 1, pixel 3) beyond the largest value a 32-bit "
       "float holds (3.4E+38): nothing was changed"},
      {"-3e34", true,
       "Multiplying by -3E+34 would take 3 pixels (the first: order 1, pixel 3) beyond the largest value a 32-bit "
       "float holds (3.4E+38): nothing was changed"},
      {"3.5e38", false,
       "Adding 3.5E+38 would take 7 pixels (the first: order 1, pixel 1) beyond the largest value a 32-bit float "
       "holds (3.4E+38): nothing was changed"},
      // Read as the largest double.
      {"1e400", true,
       "Multiplying by 1.79769313486232E+308 would take 7 pixels (the first: order 1, pixel 1) beyond the largest "
       "value a 32-bit float holds (3.4E+38): nothing was changed"},
      {"3e33", true, ""},  // 6e37 at most: below 3.4028235e38
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Order 1: 1, 2, 2e4, 2e4; order 2: 0.5, NaN, 2e4, -1 (a NaN pixel stays NaN and overflows nothing).
    SpectrumRecord r = fixtures::OneOrder({1, 2, 2e4, 2e4});
    r.OrderCount = 2;
    r.Flux.resize(4, 2);
    const float values[2][4] = {{1, 2, 2e4f, 2e4f}, {0.5f, std::nanf(""), 2e4f, -1.0f}};
    for (std::size_t o = 1; o <= 2; ++o)
      for (std::size_t p = 1; p <= 4; ++p) r.Flux(p, o) = values[o - 1][p - 1];
    r.SavedFlags.assign(3, -1);
    platform::ScriptedDialogs dialogs;
    dialogs.answer_text(c.answer);
    // A refusal shows one message that needs an OK; an accepted constant gets no such answer.
    if (*c.said) dialogs.answer(platform::Answer::OK);
    const bool changed = ApplyConstant(r, dialogs, c.multiply);
    if (*c.said) {
      EXPECT_FALSE(changed);
      EXPECT_EQ(dialogs.texts().back(), c.said);
      // The NaN at order 2, pixel 2 is left out because NaN never compares equal, not even to
      // itself.
      for (std::size_t o = 1; o <= 2; ++o)
        for (std::size_t p = 1; p <= 4; ++p)
          if (!(o == 2 && p == 2)) {
            EXPECT_EQ(r.Flux(p, o), values[o - 1][p - 1]) << o << " " << p;
          }
      EXPECT_EQ(r.SavedFlags, std::vector<int16_t>({-1, -1, -1}));
    } else {
      EXPECT_TRUE(changed);
      EXPECT_FLOAT_EQ(r.Flux(3, 1), 6e37f);
      EXPECT_TRUE(std::isfinite(r.Flux(3, 2)));
      EXPECT_EQ(r.SavedFlags[1], 0);
    }
  }
}

// Two orders of n pixels: order 1 from 4000 A in steps of 0.05 A, order 2 from `start2`.
SpectrumRecord TwoOrderRecord(int n, int32_t start2) {
  SpectrumRecord r;
  r.OrderCount = 2;
  r.PixelCount = n;
  r.CurrentOrder = 1;
  r.Flux.resize(n, 2);
  r.Wavelength.resize(n, 2);
  r.DividedFlags.assign(3, -1);
  r.LinearizedFlags.assign(3, -1);
  r.SavedFlags.assign(3, -1);
  for (int i = 1; i <= n; ++i) {
    // Wavelengths are whole numbers of 0.0001 A, so 40000000 is 4000 A and 500 is 0.05 A.
    r.Wavelength(i, 1) = 40000000 + 500 * (i - 1);
    r.Wavelength(i, 2) = start2 + 500 * (i - 1);
    r.Flux(i, 1) = static_cast<float>(1000.0 + 50.0 * std::sin(i / 7.0));
    r.Flux(i, 2) = static_cast<float>(300.0 + 0.5 * i);
  }
  return r;
}

TEST(OrderEdits, MergeMessageAndTheMergeFromTheFile) {
  platform::ScriptedDialogs dialogs;
  // Order 1 merges with order 2; no order below: L = 0.
  SpectrumRecord r = TwoOrderRecord(200, 40070000);
  // With 200 pixels order 1 ends at 40099500, so an order 2 starting at 40070000 overlaps it from
  // pixel 141 on.
  MergeOrdersActual(r, dialogs, false);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Orders from 1 to 2 are merged"}));
  // Apart: nothing merges.
  SpectrumRecord apart = TwoOrderRecord(200, 41000000);
  const Matrix<float> before = apart.Flux;
  dialogs.clear();
  MergeOrdersActual(apart, dialogs, false);
  // Order 2 starts at 41000000, beyond the end of order 1, so the reported range shrinks to the
  // current order alone.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Orders from 1 to 1 are merged"}));
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(apart.Flux(i, 1), before(i, 1));

  // From the file: the reread data are merged; order 1 takes them with its flags cleared, order 2 keeps its edit.
  SpectrumRecord file = TwoOrderRecord(200, 40070000);
  SpectrumRecord memory = file;
  // The constant 7 stands for unsaved edits in both orders; it must vanish from order 1 and
  // survive in order 2.
  for (int i = 1; i <= 200; ++i) memory.Flux(i, 1) = memory.Flux(i, 2) = 7.0f;
  dialogs.clear();
  // The callback rereads one order into the same record that is being merged, so the command has
  // to put back order 2 afterwards.
  ASSERT_TRUE(MergeOrdersFromFile(memory, dialogs, false, [&](int16_t o) {
    for (int i = 1; i <= 200; ++i) {
      memory.Flux(i, o) = file.Flux(i, o);
      memory.Wavelength(i, o) = file.Wavelength(i, o);
    }
    return true;
  }));
  SpectrumRecord merged = file;
  MergeOrdersActual(merged, dialogs, false);
  for (int i = 1; i <= 200; ++i) {
    ASSERT_EQ(memory.Flux(i, 1), merged.Flux(i, 1)) << i;
    ASSERT_EQ(memory.Flux(i, 2), 7.0f);
  }
  EXPECT_EQ(memory.DividedFlags, (std::vector<int16_t>{-1, 0, -1}));
  EXPECT_EQ(memory.LinearizedFlags, (std::vector<int16_t>{-1, 0, -1}));
  // A failed reread changes nothing.
  SpectrumRecord kept = TwoOrderRecord(200, 40070000);
  // The callback overwrites a pixel before reporting failure for order 2, so the check below
  // passes only if order 1 ends up with its earlier data.
  EXPECT_FALSE(MergeOrdersFromFile(kept, dialogs, true, [&](int16_t o) {
    kept.Flux(1, o) = 0.0f;
    return o < 2;
  }));
  EXPECT_EQ(kept.Flux(1, 1), TwoOrderRecord(200, 40070000).Flux(1, 1));
}

TEST(OrderEdits, LinearizeAsksOnceAndAllSkipsMarkedOrders) {
  SpectrumRecord r = TwoOrderRecord(100, 41000000);
  // A rising but uneven scale in order 2.
  for (int i = 1; i <= 100; ++i) r.Wavelength(i, 2) = 41000000 + 500 * (i - 1) + 2 * (i - 1) * (i - 1);
  r.LinearizedFlags = {0, -1, 0};
  platform::ScriptedDialogs dialogs;
  // Answering No leaves order 1 untouched, so its SavedFlags entry stays -1.
  dialogs.answer(platform::Answer::No);
  LinearizeCurrentOrder(r, dialogs);
  EXPECT_EQ(dialogs.records().at(0).text, "This order is linearized already. Do linearization anyway ?");
  EXPECT_EQ(dialogs.records().at(0).default_button, 2);
  EXPECT_EQ(r.SavedFlags[1], -1);
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = 100;
  // No answer is queued here: order 1 is already marked and is passed over without a question, and
  // order 2 is resampled.
  LinearizeAllOrders(r, dialogs);
  EXPECT_EQ(r.LinearizedFlags, (std::vector<int16_t>{0, -1, -1}));
  EXPECT_EQ(r.SavedFlags, (std::vector<int16_t>{-1, -1, 0}));
  // 100 pixels span 99 steps. The ends are read from the result itself, so this checks even
  // spacing; the 0.5 tolerance allows for rounding to whole units.
  const double step = (r.Wavelength(100, 2) - r.Wavelength(1, 2)) / 99.0;
  for (int i = 1; i <= 100; ++i) EXPECT_NEAR(r.Wavelength(i, 2), r.Wavelength(1, 2) + step * (i - 1), 0.5);
  // Both orders are marked linearized by now, and the record has just 100 pixels, so the message
  // comes from the shown range.
  r.ViewLastPixel = 40000;
  LinearizeAllOrders(r, dialogs);
  EXPECT_EQ(dialogs.texts().back(), "Too large spectrum");
}

// telk20t's seen-part switch: with it set and pixels 21..60 shown, Yes resamples those pixels alone between their
// own end wavelengths (the rest of the order untouched); No, or the switch off, resamples the whole order.
TEST(OrderEdits, LinearizeTheSeenPartOnly) {
  auto uneven = [] {
    SpectrumRecord r = TwoOrderRecord(100, 41000000);
    r.LinearizedFlags = {0, 0, 0};
    for (int i = 1; i <= 100; ++i) {
      // The step grows from 503 units at the start to 1091 at the end, so resampling really moves
      // pixels.
      r.Wavelength(i, 1) = 40000000 + 500 * (i - 1) + 3 * (i - 1) * (i - 1);
      r.Flux(i, 1) = static_cast<float>(1000.0 + 50.0 * std::sin(i / 3.0));
    }
    r.ViewFirstPixel = 21;
    r.ViewLastPixel = 60;
    return r;
  };
  const SpectrumRecord original = uneven();
  // The shown pixels as an order of their own, resampled whole.
  SpectrumRecord part = TwoOrderRecord(40, 41000000);
  // Pixel i of the part is pixel 20 + i of the full order, so 1 to 40 map to 21 to 60.
  for (int i = 1; i <= 40; ++i) {
    part.Wavelength(i, 1) = original.Wavelength(20 + i, 1);
    part.Flux(i, 1) = original.Flux(20 + i, 1);
  }
  ASSERT_TRUE(LinearizeOrder(part, 1));

  SpectrumRecord r = uneven();
  platform::ScriptedDialogs dialogs;
  dialogs.answer(platform::Answer::Yes);
  LinearizeCurrentOrder(r, dialogs, true);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Linearize seen fragment only?"}));
  // The order counts as linearized even though a fragment alone was resampled.
  EXPECT_EQ(r.LinearizedFlags[1], -1);
  const double l21 = original.Wavelength(21, 1), l60 = original.Wavelength(60, 1);
  for (int i = 1; i <= 100; ++i) {
    SCOPED_TRACE(i);
    if (i < 21 || i > 60) {
      EXPECT_EQ(r.Wavelength(i, 1), original.Wavelength(i, 1));
      EXPECT_EQ(r.Flux(i, 1), original.Flux(i, 1));
    } else {
      // Forty pixels have 39 steps: from 40011200 to 40039943 that is 737 units a pixel.
      EXPECT_NEAR(r.Wavelength(i, 1), l21 + (l60 - l21) * (i - 21) / 39.0, 0.5);
      // Exact equality with the separate part shows that pixels outside the fragment have no
      // influence on it.
      EXPECT_EQ(r.Wavelength(i, 1), part.Wavelength(i - 20, 1));
      EXPECT_EQ(r.Flux(i, 1), part.Flux(i - 20, 1));
    }
  }

  SpectrumRecord whole = uneven();
  ASSERT_TRUE(LinearizeOrder(whole, 1));
  // With the switch off the queued No is never used; with it on, No chooses the whole order. Both
  // must match the direct LinearizeOrder result.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    SpectrumRecord s = uneven();
    platform::ScriptedDialogs no;
    no.answer(platform::Answer::No);
    LinearizeCurrentOrder(s, no, on);
    EXPECT_EQ(no.records().size(), on ? 1u : 0u);
    for (int i = 1; i <= 100; ++i) EXPECT_EQ(s.Flux(i, 1), whole.Flux(i, 1));
  }
  // The whole order shown: no question.
  SpectrumRecord all = uneven();
  all.ViewFirstPixel = 1;
  all.ViewLastPixel = 100;
  platform::ScriptedDialogs none;
  LinearizeCurrentOrder(all, none, true);
  EXPECT_TRUE(none.records().empty());
  EXPECT_EQ(all.Wavelength(50, 1), whole.Wavelength(50, 1));
}

}  // namespace
}  // namespace telk::specbench
