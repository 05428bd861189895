// The key and mouse commands of a spectrum window run on its logic: the error trap of the key commands, Go To,
// the refused division by zero, the two-click ranges (measurement, S/N, FREE, velocity range, CCF chunks), the
// drag of a continuum line, the mirrored cut's keys, the telluric keys and the zoom state kept per window.
#include "specbench/window/spectrum_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/cut_edges.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/borrowed_curves.hpp"
#include "specbench/window/spectrum_keys.hpp"
#include "specbench/window/tests/ramp_spectrum.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using ::telk::testing::ScratchDir;

class Input : public ::testing::Test {
 protected:
  ScratchDir dir;
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots records;
  platform::ScriptedDialogs dialogs;
  WindowServices services;
  std::vector<std::string> captions;
  std::vector<std::pair<int, std::string>> panels;
  int repaints = 0;
  platform::Canvas canvas{400, 200, {0, 0, 0}};

  void SetUp() override {
    // Messages are acknowledged; a question or input box without its scripted answer is a failure.
    dialogs.set_default_answer(platform::Answer::OK);
    dialogs.on_unanswered([](const platform::DialogRecord& r) {
      if (r.kind != platform::DialogKind::Message || r.buttons != platform::MessageButtons::OK) {
        ADD_FAILURE() << "unanswered: " << r.text;
      }
    });
    settings.ZoomPercent = 10.0;
  }

  // A window over `orders` orders of `pixels` pixels, order o at 5000 + 10 (o - 1) + 0.01 p A, flux 1.
  std::unique_ptr<SpectrumWindow> open(int16_t orders = 3, int32_t pixels = 100) {
    const int16_t slot = records.append_slot();
    SpectrumRecord& r = records.record(slot);
    r = testing::RampSpectrum(orders, pixels);
    r.FilePath = (dir / "star.fits").string();
    records.PendingSpectrumIndex = slot;
    SpectrumWindowContext c;
    c.state = &state;
    c.settings = &settings;
    c.spectra = &records;
    c.dialogs = &dialogs;
    c.ini = dir / "telk-fits.ini";
    c.services = &services;
    SpectrumWindowView v;
    v.set_caption = [this](const std::string& t) { captions.push_back(t); };
    v.set_panel = [this](int n, const std::string& t) { panels.emplace_back(n, t); };
    v.repaint = [this] { ++repaints; };
    v.canvas = [this] { return &canvas; };
    auto w = std::make_unique<SpectrumWindow>(c, v);
    w->Form_Load({0, 0, 0, 6000, 4000}, 1920 * 15, 1080 * 15);
    r.PlotYMax = 2.0;
    r.PlotYMin = 0.0;
    canvas.set_scale(1.0, 2.0, pixels, 0.0);
    return w;
  }
  std::string panel(int n) const {
    for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
      if (it->first == n) return it->second;
    }
    return "<never set>";
  }
  static void key(SpectrumWindow& w, int code, int mods = 0) {
    w.input().key_down(code, mods);
    w.input().key_up(code, mods);
  }
  static void click(SpectrumWindow& w, double x, double y = 1.0, int mods = 0, int button = 1) {
    w.input().mouse_move(0, mods, x, y);
    w.input().mouse_up(button, mods, x, y);
  }
};

TEST_F(Input, AFailingKeyCommandReportsItsErrorNumber) {
  auto w = open();
  struct Case {
    std::function<void()> failure;
    std::string text;
  };
  const Case cases[] = {
      {[] { throw std::out_of_range("index"); }, "Form.KeyUp Error = 9"},
      {[] { throw std::runtime_error("other"); }, "Form.KeyUp Error = 5"},
  };
  for (const Case& c : cases) {
    dialogs.clear();
    w->input().actions.show_refspec = c.failure;
    key(*w, vk::F6);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.text});
  }
  // An action not in this build: the key does nothing.
  dialogs.clear();
  w->input().actions.show_refspec = nullptr;
  key(*w, vk::F6);
  EXPECT_TRUE(dialogs.records().empty());
}

TEST_F(Input, GoToAnOrderOrTheWholeCurrentOrder) {
  auto w = open(3, 100);
  SpectrumRecord& r = w->record();
  dialogs.answer_text("5");
  key(*w, 'G');
  EXPECT_EQ(r.CurrentOrder, 3);
  EXPECT_EQ(panel(3), "Order: 3 (3)");
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Enter OrderNumber OR negative Wavelength to Go ");
  EXPECT_EQ(dialogs.records()[0].caption, "Go To Order/Wavelength in Angstroms");
  EXPECT_EQ(dialogs.records()[0].default_text, "1");
  r.ViewFirstPixel = 30;
  dialogs.answer_cancel();
  key(*w, 'G');
  EXPECT_EQ(r.CurrentOrder, 3);
  EXPECT_EQ(r.ViewFirstPixel, 1.0);
}

TEST_F(Input, DivisionByTheCursorLevelIsRefusedAtZero) {
  auto w = open(1, 10);
  SpectrumRecord& r = w->record();
  w->input().mouse_move(0, 0, 5.0, 0.0);
  key(*w, 'D', kShiftMask);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].buttons, platform::MessageButtons::OK);
  EXPECT_EQ(dialogs.records()[0].text, "Cannot divide by 0: place the cursor at a non-zero level");
  EXPECT_EQ(r.Flux(1, 1), 1.0f);
  EXPECT_EQ(r.SavedFlags[1], -1);
  dialogs.clear();
  w->input().mouse_move(0, 0, 5.0, 0.5);
  dialogs.answer(platform::Answer::No);
  key(*w, 'D', kShiftMask);
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Divide by a constant? [0.5]"});
  EXPECT_EQ(r.Flux(1, 1), 1.0f);
  dialogs.answer(platform::Answer::Yes);
  key(*w, 'D', kShiftMask);
  EXPECT_EQ(r.Flux(1, 1), 2.0f);
  EXPECT_EQ(r.SavedFlags[1], 0);
}

TEST_F(Input, TwoClickRangesOfPlainViewing) {
  auto w = open(1, 100);
  SpectrumRecord& r = w->record();
  std::vector<std::pair<double, double>> measured;
  w->input().actions.measure_ew_direct = [&](double a, double b) { measured.emplace_back(a, b); };
  // Not divided: nothing. Divided: a single click measures nothing, the second measures between the two.
  click(*w, 40.2);
  click(*w, 20.7);
  EXPECT_TRUE(measured.empty());
  r.DividedFlags[1] = -1;
  click(*w, 40.2);
  EXPECT_EQ(measured.size(), 1u);  // the first click measures the empty range (both ends equal)
  EXPECT_EQ(measured.back(), std::make_pair(40.0, 40.0));
  click(*w, 20.7);
  ASSERT_EQ(measured.size(), 2u);
  EXPECT_EQ(measured.back(), std::make_pair(21.0, 40.0));  // swapped
  // With Shift the first click draws a light-blue line and the second gives the S/N instead.
  const QImage before = canvas.image().copy();
  click(*w, 10.0, 1.0, kShiftMask);
  EXPECT_NE(canvas.image(), before);
  click(*w, 60.0, 1.0, kShiftMask);
  EXPECT_EQ(measured.size(), 2u);
  EXPECT_EQ(w->modes().work().click_count, 0);
}

TEST_F(Input, FreeEndsWithItsSecondClick) {
  auto w = open(2, 100);
  SpectrumRecord& r = w->record();
  w->input().free();
  EXPECT_EQ(r.Mode, "FREE");
  EXPECT_FALSE(w->modes().menus().next);
  EXPECT_FALSE(w->modes().menus().navigation);
  click(*w, 40.0);
  click(*w, 42.0);  // 2 pixels: the mode ends, the range stays
  EXPECT_EQ(r.Mode, "");
  EXPECT_TRUE(w->modes().menus().next);
  EXPECT_EQ(r.ViewFirstPixel, 1.0);
  EXPECT_EQ(r.ViewLastPixel, 100.0);
  w->input().free();
  click(*w, 43.0);
  click(*w, 40.0);  // 3 pixels, right to left
  EXPECT_EQ(r.ViewFirstPixel, 40.0);
  EXPECT_EQ(r.ViewLastPixel, 43.0);
  EXPECT_EQ(r.Mode, "");
}

TEST_F(Input, VelocityRangeNeedsMoreThanFivePixels) {
  services.radial_velocity = [](SpectrumRecord&, int16_t, double, double) {};
  auto w = open(1, 100);
  SpectrumRecord& r = w->record();
  std::vector<std::pair<double, double>> calls;
  w->input().actions.calc_rv = [&](double a, double b) { calls.emplace_back(a, b); };
  ASSERT_TRUE(w->modes().enter("CALCRV"));
  r.Flux(33, 1) = 0.4f;
  r.Flux(34, 1) = 1.5f;
  w->input().mouse_move(0, 0, 30.0, 1.0);
  key(*w, vk::F2);
  w->input().mouse_move(0, 0, 35.0, 1.0);
  key(*w, vk::F2);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(r.Mode, "CALCRV");
  w->input().mouse_move(0, 0, 30.0, 1.0);
  key(*w, vk::F2);
  w->input().mouse_move(0, 0, 36.0, 1.0);
  key(*w, vk::F2);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(30.0, 36.0));
  EXPECT_EQ(r.Mode, "CALCRVEXACT");
  EXPECT_NEAR(r.RvLineWidth, 0.06, 1e-9);
  EXPECT_NEAR(w->input().state().rv_line_depth, 0.6, 1e-6);  // the largest |flux - level|
}

TEST_F(Input, CcfChunksByClicks) {
  services.open_mask_text = [](int16_t, const std::string&) {};
  auto w = open(1, 100);
  std::string listing;
  w->input().actions.show_chunks_text = [&](const std::string& t) { listing = t; };
  ASSERT_TRUE(w->modes().enter("MAKECCFMASK"));
  click(*w, 60.0);
  click(*w, 70.0);
  click(*w, 30.0);
  click(*w, 20.0);
  EXPECT_EQ(listing, "TELK CCF CHUNKS\r\n5000.2 5000.3\r\n5000.6 5000.7\r\n");
  // D removes the chunk nearest the cursor.
  w->input().mouse_move(0, 0, 69.0, 1.0);
  key(*w, 'D');
  EXPECT_EQ(listing, "TELK CCF CHUNKS\r\n5000.2 5000.3\r\n");
  key(*w, 'W');
  EXPECT_EQ(w->record().ViewFirstPixel, 20.0);
  EXPECT_EQ(w->record().ViewLastPixel, 30.0);
}

// The drag that draws the continuum line: Alt, or Ctrl+Shift where the desktop takes Alt+drag to move windows.
// Ctrl or Shift alone draw nothing (their second click estimates the S/N), nor does a drag in another mode.
TEST_F(Input, DragOfAContinuumLineMeasuresAgainstIt) {
  const struct {
    const char* name;
    int modifiers;
    const char* mode;
    bool measured;
  } cases[] = {
      {"Alt", kAltMask, "", true},
      {"Ctrl+Shift", kCtrlMask | kShiftMask, "", true},
      {"Ctrl+Shift+Alt", kCtrlMask | kShiftMask | kAltMask, "", true},
      {"Ctrl+Shift in the Takeda mask mode", kCtrlMask | kShiftMask, "MAKETAKEDAMASK", true},
      {"Ctrl", kCtrlMask, "", false},
      {"Shift", kShiftMask, "", false},
      {"no modifier", 0, "", false},
      {"Ctrl+Shift in the equivalent-width mode", kCtrlMask | kShiftMask, "CALCEW", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = open(1, 100);
    w->record().Mode = c.mode;
    std::vector<double> got;
    w->input().actions.measure_ew_drawn_continuum = [&](double xa, double ya, double xb, double yb) {
      got = {xa, ya, xb, yb};
    };
    w->input().actions.measure_ew_direct = [](double, double) {};
    const QImage before = canvas.image().copy();
    for (double x : {20.0, 30.0, 40.0}) w->input().mouse_move(1, c.modifiers, x, 1.2 + x / 100.0);
    EXPECT_EQ(canvas.image() != before, c.measured);
    w->input().mouse_up(1, c.modifiers, 40.0, 1.6);
    EXPECT_EQ(got, c.measured ? (std::vector<double>{20.0, 1.4, 40.0, 1.6}) : std::vector<double>{});
    EXPECT_FALSE(w->input().state().band.drawn);
  }
}

TEST_F(Input, MirroredCutKeysAndSpeed) {
  auto w = open(1, 100);
  SpectrumRecord& r = w->record();
  r.Mode = "CALCRVEXACT";
  CutState& cut = w->input().state().cut;
  cut.active = true;
  cut.e.Origin = cut.e.Start = 40.0f;
  cut.e.Span = 10.0;
  cut.e.End = 50.0f;
  cut.e.KeyStep = 0.05;
  for (int k = 0; k < 41; ++k) cut.e.Profile.push_back(1.0f - 0.3f * static_cast<float>(k % 7) / 7.0f);
  cut.e.Mirror.assign(cut.e.Profile.rbegin(), cut.e.Profile.rend());
  key(*w, '9');
  EXPECT_EQ(cut.e.StepFactor, 256);
  w->input().key_down(vk::Left, 0);
  EXPECT_FLOAT_EQ(cut.e.Start, 40.0f - 12.8f);
  EXPECT_FLOAT_EQ(cut.e.End, cut.e.Start + 10.0f);
  key(*w, '1');
  w->input().key_down(vk::Right, 0);
  EXPECT_FLOAT_EQ(cut.e.Start, 40.0f - 12.8f + 0.05f);
  EXPECT_NE(w->modes().work().result_label.find(" R="), std::string::npos);
  // Up flattens the mirrored profile.
  const float a = cut.e.Mirror[3];
  w->input().key_down(vk::Up, 0);
  EXPECT_FLOAT_EQ(cut.e.Mirror[3], static_cast<float>(1.0 - (1.0 - a) * 0.99));
}

// telk20t's F4 and F5 in "CUTBAD" append their cuts to telk20t_cut.cut beside the program while "Write Cutted
// edges info" is on (Shift: one record per order); replaying that file on the uncut spectrum gives the cut one.
TEST_F(Input, ClassicCutsAreRecordedForReplay) {
  platform::set_beside_program_dir_override(dir.path());
  const std::filesystem::path file = dir / "telk20t_cut.cut";
  auto cut = [&](Edition edition, bool save, const std::string& mode) {
    settings.edition = edition;
    settings.SaveCuttedEdges = save;
    auto w = open(3, 100);
    SpectrumRecord& r = w->record();
    for (int16_t k = 1; k <= 3; ++k)
      for (int32_t j = 1; j <= 100; ++j) r.Flux(j, k) = static_cast<float>(100 * k + j);
    const SpectrumRecord before = r;
    r.Mode = mode;
    r.CurrentOrder = 2;
    w->input().mouse_move(0, 0, 20.4, 1.0);
    key(*w, vk::F4);
    w->input().mouse_move(0, 0, 80.0, 1.0);
    key(*w, vk::F5);
    w->input().mouse_move(0, 0, 5.0, 1.0);
    key(*w, vk::F4, kShiftMask);
    return std::make_pair(before, r);
  };
  for (const auto& [edition, save, mode] : {std::tuple{Edition::Telk30, true, std::string("CUTBAD")},
                                             std::tuple{Edition::Classic, false, std::string("CUTBAD")},
                                             std::tuple{Edition::Classic, true, std::string()}}) {
    cut(edition, save, mode);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  auto [before, after] = cut(Edition::Classic, true, "CUTBAD");
  const std::string path = (dir / "star.fits").string();
  EXPECT_EQ(telk::testing::read_file(file), "2,-20,\"" + path + "\"\r\n2,80,\"" + path + "\"\r\n1,-5,\"" + path +
                                                "\"\r\n2,-5,\"" + path + "\"\r\n3,-5,\"" + path + "\"\r\n");
  EXPECT_EQ(after.Flux(1, 2), 220.0f);
  EXPECT_EQ(after.Flux(21, 2), 221.0f);
  EXPECT_EQ(after.Flux(90, 2), 280.0f);
  EXPECT_EQ(after.Flux(1, 1), 105.0f);
  EXPECT_EQ(ApplyCutEdgesFile(before, file), 5);
  for (int16_t k = 1; k <= 3; ++k)
    for (int32_t j = 1; j <= 100; ++j) ASSERT_EQ(before.Flux(j, k), after.Flux(j, k)) << k << " " << j;
  platform::set_beside_program_dir_override(std::nullopt);
}

TEST_F(Input, TelluricKeysAndTheirCaption) {
  std::vector<std::string> words;
  services.telluric_removal = [&](SpectrumRecord&, int16_t, const std::string& word) { words.push_back(word); };
  auto w = open(1, 100);
  SpectrumRecord& r = w->record();
  r.Mode = "RMTELLUR";
  r.DivisorRatio = 0.06;
  r.DivisorShift = 0.1;
  w->input().key_down(vk::Down, kShiftMask);  // 0.06 - 0.01 lies just below 0.05 in binary
  EXPECT_EQ(captions.back(), "R=0.05 S=0.1");
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"R=0.05 is a low-limit"});
  w->input().key_down(vk::Right, kShiftMask);
  EXPECT_EQ(captions.back(), "R=0.05 S=0.15");
  EXPECT_EQ(words, (std::vector<std::string>{"RATIO", "SHIFT"}));
  key(*w, 'H');
  EXPECT_EQ(w->input().last_message(), KeyHelpText("RMTELLUR"));
}

TEST_F(Input, EachWindowKeepsItsOwnZoomState) {
  auto a = open(1, 1000);
  auto b = open(1, 1000);
  a->input().mouse_move(0, 0, 500.0, 1.0);
  key(*a, vk::Space);
  EXPECT_EQ(a->record().ViewFirstPixel, 450.0);
  EXPECT_EQ(panel(6), "10");
  a->input().mouse_move(0, 0, 480.0, 1.0);
  EXPECT_EQ(panel(6), "-10");
  // Space in the other window zooms in there rather than restoring a range it never had.
  b->input().mouse_move(0, 0, 200.0, 1.0);
  EXPECT_EQ(panel(6), "10");
  key(*b, vk::Space);
  EXPECT_EQ(b->record().ViewFirstPixel, 150.0);
  EXPECT_EQ(b->record().ViewLastPixel, 250.0);
  // A pan ends the zoom: the next Space zooms in again.
  a->input().key_down(vk::Right, 0);
  EXPECT_FALSE(a->input().view().zoomed);
  key(*a, vk::Space);
  EXPECT_TRUE(a->input().view().zoomed);
}

TEST_F(Input, KnotsOfTheContinuumMode) {
  services.read_continuum_marks = [](SpectrumRecord&, int16_t) { return 0; };
  auto w = open(1, 100);
  ASSERT_TRUE(w->modes().enter("MAKECONTINUUM"));
  w->input().mouse_move(0, 0, 40.0, 1.2);
  key(*w, '3');
  const ModeWorkState& work = w->modes().work();
  ASSERT_EQ(work.cont_count, 3);
  EXPECT_EQ(work.cont_x[1], 14.0f);
  EXPECT_EQ(work.cont_x[2], 27.0f);
  EXPECT_EQ(work.cont_x[3], 40.0f);
  EXPECT_EQ(work.cont_y[2], 1.2f);
  w->input().mouse_move(0, 0, 26.0, 0.9);
  key(*w, 'M');
  EXPECT_EQ(work.cont_count, 3);
  EXPECT_EQ(work.cont_x[2], 26.0f);
  EXPECT_EQ(work.cont_y[2], 0.9f);
  key(*w, 'D');
  EXPECT_EQ(work.cont_count, 2);
  // A left click places a knot; the same place twice is refused.
  click(*w, 60.0, 1.1);
  EXPECT_EQ(work.cont_count, 3);
  click(*w, 60.0, 1.3);
  EXPECT_EQ(work.cont_count, 3);
}

// Keys 3 and 7 smooth the pixels about the cursor, each a sum over all of them: a NaN among them makes every one NaN,
// and the user is told so; without a NaN nothing is said.
TEST_F(Input, KeySmoothingAboutTheCursorSaysWhenANaNSpreads) {
  for (const int points : {3, 7}) {
    SCOPED_TRACE(points);
    auto w = open(1, 100);
    SpectrumRecord& r = w->record();
    r.Flux(50, 1) = std::numeric_limits<float>::quiet_NaN();
    dialogs.clear();
    w->input().mouse_move(0, 0, 51.0, 1.0);
    key(*w, points == 3 ? '3' : '7');
    const int half = points / 2;
    for (int p = 51 - half; p <= 51 + half; ++p) EXPECT_TRUE(std::isnan(r.Flux(static_cast<std::size_t>(p), 1))) << p;
    EXPECT_EQ(r.Flux(static_cast<std::size_t>(51 - half - 1), 1), 1.0f);
    EXPECT_EQ(r.Flux(static_cast<std::size_t>(51 + half + 1), 1), 1.0f);
    EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{
                                   points == 3
                                       ? "1 of the 3 pixels 50..52 is NaN: 3 of them are NaN after the 3-point smoothing"
                                       : "1 of the 7 pixels 48..54 is NaN: 7 of them are NaN after the 7-point smoothing"}));
    dialogs.clear();
    r.Flux(20, 1) = 4.0f;
    w->input().mouse_move(0, 0, 20.0, 1.0);
    key(*w, points == 3 ? '3' : '7');
    EXPECT_LT(r.Flux(20, 1), 4.0f);  // smoothed
    EXPECT_TRUE(dialogs.texts().empty());
  }
}

// "Get Another Cont. Marks": order 2's marks lie flat at 2, so the spline is 2 at every pixel, and the current
// order's largest flux 8 gives the factor 4. telk-fits keeps the curve scaled (8) and draws it so; telk20t keeps
// the spline (2) and draws it times its factor, which "Up" moves by the step 0.01. F2 draws curve 1 in
// "MAKECONTINUUM", F3 curve 2; the two-click "mult" (first click at 1, second at 1.5) multiplies the curve by 1.5
// in both programs.
TEST_F(Input, BorrowedCurvesTakenTunedAndDrawn) {
  services.read_continuum_marks = [](SpectrumRecord&, int16_t) { return 0; };
  for (const Edition edition : {Edition::Telk30, Edition::Classic}) {
    SCOPED_TRACE(edition == Edition::Classic ? "telk20t" : "telk-fits");
    settings.edition = edition;
    const bool classic = edition == Edition::Classic;
    dialogs.clear();
    auto w = open(2, 100);
    SpectrumRecord& r = w->record();
    r.Flux(50, 1) = 8.0f;
    r.PlotYMax = 16.0;
    canvas.set_scale(1.0, 16.0, 100.0, 0.0);
    const float x[] = {10, 50, 90}, y[] = {2, 2, 2};
    ASSERT_TRUE(WriteOrderMarksFile(r.CcmPath, records, w->my100(), 2, 3, x, y));
    ASSERT_TRUE(w->modes().enter("MAKECONTINUUM"));

    // Cancel and an order outside the spectrum end silently; order 1 has no marks.
    dialogs.answer_cancel();
    EXPECT_FALSE(TakeBorrowedCurve(*w, kBorrowedCurve2));
    dialogs.answer_text("3");
    EXPECT_FALSE(TakeBorrowedCurve(*w, kBorrowedCurve2));
    EXPECT_EQ(dialogs.records().size(), 2u) << "two input boxes, no message";
    EXPECT_EQ(dialogs.records()[0].text, "Get marks from Order #");
    EXPECT_EQ(dialogs.records()[0].caption, "Getting Another Continuum Marks");
    EXPECT_EQ(dialogs.records()[0].default_text, "1");
    dialogs.answer_text("1");
    EXPECT_FALSE(TakeBorrowedCurve(*w, kBorrowedCurve2));
    EXPECT_EQ(dialogs.texts().back(), "There is not enough marks in Order 1");
    EXPECT_EQ(w->borrowed_curve2.size(), 1u);

    dialogs.answer_text("2");
    ASSERT_TRUE(TakeBorrowedCurve(*w, kBorrowedCurve2));
    ASSERT_EQ(w->borrowed_curve2.size(), 101u);
    EXPECT_EQ(w->input().state().tuned_curve, 3);
    EXPECT_EQ(w->curve_tuning.factor2, 4.0);
    EXPECT_EQ(w->curve_tuning.step, classic ? 0.01 : 0.1);
    const std::vector<float> drawn = BorrowedCurveAsDrawn(*w, 2);
    for (int32_t p = 1; p <= 100; ++p) {
      EXPECT_FLOAT_EQ(w->borrowed_curve2[static_cast<size_t>(p)], classic ? 2.0f : 8.0f) << p;
      EXPECT_FLOAT_EQ(drawn[static_cast<size_t>(p)], 8.0f) << p;
    }
    const auto green_at = [this](double px, double value) {
      const QRgb c = canvas.image().pixel(canvas.pixel_x(px), canvas.pixel_y(value));
      return qRed(c) == 0 && qGreen(c) == 255 && qBlue(c) == 0;
    };
    canvas.clear();
    key(*w, vk::F3);
    EXPECT_TRUE(green_at(30.0, 8.0)) << "F3 draws curve 2 at 8";
    EXPECT_FALSE(green_at(30.0, 2.0));

    // Two clicks of "mult" while the frame waits: 1.5 times the curve, drawn at 12.
    ASSERT_TRUE(w->modes().wait_tuning({}));
    click(*w, 40.0, 1.0);
    click(*w, 40.0, 1.5);
    EXPECT_FLOAT_EQ(BorrowedCurveAsDrawn(*w, 2)[30], 12.0f);
    w->modes().tuning_ok_clicked();
    EXPECT_FALSE(w->modes().frames().tuning);

    // "Up" twice: telk20t draws 3 x 4.02; telk-fits draws the curve as it is.
    w->curve_tuning.up();
    w->curve_tuning.up();
    EXPECT_FLOAT_EQ(BorrowedCurveAsDrawn(*w, 2)[30], classic ? static_cast<float>(3.0f * 4.02) : 12.0f);

    // Curve 1 is tuned after (1); F2 draws it.
    dialogs.answer_text("2");
    ASSERT_TRUE(TakeBorrowedCurve(*w, kBorrowedCurve1));
    EXPECT_EQ(w->input().state().tuned_curve, 2);
    EXPECT_EQ(w->curve_tuning.factor1, 4.0);
    canvas.clear();
    key(*w, vk::F2);
    EXPECT_TRUE(green_at(70.0, 8.0)) << "F2 draws curve 1 at 8";
    EXPECT_FLOAT_EQ(BorrowedCurveAsDrawn(*w, 2)[30], classic ? static_cast<float>(3.0f * 4.02) : 12.0f)
        << "curve 2 is left as it was";
  }
}

}  // namespace
}  // namespace telk::specbench
