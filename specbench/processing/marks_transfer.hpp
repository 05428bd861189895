// Transfer of dispersion marks from another spectrum (the template) taken with the same instrument setting: the
// shift between the two orders is matched by cross-correlation (by hand or searched), the template's marks are moved
// segment by segment, centred on their lines and stored in this spectrum's marks file, for one order or all.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "specbench/backend/mark_placing.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
}

namespace telk::specbench {

class SpectrumSlots;

// The other spectrum: its marks file (.dcm or .dis), continuum marks file, FITS file and data-unit description.
struct AutoLoadTemplate {
  std::string marksPath, contPath, fitsPath;
  int16_t orders = 0;
  int32_t pixels = 0;        // n'
  int32_t headerBytes = 0;
  double bscale = 1.0, bzero = 0.0;
};

// Centring of a transferred mark around the extreme pixel of its line (the gravity-centre tuning of the line-centre
// tools); returns the centred X [px]. Without one, the mark takes the extreme pixel.
using TuneMarkFn = std::function<double(const SpectrumRecord& r, int16_t order, int32_t pixel, bool emission)>;

// The correlation coefficient r = (c Sgf - Sg Sf) / (sqrt(c Sgg - Sg^2) sqrt(c Sff - Sf^2)) over paired values;
// 0 when the denominator is 0. `absolute` takes the absolute values under the roots.
double CorrelationCoefficient(std::span<const double> g, std::span<const double> f, bool absolute);

// CorrelateShiftedOrder - r of the order's flux and the template shifted by S over pixels max(1, S + 1) ..
// (n' + S for S < 0, else n'), pixel i against template pixel i - S; pixels beyond the order's own count are left
// out. Returns `previous` when fewer than two pixels are compared.
double CorrelateShiftedOrder(const SpectrumRecord& r, int16_t order, std::span<const float> tmpl, int32_t S,
                             double previous);

// CorrelateSegment - r of pixels a..b against template pixel round(k - t) (absolute values under the roots);
// pixels whose template pixel lies outside the template are left out.
double CorrelateSegment(const SpectrumRecord& r, int16_t order, int32_t a, int32_t b, std::span<const float> tmpl,
                        double t);

// OverlapRange - the first and last pixel covered by a template of n pixels shifted by S; (0, 0) when first is not
// below last.
std::pair<int32_t, int32_t> OverlapRange(int32_t n, int32_t S);

// ShiftMarksBySegments - moves the template marks (count, 1-based x, y) by the local shifts of up to ten segments
// of at least 50 pixels, searched in S - 8 .. S + 8; drops marks outside the segments, beyond PixelCount - 5 (and
// all after them) and below 5. An overlap shorter than 50 pixels leaves the marks where they are.
void ShiftMarksBySegments(const SpectrumRecord& r, int16_t order, MarksList& marks, std::span<const float> tmpl,
                          int32_t S, int32_t n);

// SearchShift - the first S of from..to with the largest r (from 0 on; S stays `start` when no r is above 0).
int32_t SearchShift(const SpectrumRecord& r, int16_t order, std::span<const float> tmpl, int32_t from, int32_t to,
                    int32_t start);

// Logic of "AutoLoad from Another *.DCM" and its matching window (frmAutoLoadDis). The matching of the current order
// waits for the user as a state: start() shows the window; the window's keys and menus drive the shift; Escape
// accepts it and the transfer goes on (questions through the dialogs), including the run over all orders.
class AutoLoadDispersion {
 public:
  AutoLoadDispersion(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs, std::string dcmPath,
                     TuneMarkFn tune = {});

  // Steps up to the matching of the current order with template order `templateOrder`. Returns true when the
  // matching window is shown and waits; false when the command ended (its message shown).
  bool start(const AutoLoadTemplate& t, int16_t templateOrder);

  // Matching window events (keys only while the state is empty).
  void digitKey(int digit);
  void arrowKey(int direction);  // -1 Left, +1 Right
  void searchKey();              // A
  void escapeKey();              // accepts S and finishes the transfer
  void fullMenu();
  void freeMenu();
  void leftClick(double x_px);
  // Close: refused with "Procedure is running... Can't be terminated" while the state is not empty.
  bool closeMenu();

  bool waiting() const { return waiting_; }
  int32_t shift() const { return S_; }
  double correlation() const { return r_; }
  int32_t step() const { return step_; }
  const std::string& state() const { return state_; }
  int32_t viewFirst() const { return viewFirst_; }
  int32_t viewLast() const { return viewLast_; }
  double scale() const { return scale_; }
  const std::vector<float>& templateFlux() const { return tmpl_; }
  std::string Caption;
  bool WindowShown = false, FullFreeVisible = true, CloseVisible = false;

 private:
  enum class Outcome { Next, Stop, GiveUp };
  Outcome prepareOrder(int16_t h, bool all);
  void finishOrder(int16_t h);
  void command(int32_t c);
  void renew();
  void finishTransfer();
  void message(const std::string& text);

  SpectrumSlots& records_;
  int16_t slot_;
  platform::Dialogs& dialogs_;
  std::string dcmPath_;
  TuneMarkFn tune_;
  AutoLoadTemplate t_;
  int16_t capacity_ = 30;
  int16_t d_ = 0;               // template order - current order
  MarksList tmplMarks_;
  std::vector<float> tmpl_;     // template order's flux, 1-based (index 0 unused)
  double scale_ = 1.0;
  int32_t S_ = 0;
  double r_ = 0.0;
  int32_t step_ = 1;
  std::string state_;
  int32_t viewFirst_ = 1, viewLast_ = 1;
  int clicks_ = 0;
  double firstClick_ = 0.0;
  bool waiting_ = false;
  bool emission_ = false;
};

// PlotAutoLoadMatch and DrawAutoLoadedMarks: the current order's flux (bright white) over the shown range, the
// template times its scale at pixels i + S (yellow); the marks of the current order as light green lines.
void DrawAutoLoadMatch(const AutoLoadDispersion& a, const SpectrumRecord& r, platform::Canvas& canvas);

}  // namespace telk::specbench
