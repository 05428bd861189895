/*
 * Adds, removes, centres and fine-tunes dispersion marks on one spectrum order, and copies
 * wavelengths between orders. The marks live in the spectrum record as 1-based arrays with element
 * 0 unused; placing works on a copied list that is written back afterwards. A mark to be centred
 * must be the last one in the record, because the centring step finds it by the mark count. The
 * fine-tune session is a small state machine: starting it shows mark 1, each ended mark shows the
 * next, and rejected marks are taken out only after the last, so indices stay valid on the way.
 */
#include "specbench/processing/hand_marks.hpp"

#include <algorithm>
#include <cmath>

#include "common/file_names.hpp"
#include "common/fits_header_info.hpp"
#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "specbench/processing/record_flags.hpp"

namespace telk::specbench {

namespace {

// Empty arrays become a single unused element, so the list keeps its 1-based layout. Y is brought
// to the length of X, so an index valid for one is valid for the other.
MarksList record_marks(const SpectrumRecord& r) {
  MarksList m;
  m.count = r.MarkCount;
  m.x = r.MarkX.empty() ? std::vector<float>(1, 0.0f) : r.MarkX;
  m.y = r.MarkY.empty() ? std::vector<float>(1, 0.0f) : r.MarkY;
  m.y.resize(m.x.size(), 0.0f);
  return m;
}

void store_marks(SpectrumRecord& r, const MarksList& m) {
  r.MarkCount = m.count;
  r.MarkX = m.x;
  r.MarkY = m.y;
}

// Moves the last mark, taken to be the one just added, onto the line centre found near the cursor.
// Without a locator or without marks nothing changes. The cut level is fixed at 0.7, and whether
// the current order is divided by its continuum selects absorption or emission.
void centre_last(SpectrumRecord& r, double cursorX, int lineWidth, const LineCentreFn& locate) {
  if (!locate || r.MarkCount < 1) return;
  const auto [x1, x2] = LineCentringWindow(cursorX, r.PixelCount, lineWidth);
  r.MarkX[static_cast<std::size_t>(r.MarkCount)] =
      static_cast<float>(locate(r, r.CurrentOrder, x1, x2, 0.7, current_order_divided(r)));
}

}  // namespace

std::pair<double, double> LineCentringWindow(double x, int32_t pixelCount, int lineWidth) {
  double x1 = x - lineWidth / 2.0, x2 = x + lineWidth / 2.0;
  // A window past an end is shifted, not cut, so it keeps its full width: with a width of 10, x =
  // 2 gives -3 .. 7, which becomes 1 .. 11. At the other end of 1000 pixels, x = 998 gives 993 ..
  // 1003, which becomes 990 .. 1000.
  if (x1 < 1) {
    x1 = 1;
    x2 = 1 + lineWidth;
  }
  if (x2 > pixelCount) {
    x2 = pixelCount;
    x1 = pixelCount - lineWidth;
  }
  return {x1, x2};
}

std::pair<double, double> ExactCentringWindow(double x, int32_t pixelCount, int lineWidth) {
  double k1 = x - lineWidth / 2.0, k2 = k1 + lineWidth;
  // The left end differs from LineCentringWindow: with a width of 10 the shifted window is 1 ..
  // 10, one pixel narrower than the 10-pixel span used elsewhere.
  if (k1 < 1) {
    k1 = 1;
    k2 = lineWidth;
  }
  if (k2 > pixelCount) {
    k2 = pixelCount;
    k1 = pixelCount - lineWidth;
  }
  return {k1, k2};
}

int16_t NearestMark(const SpectrumRecord& r, double x) {
  int16_t best = 0;
  double distance = 0.0;
  // The second condition keeps the index inside MarkX when the count is larger than the array
  // allows.
  for (int16_t k = 1; k <= r.MarkCount && static_cast<std::size_t>(k) < r.MarkX.size(); ++k) {
    const double d = std::fabs(r.MarkX[static_cast<std::size_t>(k)] - x);
    if (best == 0 || d < distance) {
      best = k;
      distance = d;
    }
  }
  return best;
}

std::optional<MarkPending> AddHandMark(SpectrumRecord& r, platform::Canvas* canvas, platform::Dialogs& dialogs,
                                       const MarkPlacing& placing, CrossState& cross, float cursorX, float cursorY,
                                       bool centre, int lineWidth, const LineCentreFn& locate) {
  MarksList m = record_marks(r);
  const int16_t before = m.count;
  float x = cursorX, y = cursorY;
  auto pending = PlaceMarkAtCursor(r, canvas, dialogs, placing, cross, x, y, m, !centre);
  store_marks(r, m);
  // Centring waits until the mark is complete. The count comparison makes sure a mark was really
  // added; otherwise an older last mark would be moved to this cursor.
  if (!pending && centre && r.MarkCount > before) centre_last(r, cursorX, lineWidth, locate);
  return pending;
}

void FinishHandMark(SpectrumRecord& r, platform::Canvas* canvas, const MarkPlacing& placing, CrossState& cross,
                    const MarkPending& pending, const std::string& textBox, bool centre, int lineWidth,
                    const LineCentreFn& locate) {
  MarksList m = record_marks(r);
  // The cursor position is no longer at hand here, so it is taken from the pending mark's X,
  // before the list is completed and stored. An index outside the list gives 0, which the centring
  // window shifts to the left end.
  const float cursorX = pending.index >= 1 && static_cast<std::size_t>(pending.index) < m.x.size()
                            ? m.x[static_cast<std::size_t>(pending.index)]
                            : 0.0f;
  FinishPlaceMarkAtCursor(r, canvas, placing, cross, pending, textBox, m);
  store_marks(r, m);
  if (centre) centre_last(r, cursorX, lineWidth, locate);
}

bool DeleteNearestMark(SpectrumRecord& r, double cursorX) {
  const int16_t k = NearestMark(r, cursorX);
  if (k == 0) return false;
  // Filling the gap with the last mark avoids shifting the arrays but does not keep the marks in
  // order of X. If the nearest mark is the last, lowering the count is enough.
  if (k != r.MarkCount) {
    r.MarkX[static_cast<std::size_t>(k)] = r.MarkX[static_cast<std::size_t>(r.MarkCount)];
    r.MarkY[static_cast<std::size_t>(k)] = r.MarkY[static_cast<std::size_t>(r.MarkCount)];
  }
  --r.MarkCount;
  return true;
}

void InitializeHandMarks(SpectrumRecord& r) { r.MarkCount = 0; }

bool SetFineTuneLineWidth(platform::Dialogs& dialogs, uint8_t& lineWidth, int32_t pixelCount) {
  platform::InputRequest q;
  q.prompt = "Input Line Width (pixels)";
  q.title = "Set the Line width for Fine Tune Procedure";
  q.default_text = std::to_string(lineWidth);
  const auto a = dialogs.input(q);
  const double v = text::leading_number(a.text);
  // Written as a negated range so that a value that is not a number is refused too. The limit of
  // 255 comes from the 8-bit storage: 1000 pixels allow widths below 200, while for 2000 pixels
  // the byte limit applies before the 400 from PixelCount / 5.
  if (a.cancelled || !text::has_leading_number(a.text) || !(v > 5.0 && v < pixelCount / 5.0 && v <= 255.0)) {
    platform::MessageRequest m;
    m.text = "Incorrect LienWidth. Try again";
    dialogs.message(m);
    return false;
  }
  lineWidth = static_cast<uint8_t>(std::nearbyint(v));
  return true;
}

void CopyWavelength(const SpectrumRecord& r, std::vector<int32_t>& clipboard) {
  clipboard.assign(static_cast<std::size_t>(std::max(r.PixelCount, 0)), 0);
  for (int32_t p = 1; p <= r.PixelCount; ++p)
    clipboard[static_cast<std::size_t>(p - 1)] = r.Wavelength(static_cast<std::size_t>(p), static_cast<std::size_t>(r.CurrentOrder));
}

bool PasteWavelength(SpectrumRecord& r, const std::vector<int32_t>& clipboard) {
  // A longer clipboard is accepted and its surplus ignored; a shorter one is refused before
  // anything is written, so an order is never half replaced.
  if (r.PixelCount < 1 || clipboard.size() < static_cast<std::size_t>(r.PixelCount)) return false;
  for (int32_t p = 1; p <= r.PixelCount; ++p)
    r.Wavelength(static_cast<std::size_t>(p), static_cast<std::size_t>(r.CurrentOrder)) = clipboard[static_cast<std::size_t>(p - 1)];
  if (static_cast<std::size_t>(r.CurrentOrder) < r.SavedFlags.size()) r.SavedFlags[static_cast<std::size_t>(r.CurrentOrder)] = 0;
  return true;
}

std::unique_ptr<AutoLoadDispersion> StartAutoLoadFromAnotherDcm(SpectrumSlots& records, int16_t slot,
                                                                platform::Dialogs& dialogs,
                                                                const std::string& default100Dir,
                                                                const std::string& dcmPath, TuneMarkFn tune) {
  platform::FileRequest q;
  q.title = "Select a DCM/DIS file to apply";
  q.filter = "All Files (*.*)|*.*|DIS Files (*.dis)|*.dis|DCM Files (*.dcm)|*.dcm";
  q.filter_index = 3;
  q.folder = default100Dir;
  const auto chosen = dialogs.open_file(q);
  if (chosen.cancelled()) return nullptr;
  const std::string path = chosen.path.string();
  AutoLoadTemplate t;
  t.marksPath = path;
  // The companion files are expected beside the chosen marks file under the same name, with only
  // the extension changed.
  t.contPath = replace_extension(path, "ccm");
  t.fitsPath = replace_extension(path, "fits");
  fits::FitsHeaderInfo info;
  getFitsHeaderInfo(info, t.fitsPath, [&](std::string_view text) {
    platform::MessageRequest m;
    m.text = std::string(text);
    dialogs.message(m);
  });
  auto say = [&](const std::string& text) {
    platform::MessageRequest m;
    m.text = text;
    dialogs.message(m);
  };
  if (!info.ok || info.naxis1 < 1 || info.naxis2 < 1) {
    say("Spectrum of DCM file not exists. Procedure can not be continued ");
    return nullptr;
  }
  // Order numbers are 16-bit, so the header's row count is capped before the cast.
  t.orders = static_cast<int16_t>(std::min(info.naxis2, 32767));
  t.pixels = info.naxis1;
  t.headerBytes = info.header_length;
  t.bscale = info.bscale;
  t.bzero = info.bzero;
  platform::InputRequest in;
  in.prompt = "You have selected " + path + "\r\n" + "Enter the Order Number to be Used";
  in.title = "Loading DIS marks";
  in.default_text = std::to_string(records.record(slot).CurrentOrder);
  const auto a = dialogs.input(in);
  const double order = text::leading_number(a.text);
  if (a.cancelled || !(order > 0 && order <= t.orders)) {
    say("Wrong Order number");
    return nullptr;
  }
  // The caller gets the transfer only if it starts; on failure the object is destroyed here and
  // null is returned.
  auto run = std::make_unique<AutoLoadDispersion>(records, slot, dialogs, dcmPath, std::move(tune));
  if (!run->start(t, static_cast<int16_t>(order))) return nullptr;
  return run;
}

// ---------------------------------------------------------------------------------------------------------------

bool FineTuneSession::start(SpectrumRecord& r, int lineWidth, const std::string& panel7) {
  if (r.MarkCount < 1) return false;
  panel7_ = panel7;
  viewFirst_ = r.ViewFirstPixel;
  viewLast_ = r.ViewLastPixel;
  lineWidth_ = lineWidth;
  r.SubState = "WAITING";
  // One flag per mark, with element 0 unused. The number of marks must not change from outside
  // until the session ends, since the flags are sized only here.
  rejected_.assign(static_cast<std::size_t>(r.MarkCount) + 1, 0);
  running_ = true;
  step_.index = 1;
  show(r);
  return true;
}

void FineTuneSession::show(SpectrumRecord& r) {
  const int16_t i = step_.index;
  rejected_[static_cast<std::size_t>(i)] = 0;
  const double X = r.MarkX[static_cast<std::size_t>(i)];
  // The shown range is twice the line width around the mark: X = 500 with a width of 20 shows 480
  // .. 520. Near an end it is shifted inside, for example to 1 .. 40 on the left.
  double a = std::nearbyint(X - lineWidth_), b = std::nearbyint(X + lineWidth_);
  if (a < 1) {
    a = 1;
    b = 2.0 * lineWidth_;
  }
  if (b > r.PixelCount) {
    a = r.PixelCount - 2.0 * lineWidth_;
    b = r.PixelCount;
  }
  step_.viewFirst = a;
  step_.viewLast = b;
  r.ViewFirstPixel = a;
  r.ViewLastPixel = b;
  r.Mode = "MAKEDISHANDEXACT";
  const auto [k1, k2] = ExactCentringWindow(X, r.PixelCount, lineWidth_);
  step_.k1 = k1;
  step_.k2 = k2;
  step_.panel = "Fine Tune DIS knots: Mark " + std::to_string(i) + " of " + std::to_string(r.MarkCount);
  r.WriteEwAnswer.clear();
}

void FineTuneSession::endMark(SpectrumRecord& r, double mirrorCentre, bool rejected) {
  if (!running_) return;
  const int16_t i = step_.index;
  if (rejected) rejected_[static_cast<std::size_t>(i)] = -1;
  r.WriteEwAnswer = "NO";
  // The centre is written for a rejected mark as well; that has no effect on the result, because
  // the mark is removed at the end.
  r.MarkX[static_cast<std::size_t>(i)] = static_cast<float>(mirrorCentre);
  if (i < r.MarkCount) {
    ++step_.index;
    show(r);
    return;
  }
  // The first rejected mark trades places (flag, X and Y) with the last until none is left.
  for (;;) {
    int16_t k = 0;
    for (int16_t q = 1; q <= r.MarkCount; ++q)
      if (rejected_[static_cast<std::size_t>(q)] != 0) {
        k = q;
        break;
      }
    // Flags move together with the marks, so a rejected mark swapped in from the end is found
    // again on the next pass. With marks 1 .. 4 and 2 rejected, 2 and 4 trade places and the count
    // becomes 3, leaving 1, 4, 3.
    if (k == 0) break;
    const auto a = static_cast<std::size_t>(k), z = static_cast<std::size_t>(r.MarkCount);
    std::swap(rejected_[a], rejected_[z]);
    std::swap(r.MarkX[a], r.MarkX[z]);
    std::swap(r.MarkY[a], r.MarkY[z]);
    --r.MarkCount;
  }
  r.SubState.clear();
  r.ViewFirstPixel = viewFirst_;
  r.ViewLastPixel = viewLast_;
  r.Mode = "MAKEDISHAND";
  running_ = false;
}

}  // namespace telk::specbench
