/*
 * Makes, carries and reads continuum marks, the (pixel, flux) knots that a natural spline turns
 * into a curve. Marks taken from the reference spectrum go order by order into the marks file,
 * while evenly spaced marks and marks from the memory go into the caller's list. Wavelength
 * carries marks between spectra: GenerateSynthMarksToMemory stores Angstroms, and
 * PutMarksFromMemory turns them back into pixels of the record it is given. Mark lists count from
 * 1 with element 0 unused, but guide curves, the memory and the continuum array hold their first
 * value at element 0.
 */
#include "specbench/processing/continuum_marks_tools.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "numlib/include/natural_splines.h"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/continuum_normalization.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "specbench/processing/record_flags.hpp"

namespace telk::specbench {

namespace {

// Wavelengths are stored as integers in units of 0.0001 A, so 50001234 gives 5000.1234 A.
double lambda_A(const SpectrumRecord& r, int32_t p, int16_t order) {
  return r.Wavelength(as_index(p), as_index(order)) / 10000.0;
}

// Fills an empty CcmPath on the record itself, so later calls keep using the same path.
std::string ccm_path(SpectrumRecord& r) {
  if (r.CcmPath.empty()) r.CcmPath = ContinuumMarksPath(r.FilePath);
  return r.CcmPath;
}

// The old marks file is converted only when nothing exists at the path. The error_code form of
// exists does not throw, and a failed lookup counts as a missing file.
bool ccm_path_ready(std::string path, int32_t orders) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) || ConvertOldMarksFile(path, orders) == 1;
}

// Each mark gets a fresh placing and cross state, so nothing carries over from one mark to the
// next.
void place(SpectrumRecord& r, platform::Dialogs& dialogs, MarksList& marks, float x, float y) {
  MarkPlacing placing;
  placing.mode = "MAKECONTINUUM";
  CrossState cross;
  PlaceMarkAtCursor(r, nullptr, dialogs, placing, cross, x, y, marks, true);
}

}  // namespace

// Finds the reference points c..b inside the order, samples them at up to 100 places, turns each
// sample's wavelength into a pixel and then removes repeated pixels. Both wavelength scales must
// rise with the index, because the searches stop at the first value beyond the limit.
MarksList RefspecContinuumMarks(const SpectrumRecord& r, int16_t order, const RefspecRecord& ref) {
  MarksList m;
  m.count = 0;
  // The points are 1-based; a point count beyond the arrays reads only what they hold.
  const auto held = static_cast<int32_t>(std::min(ref.Wavelengths.size(), ref.Flux.size())) - 1;
  // The arrays hold an unused element 0, so the usable count is one less than the shorter array's
  // size. It can come out as -1 for empty arrays, which the next test catches.
  const int32_t nR = std::min(ref.PointCount, held);
  if (nR < 1 || r.PixelCount < 2) return m;
  auto R = [&](int32_t j) { return ref.Wavelengths[as_index(j)]; };
  const double l1 = lambda_A(r, 1, order), lN = lambda_A(r, r.PixelCount, order);
  if (lN < R(1) || l1 > R(nR)) return m;
  // b becomes the last reference point not beyond the order's last wavelength.
  int32_t b = nR;
  if (!(lN > R(nR))) {
    int32_t j = 2;
    while (j <= nR && !(lN < R(j))) ++j;
    b = j - 1;
  }
  // c becomes the first reference point strictly beyond the order's first wavelength. It can run
  // to nR + 1, and then u is below 3 and no marks are made.
  int32_t c = 1;
  if (!(l1 < R(1))) {
    c = 2;
    while (c <= nR && !(l1 < R(c))) ++c;
  }
  // n follows b, not the number of points u inside the order, so samples can repeat a point. With
  // c = 41 and b = 50, u is 10 and n is 50: j = 1..4 all give point 41, j = 5 gives 42 and j = 50
  // gives 51. The repeats fall on one pixel and are removed at the end.
  const int32_t n = b < 100 ? b : 100;
  const int32_t u = b - c + 1;
  if (u < 3 || n < 1) return m;
  m.x.assign(as_index(n) + 1, 0.0f);
  m.y.assign(as_index(n) + 1, 0.0f);
  for (int32_t j = 1; j <= n; ++j) {
    // The last sample is the first reference point past the order: past REFSPEC's end it is REFSPEC's last.
    const int32_t rj = std::min(c + static_cast<int32_t>(static_cast<int64_t>(u) * j / n), nR);
    // A REFSPEC point without a flux value (NaN, a gap the reduction left) gives no continuum level: no mark.
    if (!std::isfinite(ref.Flux[as_index(rj)])) continue;
    // Takes the last pixel before the wavelength scale passes the reference point. If no pixel
    // passes it, the mark goes on the last pixel.
    int32_t x = r.PixelCount;
    for (int32_t k = 2; k <= r.PixelCount; ++k)
      if (lambda_A(r, k, order) > R(rj)) {
        x = k - 1;
        break;
      }
    // The count grows only for a kept sample, so skipped ones leave no hole and the arrays may be
    // longer than the count.
    ++m.count;
    m.x[as_index(m.count)] = static_cast<float>(x);
    m.y[as_index(m.count)] = static_cast<float>(ref.Flux[as_index(rj)]);
  }
  // Sorted, and one mark per pixel: a repeat is replaced by the last mark and the scan starts again.
  QuickSortPairsSingle(m.count, m.x, m.y);
  // Each repeat lowers the count by one, so the scan ends. Pixels 5, 5, 9 become 5, 9: the second
  // 5 is overwritten by the 9 and the count drops to 2. Sorting again is needed because the moved
  // mark may be out of order.
  for (bool again = true; again;) {
    again = false;
    // Pixels start at 1, so 0 never matches the first mark.
    float previous = 0.0f;
    for (int32_t i = 1; i <= m.count; ++i) {
      if (m.x[as_index(i)] == previous) {
        m.x[as_index(i)] = m.x[as_index(m.count)];
        m.y[as_index(i)] = m.y[as_index(m.count)];
        --m.count;
        QuickSortPairsSingle(m.count, m.x, m.y);
        again = true;
        break;
      }
      previous = m.x[as_index(i)];
    }
  }
  return m;
}

void ContinuumFromRefspec(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs, const RefspecRecord& ref,
                          bool allOrders, platform::Progress* progress) {
  SpectrumRecord& r = records.record(slot);
  if (!ref.is_set()) {
    dialogs.message("REFSPEC is not created");
    return;
  }
  platform::MessageRequest q;
  q.text = "Existing continuum will be lost. Continue anyway?";
  q.caption = "TELK30: Create continuum using REFSPEC";
  q.buttons = platform::MessageButtons::YesNo;
  q.icon = platform::MessageIcon::Exclamation;
  if (dialogs.message(q) != platform::Answer::Yes) return;
  const std::string path = ccm_path(r);
  // Called for its side effect: an old marks file is converted before the first order is written
  // to the path.
  ccm_path_ready(path, r.OrderCount);
  const int16_t first = allOrders ? int16_t{1} : r.CurrentOrder;
  const int16_t last = allOrders ? r.OrderCount : r.CurrentOrder;
  if (allOrders && progress) progress->begin("");
  for (int16_t o = first; o <= last; ++o) {
    const MarksList m = RefspecContinuumMarks(r, o, ref);
    if (m.count > 0) {
      // The subspans drop the unused element 0, so the writer receives mark 1 first. A failed
      // write is shown and the loop goes on with the next order.
      const auto written = WriteOrderMarksFile(path, records, slot, o, m.count, std::span<const float>(m.x).subspan(1),
                                               std::span<const float>(m.y).subspan(1));
      if (!written) dialogs.message(written.message());
    }
    if (allOrders && progress) progress->report(static_cast<int>(100.0 * o / r.OrderCount));
  }
  if (allOrders) {
    if (progress) progress->end();
  } else {
    dialogs.message(" Done... ");
  }
}

std::string ContInfo::caption(int16_t k) const {
  // An order number outside the counts shows 0 knots instead of reading past the vector.
  const int16_t count = k >= 1 && as_index(k) <= counts.size() ? counts[as_index(k - 1)] : 0;
  std::string order = std::to_string(k);
  if (order.size() < 2) order = "0" + order;
  return std::string(dispersion ? "DIS" : "CON") + " Order: " + order + "   Knot(s): " + std::to_string(count);
}

ContInfo MakeContInfo(const SpectrumRecord& r, bool dispersion) {
  ContInfo info;
  info.dispersion = dispersion;
  const std::string path = replace_extension(r.FilePath, dispersion ? "dcm" : "ccm");
  for (int16_t k = 1; k <= r.OrderCount; ++k) info.counts.push_back(ReadOrderMarks(path, r.OrderCount, k).count);
  return info;
}

bool ContinuumMarksAvailable(SpectrumRecord& r, platform::Dialogs& dialogs) {
  const std::string path = ccm_path(r);
  if (ccm_path_ready(path, r.OrderCount)) return true;
  dialogs.message("Continuum file is empty: " + path);
  return false;
}

std::optional<std::string> GoToChosenOrder(SpectrumRecord& r, int32_t chosen) {
  // The upper limit is held at 1 or more because std::clamp needs its low bound not above its high
  // one, even for a record without orders.
  const auto k = static_cast<int16_t>(std::clamp<int32_t>(chosen, 1, std::max<int16_t>(r.OrderCount, 1)));
  // Choosing the order already shown leaves the view range as it is.
  if (k == r.CurrentOrder) return std::nullopt;
  r.CurrentOrder = k;
  r.ListSearchStart = -1;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = r.PixelCount;
  return "Order: " + std::to_string(k) + " (" + std::to_string(r.OrderCount) + ")";
}

std::optional<int16_t> AskGuideCurveOrder(const SpectrumRecord& r, platform::Dialogs& dialogs) {
  platform::InputRequest q;
  q.prompt = "Get marks from Order #";
  q.title = "Getting Another Continuum Marks";
  q.default_text = std::to_string(r.CurrentOrder);
  const auto a = dialogs.input(q);
  if (a.cancelled || !text::has_leading_number(a.text)) return std::nullopt;
  // Under the default rounding mode halves go to the even number, so "2.5" means order 2. The
  // range test comes before the cast, so a number too large for int16_t is turned down.
  const double v = std::nearbyint(text::leading_number(a.text));
  if (!(v >= 1 && v <= r.OrderCount)) return std::nullopt;
  return static_cast<int16_t>(v);
}

std::optional<GuideCurve> MakeGuideCurve(const SpectrumRecord& r, int16_t fromOrder, platform::Dialogs& dialogs) {
  if (fromOrder < 1 || fromOrder > r.OrderCount || r.PixelCount < 1) return std::nullopt;
  std::string path = r.CcmPath.empty() ? ContinuumMarksPath(r.FilePath) : r.CcmPath;
  MarksList m = ReadOrderMarks(path, r.OrderCount, fromOrder);
  if (m.count < 3) {
    dialogs.message("There is not enough marks in Order " + std::to_string(fromOrder));
    return std::nullopt;
  }
  // The spline needs its knots in rising X.
  QuickSortPairsSingle(m.count, m.x, m.y);
  int32_t count = m.count, first = 1, last = r.PixelCount;
  std::vector<float> x(m.x.begin() + 1, m.x.begin() + 1 + count), y(m.y.begin() + 1, m.y.begin() + 1 + count);
  std::vector<float> a(x.size()), b(x.size()), c(x.size()), d(x.size());
  GuideCurve g;
  g.values.assign(as_index(r.PixelCount), 0.0f);
  SPLINES(&count, x.data(), y.data(), g.values.data(), &first, &last, a.data(), b.data(), c.data(), d.data());
  float fmax = -3e38f, cmax = -3e38f;
  for (int32_t p = 1; p <= r.PixelCount; ++p) {
    // The running maximum must stay the first argument: std::max then keeps it when the flux is
    // NaN, whereas the other way round a NaN would replace it.
    fmax = std::max(fmax, r.Flux(as_index(p), as_index(r.CurrentOrder)));
    cmax = std::max(cmax, g.values[as_index(p - 1)]);
  }
  // A largest flux of 1200 over a curve maximum of 800 gives the factor 1.5. A quotient of 0
  // becomes 1, so the curve is not flattened to zero.
  const double q = cmax != 0.0f ? static_cast<double>(fmax) / cmax : 0.0;
  g.factor = q == 0.0 ? 1.0 : q;
  // Copied before the scaling below, which changes values in place.
  g.spline = g.values;
  for (float& v : g.values) v = static_cast<float>(v * g.factor);
  return g;
}

void TuneGuideCurve(std::span<float> curve, bool rotate, float x1, float y1, float y2, double viewFirst,
                    double viewLast) {
  if (y1 == 0.0f) return;
  if (!rotate) {
    for (float& v : curve) v = v * (y2 / y1);
    return;
  }
  // The line a + b x passes through y2 at x1 and y1 at the farther view edge, and dividing by y1
  // makes it a factor. For a view of 1..1000, x1 = 200, y1 = 100 and y2 = 150, the factor is 1.5
  // at pixel 200, 1.25 at 600 and 1 at 1000. It runs on beyond both points, reaching about 1.62 at
  // pixel 1.
  float a = 0.0f, b = 0.0f;
  if (x1 - viewFirst < std::fabs(viewLast - x1))
    LineThroughTwoPointsSingle(x1, y2, static_cast<float>(viewLast), y1, a, b);
  else
    LineThroughTwoPointsSingle(static_cast<float>(viewFirst), y1, x1, y2, a, b);
  for (std::size_t i = 0; i < curve.size(); ++i)
    curve[i] = curve[i] * (a + b * static_cast<float>(i + 1)) / y1;
}

bool GenerateContLevelMarks(const SpectrumRecord& r, platform::Dialogs& dialogs, int16_t generateContmarks,
                            MarksList& marks) {
  if (marks.count > 0 &&
      dialogs.message("All existing marks will be removed. Continue anyway?", "Telk30",
                      platform::MessageButtons::YesNo) != platform::Answer::Yes)
    return false;
  const int N = std::max<int>(generateContmarks, 2);
  marks.count = static_cast<int16_t>(N);
  marks.x.assign(as_index(N) + 1, 0.0f);
  marks.y.assign(as_index(N) + 1, 0.0f);
  for (int i = 1; i <= N; ++i) {
    // Dividing by N + 1 keeps marks off both ends: 1000 pixels and N = 4 give 200, 400, 600 and
    // 800. The positions need not be whole pixels.
    marks.x[as_index(i)] = static_cast<float>(static_cast<double>(r.PixelCount) / (N + 1) * i);
    marks.y[as_index(i)] = static_cast<float>(r.ContinuumLevel);
  }
  return true;
}

void GenerateSynthMarksToMemory(SpectrumRecord& r, platform::Dialogs& dialogs, MarksMemory& memory, MarksList& marks) {
  const auto level = static_cast<float>(r.ContinuumLevel);
  std::vector<int32_t> pixels;
  int32_t run = 0;
  for (int32_t j = 1; j <= r.PixelCount; ++j) {
    // The match is exact, so the level is first brought to the single precision of the flux.
    if (r.Flux(as_index(j), as_index(r.CurrentOrder)) == level) {
      ++run;
    } else if (run > 0) {
      // The run covers pixels j - run to j - 1. A run over 10..12 ends at j = 13 and gives 11; one
      // over 10..13 ends at j = 14 and gives 12, the upper of the two middle pixels.
      pixels.push_back(std::max(1, j - (run + 1) / 2));
      run = 0;
    }
  }
  // Leaves before the memory is cleared, so its earlier entries survive when no run is found.
  if (pixels.empty()) return;
  // The memory grows with the runs rather than stopping at 100 entries.
  memory.count = static_cast<int32_t>(pixels.size());
  memory.x.clear();
  memory.y.clear();
  for (int32_t p : pixels) {
    memory.x.push_back(lambda_A(r, p, r.CurrentOrder));
    memory.y.push_back(r.ContinuumLevel);
    place(r, dialogs, marks, static_cast<float>(p), level);
  }
  dialogs.message(std::to_string(memory.count) + " marks generated");
}

void PutMarksFromMemory(SpectrumRecord& r, platform::Dialogs& dialogs, MarksMemory& memory, MarksList& marks) {
  const int32_t n = r.PixelCount;
  if (n < 2) return;
  const int16_t o = r.CurrentOrder;
  const double s = (lambda_A(r, n, o) - lambda_A(r, 1, o)) / (n - 1);
  std::vector<int32_t> matched;
  std::vector<std::size_t> entries;
  int32_t start = 1;
  // The distance to the entry falls until the nearest pixel is passed, so the first k where it
  // stops falling makes k - 1 the nearest. This relies on entries and wavelengths both rising.
  for (std::size_t e = 0; e < as_index(memory.count) && e < memory.x.size(); ++e) {
    double best = 1e300;
    for (int32_t k = start; k <= n; ++k) {
      const double d = std::fabs(lambda_A(r, k, o) - memory.x[e]);
      if (d < best) {
        best = d;
        continue;
      }
      // A pixel without a flux value (NaN, a gap the reduction left) carries no continuum level: no mark there.
      if (best < 3.0 * std::fabs(s) && k > 1 && std::isfinite(r.Flux(as_index(k - 1), as_index(o)))) {
        matched.push_back(k - 1);
        entries.push_back(e);
        // The next entry searches from the pixel after the match, so no pixel is matched twice.
        start = k;
      }
      break;
    }
  }
  if (matched.size() >= 2) {
    MarksMemory kept;
    for (std::size_t i = 0; i < matched.size(); ++i) {
      kept.x.push_back(matched[i]);
      kept.y.push_back(r.Flux(as_index(matched[i]), as_index(o)));
    }
    kept.count = static_cast<int32_t>(matched.size());
    // From here the memory's X are pixels, no longer Angstroms. With fewer than two matches the
    // memory stays as it was.
    memory = kept;
    for (int32_t i = 0; i < memory.count; ++i)
      place(r, dialogs, marks, static_cast<float>(memory.x[as_index(i)]), static_cast<float>(memory.y[as_index(i)]));
  }
  dialogs.message(std::to_string(matched.size()) + " marks generated");
}

bool CopyContinuumToClipboard(const SpectrumRecord& r, const std::vector<float>& continuum, bool extendedClipboard,
                              platform::Clipboard& clipboard, platform::Dialogs& dialogs) {
  // A continuum array whose length differs from the pixel count has not been computed for this
  // order, and the loop below would index past a shorter one.
  if (r.PixelCount < 1 || continuum.size() != as_index(r.PixelCount)) {
    dialogs.message("Continuum is not calculated yet!");
    return false;
  }
  // The view limits may be fractional or lie outside the order; they are limited to 1..PixelCount
  // and cut to whole pixels, so 10.7 starts at pixel 10.
  const auto first = static_cast<int32_t>(std::max(1.0, r.ViewFirstPixel));
  const auto last = static_cast<int32_t>(std::min<double>(r.PixelCount, r.ViewLastPixel));
  std::string out;
  if (extendedClipboard) {
    std::string object = r.ObjectName.substr(0, 10);
    object.resize(10, ' ');
    out += file_name(r.FilePath) + "\t" + object + "\r\n";
    out += "A \t y \r\n";
    out += "wave \to" + std::to_string(r.CurrentOrder) + "x" + std::to_string(first) + "x" + std::to_string(last) +
           "\r\n";
  }
  for (int32_t p = first; p <= last; ++p)
    out += text::general_text_leading_zero(lambda_A(r, p, r.CurrentOrder)) + "\t" +
           text::general_text_leading_zero(continuum[as_index(p - 1)], text::FloatWidth::Single) + "\r\n";
  clipboard.set_text(out);
  return true;
}

}  // namespace telk::specbench
