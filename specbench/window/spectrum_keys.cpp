/*
 * Translates key presses and releases in a spectrum window into commands, and does the arithmetic
 * behind many of those commands. KeyCommands only chooses an action from key, modifiers, mode,
 * phase and edition; it changes no data, so ModeOwnsKey can ask it freely. The other functions
 * work on the SpectrumRecord, a KnotList or a profile handed in. Pixels, orders, knots and mask
 * chunks count from 1, and the functions that write flux also mark the order as not saved. A
 * KnotList is passed by value but points at the caller's arrays and count, so sorting or deleting
 * knots here changes the caller's list.
 */
#include "specbench/window/spectrum_keys.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "numlib/include/natural_splines.h"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/files/order_utilities.hpp"

namespace telk::specbench {

namespace {

bool in(const std::string& mode, std::initializer_list<const char*> modes) {
  return std::any_of(modes.begin(), modes.end(), [&](const char* m) { return mode == m; });
}

// In these modes left and right move the cut and the digits set its speed, in place of panning and
// smoothing.
bool exact_mode(const std::string& mode) { return in(mode, {"CALCRVEXACT", "MAKEDISHANDEXACT"}); }

// Modes that edit a knot list: I, S, M and D act on knots, and the digits 3 and 7 do not smooth.
bool knot_mode(const std::string& mode) { return in(mode, {"MAKECONTINUUM", "CALCEWHAND"}); }

// Flag 0 means not saved. An order below 1 or past the end of the flags is ignored, so callers
// need not check it first.
void mark_not_saved(SpectrumRecord& r, int16_t order) {
  if (order >= 1 && static_cast<size_t>(order) < r.SavedFlags.size()) r.SavedFlags[static_cast<size_t>(order)] = 0;
}

// The shown pixels, rounded and kept within the order.
std::pair<int32_t, int32_t> shown_pixels(const SpectrumRecord& r) {
  // The upper bound is held at 1 or more because std::clamp needs its bounds in order; a record
  // without pixels then yields the pair 1, 1.
  const int32_t a = std::clamp(rounded_even(r.ViewFirstPixel), 1, std::max(1, r.PixelCount));
  const int32_t b = std::clamp(rounded_even(r.ViewLastPixel), 1, std::max(1, r.PixelCount));
  // The view limits may be stored in falling order, so they are sorted here and callers can loop
  // from first to second.
  return {std::min(a, b), std::max(a, b)};
}

// Commands that act while a key is pressed: paging and the arrows. For paging, panning and moving
// the cut the argument is a direction, 1 or -1; for the pointer, telluric and depth commands it is
// the arrow's key code, which is what TuneTelluric and ChangeProfileDepth test.
KeyAction key_down(int key, int mods, const std::string& mode) {
  const bool paging = in(mode, {"", "CUTBAD", "MAKEPOLARMASK", "MAKETAKEDAMASK", "MAKESIMPLEMASK", "MAKECCFMASK"});
  if (paging) {
    // Tab counts only without modifiers, while the page, period and comma keys page with any
    // modifier held.
    if (key == vk::Tab && mods == 0) return {KeyCommand::NextOrder, 1};
    if (key == vk::PgUp || key == vk::Period) return {KeyCommand::NextOrder, 1};
    if (key == vk::PgDn || key == vk::Comma) return {KeyCommand::PreviousOrder, -1};
  }
  const bool arrow = key == vk::Left || key == vk::Right || key == vk::Up || key == vk::Down;
  if (!arrow) return {};
  // Shift must be the only modifier here. Shift with another modifier is turned away just below,
  // so it neither moves the pointer nor pans.
  if (mods == kShiftMask) {
    return {mode == "RMTELLUR" ? KeyCommand::TelluricTune : KeyCommand::MovePointer, key};
  }
  if ((mods & kShiftMask) != 0) return {};
  const int direction = key == vk::Left ? -1 : 1;
  // Shift is already excluded, so left and right still pan or move the cut with Ctrl or Alt held;
  // up and down act only unmodified, and only in "CALCRVEXACT".
  if (key == vk::Left || key == vk::Right) {
    return {exact_mode(mode) ? KeyCommand::MoveCut : KeyCommand::Pan, direction};
  }
  if (mode == "CALCRVEXACT" && mods == 0) return {KeyCommand::ProfileDepth, key};
  return {};
}

// Commands that act when a key is released. The tests run from general to special: Esc and Space,
// then digits, function keys and letters. An earlier match wins, so a new rule has to stand before
// any broader one that would catch the same key.
KeyAction key_up(int key, int mods, const std::string& mode) {
  const bool plain = mods == 0;
  // Virtual-key codes of the letters equal their capital ASCII codes, so the cast gives the
  // letter; other keys become the null character and reach the default of the second switch.
  const char c = (key >= 'A' && key <= 'Z') ? static_cast<char>(key) : '\0';
  const int digit = (key >= vk::Digit1 && key <= vk::Digit9) ? key - vk::Digit1 + 1 : 0;
  if (key == vk::Esc) return {KeyCommand::Escape, 0};
  if (key == vk::Space) return exact_mode(mode) ? KeyAction{} : KeyAction{KeyCommand::ZoomToggle, 0};

  // Digits: speed of the mirrored cut, new knots, Shift+1, smoothing.
  if (digit > 0) {
    // Comes before the other digit rules so that in the exact modes every digit sets the speed,
    // whatever modifiers are held.
    if (exact_mode(mode)) return {KeyCommand::MoveSpeed, digit};
    // In "CALCEWHAND" new knots start at 3; 1 and 2 fall through, so Shift+1 still fills with the
    // continuum there, while in "MAKECONTINUUM" it asks for one knot.
    if (mode == "MAKECONTINUUM" || (mode == "CALCEWHAND" && digit >= 3)) return {KeyCommand::NewKnots, digit};
    if (digit == 1 && mods == kShiftMask && !in(mode, {"MAKECONTINUUM"})) return {KeyCommand::FillContinuum, 0};
    if (digit == 3 && !knot_mode(mode)) return {KeyCommand::SmoothThree, 0};
    if (digit == 7 && !knot_mode(mode)) return {KeyCommand::SmoothSeven, 0};
    return {};
  }

  // The two mode lists differ on purpose of use: the first allows the range and edge cuts, the
  // second the G command. "CLEAN" and "CONTI", for example, can cut but have no G.
  const bool cutting = in(mode, {"", "CUTBAD", "CLEAN", "CONTI", "MAKETAKEDAMASK", "MAKECCFMASK"});
  const bool goto_modes = in(mode, {"", "CUTBAD", "MAKEPOLARMASK", "MAKETAKEDAMASK", "MAKESIMPLEMASK", "MAKECCFMASK"});
  switch (key) {
    case vk::F2:
      if (mode == "MAKECONTINUUM") return {KeyCommand::ShowBorrowedCurve1, 0};
      if (cutting || in(mode, {"CALCEW", "CALCRV"})) return {KeyCommand::RangeKey, 0};
      return {};
    case vk::F3: return {KeyCommand::ShowBorrowedCurve2, 0};
    // The modifiers travel on as the argument, so the command that runs the cut can still tell
    // which were held.
    case vk::F4: return cutting ? KeyAction{KeyCommand::CutLeft, mods} : KeyAction{};
    case vk::F5: return cutting ? KeyAction{KeyCommand::CutRight, mods} : KeyAction{};
    case vk::F6: return {KeyCommand::ShowRefspec, 0};
    case vk::F7: return {KeyCommand::ReplotSynthetic, 0};
    case vk::F8: return {KeyCommand::ReplotIdentifications, 0};
    case vk::F9: return {KeyCommand::ShowPreSpikeCopy, 0};
    case vk::F10:
      return in(mode, {"MAKECONTINUUM", "MAKEDISHAND"}) ? KeyAction{KeyCommand::Approach, 0} : KeyAction{};
    default: break;
  }
  switch (c) {
    case 'H': return {KeyCommand::Help, 0};
    case 'E': return {KeyCommand::RemoveSpikes, 0};
    case 'X': return plain ? KeyAction{KeyCommand::CentreOfGravity, 0} : KeyAction{};
    case 'Z': return {KeyCommand::ZapPixel, 0};
    case 'J': return {KeyCommand::PreviousLineMark, -1};
    case 'K': return {KeyCommand::NextLineMark, 1};
    case 'T': return mods == kShiftMask ? KeyAction{KeyCommand::SetTop, 0} : KeyAction{};
    case 'B':
      if (mods == kShiftMask) return {KeyCommand::SetBottom, 0};
      if (!plain || mode == "CUTBAD") return {};
      return mode == "MAKEDISHAND" ? KeyAction{KeyCommand::ExactDispersionMode, 0} : KeyAction{KeyCommand::Deblending, 0};
    case 'D':
      // Shift+D is settled first, so it divides in the empty mode and does nothing elsewhere, even
      // in "MAKECCFMASK", where D with other modifiers deletes a chunk.
      if (mods == kShiftMask) return mode.empty() ? KeyAction{KeyCommand::DivideByConstant, 0} : KeyAction{};
      if (mode == "MAKECCFMASK") return {KeyCommand::DeleteChunk, 0};
      if (!plain) return {};
      if (knot_mode(mode)) return {KeyCommand::DeleteKnot, 0};
      if (mode == "MAKEDISHAND") return {KeyCommand::DeleteDispersionMark, 0};
      if (mode == "MAKEDISHANDEXACT") return {KeyCommand::DeleteTunedMark, 0};
      return {};
    case 'V':
      if (mode == "CALCEWHAND") return {KeyCommand::MirrorProfile, 0};
      return plain && mode.empty() ? KeyAction{KeyCommand::StartCleaning, 0} : KeyAction{};
    case 'G':
      if (mode == "CALCEW") return {KeyCommand::GaussianEwMode, 0};
      return goto_modes ? KeyAction{KeyCommand::GoTo, 0} : KeyAction{};
    case 'I':
      if (!plain) return {};
      if (knot_mode(mode)) return {KeyCommand::PlaceKnot, 0};
      if (mode == "MAKEDISHAND") return {KeyCommand::PlaceDispersionMark, 0};
      if (mode == "MAKESIMPLEMASK") return {KeyCommand::SimpleMaskRecord, 0};
      return {};
    case 'S': return knot_mode(mode) ? KeyAction{KeyCommand::KnotOnSpectrum, 0} : KeyAction{};
    case 'M':
      if (!plain) return {};
      if (knot_mode(mode)) return {KeyCommand::MoveKnot, 0};
      if (mode == "CALCEW") return {KeyCommand::HandEwMode, 0};
      return {};
    case 'U': return mode == "CALCEWHAND" ? KeyAction{KeyCommand::MirrorKnots, 0} : KeyAction{};
    case 'F':
      if (mode == "CALCRVEXACT") return {KeyCommand::FitGauss, 0};
      if (mode == "MAKESIMPLEMASK") return {KeyCommand::SimpleMaskFit, 0};
      if (mode == "MAKEDISHAND" && plain) return {KeyCommand::WeightedDispersionMark, 0};
      return {};
    case 'L': return mode == "MAKEDISHAND" && plain ? KeyAction{KeyCommand::LoadLineMarks, 0} : KeyAction{};
    case 'A': return exact_mode(mode) ? KeyAction{KeyCommand::AutoMoveCut, 0} : KeyAction{};
    case 'W': return mode == "MAKECCFMASK" ? KeyAction{KeyCommand::ZoomChunk, 0} : KeyAction{};
    default: return {};
  }
}

}  // namespace

const char* KeyCommandName(KeyCommand c) {
  // Indexed by the numeric value of the command, so the names must follow the order of the
  // KeyCommand enumeration; a command added there needs its name at the same place here.
  static const char* const kNames[] = {
      "None", "Escape", "ZoomToggle", "Pan", "MovePointer", "Help", "RemoveSpikes", "CentreOfGravity", "ZapPixel",
      "PreviousLineMark", "NextLineMark", "SetBottom", "SetTop", "Deblending", "FillContinuum", "SmoothThree",
      "SmoothSeven", "ShowBorrowedCurve2", "ShowRefspec", "ReplotSynthetic", "ReplotIdentifications",
      "ShowPreSpikeCopy", "NextOrder", "PreviousOrder", "DivideByConstant", "StartCleaning", "GoTo", "RangeKey",
      "CutLeft", "CutRight", "MoveCut", "ProfileDepth", "MoveSpeed", "TelluricTune", "PlaceKnot", "KnotOnSpectrum",
      "DeleteKnot", "MoveKnot", "NewKnots", "ShowBorrowedCurve1", "Approach", "MirrorKnots", "MirrorProfile",
      "PlaceDispersionMark", "WeightedDispersionMark", "DeleteDispersionMark", "DeleteTunedMark",
      "ExactDispersionMode", "LoadLineMarks", "FitGauss", "AutoMoveCut", "GaussianEwMode", "HandEwMode",
      "SimpleMaskFit", "SimpleMaskRecord", "DeleteChunk", "ZoomChunk"};
  return kNames[static_cast<int>(c)];
}

namespace {

// telk20t's keys: the same table with its missing keys taken out and X, Z, F4 and the arrows changed.
KeyAction classic_key(int key, int mods, const std::string& mode, KeyPhase phase) {
  // Returned directly, without passing the filter below; the release gives no action, so one
  // keystroke does not act twice.
  if (key == 'X' || key == 'Z') {
    // Both act when pressed.
    return phase == KeyPhase::Down ? key_up(key, mods, mode) : KeyAction{};
  }
  // F4 cuts only in "CUTBAD" and shows the reference spectrum in the other modes. It returns
  // before the switch, which drops ShowRefspec and would otherwise swallow it.
  if (key == vk::F4) {
    if (phase != KeyPhase::Up) return {};
    return mode == "CUTBAD" ? key_up(key, mods, mode) : KeyAction{KeyCommand::ShowRefspec, 0};
  }
  const KeyAction a = phase == KeyPhase::Down ? key_down(key, mods, mode) : key_up(key, mods, mode);
  // The full table is consulted first and its answer filtered, so a command added to key_down or
  // key_up also appears in this edition unless it is listed here.
  switch (a.command) {
    case KeyCommand::Help: case KeyCommand::RemoveSpikes: case KeyCommand::PreviousLineMark:
    case KeyCommand::NextLineMark: case KeyCommand::KnotOnSpectrum: case KeyCommand::MirrorKnots:
    case KeyCommand::MirrorProfile: case KeyCommand::StartCleaning: case KeyCommand::ZoomChunk:
    case KeyCommand::ProfileDepth: case KeyCommand::ShowRefspec:  // F6 (F4 shows it here)
      return {};
    case KeyCommand::TelluricTune: return {KeyCommand::MovePointer, a.argument};
    default: return a;
  }
}

}  // namespace

// While the write frame is shown only the release of Esc gets through, in both editions; every
// other key yields no action, so typing there starts no command.
KeyAction KeyCommands(int key, int modifiers, const std::string& mode, KeyPhase phase, bool write_frame_shown,
                      Edition edition) {
  if (write_frame_shown) {
    return phase == KeyPhase::Up && key == vk::Esc ? KeyAction{KeyCommand::Escape, 0} : KeyAction{};
  }
  if (edition == Edition::Classic) return classic_key(key, modifiers, mode, phase);
  return phase == KeyPhase::Down ? key_down(key, modifiers, mode) : key_up(key, modifiers, mode);
}

// Tells whether the mode gives the key a meaning of its own, by comparing its action in both
// phases with that of the empty mode. Left in "CALCRVEXACT" moves the cut instead of panning, so
// it is owned; Tab in "CUTBAD" pages as usual, so it is not. A key the mode merely switches off,
// such as B in "CUTBAD", is not owned either.
bool ModeOwnsKey(int key, int modifiers, const std::string& mode, Edition edition) {
  if (mode.empty()) return false;
  for (const KeyPhase phase : {KeyPhase::Down, KeyPhase::Up}) {
    const KeyAction here = KeyCommands(key, modifiers, mode, phase, false, edition);
    if (here.command != KeyCommand::None && here != KeyCommands(key, modifiers, "", phase, false, edition))
      return true;
  }
  return false;
}

// Builds the help from fixed text: the mode's name, its own lines, then the common lines, each
// ended by CR LF. Nothing is derived from the key tables, so a changed key needs its line changed
// here too. A mode without a branch gets the common lines alone.
std::string KeyHelpText(const std::string& mode) {
  static const std::vector<std::string> kCommon = {
      " E - remove spikes", " J - go to the previous line mark", " K - go to the next line mark",
      " V - remove spikes (extended version)", " X - show the gravity center of the current screen",
      " Z - remove the current pixel data ", " Shift+B - bottom scale limit", " Shift+T - top scale limit",
      " F3 - show the alien continuum (if any) ", " F6 - show the REFSPEC ", " F7 - show the synthetic spectrum ",
      " F8 - replot the LIN file ",
      " F9 - replot the smoothed curve (Original spectrum if [remove spices] was applied)(if any) "};
  static const std::vector<std::string> kCut = {" F2-F2 - remove the data in the range ",
                                                " F4 - remove the data to the left ",
                                                " F5 - remove the data to the right "};
  // The paging lines say what the keys do: PgUp shows the next order and PgDn the previous one.
  static const std::vector<std::string> kPaging = {" Tab - next order ", " PgUp - next order ",
                                                   " PgDn - previous order "};
  std::vector<std::string> lines;
  auto add = [&lines](const std::vector<std::string>& more) { lines.insert(lines.end(), more.begin(), more.end()); };
  bool common = true;
  if (mode.empty()) {
    add(kPaging);
    add({" 1 - set all the order to 1", " 3 - smooth by 3 points ", " 7 - smooth by 7 points",
         " G - go to the order/wavelength", " Shift+D - divide by a cursor position's Y-value",
         " Ctrl+Shift+drag (or Alt+drag) across a line - equivalent width against the continuum drawn"});
    add(kCut);
  } else if (mode == "CALCEW") {
    add({" Click twice, at the line's two sides - measure the equivalent width ",
         " G - invoke gaussian measurements mode", " M - invoke manual measurements mode"});
  } else if (mode == "CALCEWHAND") {
    add({" D - delete the closest knot ", " I - add a knot at the cursor position ",
         " S - add a knot based on spectrum intensity ", " M - move the closest knot to the cursor position ",
         " U - mirror a side-knots automatically (>4 existing knots required) ",
         " V - mirror a side (ignore knots) "});
  } else if (mode == "CALCRV" || mode == "CONTI") {
    // The velocity tools are on the popup menu of the right button.
    if (mode == "CALCRV")
      add({" Click twice, at the line's two sides - measure the velocity ",
           " Right click - the velocity tools (popup menu) "});
    add(kCut);
  } else if (mode == "CALCRVEXACT") {
    add({" 1..9 - speed of move to the left/right", " F - fit a gauss profile",
         " A - auto-move to the highest correlation position", " left-arrow/right-arrow - move the mirror profile"});
  } else if (mode == "CUTBAD") {
    add({" G - go to the order/wavelength"});
    add(kPaging);
    add(kCut);
  } else if (mode == "MAKECONTINUUM") {
    add({" 1..9 - add N new knots ", " D - delete the closest knot ", " I - add a knot",
         " S - add a knot based on spectrum intensity ", " M - move the closest knot to the cursor position ",
         " F2 - show the alien continuum (if any) ", " F10 - approach "});
  } else if (mode == "MAKEDISHAND") {
    add({" D - delete the closest knot ", " F - add a weighted knot", " I - add a knot",
         " L - load knots from LIN file", " F10 - approach "});
  } else if (mode == "MAKEDISHANDEXACT") {
    add({" A - auto-move to the highest correlation position", " B - invoke a mirror profile",
         " D - delete the knot ", " left-arrow/right-arrow - move the mirror profile"});
  } else if (in(mode, {"MAKEPOLARMASK", "MAKETAKEDAMASK", "MAKESIMPLEMASK"})) {
    add(kPaging);
    add({" G - go to the order/wavelength", " F - fit a gauss profile", " I - add a record"});
  } else if (mode == "MAKECCFMASK") {
    add({" MouseLeftButtonClick - set a chunk limit"});
    add(kPaging);
    add({" G - go to the order/wavelength", " D - delete the nearest chunk", " W - zoom in the nearest chunk"});
  } else if (mode == "RMTELLUR") {
    add({" Shift + LeftArrow - Shift-0.05", " Shift + RightArrow - Shift+0.05", " Shift + UpArrow - Ratio+0.01"});
    // The telluric tuning lists its own keys only.
    common = false;
  }
  if (common) add(kCommon);
  std::string text = mode + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void FillShownRangeWithContinuum(SpectrumRecord& r) {
  const auto [a, b] = shown_pixels(r);
  for (int32_t p = a; p <= b; ++p) r.Flux(p, r.CurrentOrder) = static_cast<float>(r.ContinuumLevel);
  mark_not_saved(r, r.CurrentOrder);
}

void ZapPixel(SpectrumRecord& r, double x) {
  const int32_t p = rounded_even(x);
  const int16_t o = r.CurrentOrder;
  // In "CLEAN" the pixel is taken back from WorkFlux, provided that array reaches the pixel and
  // order.
  if (r.Mode == "CLEAN") {
    if (p >= 1 && p <= r.PixelCount && static_cast<size_t>(p) <= r.WorkFlux.size1() &&
        static_cast<size_t>(o) <= r.WorkFlux.size2()) {
      r.Flux(p, o) = r.WorkFlux(p, o);
    }
  } else if (p > 1 && p < r.PixelCount) {
    // The mean of the two neighbours replaces the pixel: between 1.0 and 0.8 it becomes 0.9. The
    // first and last pixels lack a neighbour and stay as they are.
    r.Flux(p, o) = static_cast<float>((static_cast<double>(r.Flux(p - 1, o)) + r.Flux(p + 1, o)) / 2.0);
  }
  mark_not_saved(r, o);
}

// Divides the whole current order, not just the shown part. A zero or non-finite divisor is
// refused with false before any pixel is touched.
bool DivideOrderByConstant(SpectrumRecord& r, double y) {
  if (y == 0.0 || !std::isfinite(y)) return false;
  for (int32_t p = 1; p <= r.PixelCount; ++p) {
    r.Flux(p, r.CurrentOrder) = static_cast<float>(r.Flux(p, r.CurrentOrder) / y);
  }
  mark_not_saved(r, r.CurrentOrder);
  return true;
}

// Replaces the pixels between start and end by a straight line through the two end fluxes. With
// flux 1.0 at 10 and 0.8 at 14, pixels 11 to 13 become 0.95, 0.90 and 0.85. Neighbouring, equal or
// reversed ends return false with nothing changed; both pixels must lie within the order, as this
// is not checked here.
bool BridgeRange(SpectrumRecord& r, int32_t start, int32_t end) {
  if (end - start <= 1) return false;
  const int16_t o = r.CurrentOrder;
  const double f0 = r.Flux(start, o), f1 = r.Flux(end, o);
  for (int32_t j = start; j < end; ++j) {
    r.Flux(j, o) = static_cast<float>(f0 + static_cast<double>(j - start) / (end - start) * (f1 - f0));
  }
  mark_not_saved(r, o);
  return true;
}

// An order already divided by its continuum is filled at the continuum level; otherwise the flux
// at the cut pixel is carried on flat.
double CutFillLevel(const SpectrumRecord& r, int16_t order, int32_t x) {
  const bool divided = static_cast<size_t>(order) < r.DividedFlags.size() && r.DividedFlags[static_cast<size_t>(order)] != 0;
  return divided ? r.ContinuumLevel : r.Flux(x, order);
}

std::optional<int32_t> CutAtCursor(SpectrumRecord& r, double x, bool left, bool all_orders,
                                   const std::function<void(int)>& progress) {
  int32_t p = 0;
  // The left cut tests the rounded pixel, so a cursor at 0.7 counts as pixel 1; the right cut
  // tests the cursor itself, so 0.7 is refused.
  if (left) {
    p = rounded_even(x);
    if (p < 1 || p > r.PixelCount) return std::nullopt;
  } else {
    if (x < 1.0 || x > r.PixelCount) return std::nullopt;
    p = rounded_even(x);
  }
  auto cut = [&](int16_t o) {
    // Read once per order before the fill. With all orders cut, each gets its own level, since one
    // may be divided and the next not.
    const auto level = static_cast<float>(CutFillLevel(r, o, p));
    const int32_t a = left ? 1 : p, b = left ? p : r.PixelCount;
    for (int32_t j = a; j <= b; ++j) r.Flux(j, o) = level;
    mark_not_saved(r, o);
  };
  if (!all_orders) {
    cut(r.CurrentOrder);
  } else {
    for (int16_t o = 1; o <= r.OrderCount; ++o) {
      cut(o);
      if (progress) progress(o);
    }
  }
  return p;
}

CentreOfGravity ComputeCentreOfGravity(const SpectrumRecord& r) {
  const auto [a, b] = shown_pixels(r);
  const int16_t o = r.CurrentOrder;
  const bool divided = static_cast<size_t>(o) < r.DividedFlags.size() && r.DividedFlags[static_cast<size_t>(o)] != 0;
  // The weight of a pixel is its distance from this base: the depth or height against the
  // continuum in a divided order, the plain flux otherwise.
  const double base = divided ? r.ContinuumLevel : 0.0;
  const int32_t n = b - a + 1;
  double w_sum = 0.0, x_sum = 0.0, l_sum = 0.0;
  for (int32_t i = a; i <= b; ++i) {
    const double w = std::fabs(base - r.Flux(i, o));
    w_sum += w;
    x_sum += w * i;
    // The stored wavelengths are in units of 1/10000 Å, hence the division.
    l_sum += w * (r.Wavelength(i, o) / 10000.0);
  }
  // If all weights are zero, dividing by 1 gives a centre of 0 instead of a division by zero.
  const double total = w_sum == 0.0 ? 1.0 : w_sum;
  CentreOfGravity c;
  c.x = x_sum / total;
  c.lambda = l_sum / total;
  const double m = total / n;
  double var = 0.0;
  for (int32_t i = a; i <= b; ++i) var += std::pow(std::fabs(base - r.Flux(i, o)) - m, 2);
  double sigma = n > 1 ? std::sqrt(var / (n - 1)) : 0.0;
  // Equal weights, or a single pixel, have no spread; using 1 makes the skew 0. The skew describes
  // how the weights themselves are distributed, not the line's lopsidedness along the pixels.
  if (sigma == 0.0) sigma = 1.0;
  double skew = 0.0;
  for (int32_t i = a; i <= b; ++i) skew += std::pow((std::fabs(base - r.Flux(i, o)) - m) / sigma, 3);
  c.skew = skew / n;
  c.label = "Center of gravity  X(pix)= " + text::right_align(text::format_pattern(c.x, "#####0.000"), 11) +
            " Lam(A)= " + text::right_align(text::format_pattern(c.lambda, "####0.0000"), 11) + " Skew=" +
            text::right_align(text::format_pattern(c.skew, "####0.0000"), 11);
  return c;
}

// Steps through the marks in a ring and returns the wavelength reached. Only the sign of direction
// counts, and zero steps forward. An index of -1 or an empty list gives nothing and leaves the
// index and panel text alone.
std::optional<double> StepLineMark(SpectrumRecord& r, int direction, std::string& panel) {
  const auto count = static_cast<int32_t>(r.LineMarks.size());
  if (r.LineMarkIndex == -1 || count == 0) return std::nullopt;
  int32_t pos = r.LineMarkIndex + (direction < 0 ? -1 : 1);
  // Positions run from 1 to count, so with 5 marks a step back from 1 lands on 5 and a step on
  // from 5 lands on 1.
  if (pos < 1) pos = count;
  if (pos > count) pos = 1;
  r.LineMarkIndex = pos;
  const double lambda = r.LineMarks[static_cast<size_t>(pos - 1)];
  panel = text::format_pattern(lambda, "#####0.000", text::FloatWidth::Single) + " : " + std::to_string(pos) + "(" +
          std::to_string(count) + ")";
  return lambda;
}

// The speed doubles with each digit: 1 gives 1, 4 gives 8 and 9 gives 256.
int MoveSpeedOfDigit(int digit) { return 1 << std::clamp(digit - 1, 0, 8); }

TelluricStep TuneTelluric(SpectrumRecord& r, int arrow) {
  TelluricStep step;
  std::string word = "SHIFT";
  switch (arrow) {
    case vk::Left: r.DivisorShift -= 0.05; break;
    case vk::Right: r.DivisorShift += 0.05; break;
    case vk::Up:
      r.DivisorRatio += 0.01;
      word = "RATIO";
      break;
    default:
      r.DivisorRatio -= 0.01;
      word = "RATIO";
      // The ratio falls only in this branch, so the lower limit is kept here: a step from 0.055
      // would give 0.045 and is set to 0.05, with a message.
      if (r.DivisorRatio < 0.05) {
        r.DivisorRatio = 0.05;
        step.message = "R=0.05 is a low-limit";
      }
      break;
  }
  step.caption = "R=" + text::general_text_leading_zero(r.DivisorRatio) + " S=" +
                 text::general_text_leading_zero(r.DivisorShift);
  r.TuningState = word;
  return step;
}

// Scales each point's depth below 1.0 by one percent, up making the line shallower and down
// deeper: 0.5 becomes 0.505 or 0.495. The profile must therefore be normalised to a continuum of
// 1.
void ChangeProfileDepth(std::vector<float>& profile, int arrow) {
  const double factor = arrow == vk::Up ? 0.99 : 1.01;
  for (float& a : profile) a = static_cast<float>(1.0 - (1.0 - a) * factor);
}

// Needs no sorted list. Returns 0 for an empty list, and of two equally near knots the one earlier
// in the list.
int16_t NearestKnot(const KnotList& k, double x) {
  int16_t best = 0;
  double best_d = 0.0;
  for (int16_t i = 1; i <= *k.count; ++i) {
    const double d = std::fabs((*k.x)[static_cast<size_t>(i)] - x);
    if (best == 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

std::optional<std::pair<float, float>> DeleteNearestKnot(KnotList k, double x) {
  const int16_t i = NearestKnot(k, x);
  if (i == 0) return std::nullopt;
  const auto last = static_cast<size_t>(*k.count);
  // The knot is swapped with the last one and the count lowered, so its values stay readable just
  // past the end for the return. This breaks the order of the list; the functions that need sorted
  // knots sort it themselves.
  std::swap((*k.x)[static_cast<size_t>(i)], (*k.x)[last]);
  std::swap((*k.y)[static_cast<size_t>(i)], (*k.y)[last]);
  --*k.count;
  return std::make_pair((*k.x)[last], (*k.y)[last]);
}

std::vector<std::pair<float, float>> NewKnotPositions(KnotList k, int n, float cx, float cy) {
  std::vector<std::pair<float, float>> out;
  if (static_cast<float>(n) > cx) return out;
  // Without knots the line starts at pixel 1 at the cursor's height, so the new knots lie level.
  float rx = 1.0f, ry = cy;
  if (*k.count > 0) {
    QuickSortPairsSingle(*k.count, *k.x, *k.y);
    int32_t i = NearestKnot(k, cx);
    const float xi = (*k.x)[static_cast<size_t>(i)];
    // The parity of n picks the side: an odd number runs from the knot at or right of the cursor,
    // an even one from the knot at or left of it. The clamp keeps the end knot when there is none
    // on the wanted side.
    if (n % 2 == 1 && cx > xi) ++i;
    if (n % 2 == 0 && cx < xi) --i;
    i = std::clamp<int32_t>(i, 1, *k.count);
    rx = (*k.x)[static_cast<size_t>(i)];
    ry = (*k.y)[static_cast<size_t>(i)];
  }
  float intercept = 0.0f, slope = 0.0f;
  LineThroughTwoPointsSingle(rx, ry, cx, cy, intercept, slope);
  for (int i = 1; i <= n; ++i) {
    // Even steps from the old knot, which is not repeated, to the cursor, which gets the last new
    // knot. From 100 to a cursor at 160 with n = 2 the knots fall at 130 and 160.
    const float x = rx + static_cast<float>(i) * (cx - rx) / static_cast<float>(n);
    out.emplace_back(x, intercept + slope * x);
  }
  return out;
}

// Finds the pixel farthest from level in either direction, so absorption and emission both work.
// Against 1.0 the values 0.9, 0.4 and 1.2 give the second. Element p - 1 holds pixel p, the first
// of equal distances wins, and a range without pixels returns 0.
int32_t ProfilePeak(const std::vector<float>& profile, int32_t first, int32_t last, double level) {
  int32_t peak = 0;
  double best = -1.0;
  for (int32_t p = std::max(1, first); p <= last && static_cast<size_t>(p) <= profile.size(); ++p) {
    const double d = std::fabs(profile[static_cast<size_t>(p - 1)] - level);
    if (d > best) {
      best = d;
      peak = p;
    }
  }
  return peak;
}

namespace {

// Sorts the knots and evaluates the natural spline through them at every pixel; returns the peak pixel.
int32_t spline_profile(const SpectrumRecord& r, KnotList k, int32_t first, int32_t last, std::vector<float>& profile) {
  QuickSortPairsSingle(*k.count, *k.x, *k.y);
  int32_t n = *k.count;
  std::vector<float> a(static_cast<size_t>(n)), b(a), c(a), d(a);
  // The knot arrays begin at element 1 but SPLINES reads from element 0, so the knots are copied
  // without the unused first element.
  std::vector<float> x(k.x->begin() + 1, k.x->begin() + 1 + n), y(k.y->begin() + 1, k.y->begin() + 1 + n);
  profile.assign(static_cast<size_t>(r.PixelCount), 0.0f);
  int32_t one = 1, count = r.PixelCount;
  SPLINES(&n, x.data(), y.data(), profile.data(), &one, &count, a.data(), b.data(), c.data(), d.data());
  return ProfilePeak(profile, first, last, r.ContinuumLevel);
}

}  // namespace

std::optional<MirrorResult> MirrorKnots(const SpectrumRecord& r, KnotList k, int32_t first, int32_t last,
                                        std::vector<float>& profile) {
  if (*k.count <= 3) return std::nullopt;
  MirrorResult m;
  m.peak = spline_profile(r, k, first, last, profile);
  // Only the inner knots are reflected about the peak; the first and last, outermost after the
  // sort, are left out. With the peak at 100, a knot at 95 gives one at 105 of the same height.
  // They are returned, not added to the list.
  for (int16_t i = 2; i <= *k.count - 1; ++i) {
    m.knots.emplace_back(static_cast<float>(2 * m.peak) - (*k.x)[static_cast<size_t>(i)], (*k.y)[static_cast<size_t>(i)]);
  }
  return m;
}

std::optional<int32_t> MirrorHandProfile(const SpectrumRecord& r, KnotList k, int32_t first, int32_t last,
                                         std::vector<float>& profile) {
  if (*k.count <= 2) return std::nullopt;
  const int32_t i0 = spline_profile(r, k, first, last, profile);
  int left = 0, right = 0;
  for (int16_t i = 1; i <= *k.count; ++i) {
    const float x = (*k.x)[static_cast<size_t>(i)];
    if (x < i0) ++left;
    if (x > i0) ++right;
  }
  auto at = [&profile](int32_t p) -> float& { return profile[static_cast<size_t>(p - 1)]; };
  // The side with more knots is copied onto the other, the left one when the counts are equal. The
  // loop stops at the nearer end of the order, so pixels without a mirror partner keep their
  // spline value.
  for (int32_t d = 1; i0 - d >= 1 && i0 + d <= r.PixelCount; ++d) {
    if (left < right) {
      at(i0 - d) = at(i0 + d);
    } else {
      at(i0 + d) = at(i0 - d);
    }
  }
  return i0;
}

int16_t NearestChunk(const SpectrumRecord& r, double lambda) {
  const double w1 = r.Wavelength(1, r.CurrentOrder) / 10000.0;
  const double wn = r.Wavelength(r.PixelCount, r.CurrentOrder) / 10000.0;
  // Wavelength may rise or fall with the pixel number, so the limits are sorted first.
  const double lo = std::min(w1, wn), hi = std::max(w1, wn);
  int16_t best = 0;
  double best_d = 1e30;
  for (int16_t i = 1; i <= r.MaskEntryCount; ++i) {
    const double s = r.MaskLambda1[static_cast<size_t>(i)], e = r.MaskLambda2[static_cast<size_t>(i)];
    // Only the chunk's start has to lie in the current order; its end may reach beyond. The
    // distance is then taken to the nearer of its two limits, and 0 is returned if no chunk starts
    // here.
    if (s < lo || s > hi) continue;
    const double d = std::min(std::fabs(s - lambda), std::fabs(e - lambda));
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

// Closes the gap by moving the later chunks down one place, which keeps their order. An index
// outside the list, such as the 0 from NearestChunk, does nothing.
void RemoveChunk(SpectrumRecord& r, int16_t index) {
  if (index < 1 || index > r.MaskEntryCount) return;
  for (int16_t i = index; i < r.MaskEntryCount; ++i) {
    r.MaskLambda1[static_cast<size_t>(i)] = r.MaskLambda1[static_cast<size_t>(i + 1)];
    r.MaskLambda2[static_cast<size_t>(i)] = r.MaskLambda2[static_cast<size_t>(i + 1)];
  }
  --r.MaskEntryCount;
}


}  // namespace telk::specbench
