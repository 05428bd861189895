// Continuum commands and Approach: the division against scipy's natural spline with the straight continuation,
// the clamp, the curve checked before a division, Use Continuum over orders and windows, the marks file bytes,
// and the questions of Approach in its three modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/continuum_normalization.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/window/approach_command.hpp"
#include "specbench/processing/continuum_commands.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::Join;
using fixtures::Numbers;

// Tests two ways to a continuum division: the commands that read marks from a file, and Approach,
// which works on the knots of the open mode. Both fixtures hold a three-order spectrum with a
// simple linear flux, so expected quotients can be worked out by hand. Marks become a spline curve
// with one value per pixel, and that curve divides an order and changes its flags. Approach
// proceeds through questions whose continuations the test's frame queues, so each step happens
// only when the test answers.
constexpr int kContinuumCommandPixels = 120;

// A record of `orders` orders, flux 1000 + 3 i + 100 o, wavelengths 5000 + 0.05 (i - 1) + 100 (o - 1) A.
void Fill(SpectrumRecord& r, int orders, const std::filesystem::path& file) {
  r.OrderCount = static_cast<int16_t>(orders);
  r.PixelCount = kContinuumCommandPixels;
  r.CurrentOrder = 1;
  r.Flux.resize(kContinuumCommandPixels, orders);
  r.Wavelength.resize(kContinuumCommandPixels, orders);
  for (int o = 1; o <= orders; ++o) {
    for (int i = 1; i <= kContinuumCommandPixels; ++i) {
      // Pixel 1 has flux 1103, 1203 and 1303 in orders 1 to 3, the numerators of the quotients
      // below.
      r.Flux(i, o) = static_cast<float>(1000 + 3 * i + 100 * o);
      // Stored as integers in ten-thousandths of an angstrom, 500 per pixel. Rounding comes before
      // the cast, since a product just under a whole number would otherwise lose one unit.
      r.Wavelength(i, o) = static_cast<int32_t>(std::lround((5000.0 + 0.05 * (i - 1) + 100.0 * (o - 1)) * 1e4));
    }
  }
  // One entry more than there are orders, because the flags are indexed from 1. Orders start as
  // not divided (0) and saved (-1), so both changes of a division are visible.
  r.DividedFlags.assign(orders + 1, 0);
  r.LinearizedFlags.assign(orders + 1, 0);
  r.SavedFlags.assign(orders + 1, -1);
  r.ContinuumLevel = 1.0;
  r.FilePath = file.string();
  // Derived from the file path, which must therefore be set first.
  r.CcmPath = ContinuumMarksPath(r.FilePath);
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = kContinuumCommandPixels;
}

// Appends behind the element that a new list already holds at index 0, so mark k is at index k and
// count is the index of the last mark. The marks keep the given order, which lets tests pass them
// unsorted.
MarksList Marks(std::initializer_list<std::pair<float, float>> xy) {
  MarksList m;
  for (const auto& [x, y] : xy) {
    m.x.push_back(x);
    m.y.push_back(y);
    ++m.count;
  }
  return m;
}

// Writes one order's marks without the unused element 0. Marks already in the file for other
// orders stay, which the all-orders test relies on. A failed assertion here leaves only this
// helper; the calling test goes on.
void Save(SpectrumSlots& spectra, int16_t slot, int16_t order, const MarksList& m) {
  ASSERT_TRUE(WriteOrderMarksFile(spectra.record(slot).CcmPath, spectra, slot, order, m.count,
                                  std::span<const float>(m.x).subspan(1), std::span<const float>(m.y).subspan(1)));
}

class Continuum : public ::testing::Test {
 protected:
  void SetUp() override {
    slot = spectra.append_slot();
    Fill(spectra.record(slot), 3, dir / "star.fits");
    // Any message box a test did not script an answer for fails it, so silence is checked as well.
    dialogs.on_unanswered([](const platform::DialogRecord& d) { ADD_FAILURE() << "unanswered: " << d.text; });
  }
  SpectrumRecord& r() { return spectra.record(slot); }
  telk::testing::ScratchDir dir;
  SpectrumSlots spectra;
  int16_t slot = 0;
  platform::ScriptedDialogs dialogs;
};

TEST_F(Continuum, DivisionEqualsScipyNaturalSplineWithStraightEnds) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  MarksList m = Marks({{10.5f, 1200.0f}, {37.0f, 1350.0f}, {64.25f, 1300.0f}, {90.0f, 1420.0f}, {111.0f, 1380.0f}});
  const std::vector<float> curve = ContinuumThroughMarks(r(), m);
  ASSERT_EQ(curve.size(), static_cast<std::size_t>(kContinuumCommandPixels));
  std::vector<double> x, y;
  for (int k = 1; k <= m.count; ++k) {
    x.push_back(m.x[k]);
    y.push_back(m.y[k]);
  }
  // Beyond the outer marks the continuum goes on straight with the spline's end slope; CubicSpline's own
  // extrapolation would continue the end cubics, so the test builds the lines itself.
  auto py = telk::testing::run_python(
      "import sys, numpy as np\n"
      "from scipy.interpolate import CubicSpline\n"
      "v = [float(t) for t in sys.argv[1].split()]\n"
      "n = len(v) // 2; x = np.array(v[:n]); y = np.array(v[n:])\n"
      "s = CubicSpline(x, y, bc_type='natural'); d = s.derivative()\n"
      "for p in range(1, 121):\n"
      "  if p < x[0]: c = y[0] + (p - x[0]) * d(x[0])\n"
      "  elif p > x[-1]: c = y[-1] + (p - x[-1]) * d(x[-1])\n"
      "  else: c = s(p)\n"
      "  print(repr(float(c)))\n",
      {Join(x) + Join(y)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> want = Numbers(py.out);
  ASSERT_EQ(want.size(), static_cast<std::size_t>(kContinuumCommandPixels));
  const Matrix<float> before = r().Flux;
  // A level other than 1 shows that the quotient is scaled by it: the new flux is 1.5 times the
  // old flux over the curve.
  r().ContinuumLevel = 1.5;
  ASSERT_TRUE(DivideOrderByContinuum(r(), 2, curve));
  for (int i = 1; i <= kContinuumCommandPixels; ++i) {
    // The curve is indexed from 0 and the flux from 1, so curve[i - 1] belongs to pixel i.
    EXPECT_NEAR(curve[i - 1], want[i - 1], 1e-5 * want[i - 1]) << i;
    const double divided = 1.5 * before(i, 2) / want[i - 1];
    EXPECT_NEAR(r().Flux(i, 2), divided, 1e-5 * divided) << i;
    // The neighbouring order must stay bit for bit the same, as must its flags below.
    EXPECT_EQ(r().Flux(i, 1), before(i, 1));
  }
  EXPECT_EQ(r().DividedFlags[2], -1);
  EXPECT_EQ(r().SavedFlags[2], 0);
  EXPECT_EQ(r().DividedFlags[1], 0);
  EXPECT_EQ(r().SavedFlags[1], -1);
}

TEST_F(Continuum, TwoMarksGiveTheStraightLineToBothEnds) {
  const std::vector<float> curve = ContinuumThroughMarks(r(), Marks({{30.0f, 10.0f}, {50.0f, 20.0f}}));
  ASSERT_EQ(curve.size(), static_cast<std::size_t>(kContinuumCommandPixels));
  // The slope is (20 - 10) / (50 - 30) = 0.5, so pixel 1 gets -4.5, pixel 41 gets 15.5 and pixel
  // 120 gets 55.
  for (int p : {1, 30, 41, 50, 120}) EXPECT_NEAR(curve[p - 1], 10.0 + (p - 30) * 0.5, 1e-4) << p;
  // One mark defines no line; the empty curve is how the caller learns of it.
  EXPECT_TRUE(ContinuumThroughMarks(r(), Marks({{30.0f, 10.0f}})).empty());
}

TEST_F(Continuum, QuotientsBeyondTheLimitAreStoredAtIt) {
  std::vector<float> curve(kContinuumCommandPixels, 1.0f);
  // Pixel 5 has flux 1115, and 1115 / 1e-7 is about 1.1e10, beyond the limit of 2.147e9. The
  // negative divisor at pixel 6 checks the lower limit.
  curve[4] = 1e-7f;
  curve[5] = -1e-7f;
  ASSERT_TRUE(DivideOrderByContinuum(r(), 1, curve));
  EXPECT_EQ(r().Flux(5, 1), static_cast<float>(2.147e9));
  EXPECT_EQ(r().Flux(6, 1), static_cast<float>(-2.147e9));
  // The pixel after the clamped ones is divided normally: 1121 / 1.
  EXPECT_EQ(r().Flux(7, 1), 1000.0f + 21 + 100);
}

TEST_F(Continuum, ACurveWithAZeroOrNonFiniteValueLeavesTheOrderUntouched) {
  for (float bad : {0.0f, std::nanf(""), INFINITY}) {
    std::vector<float> curve(kContinuumCommandPixels, 2.0f);
    // The bad value sits at pixel 61, after sixty good ones. A division that checked as it went
    // would already have changed those, so the whole curve has to be checked before the first
    // write.
    curve[kContinuumCommandPixels / 2] = bad;
    const Matrix<float> before = r().Flux;
    const Result d = DivideOrderByContinuum(r(), 1, curve);
    EXPECT_FALSE(d);
    EXPECT_EQ(d.message(), "Continuum normalization problem. Check marks.");
    EXPECT_EQ(std::memcmp(before.data(), r().Flux.data(), sizeof(float) * kContinuumCommandPixels * 3), 0);
    EXPECT_EQ(r().DividedFlags[1], 0);
    EXPECT_EQ(r().SavedFlags[1], -1);
  }
  // A curve one value short of the order is refused as well.
  EXPECT_FALSE(DivideOrderByContinuum(r(), 1, std::vector<float>(kContinuumCommandPixels - 1, 1.0f)));
}

TEST_F(Continuum, MarksGoToMemoryInAngstromsSorted) {
  MarksList m = Marks({{120.0f, 3.0f}, {10.5f, 1.0f}, {60.0f, 2.0f}});
  MarksMemory memory;
  MarksToMemory(r(), m, memory);
  ASSERT_EQ(memory.count, 3);
  // A fractional pixel is interpolated between the wavelengths of its neighbours: 10.5 lies 9.5
  // steps of 0.05 A above 5000, at 5000.475.
  EXPECT_NEAR(memory.x[0], 5000.0 + 0.05 * 9.5, 1e-9);
  EXPECT_NEAR(memory.x[1], 5000.0 + 0.05 * 59, 1e-9);
  // Pixel 120 has no right neighbour to interpolate with.
  EXPECT_NEAR(memory.x[2], 5000.0 + 0.05 * 119, 1e-9) << "the last pixel takes its own wavelength";
  EXPECT_EQ(memory.y, (std::vector<double>{1.0, 2.0, 3.0}));
  // The caller's own list is sorted too: its first mark was at 120 before the call.
  EXPECT_EQ(m.x[1], 10.5f);
}

TEST_F(Continuum, AllOrdersDividesThoseWithMarksWithoutWarningAndStopsAtABadCurve) {
  Save(spectra, slot, 1, Marks({{1.0f, 1000.0f}, {120.0f, 1200.0f}}));
  Save(spectra, slot, 3, Marks({{1.0f, 900.0f}, {120.0f, 1000.0f}}));
  // The curve comes back with a single element after an all-orders run, as no one curve stands for
  // several orders.
  std::vector<float> curve;
  ContinuumUse use{&dialogs, nullptr, false, {}};
  ASSERT_TRUE(UseContinuum(r(), true, use, curve));
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  EXPECT_EQ(r().DividedFlags, (std::vector<int16_t>{0, -1, 0, -1}));
  EXPECT_EQ(r().SavedFlags, (std::vector<int16_t>{-1, 0, -1, 0}));
  EXPECT_NEAR(r().Flux(1, 1), 1103.0 / 1000.0, 1e-6);
  EXPECT_NEAR(r().Flux(1, 3), 1303.0 / 900.0, 1e-6);
  EXPECT_EQ(curve.size(), 1u);

  // Order 2's marks make a curve through 0 at pixel 61: the run ends there, order 2 is left as it was, order 1
  // stays divided.
  Fill(r(), 3, dir / "star.fits");
  // This joins the marks of orders 1 and 3 still in the file. From 60 at pixel 1 to -60 at pixel
  // 121 the line falls by 1 per pixel and is exactly 0 at pixel 61.
  Save(spectra, slot, 2, Marks({{1.0f, 60.0f}, {121.0f, -60.0f}}));
  const Matrix<float> before = r().Flux;
  dialogs.answer(platform::Answer::OK);
  const Result d = UseContinuum(r(), true, use, curve);
  EXPECT_FALSE(d);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Continuum normalization problem. Check marks."}));
  // Orders run upwards: 1 was divided before the failure, 2 was refused, and 3 was not reached
  // although it has marks.
  EXPECT_EQ(r().DividedFlags, (std::vector<int16_t>{0, -1, 0, 0}));
  for (int i = 1; i <= kContinuumCommandPixels; ++i) ASSERT_EQ(r().Flux(i, 2), before(i, 2)) << i;
  EXPECT_EQ(r().Flux(1, 3), before(1, 3));
}

TEST_F(Continuum, CurrentOrderWarnsOfAnOrderWithoutMarksAndAsksBeforeDividing) {
  Save(spectra, slot, 1, Marks({{1.0f, 1000.0f}, {120.0f, 1200.0f}}));
  std::vector<float> curve;
  bool shown = false;
  ContinuumUse use{&dialogs, nullptr, false,
                   [&](const std::vector<float>& c) { shown = c.size() == kContinuumCommandPixels; }};
  r().CurrentOrder = 2;
  dialogs.answer(platform::Answer::OK);
  // An order without marks is only a warning; the command still succeeds.
  EXPECT_TRUE(UseContinuum(r(), false, use, curve));
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"order 2 not prepared"}));
  EXPECT_EQ(r().DividedFlags[2], 0);
  dialogs.clear();
  r().CurrentOrder = 1;
  dialogs.answer(platform::Answer::No);
  // Declining the division also counts as success, and the curve has been shown by then so that
  // the user can judge it.
  EXPECT_TRUE(UseContinuum(r(), false, use, curve));
  EXPECT_TRUE(shown);
  EXPECT_EQ(dialogs.records().back().caption, "Continuum normalization");
  EXPECT_EQ(r().DividedFlags[1], 0);
  dialogs.answer(platform::Answer::Yes);
  EXPECT_TRUE(UseContinuum(r(), false, use, curve));
  EXPECT_EQ(r().DividedFlags[1], -1);
  // Set Divided, then Use Continuum: the flux stays.
  SetDivided(r(), true);
  const Matrix<float> before = r().Flux;
  dialogs.clear();
  // Order 1 has marks and would be divided a second time if its flag did not make the command skip
  // it.
  EXPECT_TRUE(UseContinuum(r(), true, use, curve));
  EXPECT_EQ(std::memcmp(before.data(), r().Flux.data(), sizeof(float) * kContinuumCommandPixels * 3), 0);
  EXPECT_TRUE(dialogs.records().empty());
}

TEST_F(Continuum, MissingMarksFileIsReportedAsNotFound) {
  std::vector<float> curve;
  dialogs.answer(platform::Answer::OK);
  // A file that is missing altogether is a failure, unlike a file that merely has no marks for the
  // order.
  const Result d = UseContinuum(r(), false, ContinuumUse{&dialogs, nullptr, false, {}}, curve);
  EXPECT_EQ(d.message(), "File " + r().CcmPath + " not found");
  EXPECT_EQ(dialogs.records().at(0).caption, "ERROR");
}

TEST_F(Continuum, AllWindowsDividesTheCurrentOrderOfEveryOpenSpectrum) {
  const int16_t second = spectra.append_slot();
  Fill(spectra.record(second), 2, dir / "other.fits");
  Save(spectra, slot, 2, Marks({{1.0f, 10.0f}, {120.0f, 10.0f}}));
  Save(spectra, second, 1, Marks({{1.0f, 20.0f}, {120.0f, 20.0f}}));
  // The two spectra stand at different orders, 2 and 1, so the result shows that each one's own
  // current order is used. The flat marks make the curve a constant 10 or 20.
  r().CurrentOrder = 2;
  std::vector<int16_t> divided;
  ASSERT_TRUE(UseContinuumAllWindows(spectra, dialogs, false, divided));
  EXPECT_EQ(divided, (std::vector<int16_t>{slot, second}));
  EXPECT_FLOAT_EQ(r().Flux(1, 2), 1203.0f / 10.0f);
  EXPECT_FLOAT_EQ(spectra.record(second).Flux(1, 1), 1103.0f / 20.0f);
  EXPECT_EQ(r().DividedFlags[1], 0);
}

// The window's yes/no frame: questions queue up; the test answers them.
struct Frame {
  std::deque<std::pair<std::string, std::function<void(const std::string&)>>> pending;
  std::vector<std::string> asked;
  // Returns at once and keeps the continuation; nothing after the question happens until the test
  // answers it.
  bool ask(const std::string& left, const std::string& right, std::function<void(const std::string&)> resume) {
    asked.push_back(left + "/" + right);
    pending.emplace_back(left, std::move(resume));
    return true;
  }
  void answer(const std::string& a) {
    ASSERT_FALSE(pending.empty());
    // The continuation is taken out and its entry removed before it runs, because it may ask the
    // next question; the queue then holds only what is still unanswered.
    auto next = std::move(pending.front().second);
    pending.pop_front();
    next(a);
  }
};

class Approach : public Continuum {
 protected:
  void SetUp() override {
    // Must come first: it creates the slot whose number is copied into the host below. The host
    // otherwise points at members of this fixture, so changes on either side are seen by both.
    Continuum::SetUp();
    host.records = &spectra;
    host.slot = slot;
    host.dialogs = &dialogs;
    host.work = &work;
    host.continuum_curve = &curve;
    host.memory = &memory;
    host.dcm_file = dir / "star.dcm";
    host.ask = [this](const std::string& l, const std::string& rt, std::function<void(const std::string&)> f) {
      return frame.ask(l, rt, std::move(f));
    };
    host.close_mode = [this] { ++closed; };
    host.replot = [this] { ++replots; };
  }
  // Replaces the mode's knots, keeping the unused element 0 of the list, as the arrays are indexed
  // from 1.
  void knots(std::initializer_list<std::pair<float, float>> xy) {
    const MarksList m = Marks(xy);
    work.cont_count = m.count;
    work.cont_x = m.x;
    work.cont_y = m.y;
  }
  ModeWorkState work;
  // A single element means that there is no curve yet; a computed one has a value for each pixel.
  std::vector<float> curve{0.0f};
  MarksMemory memory;
  Frame frame;
  ApproachHost host;
  int closed = 0, replots = 0;
};

TEST_F(Approach, ContinuumSavedDividedAndTheModeClosed) {
  r().Mode = "MAKECONTINUUM";
  r().CurrentOrder = 2;
  knots({{100.0f, 1500.0f}, {20.0f, 1300.0f}, {60.0f, 1400.0f}});
  RunApproach(host);
  // The marks reach the memory before the first question is answered, so they are kept even if the
  // user then declines to save.
  EXPECT_EQ(memory.count, 3);
  frame.answer("YES");
  EXPECT_EQ(curve.size(), static_cast<std::size_t>(kContinuumCommandPixels));
  // The second question was raised by the answer to the first, after the curve had been computed.
  EXPECT_EQ(frame.asked, (std::vector<std::string>{"save marks/don't save", "divide/escape"}));
  frame.answer("YES");
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(r().DividedFlags[2], -1);
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  // The marks file: Int32 order count, a Single count per order, then the (X, Y) pairs of each order.
  const std::string bytes = telk::testing::read_file(r().CcmPath);
  // Copying the bytes avoids reading a number through a pointer into character data.
  auto i32 = [&](std::size_t at) { int32_t v; std::memcpy(&v, bytes.data() + at, 4); return v; };
  auto f32 = [&](std::size_t at) { float v; std::memcpy(&v, bytes.data() + at, 4); return v; };
  ASSERT_GE(bytes.size(), 16u);
  // With three orders the header takes 4 + 3 * 4 = 16 bytes. The count of order 2 is at byte 8,
  // and the orders without marks have a count of 0.
  EXPECT_EQ(i32(0), 3);
  EXPECT_EQ(f32(4), 0.0f);
  EXPECT_EQ(f32(8), 3.0f);
  EXPECT_EQ(f32(12), 0.0f);
  const auto read = ReadOrderMarksFile(r().CcmPath, 2);
  ASSERT_TRUE(read);
  // The knots were given as 100, 20, 60 and are stored sorted, each Y moving with its X. The lists
  // read back start at index 0, without the unused element.
  EXPECT_EQ(read.value().x, (std::vector<float>{20.0f, 60.0f, 100.0f}));
  EXPECT_EQ(read.value().y, (std::vector<float>{1300.0f, 1400.0f, 1500.0f}));
}

TEST_F(Approach, EscapeKeepsModeMarksAndCurveAndDontSaveWritesNothing) {
  r().Mode = "MAKECONTINUUM";
  knots({{20.0f, 1300.0f}, {100.0f, 1500.0f}});
  RunApproach(host);
  frame.answer("NO");
  // Escape redraws but leaves the mode open with its knots and curve, so the user can move marks
  // and try again.
  frame.answer("NO");
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(replots, 1);
  EXPECT_EQ(work.cont_count, 2);
  EXPECT_EQ(curve.size(), static_cast<std::size_t>(kContinuumCommandPixels));
  EXPECT_FALSE(std::filesystem::exists(r().CcmPath));
  EXPECT_EQ(r().DividedFlags[1], 0);
  knots({{20.0f, 1300.0f}});
  dialogs.answer(platform::Answer::OK);
  // One knot is refused before any question is asked.
  RunApproach(host);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Too few marks"}));
  EXPECT_EQ(dialogs.records()[0].caption, "Approach Continuum");
  EXPECT_TRUE(frame.pending.empty());
}

TEST_F(Approach, AFailedSaveIsReportedAtOnceNamingTheFile) {
  r().Mode = "MAKECONTINUUM";
  // The folder does not exist, so writing the file has to fail.
  r().CcmPath = (dir / "missing" / "star.ccm").string();
  knots({{20.0f, 1300.0f}, {100.0f, 1500.0f}});
  RunApproach(host);
  // The answer is scripted first because the save, and its error box, run inside the next call.
  dialogs.answer(platform::Answer::OK);
  frame.answer("YES");
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_NE(dialogs.texts()[0].find(r().CcmPath), std::string::npos) << dialogs.texts()[0];
  frame.answer("NO");  // escape: the closing steps never come, the failure was told already
  EXPECT_EQ(closed, 0);

  // The dispersion branch: the same at once, then nothing fitted with one mark.
  r().Mode = "MAKEDISHAND";
  host.dcm_file = dir / "missing" / "star.dcm";
  r().MarkCount = 1;
  r().MarkX = {0.0f, 5.0f};
  r().MarkY = {0.0f, 5000.2f};
  dialogs.clear();
  dialogs.answer(platform::Answer::OK);
  RunApproach(host);
  frame.answer("YES");
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_NE(dialogs.texts()[0].find(host.dcm_file.string()), std::string::npos);
  EXPECT_TRUE(frame.pending.empty());
}

TEST_F(Approach, ABadCurveLeavesTheOrderAndEndsWithTheApproachMessage) {
  r().Mode = "MAKECONTINUUM";
  // The same line through 0 at pixel 61 as in the all-orders test, but reached by way of the mode.
  knots({{1.0f, 60.0f}, {121.0f, -60.0f}});
  RunApproach(host);
  frame.answer("NO");
  dialogs.answer(platform::Answer::OK);
  const Matrix<float> before = r().Flux;
  frame.answer("YES");
  // Unlike escape, a failed division still closes the mode, and the message is worded differently
  // from that of the command.
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Unexpected approaching error. Check Marks"}));
  EXPECT_EQ(std::memcmp(before.data(), r().Flux.data(), sizeof(float) * kContinuumCommandPixels * 3), 0);
  EXPECT_EQ(r().DividedFlags[1], 0);
}

TEST_F(Approach, DispersionSavesAnyCountAndAsksTheDegreeUntilAccepted) {
  r().Mode = "MAKEDISHAND";
  r().MarkCount = 1;
  r().MarkX = {0.0f, 5.0f};
  r().MarkY = {0.0f, 5000.2f};
  RunApproach(host);
  frame.answer("YES");
  // The single mark is saved, but no fit is offered.
  EXPECT_TRUE(frame.pending.empty()) << "one mark: nothing to fit";
  const auto one = ReadOrderMarksFile(host.dcm_file, 1, 3);
  ASSERT_TRUE(one) << one.status().message();
  EXPECT_EQ(one.value().x, (std::vector<float>{5.0f}));

  r().MarkCount = 3;
  r().MarkX = {0.0f, 90.0f, 10.0f, 50.0f};
  r().MarkY = {0.0f, 5004.45f, 5000.45f, 5002.45f};
  int16_t fitted = 0;
  host.fit_dispersion = [&](int16_t order, int32_t n, std::span<const float> x, std::span<const float>, int16_t& d) {
    EXPECT_EQ(order, 1);
    EXPECT_EQ(n, 3);
    // The fit receives the marks without the unused element 0 and in rising order, although 90 was
    // entered first.
    EXPECT_EQ(x[0], 10.0f) << "sorted";
    fitted = d;
    return true;
  };
  // Each of these is refused and the degree asked again, and so is a cancelled box. With the
  // accepted 9.5 that makes five dialogs.
  for (const char* t : {"10", "0.7", "abc"}) dialogs.answer_text(t);
  dialogs.answer_cancel();
  dialogs.answer_text("9.5");
  RunApproach(host);
  frame.answer("NO");
  frame.answer("YES");
  EXPECT_EQ(fitted, 10);
  EXPECT_EQ(r().ListSearchStart, -1);
  EXPECT_EQ(dialogs.records().size(), 5u);
  EXPECT_EQ(dialogs.records()[0].caption, "Creating DIS by hand");
}

TEST(DispersionDegree, HalvesGoToEvenAndTheRangeIsOneToBelowTen) {
  // 0 stands for refused. The range is checked on the typed number before rounding: 9.5 is below
  // 10 and becomes degree 10, while a typed 10 is refused, and 0.7 is refused although it would
  // round to 1.
  const std::pair<const char*, int16_t> cases[] = {{"9.5", 10}, {"8.5", 8}, {"2.5", 2}, {"1", 1}, {"9.49", 9},
                                                   {"10", 0},   {"0.7", 0}, {"-3", 0},  {"", 0},  {"x3", 0}};
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseDispersionDegree(text), want) << text;
}

TEST_F(Approach, OtherModesReturnToViewing) {
  // A mode that Approach has no step for is simply closed, without a question.
  r().Mode = "CALCEW";
  RunApproach(host);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(frame.asked.empty());
}

TEST_F(Approach, HandProfileNeedsThreeKnotsAndKeepsTheLevelOutsideItsLimits) {
  r().Mode = "CALCEWHAND";
  work.hand_first = 30;
  work.hand_last = 90;
  int32_t measured_from = 0;
  host.measure_by_hand = [&](int32_t first, int32_t) { measured_from = first; };
  // Two knots suffice for a continuum, but a hand-drawn profile needs a third between its limits.
  knots({{30.0f, 1.0f}, {90.0f, 1.0f}});
  dialogs.answer(platform::Answer::OK);
  RunApproach(host);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Too few marks"}));
  knots({{30.0f, 1.0f}, {60.0f, 0.5f}, {90.0f, 1.0f}});
  r().ContinuumLevel = 1.0;
  RunApproach(host);
  // Pixels 1 and 120 lie outside the limits 30 to 90 and take the continuum level, not a
  // continuation of the spline. Index 59 is pixel 60, the middle knot, which the curve passes
  // through.
  EXPECT_EQ(curve[0], 1.0f);
  EXPECT_EQ(curve[119], 1.0f);
  EXPECT_NEAR(curve[59], 0.5f, 1e-6);
  frame.answer("YES");
  EXPECT_EQ(measured_from, 30);
  // The knots are used up by the measurement, so the next profile starts empty.
  EXPECT_EQ(work.cont_count, 0);
}

}  // namespace
}  // namespace telk::specbench
