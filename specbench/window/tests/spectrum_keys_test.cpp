// The spectrum window's keys, navigation and mouse helpers as pure logic: which command a key starts in each mode,
// the key help texts, the quarter views and the zoom at the cursor, the knots and mirrored profiles of the hand
// measurement, the telluric tuning steps, the CCF chunks and the status texts of a cursor move.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "numlib/include/regression.h"
#include "platform/gui/canvas.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/processing/line_mask_commands.hpp"
#include "specbench/window/spectrum_keys.hpp"
#include "specbench/window/spectrum_mouse.hpp"
#include "specbench/window/spectrum_navigation.hpp"
#include "specbench/window/tests/ramp_spectrum.hpp"

namespace telk::specbench {
namespace {

SpectrumRecord make_record(int16_t orders, int32_t pixels) { return testing::RampSpectrum(orders, pixels); }

KeyAction up(int key, int mods, const std::string& mode) { return KeyCommands(key, mods, mode, KeyPhase::Up, false); }

TEST(SpectrumKeys, CommandOfEachKeyByModeModifierAndPhase) {
  struct Case {
    int key, mods;
    const char* mode;
    KeyPhase phase;
    KeyCommand command;
    int argument;
  };
  using C = KeyCommand;
  const KeyPhase D = KeyPhase::Down, U = KeyPhase::Up;
  const Case cases[] = {
      // Paging on key-down only; PgUp is the next order, PgDn the previous; Tab only without modifier.
      {vk::PgUp, 0, "", D, C::NextOrder, 1},
      {vk::PgUp, kShiftMask, "", D, C::NextOrder, 1},
      {vk::Period, kCtrlMask, "CUTBAD", D, C::NextOrder, 1},
      {vk::PgDn, 0, "MAKECCFMASK", D, C::PreviousOrder, -1},
      {vk::Comma, 0, "", D, C::PreviousOrder, -1},
      {vk::Tab, 0, "", D, C::NextOrder, 1},
      {vk::Tab, kShiftMask, "", D, C::None, 0},
      {vk::PgUp, 0, "", U, C::None, 0},
      {vk::PgUp, 0, "MAKECONTINUUM", D, C::None, 0},
      {vk::PgUp, 0, "CLEAN", D, C::None, 0},
      // Arrows: pan, the cut of the exact modes, the telluric tuning, the pointer.
      {vk::Left, 0, "", D, C::Pan, -1},
      {vk::Right, kCtrlMask, "CALCEW", D, C::Pan, 1},
      {vk::Left, kShiftMask | kCtrlMask, "", D, C::None, 0},
      {vk::Right, 0, "CALCRVEXACT", D, C::MoveCut, 1},
      {vk::Left, 0, "MAKEDISHANDEXACT", D, C::MoveCut, -1},
      {vk::Up, 0, "CALCRVEXACT", D, C::ProfileDepth, vk::Up},
      {vk::Up, 0, "MAKEDISHANDEXACT", D, C::None, 0},
      {vk::Up, 0, "", D, C::None, 0},
      {vk::Down, kShiftMask, "RMTELLUR", D, C::TelluricTune, vk::Down},
      {vk::Down, kShiftMask, "", D, C::MovePointer, vk::Down},
      {vk::Left, 0, "", U, C::None, 0},
      // Letters on key-up, by mode and modifier.
      {'G', 0, "", U, C::GoTo, 0},
      {'G', 0, "MAKESIMPLEMASK", U, C::GoTo, 0},
      {'G', 0, "CALCEW", U, C::GaussianEwMode, 0},
      {'G', 0, "CLEAN", U, C::None, 0},
      {'G', 0, "", D, C::None, 0},
      {'J', 0, "", U, C::PreviousLineMark, -1},
      {'K', kCtrlMask, "CALCRV", U, C::NextLineMark, 1},
      {'Z', 0, "CLEAN", U, C::ZapPixel, 0},
      {'X', 0, "", U, C::CentreOfGravity, 0},
      {'X', kShiftMask, "", U, C::None, 0},
      {'D', kShiftMask, "", U, C::DivideByConstant, 0},
      {'D', kShiftMask, "CUTBAD", U, C::None, 0},
      {'D', 0, "MAKECONTINUUM", U, C::DeleteKnot, 0},
      {'D', 0, "MAKEDISHAND", U, C::DeleteDispersionMark, 0},
      {'D', 0, "MAKEDISHANDEXACT", U, C::DeleteTunedMark, 0},
      {'D', 0, "MAKECCFMASK", U, C::DeleteChunk, 0},
      {'B', kShiftMask, "", U, C::SetBottom, 0},
      {'T', kShiftMask, "", U, C::SetTop, 0},
      {'T', 0, "", U, C::None, 0},
      {'B', 0, "", U, C::Deblending, 0},
      {'B', 0, "CUTBAD", U, C::None, 0},
      {'B', 0, "MAKEDISHAND", U, C::ExactDispersionMode, 0},
      {'B', 0, "MAKEDISHANDEXACT", U, C::Deblending, 0},
      {'V', 0, "", U, C::StartCleaning, 0},
      {'V', 0, "CUTBAD", U, C::None, 0},
      {'V', 0, "CALCEWHAND", U, C::MirrorProfile, 0},
      {'U', 0, "CALCEWHAND", U, C::MirrorKnots, 0},
      {'I', 0, "MAKECONTINUUM", U, C::PlaceKnot, 0},
      {'I', kShiftMask, "MAKECONTINUUM", U, C::None, 0},
      {'I', 0, "MAKEDISHAND", U, C::PlaceDispersionMark, 0},
      {'I', 0, "MAKESIMPLEMASK", U, C::SimpleMaskRecord, 0},
      {'S', 0, "CALCEWHAND", U, C::KnotOnSpectrum, 0},
      {'M', 0, "CALCEW", U, C::HandEwMode, 0},
      {'M', 0, "MAKECONTINUUM", U, C::MoveKnot, 0},
      {'F', 0, "CALCRVEXACT", U, C::FitGauss, 0},
      {'F', 0, "MAKESIMPLEMASK", U, C::SimpleMaskFit, 0},
      {'F', 0, "MAKEDISHAND", U, C::WeightedDispersionMark, 0},
      {'F', 0, "MAKEPOLARMASK", U, C::None, 0},
      {'L', 0, "MAKEDISHAND", U, C::LoadLineMarks, 0},
      {'A', 0, "MAKEDISHANDEXACT", U, C::AutoMoveCut, 0},
      {'W', 0, "MAKECCFMASK", U, C::ZoomChunk, 0},
      {'H', kAltMask, "RMTELLUR", U, C::Help, 0},
      // Digits: Shift+1, smoothing, new knots, the cut's speed.
      {'1', kShiftMask, "", U, C::FillContinuum, 0},
      {'1', 0, "", U, C::None, 0},
      {'3', 0, "", U, C::SmoothThree, 0},
      {'7', 0, "CUTBAD", U, C::SmoothSeven, 0},
      {'3', 0, "MAKECONTINUUM", U, C::NewKnots, 3},
      {'1', kShiftMask, "MAKECONTINUUM", U, C::NewKnots, 1},
      {'2', 0, "CALCEWHAND", U, C::None, 0},
      {'7', 0, "CALCEWHAND", U, C::NewKnots, 7},
      {'9', 0, "CALCRVEXACT", U, C::MoveSpeed, 9},
      // Space, function keys.
      {vk::Space, 0, "", U, C::ZoomToggle, 0},
      {vk::Space, 0, "CALCRVEXACT", U, C::None, 0},
      {vk::F2, 0, "", U, C::RangeKey, 0},
      {vk::F2, 0, "CALCRV", U, C::RangeKey, 0},
      {vk::F2, 0, "MAKECONTINUUM", U, C::ShowBorrowedCurve1, 0},
      {vk::F2, 0, "MAKESIMPLEMASK", U, C::None, 0},
      {vk::F4, kShiftMask, "", U, C::CutLeft, kShiftMask},
      {vk::F5, 0, "CONTI", U, C::CutRight, 0},
      {vk::F4, 0, "CALCRV", U, C::None, 0},
      {vk::F6, 0, "CALCEW", U, C::ShowRefspec, 0},
      {vk::F10, 0, "MAKEDISHAND", U, C::Approach, 0},
      {vk::F10, 0, "", U, C::None, 0},
      {vk::Esc, 0, "", U, C::Escape, 0},
  };
  for (const Case& c : cases) {
    const KeyAction a = KeyCommands(c.key, c.mods, c.mode, c.phase, false);
    EXPECT_EQ(KeyCommandName(a.command), std::string(KeyCommandName(c.command)))
        << "key " << c.key << " mods " << c.mods << " mode '" << c.mode << "'";
    EXPECT_EQ(a.argument, c.argument) << "key " << c.key << " mode '" << c.mode << "'";
  }
}

TEST(SpectrumKeys, OnlyEscActsUnderTheWriteFrame) {
  EXPECT_EQ(KeyCommands(vk::Esc, 0, "CALCEW", KeyPhase::Up, true).command, KeyCommand::Escape);
  EXPECT_EQ(KeyCommands(vk::Esc, 0, "CALCEW", KeyPhase::Down, true).command, KeyCommand::None);
  EXPECT_EQ(KeyCommands('G', 0, "", KeyPhase::Up, true).command, KeyCommand::None);
  EXPECT_EQ(KeyCommands(vk::PgUp, 0, "", KeyPhase::Down, true).command, KeyCommand::None);
  EXPECT_EQ(up('G', 0, "").command, KeyCommand::GoTo);
}

TEST(SpectrumKeys, HelpTextOfEveryMode) {
  const std::string common =
      " E - remove spikes\r\n J - go to the previous line mark\r\n K - go to the next line mark\r\n"
      " V - remove spikes (extended version)\r\n X - show the gravity center of the current screen\r\n"
      " Z - remove the current pixel data \r\n Shift+B - bottom scale limit\r\n Shift+T - top scale limit\r\n"
      " F3 - show the alien continuum (if any) \r\n F6 - show the REFSPEC \r\n F7 - show the synthetic spectrum \r\n"
      " F8 - replot the LIN file \r\n"
      " F9 - replot the smoothed curve (Original spectrum if [remove spices] was applied)(if any) \r\n";
  const std::string paging = " Tab - next order \r\n PgUp - next order \r\n PgDn - previous order \r\n";
  const std::string cut = " F2-F2 - remove the data in the range \r\n F4 - remove the data to the left \r\n"
                          " F5 - remove the data to the right \r\n";
  struct Case {
    const char* mode;
    std::string text;
  };
  const Case cases[] = {
      {"", "\r\n" + paging + " 1 - set all the order to 1\r\n 3 - smooth by 3 points \r\n 7 - smooth by 7 points\r\n"
               " G - go to the order/wavelength\r\n Shift+D - divide by a cursor position's Y-value\r\n"
               " Ctrl+Shift+drag (or Alt+drag) across a line - equivalent width against the continuum drawn\r\n" +
               cut + common},
      {"CALCEW", "CALCEW\r\n Click twice, at the line's two sides - measure the equivalent width \r\n G - invoke gaussian measurements mode\r\n M - invoke manual measurements mode\r\n" + common},
      {"CALCEWHAND", "CALCEWHAND\r\n D - delete the closest knot \r\n I - add a knot at the cursor position \r\n"
                     " S - add a knot based on spectrum intensity \r\n M - move the closest knot to the cursor position \r\n"
                     " U - mirror a side-knots automatically (>4 existing knots required) \r\n"
                     " V - mirror a side (ignore knots) \r\n" + common},
      {"CALCRV", "CALCRV\r\n Click twice, at the line's two sides - measure the velocity \r\n"
                 " Right click - the velocity tools (popup menu) \r\n" + cut + common},
      {"CONTI", "CONTI\r\n" + cut + common},
      {"CALCRVEXACT", "CALCRVEXACT\r\n 1..9 - speed of move to the left/right\r\n F - fit a gauss profile\r\n"
                      " A - auto-move to the highest correlation position\r\n"
                      " left-arrow/right-arrow - move the mirror profile\r\n" + common},
      {"CUTBAD", "CUTBAD\r\n G - go to the order/wavelength\r\n" + paging + cut + common},
      {"MAKECONTINUUM", "MAKECONTINUUM\r\n 1..9 - add N new knots \r\n D - delete the closest knot \r\n I - add a knot\r\n"
                        " S - add a knot based on spectrum intensity \r\n M - move the closest knot to the cursor position \r\n"
                        " F2 - show the alien continuum (if any) \r\n F10 - approach \r\n" + common},
      {"MAKEDISHAND", "MAKEDISHAND\r\n D - delete the closest knot \r\n F - add a weighted knot\r\n I - add a knot\r\n"
                      " L - load knots from LIN file\r\n F10 - approach \r\n" + common},
      {"MAKEDISHANDEXACT", "MAKEDISHANDEXACT\r\n A - auto-move to the highest correlation position\r\n"
                           " B - invoke a mirror profile\r\n D - delete the knot \r\n"
                           " left-arrow/right-arrow - move the mirror profile\r\n" + common},
      {"MAKETAKEDAMASK", "MAKETAKEDAMASK\r\n" + paging + " G - go to the order/wavelength\r\n F - fit a gauss profile\r\n"
                         " I - add a record\r\n" + common},
      {"MAKECCFMASK", "MAKECCFMASK\r\n MouseLeftButtonClick - set a chunk limit\r\n" + paging +
                      " G - go to the order/wavelength\r\n D - delete the nearest chunk\r\n W - zoom in the nearest chunk\r\n" +
                      common},
      {"RMTELLUR", "RMTELLUR\r\n Shift + LeftArrow - Shift-0.05\r\n Shift + RightArrow - Shift+0.05\r\n"
                   " Shift + UpArrow - Ratio+0.01\r\n"},
      {"FREE", "FREE\r\n" + common},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyHelpText(c.mode), c.text) << "mode '" << c.mode << "'";
  EXPECT_EQ(KeyHelpText("MAKEPOLARMASK"), "MAKEPOLARMASK" + KeyHelpText("MAKETAKEDAMASK").substr(14));
}

// telk20t's key table: the keys it lacks start nothing, X and Z act when pressed, F4 shows the REFSPEC outside
// "CUTBAD", Shift+arrows only move the pointer and Up and Down do nothing; the other keys are telk-fits's.
TEST(SpectrumKeys, ClassicKeyTable) {
  struct Case {
    int key, mods;
    const char* mode;
    KeyPhase phase;
    KeyCommand command;
    int argument;
  };
  using C = KeyCommand;
  const KeyPhase D = KeyPhase::Down, U = KeyPhase::Up;
  const Case cases[] = {
      {'H', 0, "", U, C::None, 0},
      {'H', 0, "CALCEW", U, C::None, 0},
      {'E', 0, "", U, C::None, 0},
      {'J', 0, "", U, C::None, 0},
      {'K', 0, "CUTBAD", U, C::None, 0},
      {'S', 0, "MAKECONTINUUM", U, C::None, 0},
      {'S', 0, "CALCEWHAND", U, C::None, 0},
      {'U', 0, "CALCEWHAND", U, C::None, 0},
      {'V', 0, "CALCEWHAND", U, C::None, 0},
      {'V', 0, "", U, C::None, 0},
      {vk::F6, 0, "", U, C::None, 0},
      {'X', 0, "", D, C::CentreOfGravity, 0},
      {'X', 0, "", U, C::None, 0},
      {'X', kShiftMask, "", D, C::None, 0},
      {'Z', 0, "CUTBAD", D, C::ZapPixel, 0},
      {'Z', 0, "CUTBAD", U, C::None, 0},
      {vk::F4, 0, "", U, C::ShowRefspec, 0},
      {vk::F4, kShiftMask, "", U, C::ShowRefspec, 0},
      {vk::F4, 0, "CALCEW", U, C::ShowRefspec, 0},
      {vk::F4, 0, "CUTBAD", U, C::CutLeft, 0},
      {vk::F4, kShiftMask, "CUTBAD", U, C::CutLeft, kShiftMask},
      {vk::F4, 0, "", D, C::None, 0},
      {vk::F5, 0, "", U, C::CutRight, 0},
      {vk::Left, kShiftMask, "RMTELLUR", D, C::MovePointer, vk::Left},
      {vk::Up, kShiftMask, "RMTELLUR", D, C::MovePointer, vk::Up},
      {vk::Up, 0, "CALCRVEXACT", D, C::None, 0},
      {vk::Down, 0, "CALCRVEXACT", D, C::None, 0},
      // Kept: the keys telk20t has.
      {'G', 0, "", U, C::GoTo, 0},
      {'D', kShiftMask, "", U, C::DivideByConstant, 0},
      {'B', 0, "", U, C::Deblending, 0},
      {'M', 0, "CALCEW", U, C::HandEwMode, 0},
      {'I', 0, "MAKECONTINUUM", U, C::PlaceKnot, 0},
      {'F', 0, "CALCRVEXACT", U, C::FitGauss, 0},
      {vk::Left, 0, "CALCRVEXACT", D, C::MoveCut, -1},
      {vk::F7, 0, "", U, C::ReplotSynthetic, 0},
      {vk::Esc, 0, "", U, C::Escape, 0},
  };
  for (const Case& c : cases) {
    const KeyAction a = KeyCommands(c.key, c.mods, c.mode, c.phase, false, Edition::Classic);
    EXPECT_EQ(KeyCommandName(a.command), std::string(KeyCommandName(c.command)))
        << "key " << c.key << " mods " << c.mods << " mode '" << c.mode << "'";
    EXPECT_EQ(a.argument, c.argument) << "key " << c.key << " mode '" << c.mode << "'";
  }
  // While the write frame is shown only Esc acts, in telk20t too.
  EXPECT_EQ(KeyCommands('X', 0, "CALCEWGAUSS", KeyPhase::Down, true, Edition::Classic).command, C::None);
}

// A menu shortcut gives way where the mode has a key of its own on the same keys; keys that act alike in plain
// viewing (E, K, Z, G in "CUTBAD") and keys that take no modifier (M, B, L) do not hold it back.
TEST(SpectrumKeys, ModeOwnsKeyOnlyForItsOwnCommands) {
  struct Case {
    int key, mods;
    const char* mode;
    Edition edition;
    bool owns;
  };
  const Edition T = Edition::Telk30, L = Edition::Classic;
  const Case cases[] = {
      {'W', kCtrlMask, "MAKECCFMASK", T, true},   {'W', kCtrlMask, "", T, false},
      {'W', kCtrlMask, "CALCEW", T, false},       {'F', kCtrlMask, "MAKESIMPLEMASK", T, true},
      {'F', kCtrlMask, "CALCRVEXACT", T, true},   {'F', kCtrlMask, "MAKEPOLARMASK", T, false},
      {'S', kCtrlMask, "MAKECONTINUUM", T, true}, {'S', kCtrlMask, "MAKECONTINUUM", L, false},
      {'V', kCtrlMask, "CALCEWHAND", T, true},    {'V', kCtrlMask, "", T, false},
      {'D', kCtrlMask, "MAKECCFMASK", T, true},   {'A', kCtrlMask, "MAKEDISHANDEXACT", T, true},
      {'G', kCtrlMask, "CALCEW", T, true},        {'G', kCtrlMask, "CUTBAD", T, false},
      {'E', kCtrlMask, "MAKECONTINUUM", T, false}, {'K', kCtrlMask, "CALCRV", T, false},
      {'Z', kCtrlMask, "CLEAN", T, false},        {'M', kCtrlMask, "CALCEW", T, false},
      {'B', kCtrlMask, "MAKEDISHAND", T, false},  {'L', kCtrlMask, "MAKEDISHAND", T, false},
      {vk::F7, kShiftMask, "MAKETAKEDAMASK", T, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModeOwnsKey(c.key, c.mods, c.mode, c.edition), c.owns)
        << "key " << char(c.key) << " mods " << c.mods << " mode '" << c.mode << "'";
  }
}

// telk20t divides the product for items 3 and 4: with 1004 pixels they start at 402 and 603 (telk-fits 401, 601).
TEST(SpectrumNavigation, ClassicZoomItemsThreeAndFour) {
  struct Case {
    int32_t n;
    int k;
    double first, last;
  };
  const Case cases[] = {{1004, 1, 1, 252},    {1004, 2, 201, 452},  {1004, 3, 402, 653}, {1004, 4, 603, 854},
                        {1004, 5, 753, 1004}, {1000, 3, 401, 651},  {1000, 4, 601, 851}, {3, 3, 2, 2},
                        {3, 4, 2, 2}};
  for (const Case& c : cases) {
    const PixelRange r = ZoomItemRange(c.k, c.n, Edition::Classic);
    EXPECT_EQ(r.first, c.first) << c.n << " item " << c.k;
    EXPECT_EQ(r.last, c.last) << c.n << " item " << c.k;
  }
  EXPECT_EQ(ZoomItemRange(3, 1004).first, 401.0);
  EXPECT_EQ(ZoomItemRange(4, 1004).first, 601.0);
}

TEST(SpectrumNavigation, ZoomItemsOfAnOrder) {
  struct Case {
    int32_t n;
    int k;
    double first, last;
  };
  const Case cases[] = {{1000, 1, 1, 251},   {1000, 2, 201, 451}, {1000, 3, 401, 651}, {1000, 4, 601, 851},
                        {1000, 5, 750, 1000}, {1001, 5, 751, 1001}, {1001, 1, 1, 251},  {3, 1, 1, 1},
                        {3, 5, 3, 3},         {3, 3, 1, 1}};
  for (const Case& c : cases) {
    const PixelRange r = ZoomItemRange(c.k, c.n);
    EXPECT_EQ(r.first, c.first) << c.n << " item " << c.k;
    EXPECT_EQ(r.last, c.last) << c.n << " item " << c.k;
  }
  SpectrumRecord r = make_record(1, 1000);
  ViewState view;
  view.zoomed = true;
  int16_t clicks = 2, range = 1;
  ApplyZoomItem(r, view, {&clicks, &range}, 3);
  EXPECT_EQ(view.zoom_captions, (std::array<std::string, 5>{"1", "2", "<3>", "4", "5"}));
  EXPECT_FALSE(view.zoomed);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(r.ViewFirstPixel, 401);
  ShowWholeOrder(r, view, {&clicks, &range});
  EXPECT_EQ(view.zoom_captions[2], "3");
  EXPECT_EQ(r.ViewLastPixel, 1000);
}

TEST(SpectrumNavigation, ZoomAtTheCursorAndBack) {
  SpectrumRecord r = make_record(1, 4000);
  ViewState view;
  // 5 % of 4000 pixels at pixel 100: 0 .. 200, cut to 1 .. 200.
  ToggleZoom(r, view, 5.0, 100.0);
  EXPECT_TRUE(view.zoomed);
  EXPECT_EQ(r.ViewFirstPixel, 1.0);
  EXPECT_EQ(r.ViewLastPixel, 200.0);
  ToggleZoom(r, view, 5.0, 150.0);
  EXPECT_FALSE(view.zoomed);
  EXPECT_EQ(r.ViewFirstPixel, 1.0);
  EXPECT_EQ(r.ViewLastPixel, 4000.0);
  // FULL between two Spaces makes the second one a new zoom.
  ToggleZoom(r, view, 5.0, 1000.5);
  int16_t a = 0, b = 0;
  ShowWholeOrder(r, view, {&a, &b});
  ToggleZoom(r, view, -5.0, 2000.0);
  EXPECT_TRUE(view.zoomed);
  EXPECT_EQ(r.ViewFirstPixel, 1900.0);
  EXPECT_EQ(r.ViewLastPixel, 2100.0);
  // A cursor on the last pixel or before the first does nothing.
  ViewState fresh;
  SpectrumRecord s = make_record(1, 4000);
  EXPECT_FALSE(DoZoom(s, fresh, 5.0, 4000.0));
  EXPECT_FALSE(DoZoom(s, fresh, 5.0, 0.5));
  EXPECT_FALSE(fresh.zoomed);
  EXPECT_EQ(s.ViewLastPixel, 4000.0);
  // The fraction of the cursor is kept; an odd width is halved down.
  EXPECT_TRUE(DoZoom(s, fresh, 2.5, 1000.25));
  EXPECT_EQ(s.ViewFirstPixel, 950.25);
  EXPECT_EQ(s.ViewLastPixel, 1050.25);
}

TEST(SpectrumNavigation, PagingWrapsAndGoToTakesOrdersAndWavelengths) {
  SpectrumRecord r = make_record(3, 100);
  ViewState view;
  int16_t clicks = 1, range = 1;
  r.ViewFirstPixel = 20;
  r.CurrentOrder = 3;
  EXPECT_TRUE(StepOrder(r, view, {&clicks, &range}, 1));
  EXPECT_EQ(r.CurrentOrder, 1);
  EXPECT_EQ(r.ViewFirstPixel, 1.0);
  EXPECT_EQ(r.ListSearchStart, -1);
  EXPECT_EQ(clicks + range, 0);
  EXPECT_TRUE(StepOrder(r, view, {}, -1));
  EXPECT_EQ(r.CurrentOrder, 3);
  EXPECT_EQ(OrderPanelText(r), "Order: 3 (3)");
  r.Mode = "MAKECONTINUUM";
  EXPECT_FALSE(StepOrder(r, view, {}, 1));
  EXPECT_EQ(r.CurrentOrder, 3);
  r.Mode.clear();
  SpectrumRecord one = make_record(1, 100);
  EXPECT_FALSE(StepOrder(one, view, {}, 1));

  double cursor = 0.0;
  // 5 on three orders: order 3; Cancel (0): the whole current order; the current order again: nothing.
  r.CurrentOrder = 1;
  EXPECT_EQ(GoToOrderOrWavelength(r, view, {}, 5.0, 5.0, cursor), GoToResult::OrderShown);
  EXPECT_EQ(r.CurrentOrder, 3);
  r.ViewFirstPixel = 40;
  EXPECT_EQ(GoToOrderOrWavelength(r, view, {}, 5.0, 0.0, cursor), GoToResult::OrderShown);
  EXPECT_EQ(r.CurrentOrder, 3);
  EXPECT_EQ(r.ViewFirstPixel, 1.0);
  EXPECT_EQ(GoToOrderOrWavelength(r, view, {}, 5.0, 3.4, cursor), GoToResult::Nothing);
  // A negative wavelength of order 2 (5010.01 .. 5011.00 A) on three orders shows order 2 whole.
  EXPECT_EQ(GoToOrderOrWavelength(r, view, {}, 5.0, -5010.5, cursor), GoToResult::OrderShown);
  EXPECT_EQ(r.CurrentOrder, 2);
  // On one order the wavelength is zoomed in at: 5000.50 A is pixel 50.
  SpectrumRecord single = make_record(1, 1000);
  ViewState sv;
  EXPECT_EQ(GoToOrderOrWavelength(single, sv, {}, 10.0, -5000.5, cursor), GoToResult::Zoomed);
  EXPECT_EQ(cursor, 50.0);
  EXPECT_EQ(single.ViewFirstPixel, 1.0);
  EXPECT_EQ(single.ViewLastPixel, 100.0);
  EXPECT_TRUE(sv.zoomed);

  // The jump to a line mark: the first order holding it, zoomed at its pixel.
  double lambda = -5020.25;
  double cx = 0.0;
  ViewState jv;
  EXPECT_TRUE(GoToWavelength(r, jv, 10.0, lambda, cx));
  EXPECT_EQ(lambda, 5020.25);
  EXPECT_EQ(r.CurrentOrder, 3);
  EXPECT_EQ(cx, 25.0);
  EXPECT_EQ(r.ViewFirstPixel, 20.0);
  EXPECT_EQ(r.ViewLastPixel, 30.0);
  // At pixel 1 the jump ends without a zoom.
  double first = 5000.01;
  EXPECT_FALSE(GoToWavelength(r, jv, 10.0, first, cx));
  EXPECT_EQ(r.CurrentOrder, 1);
}

TEST(SpectrumKeys, CutsAndEditsOfTheFlux) {
  SpectrumRecord r = make_record(2, 10);
  for (int32_t p = 1; p <= 10; ++p) {
    r.Flux(p, 1) = static_cast<float>(p);
    r.Flux(p, 2) = static_cast<float>(10 * p);
  }
  // F4 at 0.6 cuts pixel 1 (rounded first); F5 at 0.6 does nothing (tested before rounding).
  ASSERT_EQ(CutAtCursor(r, 0.6, true, false), std::optional<int32_t>(1));
  EXPECT_EQ(r.SavedFlags[1], 0);
  EXPECT_FALSE(CutAtCursor(r, 0.6, false, false).has_value());
  EXPECT_FALSE(CutAtCursor(r, 10.6, true, false).has_value());
  // Shift+F5 at 7.4: every order from pixel 7 at its own level; a divided order at the continuum level.
  r.DividedFlags[2] = -1;
  r.ContinuumLevel = 1.5;
  r.SavedFlags.assign(3, -1);
  std::vector<int> progress;
  ASSERT_EQ(CutAtCursor(r, 7.4, false, true, [&](int o) { progress.push_back(o); }), std::optional<int32_t>(7));
  EXPECT_EQ(progress, (std::vector<int>{1, 2}));
  for (int32_t p = 7; p <= 10; ++p) {
    EXPECT_EQ(r.Flux(p, 1), 7.0f);
    EXPECT_EQ(r.Flux(p, 2), 1.5f);
  }
  EXPECT_EQ(r.Flux(6, 2), 60.0f);
  EXPECT_EQ(r.SavedFlags[1] + r.SavedFlags[2], 0);

  // F2 pair: the straight line between the ends; a pair one pixel apart changes nothing.
  SpectrumRecord b = make_record(1, 10);
  b.Flux(2, 1) = 2.0f;
  b.Flux(6, 1) = 10.0f;
  EXPECT_FALSE(BridgeRange(b, 2, 3));
  EXPECT_EQ(b.SavedFlags[1], -1);
  EXPECT_TRUE(BridgeRange(b, 2, 6));
  EXPECT_EQ(b.Flux(3, 1), 4.0f);
  EXPECT_EQ(b.Flux(5, 1), 8.0f);
  EXPECT_EQ(b.Flux(6, 1), 10.0f);

  // Z: the mean of the neighbours; at the ends nothing changes but the order is marked not saved.
  SpectrumRecord z = make_record(1, 5);
  z.Flux(2, 1) = 3.0f;
  z.Flux(4, 1) = 6.0f;
  ZapPixel(z, 3.4);
  EXPECT_EQ(z.Flux(3, 1), 4.5f);
  z.SavedFlags[1] = -1;
  ZapPixel(z, 5.0);
  EXPECT_EQ(z.Flux(5, 1), 1.0f);
  EXPECT_EQ(z.SavedFlags[1], 0);
  z.Mode = "CLEAN";
  z.WorkFlux.resize(5, 1, 9.0f);
  ZapPixel(z, 1.0);
  EXPECT_EQ(z.Flux(1, 1), 9.0f);

  // Shift+1 and Shift+D; Shift+D at y = 0 is refused and changes nothing.
  SpectrumRecord d = make_record(1, 6);
  d.ViewFirstPixel = 2.4;
  d.ViewLastPixel = 4.5;
  d.ContinuumLevel = 0.8;
  FillShownRangeWithContinuum(d);
  EXPECT_EQ(d.Flux(1, 1), 1.0f);
  EXPECT_EQ(d.Flux(2, 1), 0.8f);
  EXPECT_EQ(d.Flux(4, 1), 0.8f);
  EXPECT_EQ(d.Flux(5, 1), 1.0f);
  d.SavedFlags[1] = -1;
  EXPECT_FALSE(DivideOrderByConstant(d, 0.0));
  EXPECT_EQ(d.Flux(1, 1), 1.0f);
  EXPECT_EQ(d.SavedFlags[1], -1);
  EXPECT_TRUE(DivideOrderByConstant(d, 0.5));
  EXPECT_EQ(d.Flux(1, 1), 2.0f);
  EXPECT_EQ(d.SavedFlags[1], 0);
}

TEST(SpectrumKeys, CentreOfGravityAgainstAHandComputation) {
  SpectrumRecord r = make_record(1, 5);
  const float flux[] = {1.0f, 0.8f, 0.5f, 0.9f, 1.0f};
  for (int p = 1; p <= 5; ++p) r.Flux(p, 1) = flux[p - 1];
  r.DividedFlags[1] = -1;
  // w = 0, .2, .5, .1, 0 (to float precision): W = .8, X = (.4 + 1.5 + .4) / .8 = 2.875.
  const CentreOfGravity c = ComputeCentreOfGravity(r);
  EXPECT_NEAR(c.x, 2.875, 1e-6);
  EXPECT_NEAR(c.lambda, 5000.0 + 0.01 * 2.875, 1e-6);
  // m = .16, sigma = sqrt((.0256 + .0016 + .1156 + .0036 + .0256) / 4), skew = mean of the cubed z.
  const double w[] = {0.0, 0.2, 0.5, 0.1, 0.0};
  double var = 0.0, skew = 0.0;
  for (double v : w) var += (v - 0.16) * (v - 0.16);
  const double sigma = std::sqrt(var / 4.0);
  for (double v : w) skew += std::pow((v - 0.16) / sigma, 3);
  EXPECT_NEAR(c.skew, skew / 5.0, 1e-5);
  EXPECT_EQ(c.label, "Center of gravity  X(pix)=       2.875 Lam(A)=   5000.0288 Skew=     " +
                         text::format_pattern(skew / 5.0, "####0.0000"));
}

TEST(SpectrumKeys, LineMarksWrapAndNeedMarks) {
  SpectrumRecord r = make_record(1, 10);
  std::string panel;
  EXPECT_FALSE(StepLineMark(r, 1, panel).has_value());
  r.LineMarks = {5000.5f, 6562.817f, 7000.0f};
  r.LineMarkIndex = 3;
  ASSERT_EQ(StepLineMark(r, 1, panel), std::optional<double>(5000.5f));
  EXPECT_EQ(panel, "5000.500 : 1(3)");
  ASSERT_EQ(StepLineMark(r, -1, panel), std::optional<double>(7000.0f));
  EXPECT_EQ(r.LineMarkIndex, 3);
  StepLineMark(r, -1, panel);
  EXPECT_EQ(panel, "6562.817 : 2(3)");
}

TEST(SpectrumKeys, TelluricRatioFloorsAtTheBinaryStep) {
  struct Case {
    double start;
    int press_with_message;
  };
  for (const Case c : {Case{0.10, 6}, Case{1.00, 95}}) {
    SpectrumRecord r;
    r.DivisorRatio = c.start;
    int first_message = 0;
    for (int press = 1; press <= 100 && first_message == 0; ++press) {
      const TelluricStep s = TuneTelluric(r, vk::Down);
      EXPECT_EQ(r.TuningState, "RATIO");
      if (!s.message.empty()) {
        EXPECT_EQ(s.message, "R=0.05 is a low-limit");
        EXPECT_EQ(r.DivisorRatio, 0.05);
        first_message = press;
      }
    }
    EXPECT_EQ(first_message, c.press_with_message) << "from " << c.start;
  }
  SpectrumRecord r;
  r.DivisorRatio = 0.05;
  r.DivisorShift = 0.0;
  EXPECT_EQ(TuneTelluric(r, vk::Up).caption, "R=0.06 S=0");
  EXPECT_EQ(TuneTelluric(r, vk::Left).caption, "R=0.06 S=-0.05");
  EXPECT_EQ(r.TuningState, "SHIFT");
}

TEST(SpectrumKeys, NewKnotsMirroredKnotsAndTheSpeed) {
  std::vector<float> x(31, 0.0f), y(31, 0.0f);
  int16_t count = 0;
  KnotList k{&count, &x, &y};
  // No knots: from (1, y) to the cursor.
  const auto three = NewKnotPositions(k, 3, 40.0f, 1.2f);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0], std::make_pair(14.0f, 1.2f));
  EXPECT_EQ(three[1], std::make_pair(27.0f, 1.2f));
  EXPECT_EQ(three[2], std::make_pair(40.0f, 1.2f));
  EXPECT_TRUE(NewKnotPositions(k, 3, 2.0f, 1.2f).empty());
  // With knots at 10 and 50: an odd N right of the nearest knot starts from the next one... which is the last.
  count = 2;
  x[1] = 50.0f, y[1] = 2.0f, x[2] = 10.0f, y[2] = 1.0f;
  const auto two = NewKnotPositions(k, 2, 30.0f, 1.0f);  // sorted first; nearest 10 (tie goes first), even N
  EXPECT_EQ(x[1], 10.0f);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_FLOAT_EQ(two[0].first, 20.0f);
  EXPECT_FLOAT_EQ(two[1].first, 30.0f);
  const auto one = NewKnotPositions(k, 1, 45.0f, 1.0f);  // nearest 50, cursor left of it, odd N: 50 itself
  EXPECT_FLOAT_EQ(one[0].first, 45.0f);

  // D: the nearest knot changes place with the last.
  count = 3;
  x[1] = 10, x[2] = 20, x[3] = 30;
  y[1] = 1, y[2] = 2, y[3] = 3;
  const auto removed = DeleteNearestKnot(k, 19.0);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, std::make_pair(20.0f, 2.0f));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(x[2], 30.0f);

  for (int d = 1; d <= 9; ++d) EXPECT_EQ(MoveSpeedOfDigit(d), 1 << (d - 1));
}

TEST(SpectrumKeys, MirrorsOfTheHandProfile) {
  SpectrumRecord r = make_record(1, 40);
  std::vector<float> x(31, 0.0f), y(31, 0.0f);
  int16_t count = 3;
  KnotList k{&count, &x, &y};
  // A symmetric V of knots: 10 -> 1, 20 -> 0.5, 30 -> 1; the spline's deepest pixel is 20.
  x[1] = 30, y[1] = 1.0f, x[2] = 10, y[2] = 1.0f, x[3] = 20, y[3] = 0.5f;
  std::vector<float> profile;
  EXPECT_FALSE(MirrorKnots(r, k, 1, 40, profile).has_value());  // three knots are too few
  count = 4;
  x[4] = 24, y[4] = 0.7f;
  const auto m = MirrorKnots(r, k, 1, 40, profile);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(profile.size(), 40u);
  EXPECT_EQ(x[1], 10.0f);  // sorted
  EXPECT_EQ(m->peak, ProfilePeak(profile, 1, 40, 1.0));
  ASSERT_EQ(m->knots.size(), 2u);  // knots 2 and 3 of four
  EXPECT_EQ(m->knots[0], std::make_pair(static_cast<float>(2 * m->peak - 20), 0.5f));
  EXPECT_EQ(m->knots[1], std::make_pair(static_cast<float>(2 * m->peak - 24), 0.7f));
  // V: fewer knots left of the peak than right: the right side is mirrored onto the left.
  count = 4;
  x[1] = 5, y[1] = 1.0f, x[2] = 20, y[2] = 0.4f, x[3] = 26, y[3] = 0.8f, x[4] = 35, y[4] = 1.0f;
  const auto i0 = MirrorHandProfile(r, k, 1, 40, profile);
  ASSERT_TRUE(i0.has_value());
  for (int d = 1; *i0 - d >= 1 && *i0 + d <= 40; ++d) {
    EXPECT_EQ(profile[static_cast<size_t>(*i0 - d - 1)], profile[static_cast<size_t>(*i0 + d - 1)]) << d;
  }
}

TEST(SpectrumMouse, PopupOfEachMode) {
  EXPECT_EQ(PopupFor("", 1, 1, 0, false, 0).menu, PopupMenu::Main);
  EXPECT_EQ(PopupFor("MAKECCFMASK", 1, 1, 0, false, 0).menu, PopupMenu::Main);
  const PopupChoice cont = PopupFor("MAKECONTINUUM", 5, 1, 0, false, 0);
  EXPECT_EQ(cont.menu, PopupMenu::Continuum);
  EXPECT_TRUE(cont.curve1_enabled);
  EXPECT_FALSE(cont.curve2_enabled);
  EXPECT_EQ(PopupFor("CALCEWGAUSS", 1, 1, 1, false, 0).menu, PopupMenu::None);
  EXPECT_EQ(PopupFor("CALCEWGAUSS", 1, 1, 2, false, 0).menu, PopupMenu::Gauss);
  EXPECT_EQ(PopupFor("CALCEWHAND", 1, 1, 0, false, 0).menu, PopupMenu::None);
  const PopupChoice hand = PopupFor("CALCEWHAND", 1, 1, 0, true, 0);
  EXPECT_TRUE(hand.add_to_profile_visible);
  EXPECT_FALSE(hand.bisector_items_visible);
  // The bisector's items show after a hand-profile popup too: each popup is chosen afresh.
  const PopupChoice bis = PopupFor("CALCBISECTOR", 1, 1, 0, true, 0);
  EXPECT_EQ(bis.menu, PopupMenu::EwHand);
  EXPECT_TRUE(bis.bisector_items_visible);
  EXPECT_FALSE(bis.add_to_profile_visible);
  EXPECT_FALSE(PopupFor("CALCRV", 1, 1, 0, false, 2).refspec_items_enabled);
  EXPECT_TRUE(PopupFor("CALCRV", 1, 1, 0, false, 3).refspec_items_enabled);
  EXPECT_EQ(PopupFor("MAKEDISHAND", 1, 1, 0, false, 0).menu, PopupMenu::Dispersion);
  EXPECT_EQ(PopupFor("RMTELLUR", 1, 1, 0, false, 0).menu, PopupMenu::None);
}

TEST(SpectrumMouse, StatusTextsOfACursorMove) {
  SpectrumRecord r = make_record(2, 100);
  r.SignalToNoise = 123.45f;
  // 5000.01 + 0.01 (x - 1) A between pixels.
  CursorStatus s = CursorStatusTexts(r, 10.5, 1.25, -5.0, false);
  EXPECT_EQ(s.panel1, "10.500 x 1.250");
  EXPECT_NEAR(s.lambda, 5000.105, 1e-9);
  EXPECT_EQ(s.panel2, "5000.105 A (19999.580 cm^-1)");
  EXPECT_EQ(s.panel3, "Order: 1 (2)");
  EXPECT_EQ(s.panel4, "saved");
  EXPECT_EQ(s.panel5, "123.4");
  EXPECT_EQ(s.panel6, "-5");
  EXPECT_EQ(s.panel7, std::optional<std::string>("1: HD 1234   "));
  // Past the last pixel: the last pixel's wavelength; a divided order in percent of the continuum.
  r.DividedFlags[1] = -1;
  r.ContinuumLevel = 2.0;
  r.SavedFlags[1] = 0;
  r.Mode = "CALCRVEXACT";
  s = CursorStatusTexts(r, 150.0, 1.5, 5.0, true);
  EXPECT_EQ(s.panel1, "150.000 x 75.000%");
  EXPECT_EQ(s.panel2, "25.000 % 5001.000 A (19996.001 cm^-1)");
  EXPECT_EQ(s.panel4, "not saved");
  EXPECT_FALSE(s.panel7.has_value());
  // An order read without a scale holds its pixel numbers (pixel j at j x 10000): they are no Angstroms.
  for (int32_t j = 1; j <= r.PixelCount; ++j) r.Wavelength(static_cast<size_t>(j), 1) = j * 10000;
  s = CursorStatusTexts(r, 10.5, 1.5, 5.0, true);
  EXPECT_EQ(s.panel2, "25.000 % no wavelength scale");
  r.DividedFlags[1] = 0;
  s = CursorStatusTexts(r, 10.5, 1.5, 5.0, true);
  EXPECT_EQ(s.panel2, "no wavelength scale");
  EXPECT_EQ(s.panel1, "10.500 x 1.500");
}

TEST(SpectrumMouse, CcfChunksGrowByTenAndStaySorted) {
  SpectrumRecord r = make_record(1, 100);
  r.MaskLambda1.assign(6, 1e15f);  // room for five chunks
  r.MaskLambda2.assign(6, 1e15f);
  const float starts[] = {5050.f, 5010.f, 5090.f, 5030.f, 5070.f, 5020.f};
  for (float s : starts) AddCcfChunk(r, s, s + 5.0f);
  EXPECT_EQ(r.MaskEntryCount, 6);
  EXPECT_EQ(r.MaskLambda1.size(), 16u);  // 15 entries from 1
  EXPECT_EQ(r.MaskLambda1[7], 1e15f);
  EXPECT_EQ(CcfChunksText(r), "TELK CCF CHUNKS\r\n5010 5015\r\n5020 5025\r\n5030 5035\r\n5050 5055\r\n"
                              "5070 5075\r\n5090 5095\r\n");
  // The sort against std::sort on a longer list.
  std::vector<float> a(1, 0.0f), b(1, 0.0f);
  for (int i = 0; i < 37; ++i) {
    a.push_back(static_cast<float>((i * 17) % 37));
    b.push_back(static_cast<float>((i * 17) % 37) + 0.5f);
  }
  SortChunks(a, b, 37);
  for (int i = 1; i <= 37; ++i) {
    EXPECT_EQ(a[static_cast<size_t>(i)], static_cast<float>(i - 1));
    EXPECT_EQ(b[static_cast<size_t>(i)], a[static_cast<size_t>(i)] + 0.5f);
  }
  // D near a chunk of another order removes nothing; near one of this order removes it.
  SpectrumRecord c = make_record(1, 100);  // 5000.01 .. 5001.00 A
  c.MaskLambda1 = {0.f, 5000.2f, 5000.6f, 6000.f};
  c.MaskLambda2 = {0.f, 5000.3f, 5000.8f, 6001.f};
  c.MaskEntryCount = 3;
  EXPECT_EQ(NearestChunk(c, 5999.0), 2);  // the far cursor still finds the nearest chunk of the order
  EXPECT_EQ(NearestChunk(c, 5000.25), 1);
  RemoveChunk(c, 1);
  EXPECT_EQ(c.MaskEntryCount, 2);
  EXPECT_EQ(c.MaskLambda1[1], 5000.6f);
  SpectrumRecord none = make_record(1, 100);
  none.MaskLambda1 = {0.f, 6000.f};
  none.MaskLambda2 = {0.f, 6001.f};
  none.MaskEntryCount = 1;
  EXPECT_EQ(NearestChunk(none, 5000.5), 0);
}

TEST(SpectrumMouse, InvertDrawingsLeaveThePictureAsItWas) {
  SpectrumRecord r = make_record(1, 100);
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = 100;
  r.PlotYMax = 2.0;
  r.PlotYMin = 0.0;
  platform::Canvas canvas(200, 100, {0, 0, 0});
  canvas.set_scale(1, 2.0, 100, 0.0);
  canvas.line(1, 1.0, 100, 1.5, {255, 255, 0});
  const QImage before = canvas.image().copy();
  CrossDrawing cross;
  MoveLargeCross(r, canvas, cross, 30, 1.2);
  EXPECT_NE(canvas.image(), before);
  MoveLargeCross(r, canvas, cross, 60, 0.7);
  DrawLargeCross(r, canvas, cross.x, cross.y);  // erased
  EXPECT_EQ(canvas.image(), before);
  RubberBand band;
  MoveRubberBand(canvas, band, 10, 1.0);
  EXPECT_EQ(canvas.image(), before);  // the first move only stores the start
  MoveRubberBand(canvas, band, 40, 1.8);
  MoveRubberBand(canvas, band, 70, 0.3);
  EXPECT_NE(canvas.image(), before);
  canvas.set_draw_mode(platform::DrawMode::Invert);
  canvas.line(band.x0, band.y0, band.x1, band.y1);
  EXPECT_EQ(canvas.image(), before);
}

TEST(SpectrumMouse, CutCorrelationAndLineDepth) {
  // A Gaussian profile sampled at quarter pixels, mirrored: at the symmetric place the correlation is 1.
  CutState cut;
  ExactState& e = cut.e;
  e.SubSteps = 3;
  e.GridMode = 2;
  const int n = 41;
  for (int k = 0; k < n; ++k) {
    const double x = 10.0 + k * 0.25;
    e.Profile.push_back(static_cast<float>(1.0 - 0.5 * std::exp(-std::pow((x - 14.3) / 1.5, 2))));
  }
  e.Mirror.assign(e.Profile.rbegin(), e.Profile.rend());
  e.Origin = 10.0f;
  e.Span = 10.0;
  e.Start = 10.0f;
  e.End = 20.0f;
  ComputeCut(cut, 1);
  // The overlap: Origin + Span - Start = 10 pixels, 40 samples; ARRR with no shift over them.
  float a = 10.0f, b = 10.0f, step = 0.25f;
  int32_t samples = 40;
  std::vector<float> work(40);
  double expected = 0.0;
  ARRR(e.Profile.data(), e.Mirror.data(), work.data(), &a, &b, &samples, &step, &expected);
  EXPECT_EQ(e.Correlation, expected);
  EXPECT_EQ(e.Centre, 15.0f);
  ComputeCut(cut, 3);
  EXPECT_EQ(e.Centre, 15.0f);
  cut.reference_offset = 2.0f;
  e.Start = 11.0f;
  ComputeCut(cut, 2);
  EXPECT_EQ(e.Centre, 1.0f);
  // Fewer than 3 samples.
  e.Start = 19.6f;
  e.End = 29.6f;
  ComputeCut(cut, 1);
  EXPECT_EQ(e.Correlation, -9.9999999e200);

  SpectrumRecord r = make_record(1, 10);
  r.Flux(4, 1) = 0.4f;
  r.Flux(6, 1) = 1.7f;
  r.ContinuumLevel = 1.0;
  EXPECT_NEAR(RangeLineDepth(r, 3, 7), 0.7, 1e-6);  // the largest |flux - level|
  EXPECT_NEAR(RangeLineDepth(r, 3, 5), 0.6, 1e-6);
}

}  // namespace
}  // namespace telk::specbench
